#pragma once
// The dialog that adds one dataset group with its name and metadata.

#include "dialogs/Forms/BaseSaveForm.h"

class QAction;
class QLineEdit;
class QPlainTextEdit;

class TformManageDatasetGroup : public TformBaseSave {
    Q_OBJECT

public:
    static inline const QString AddCaption = QStringLiteral("Add dataset group");
    static inline const QString ManageCaption = QStringLiteral("Manage dataset group");
    static inline const QString NotStored =
        QStringLiteral("The dataset group '%1' could not be stored");

    explicit TformManageDatasetGroup(MainWindowServices& mainWindow, QWidget* parent = nullptr);

    // The group shown; -1 for a new one. Set before the dialog is shown.
    int ID() const { return FID; }
    void SetID(int id) { FID = id; }
    // A group was stored.
    bool Saved() const { return FSaved; }

    // Stores the group (an existing group of the same name is left as it is) and closes.
    void SaveGroup();

    QLineEdit* edtName = nullptr;
    QPlainTextEdit* edtMetadata = nullptr;
    QAction* actSave = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormShow();

    int FID = -1;
    bool FSaved = false;
    bool FShown = false;
};
