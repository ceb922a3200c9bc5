/*
 * Gives one button two roles, switched by FCancel: normally it mirrors and triggers an action, and
 * between SetCancel(true) and SetCancel(false) a click merely sets a flag. Nothing here interrupts
 * the job, which has to ask Cancelled() itself and let events be handled so that the click
 * arrives.
 */
#include "BaseSaveForm.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QStyle>

TformBaseSave::TformBaseSave(MainWindowServices& mainWindow, const QString& name, QWidget* parent)
    : TformBase(mainWindow, name, parent)
{
    btnSave = new QPushButton(QStringLiteral("Save"), RzPanel2);
    btnSave->setObjectName(QStringLiteral("btnSave"));
    btnSave->setAutoDefault(false);
    // At the left edge of the bottom bar, before the stretch that pushes "Close" right.
    static_cast<QHBoxLayout*>(RzPanel2->layout())->insertWidget(0, btnSave);
    connect(btnSave, &QPushButton::clicked, this, &TformBaseSave::btnSaveClick);
}

void TformBaseSave::SetSaveAction(QAction* action)
{
    // Without this, changes of the former action would still update the button.
    if (FSaveAction) disconnect(FSaveAction, nullptr, this, nullptr);
    FSaveAction = action;
    if (FSaveAction) {
        connect(FSaveAction, &QAction::changed, this, &TformBaseSave::SaveActionChanged);
        SaveActionChanged();
    }
}

void TformBaseSave::SaveActionChanged()
{
    // While the button is "Stop" the action's state is applied when it comes back.
    if (FCancel || !FSaveAction) return;
    btnSave->setText(FSaveAction->text());
    btnSave->setIcon(FSaveAction->icon());
    btnSave->setEnabled(FSaveAction->isEnabled());
}

void TformBaseSave::SetCancel(bool value)
{
    // Saved only on entering the stop state; a repeated SetCancel(true) would otherwise keep
    // "Stop" as the caption to return to.
    if (value && !FCancel) {
        FDefCaption = btnSave->text();
        FDefImage = btnSave->icon();
        FDefEnabled = btnSave->isEnabled();
    }
    if (value) {
        FCancel = true;
        FCancelled = false;
        btnSave->setText(StopCaption);
        btnSave->setIcon(style()->standardIcon(QStyle::SP_BrowserStop));
        btnSave->setEnabled(true);
    } else if (FCancel) {
        // FCancelled is left as it is, so it can still be read after the job.
        FCancel = false;
        btnSave->setText(FDefCaption);
        btnSave->setIcon(FDefImage);
        btnSave->setEnabled(FDefEnabled);
        // A bound action may have changed meanwhile, so its present state replaces the saved one.
        SaveActionChanged();
    }
    QCoreApplication::processEvents();
}

void TformBaseSave::btnSaveClick()
{
    if (FCancel) {
        FCancelled = true;
        return;
    }
    if (FSaveAction) FSaveAction->trigger();
}
