/*
 * Plays the user in tests: a dialog call takes its reply from the front of a queue, and most calls
 * first record what was asked. An empty queue fails the test and gives a refusing or cancelling
 * reply, so the code under test goes on instead of waiting. The file dialogs share one queue, so
 * names must be queued in the order in which the dialogs come.
 */
#include "ScriptedDialogs.h"

#include <gtest/gtest.h>

#include <QFileInfo>

namespace testsupport {

void ScriptedDialogs::Message(ui::MessageKind kind, const QString& text)
{
    Messages.append({kind, text});
}

ui::Answer ScriptedDialogs::Ask(const QString& text, bool withCancel)
{
    Questions << text;
    if (Answers.isEmpty()) {
        ADD_FAILURE() << "Unexpected question: " << text.toStdString();
        // Cancel is given only where the question offers it.
        return withCancel ? ui::Answer::Cancel : ui::Answer::No;
    }
    return Answers.dequeue();
}

bool ScriptedDialogs::InputQuery(const QString& caption, const QString& prompt, QString& value,
                                 bool masked)
{
    Questions << prompt;
    InputCaptions << caption;
    InputMasked << masked;
    if (Inputs.isEmpty()) {
        ADD_FAILURE() << "Unexpected input query: " << caption.toStdString() << " / "
                      << prompt.toStdString();
        return false;
    }
    const QString answer = Inputs.dequeue();
    // Escape leaves value as it was. An empty text is a valid answer here, unlike in the folder
    // and file dialogs, where it cancels.
    if (answer == QLatin1String("\x1b")) return false;
    value = answer;
    return true;
}

// Shares the Inputs queue and the records with InputQuery. The answer need not be one of the
// items.
bool ScriptedDialogs::InputCombo(const QString& caption, const QString& prompt,
                                 const QStringList& items, QString& value, const QString&)
{
    return InputQuery(caption, prompt, value, false);
}

QString ScriptedDialogs::SelectFolder(const QString& title, const QString& startFolder)
{
    FolderTitles << title;
    FolderStarts << startFolder;
    if (Folders.isEmpty()) {
        ADD_FAILURE() << "Unexpected folder dialog: " << title.toStdString();
        return {};
    }
    return Folders.dequeue();
}

QString ScriptedDialogs::OpenFileName(const QString& title, const QString&, const QString&)
{
    if (FileNames.isEmpty()) {
        ADD_FAILURE() << "Unexpected open dialog: " << title.toStdString();
        return {};
    }
    // Like the real one, an open-file dialog cannot give a folder.
    if (QFileInfo(FileNames.head()).isDir()) {
        ADD_FAILURE() << "An open dialog cannot choose the folder " << FileNames.head().toStdString()
                      << ": " << title.toStdString();
        // Removed here too, so that the next file dialog gets the name meant for it.
        FileNames.dequeue();
        return {};
    }
    return FileNames.dequeue();
}

// Accepts a folder from the shared queue, which OpenFileName refuses.
QString ScriptedDialogs::SelectFileOrFolder(const QString& title, const QString&)
{
    if (FileNames.isEmpty()) {
        ADD_FAILURE() << "Unexpected file or folder dialog: " << title.toStdString();
        return {};
    }
    return FileNames.dequeue();
}

QString ScriptedDialogs::SaveFileName(const QString& title, const QString&,
                                      const QString& defaultName)
{
    SaveDefaults << defaultName;
    if (FileNames.isEmpty()) {
        ADD_FAILURE() << "Unexpected save dialog: " << title.toStdString();
        return {};
    }
    return FileNames.dequeue();
}

QStringList ScriptedDialogs::Texts() const
{
    QStringList texts;
    for (const auto& m : Messages) texts << m.Text;
    return texts;
}

ScopedDialogs::ScopedDialogs()
{
    auto dialogs = std::make_unique<ScriptedDialogs>();
    // Taken before the move, which leaves dialogs empty; the installed object is then reached
    // through this pointer.
    FDialogs = dialogs.get();
    FPrevious = ui::InstallDialogs(std::move(dialogs));
}

// Scopes must end in the reverse order of their start, since each puts back the dialogs it found.
ScopedDialogs::~ScopedDialogs() { ui::InstallDialogs(std::move(FPrevious)); }

}  // namespace testsupport
