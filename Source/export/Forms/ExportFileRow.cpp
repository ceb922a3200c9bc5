/*
 * Builds the file-name row of a dialog and ties a save dialog to it. MakeFileRow makes the widgets
 * and hands back pointers to them. AskFileNameOnClick takes a box and its folder action, from this
 * row or made elsewhere, and lets both run the same lambda, which puts the chosen name into the
 * box.
 */
#include "ExportFileRow.h"

#include <QAction>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QWidget>
#include <functional>

#include "platform/ui/UserDialogs.h"

namespace exportforms {

namespace {

// Runs an action on each mouse press into the watched widget; the widget still takes the press.
class TPressWatcher : public QObject {
public:
    TPressWatcher(QObject* parent, std::function<void()> onPress)
        : QObject(parent), FOnPress(std::move(onPress))
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonPress) FOnPress();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> FOnPress;
};

}  // namespace

TFileRow MakeFileRow(QWidget* parent, const QString& editName)
{
    TFileRow row;
    // Made without a parent, so nothing owns the layout until the caller adds it to one of its
    // own.
    row.Layout = new QHBoxLayout;
    row.Label = new QLabel(QStringLiteral("File name"), parent);
    row.Edit = new QLineEdit(parent);
    row.Edit->setObjectName(editName);
    row.Edit->setPlaceholderText(FileNameHint);
    row.Edit->setToolTip(FileNameHint);
    row.Label->setBuddy(row.Edit);
    row.FolderButton = row.Edit->addAction(parent->style()->standardIcon(QStyle::SP_DirOpenIcon),
                                           QLineEdit::TrailingPosition);
    row.FolderButton->setObjectName(editName + QStringLiteral("Button"));
    row.Layout->addWidget(row.Label);
    row.Layout->addWidget(row.Edit, 1);
    return row;
}

void AskFileNameOnClick(QLineEdit* edit, QAction* folderButton, const QString& filter,
                        const QString& defaultExt, bool pressOnlyWhenEmpty)
{
    const auto ask = [edit, filter, defaultExt] {
        QString name =
            ui::Dialogs().SaveFileName(edit->window()->windowTitle(), filter, edit->text());
        if (name.isEmpty()) return;
        if (!name.contains(QLatin1Char('.'))) name += defaultExt;
        edit->setText(name);
    };
    QObject::connect(folderButton, &QAction::triggered, edit, ask);
    // The watcher is a child of the box and dies with it, so the captured pointer stays valid for
    // as long as presses arrive. The text is read at each press, not once when the filter is
    // installed.
    edit->installEventFilter(new TPressWatcher(edit, [edit, ask, pressOnlyWhenEmpty] {
        if (!pressOnlyWhenEmpty || edit->text().isEmpty()) ask();
    }));
}

}  // namespace exportforms
