#pragma once
// The dialog of the open database's version: a year and a release, saved as "<year>.<release>",
// or the version number removed.

#include <QString>

#include "dialogs/Forms/BaseSaveForm.h"

class QAction;
class QGroupBox;
class QSpinBox;

class TformDbVersion : public TformBaseSave {
    Q_OBJECT

public:
    static inline const QString MsgIncorrectVersion =
        QStringLiteral("Incorrect version number (%1)");

    explicit TformDbVersion(MainWindowServices& mainWindow, QWidget* parent = nullptr);

    // In: the stored version, shown when the dialog is shown. Out: the version to store, empty
    // when nothing is to be stored (closed, or the version number removed).
    QString DbVersion() const { return FDbVersion; }
    void SetDbVersion(const QString& version) { FDbVersion = version; }

    QGroupBox* grpVersion = nullptr;
    QSpinBox* speYear = nullptr;
    QSpinBox* speRelease = nullptr;
    QPushButton* btnRemove = nullptr;
    QAction* actSave = nullptr;

public slots:
    void actSaveExecute();
    void btnRemoveClick();

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;

private:
    void ShowVersion();

    QString FDbVersion;
    bool FShown = false;
};
