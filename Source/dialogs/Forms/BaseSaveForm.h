#pragma once
// The base of dialogs that save: a "Save" button at the left of the bottom bar, usually bound
// to the dialog's own save action, which turns into "Stop" while a long job runs.

#include <QIcon>

#include "BaseForm.h"

class QAction;

class TformBaseSave : public TformBase {
    Q_OBJECT

public:
    static inline const QString StopCaption = QStringLiteral("Stop");

    explicit TformBaseSave(MainWindowServices& mainWindow,
                           const QString& name = QStringLiteral("formBaseSave"),
                           QWidget* parent = nullptr);

    // Binds the dialog's save action to btnSave: the button shows its caption, image and
    // enabled state and runs it when clicked.
    void SetSaveAction(QAction* action);

    // True: the button becomes "Stop", and a click only records that it was pressed. False:
    // the button's caption, image and action come back.
    void SetCancel(bool value);
    // "Stop" was pressed since SetCancel(true).
    bool Cancelled() const { return FCancelled; }

    QPushButton* btnSave = nullptr;

private:
    void btnSaveClick();
    void SaveActionChanged();

    QAction* FSaveAction = nullptr;
    QString FDefCaption;
    QIcon FDefImage;
    bool FDefEnabled = true;
    bool FCancel = false;
    bool FCancelled = false;
};
