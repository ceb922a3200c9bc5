#pragma once
// The "Error log" page of an import dialog: the messages of the last run in a list, and
// "Save error log", which writes them to a text file of the user's choice.

#include <QStringList>
#include <QWidget>

class QListWidget;
class QPushButton;
class QTabWidget;

namespace importforms {

class TImportErrorLog : public QWidget {
    Q_OBJECT

public:
    // Adds itself as the page "Error log" of `pages`.
    explicit TImportErrorLog(QTabWidget& pages);

    QListWidget* List() const { return FList; }
    QPushButton* SaveButton() const { return FSave; }

    // Before a run: no messages, nothing to save.
    void Clear();
    // After a finished run: the messages into the list. With messages the page comes to the
    // front and can be saved; returns whether there were any.
    bool ShowMessages(const QStringList& messages);
    // Asks for the file (".txt" added when the name has no extension) and writes the messages
    // as UTF-8 lines; a file that cannot be written throws "Cannot write <file>".
    void Save() const;
    // The same for the lines of any list; suggestedName is the name the file dialog proposes.
    static void SaveList(const QListWidget& list,
                         const QString& suggestedName = QStringLiteral("*.txt"));

private:
    QTabWidget& FPages;
    QListWidget* FList;
    QPushButton* FSave;
};

}  // namespace importforms
