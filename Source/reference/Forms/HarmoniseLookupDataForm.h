#pragma once
// "Manage lookup data": merges one item of a lookup table into another, so that every use of
// the first item points to the second and the first goes. The field merge derives from it.

#include "core/ConstantsAndTypes.h"
#include "dialogs/Forms/BaseForm.h"

class QComboBox;
class QLabel;
class QPushButton;

class TformHarmoniseLookupData : public TformBase {
    Q_OBJECT

public:
    static inline const QString Caption = QStringLiteral("Manage lookup data");
    static inline const QString SelectionIncorrect =
        QStringLiteral("Selection of items is not correct");
    static inline const QString OperationFailed = QStringLiteral("The operation failed");
    static constexpr int DropDownCount = 25;

    explicit TformHarmoniseLookupData(MainWindowServices& mainWindow, QWidget* parent = nullptr,
                                      const QString& name = QStringLiteral("formHarmoniseLookupData"));

    void SetLookupTableID(int value) { FLookupTableID = value; }
    int LookupTableID() const { return FLookupTableID; }
    // The merge was carried out.
    bool Succes() const { return FSucces; }

    // The "Harmonse" button.
    virtual void Merge();

    QLabel* lblItems1 = nullptr;
    QLabel* lblItems2 = nullptr;
    QComboBox* cmxItems1 = nullptr;
    QComboBox* cmxItems2 = nullptr;
    QPushButton* btnHarmonise = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    // Fills both lists; runs when the dialog is first shown.
    virtual void FillLists();

    bool FSucces = false;

private:
    int FLookupTableID = -1;
    bool FShown = false;
};
