#pragma once
// Edits a multi-line text; the caller takes the text back when it was saved.

#include "dialogs/Forms/BaseSaveForm.h"

class QPlainTextEdit;

class TformMemo : public TformBaseSave {
    Q_OBJECT

public:
    explicit TformMemo(MainWindowServices& mainWindow, QWidget* parent = nullptr);

    // The save button was pressed.
    bool Saved() const { return FSaved; }

    QPlainTextEdit* Memo = nullptr;
    QAction* actSave = nullptr;

private:
    void actSaveExecute();

    bool FSaved = false;
};
