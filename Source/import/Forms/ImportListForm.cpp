/*
 * Builds the path box and message area of import dialogs that list what they could not import, and
 * runs their work while the window is marked busy. AddMessageList() has to come before RunBusy(),
 * which clears lstErrors and resets the ProgressBar made there. An exception from the work comes
 * back as text, so the calling dialog decides how to show it.
 */
#include "ImportListForm.h"

#include <QAction>
#include <QLineEdit>
#include <QListWidget>
#include <QStyle>
#include <QVBoxLayout>

#include "platform/ui/UserDialogs.h"

namespace importforms {

QLineEdit* TImportListForm::NewPathEdit(const QString& name, const std::function<void()>& browse)
{
    auto* edit = new QLineEdit(RzPanel1);
    edit->setObjectName(name);
    QAction* button =
        edit->addAction(style()->standardIcon(QStyle::SP_DirOpenIcon), QLineEdit::TrailingPosition);
    button->setObjectName(name + QStringLiteral("Button"));
    connect(button, &QAction::triggered, this, browse);
    return edit;
}

void TImportListForm::AddMessageList(QVBoxLayout& layout, const QString& caption)
{
    layout.addWidget(new QLabel(caption, RzPanel1));
    lstErrors = new QListWidget(RzPanel1);
    lstErrors->setObjectName(QStringLiteral("lstErrors"));
    layout.addWidget(lstErrors, 1);
    ProgressBar = new QProgressBar(RzPanel1);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    ProgressBar->setRange(0, 100);
    ProgressBar->setValue(0);
    layout.addWidget(ProgressBar);
}

std::optional<QString> TImportListForm::RunBusy(bool stoppable, const std::function<void()>& work)
{
    lstErrors->clear();
    FBusy = true;
    FStopRequested = false;
    if (stoppable) SetCancel(true);
    std::optional<QString> failure;
    try {
        ui::WaitCursor wait;
        work();
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    // A caught exception leads here too, so the bar, the button and FBusy are reset before the
    // caller gets the failure text.
    ProgressBar->setValue(0);
    if (stoppable) SetCancel(false);
    FBusy = false;
    return failure;
}

}  // namespace importforms
