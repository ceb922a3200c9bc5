#pragma once
// Dialogs for tests: records every message and answers questions, input queries and
// file dialogs from queues. A question with no answer queued fails the test.

#include "platform/ui/UserDialogs.h"

#include <QList>
#include <QQueue>
#include <QString>

namespace testsupport {

struct RecordedMessage {
    ui::MessageKind Kind;
    QString Text;
};

class ScriptedDialogs final : public ui::UserDialogs {
public:
    QList<RecordedMessage> Messages;
    QStringList Questions;
    QQueue<ui::Answer> Answers;
    QQueue<QString> Inputs;       // InputQuery and InputCombo; "\x1b" (escape) cancels
    QQueue<QString> Folders;      // SelectFolder; empty text cancels
    QQueue<QString> FileNames;    // OpenFileName, SaveFileName and SelectFileOrFolder; empty
                                  // text cancels
    int WaitCursorDepth = 0;

    void Message(ui::MessageKind kind, const QString& text) override;
    ui::Answer Ask(const QString& text, bool withCancel) override;
    bool InputQuery(const QString& caption, const QString& prompt, QString& value,
                    bool masked) override;
    bool InputCombo(const QString& caption, const QString& prompt, const QStringList& items,
                    QString& value, const QString& defaultText) override;
    QString SelectFolder(const QString& title, const QString& startFolder) override;
    QString OpenFileName(const QString& title, const QString& filter,
                         const QString& startFolder) override;
    QString SaveFileName(const QString& title, const QString& filter,
                         const QString& defaultName) override;
    QString SelectFileOrFolder(const QString& title, const QString& startFolder) override;
    void BeginWaitCursor() override { ++WaitCursorDepth; }
    void EndWaitCursor() override { --WaitCursorDepth; }
    // Records the file; opens nothing.
    bool OpenDocument(const QString& path) override
    {
        OpenedDocuments << path;
        return true;
    }
    QStringList OpenedDocuments;

    QStringList Texts() const;  // the texts of all messages, in order
    QStringList InputCaptions;  // captions of the input queries asked, in order
    QList<bool> InputMasked;    // whether each of them hid its text
    QStringList FolderTitles;   // titles of the folder dialogs asked
    QStringList FolderStarts;   // their start folders
    QStringList SaveDefaults;   // the names the save dialogs proposed, in order
};

// Installs a ScriptedDialogs for the span of a scope and puts the previous one back.
class ScopedDialogs {
public:
    ScopedDialogs();
    ~ScopedDialogs();
    ScriptedDialogs& operator*() { return *FDialogs; }
    ScriptedDialogs* operator->() { return FDialogs; }

private:
    ScriptedDialogs* FDialogs;
    std::unique_ptr<ui::UserDialogs> FPrevious;
};

}  // namespace testsupport
