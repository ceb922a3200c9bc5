#pragma once
// The one door through which the program talks to the user with modal boxes:
// messages, questions, input queries, file and folder dialogs and the wait cursor.
// The program installs the Qt implementation; tests install a scripted one.

#include <QString>
#include <QStringList>
#include <memory>

namespace ui {

enum class MessageKind { Information, Warning, Error };

enum class Answer { Yes, No, Cancel };

class UserDialogs {
public:
    virtual ~UserDialogs() = default;

    virtual void Message(MessageKind kind, const QString& text) = 0;
    // Yes/No, or Yes/No/Cancel when withCancel is set.
    virtual Answer Ask(const QString& text, bool withCancel) = 0;
    // Returns false when the user cancels; value holds the default on entry.
    virtual bool InputQuery(const QString& caption, const QString& prompt, QString& value,
                            bool masked) = 0;
    // An editable drop-down list; returns false on Cancel.
    virtual bool InputCombo(const QString& caption, const QString& prompt,
                            const QStringList& items, QString& value,
                            const QString& defaultText) = 0;
    // Empty text when the user cancels.
    virtual QString SelectFolder(const QString& title, const QString& startFolder) = 0;
    // filter uses the "Caption|*.ext|Caption|*.ext" form of the file filters.
    virtual QString OpenFileName(const QString& title, const QString& filter,
                                 const QString& startFolder) = 0;
    virtual QString SaveFileName(const QString& title, const QString& filter,
                                 const QString& defaultName) = 0;
    virtual void BeginWaitCursor() = 0;
    virtual void EndWaitCursor() = 0;
    // Opens the file in the application the desktop has for it; false when none opens it.
    virtual bool OpenDocument(const QString& path);
    // A file or a folder (such as a file geodatabase, a folder ending in ".gdb"), browsed from
    // startFolder; empty text when the user cancels. Unless overridden, it asks like
    // OpenFileName without a filter.
    virtual QString SelectFileOrFolder(const QString& title, const QString& startFolder);
};

// The dialogs in force. Never null: before anything is installed a silent
// implementation that answers No/Cancel is used.
UserDialogs& Dialogs();
// Installs a new implementation and returns the previous one.
std::unique_ptr<UserDialogs> InstallDialogs(std::unique_ptr<UserDialogs> dialogs);

// Wait cursor for the span of a scope; restored also when the scope ends by an exception.
class WaitCursor {
public:
    WaitCursor() { Dialogs().BeginWaitCursor(); }
    ~WaitCursor() { Dialogs().EndWaitCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

// The normal cursor for the span of a scope inside one that shows the wait cursor, such as
// while a question is asked.
class NormalCursor {
public:
    NormalCursor() { Dialogs().EndWaitCursor(); }
    ~NormalCursor() { Dialogs().BeginWaitCursor(); }
    NormalCursor(const NormalCursor&) = delete;
    NormalCursor& operator=(const NormalCursor&) = delete;
};

// Converts "Caption|*.a|Caption|*.b|" into Qt's "Caption (*.a);;Caption (*.b)" form.
QString ToQtFilter(const QString& filter);

}  // namespace ui
