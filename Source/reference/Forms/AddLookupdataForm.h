#pragma once
// "Add lookup data": the dialog that enters or edits one item of a lookup table: its code,
// four descriptions and URI.

#include "dialogs/Forms/BaseSaveForm.h"

class QAction;
class QLabel;
class QLineEdit;

class TformAddLookupData : public TformBaseSave {
    Q_OBJECT

public:
    static inline const QString Caption = QStringLiteral("Add lookup data");
    static inline const QString MaxCharacters = QStringLiteral(" %1 characters max.");

    explicit TformAddLookupData(MainWindowServices& mainWindow, QWidget* parent = nullptr);

    // The longest code accepted; 0: no limit. Set before the dialog is shown.
    void SetMaxWidthCode(quint16 value);
    quint16 MaxWidthCode() const { return FMaxWidthCode; }

    QLineEdit* edtCode = nullptr;
    QLineEdit* edtDescription1 = nullptr;
    QLineEdit* edtDescription2 = nullptr;
    QLineEdit* edtDescription3 = nullptr;
    QLineEdit* edtDescription4 = nullptr;
    QLineEdit* edtUri = nullptr;
    QLabel* lblMaxCharacters = nullptr;
    QAction* actSave = nullptr;

private:
    quint16 FMaxWidthCode = 0;
};
