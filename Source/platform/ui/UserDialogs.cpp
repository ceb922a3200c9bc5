/*
 * Holds the one dialogs object in force and lets it be exchanged at run time. Dialogs() hands out
 * a reference to it, and InstallDialogs swaps it and gives the old one to the caller. Until one is
 * installed, a silent implementation declines each question and shows nothing.
 */
#include "UserDialogs.h"

#include <QDesktopServices>
#include <QUrl>

namespace ui {

bool UserDialogs::OpenDocument(const QString& path)
{
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

QString UserDialogs::SelectFileOrFolder(const QString& title, const QString& startFolder)
{
    return OpenFileName(title, QString(), startFolder);
}

namespace {

class SilentDialogs final : public UserDialogs {
public:
    void Message(MessageKind, const QString&) override {}
    Answer Ask(const QString&, bool withCancel) override
    {
        // Cancel is answered only where the caller offered it.
        return withCancel ? Answer::Cancel : Answer::No;
    }
    bool InputQuery(const QString&, const QString&, QString&, bool) override { return false; }
    bool InputCombo(const QString&, const QString&, const QStringList&, QString&,
                    const QString&) override
    {
        return false;
    }
    QString SelectFolder(const QString&, const QString&) override { return {}; }
    QString OpenFileName(const QString&, const QString&, const QString&) override { return {}; }
    QString SaveFileName(const QString&, const QString&, const QString&) override { return {}; }
    void BeginWaitCursor() override {}
    void EndWaitCursor() override {}
    bool OpenDocument(const QString&) override { return false; }
};

// Returns the pointer itself by reference so that InstallDialogs can swap it; the silent object is
// made on the first call.
std::unique_ptr<UserDialogs>& Current()
{
    static std::unique_ptr<UserDialogs> current = std::make_unique<SilentDialogs>();
    return current;
}

}  // namespace

UserDialogs& Dialogs() { return *Current(); }

std::unique_ptr<UserDialogs> InstallDialogs(std::unique_ptr<UserDialogs> dialogs)
{
    if (!dialogs) dialogs = std::make_unique<SilentDialogs>();
    // After the swap the parameter holds the previous dialogs; references taken from Dialogs()
    // earlier last only as long as the caller keeps it.
    std::swap(Current(), dialogs);
    return dialogs;
}

QString ToQtFilter(const QString& filter)
{
    const QStringList parts = filter.split('|', Qt::SkipEmptyParts);
    QStringList out;
    // Parts are taken in pairs, so "Text|*.txt;*.csv|" gives "Text (*.txt *.csv)", and a last
    // caption without a pattern is dropped.
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString pattern = parts[i + 1];
        pattern.replace(';', ' ');
        out << QStringLiteral("%1 (%2)").arg(parts[i], pattern);
    }
    return out.join(QStringLiteral(";;"));
}

}  // namespace ui
