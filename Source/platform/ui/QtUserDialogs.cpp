/*
 * Carries out the program's questions to the user with Qt's ready-made boxes and dialogs, each of
 * them modal, so a method returns only when the user has answered. The methods keep no state of
 * their own. The file dialogs that go through FileFolders ask it for a start path under a kind
 * key, then hand it the chosen path under the same key, so the next dialog of that kind can start
 * there. A cancelled file dialog is reported as an empty string.
 */
#include "QtUserDialogs.h"

#include "FileFolders.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace ui {

namespace {
// Looked up anew for each dialog, so the box belongs to the window in use at that moment; with no
// active window it is null and the dialog has no parent.
QWidget* Parent() { return QApplication::activeWindow(); }
// Where file dialogs start when nothing was chosen before for the kind of file.
QString DocumentsFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}
}  // namespace

void QtUserDialogs::Message(MessageKind kind, const QString& text)
{
    switch (kind) {
    case MessageKind::Information:
        QMessageBox::information(Parent(), QApplication::applicationDisplayName(), text);
        break;
    case MessageKind::Warning:
        QMessageBox::warning(Parent(), QApplication::applicationDisplayName(), text);
        break;
    case MessageKind::Error:
        QMessageBox::critical(Parent(), QApplication::applicationDisplayName(), text);
        break;
    }
}

// Yes is the default button, so Enter answers Yes. Any result other than Yes or No is reported as
// Cancel.
Answer QtUserDialogs::Ask(const QString& text, bool withCancel)
{
    QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::No;
    if (withCancel) buttons |= QMessageBox::Cancel;
    const auto r = QMessageBox::question(Parent(), QApplication::applicationDisplayName(), text,
                                         buttons, QMessageBox::Yes);
    if (r == QMessageBox::Yes) return Answer::Yes;
    if (r == QMessageBox::No) return Answer::No;
    return Answer::Cancel;
}

bool QtUserDialogs::InputQuery(const QString& caption, const QString& prompt, QString& value,
                               bool masked)
{
    bool ok = false;
    const QString text = QInputDialog::getText(Parent(), caption, prompt,
                                               masked ? QLineEdit::Password : QLineEdit::Normal,
                                               value, &ok);
    // On a cancel the caller's value stays as it was, unlike in InputCombo, which clears it first.
    if (ok) value = text;
    return ok;
}

bool QtUserDialogs::InputCombo(const QString& caption, const QString& prompt,
                               const QStringList& items, QString& value,
                               const QString& defaultText)
{
    // Cleared before the dialog is shown, so a caller that gets false also finds an empty value.
    value.clear();
    QDialog dialog(Parent());
    dialog.setWindowTitle(caption);
    auto* layout = new QVBoxLayout(&dialog);
    auto* label = new QLabel(prompt, &dialog);
    label->setWordWrap(true);
    layout->addWidget(label);
    auto* combo = new QComboBox(&dialog);
    combo->setEditable(true);
    combo->addItems(items);
    combo->setMaxVisibleItems(25);
    // Adding items to an empty combo box selects the first one; this undoes it, so that only
    // defaultText stands in the edit field, even when it is not among the items.
    combo->setCurrentIndex(-1);
    combo->setEditText(defaultText);
    layout->addWidget(combo);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    if (dialog.exec() != QDialog::Accepted) return false;
    // The box is editable, so the text may be one that is not in the list.
    value = combo->currentText();
    return true;
}

QString QtUserDialogs::SelectFolder(const QString& title, const QString& startFolder)
{
    const QString kind = QStringLiteral("folder");
    const QString chosen = QFileDialog::getExistingDirectory(
        Parent(), title, FileFolders::StartPath(startFolder, kind, DocumentsFolder()));
    // Also called after a cancel, then with an empty path.
    FileFolders::Remember(kind, chosen);
    return chosen;
}

QString QtUserDialogs::OpenFileName(const QString& title, const QString& filter,
                                    const QString& startFolder)
{
    const QString chosen = QFileDialog::getOpenFileName(
        Parent(), title, FileFolders::StartPath(startFolder, filter, DocumentsFolder()),
        ToQtFilter(filter));
    // The filter text itself is the key, so each filter has its own remembered place, shared with
    // the save dialogs that use the same filter.
    FileFolders::Remember(filter, chosen);
    return chosen;
}

QString QtUserDialogs::SelectFileOrFolder(const QString& title, const QString& startFolder)
{
    // The dialog lists folders and files: a file is chosen as usual, a geodatabase folder
    // (".gdb") by opening it.
    QFileDialog dialog(Parent(), title, startFolder);
    // Qt's own dialog is needed here because the handler below closes it from within as soon as a
    // matching folder is entered.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    QString folder;
    QObject::connect(&dialog, &QFileDialog::directoryEntered, &dialog,
                     [&](const QString& entered) {
                         if (!entered.endsWith(QLatin1String(".gdb"), Qt::CaseInsensitive)) return;
                         folder = QDir::cleanPath(entered);
                         // The call goes through QDialog because done is protected in QFileDialog;
                         // it ends exec as accepted although no file was selected.
                         static_cast<QDialog&>(dialog).done(QDialog::Accepted);
                     });
    if (dialog.exec() != QDialog::Accepted) return {};
    // An entered geodatabase folder takes precedence over whatever the dialog lists as selected.
    if (!folder.isEmpty()) return folder;
    const QStringList files = dialog.selectedFiles();
    return files.isEmpty() ? QString() : files.first();
}

QString QtUserDialogs::SaveFileName(const QString& title, const QString& filter,
                                    const QString& defaultName)
{
    const QString chosen = QFileDialog::getSaveFileName(
        Parent(), title, FileFolders::StartPath(defaultName, filter, DocumentsFolder()),
        ToQtFilter(filter));
    FileFolders::Remember(filter, chosen);
    return chosen;
}

QString QtUserDialogs::SaveFileNameWithFilter(const QString& title, const QString& filter,
                                              const QString& defaultName, int& filterIndex)
{
    const QStringList filters = ToQtFilter(filter).split(QStringLiteral(";;"));
    // The index counts from 1, the list from 0: 2 picks filters[1]. An index outside the list
    // gives an empty string, which preselects nothing.
    QString selected = filters.value(filterIndex - 1);
    const QString name = QFileDialog::getSaveFileName(
        Parent(), title, FileFolders::StartPath(defaultName, filter, DocumentsFolder()),
        filters.join(QStringLiteral(";;")), &selected);
    FileFolders::Remember(filter, name);
    // The index changes only when a name was chosen and the filter is found in the list, so a
    // cancel keeps the caller's value.
    if (!name.isEmpty() && filters.contains(selected)) filterIndex = filters.indexOf(selected) + 1;
    return name;
}

// Qt keeps override cursors on a stack, so nested calls work as long as each one is matched by an
// EndWaitCursor.
void QtUserDialogs::BeginWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }

void QtUserDialogs::EndWaitCursor() { QApplication::restoreOverrideCursor(); }

}  // namespace ui
