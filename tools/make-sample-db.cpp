// make-sample-db [--dutch] [--settings FILE] FOLDER: puts into FOLDER a new administration
// database (opened once through the database module, which also creates the user database
// beside it) and a small sample project database "Sample.db" (international, or Dutch with
// --dutch) made by TmodDb.New. The settings store is the user's own unless --settings names
// an INI file; when it names no database folder yet, FOLDER becomes the private one.
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <cstdio>
#include <memory>

#include "core/AdminDatabaseBuilder.h"
#include "core/ConstantsAndTypes.h"
#include "core/DbModule.h"
#include "platform/settings/IniStore.h"
#include "platform/ui/UserDialogs.h"
#include "support/FakeMainWindow.h"
#include "support/SampleContent.h"

namespace {

const QString General = QStringLiteral("General");

// Messages go to the console; questions are answered No, dialogs cancelled.
class ConsoleDialogs final : public ui::UserDialogs {
public:
    bool Failed = false;
    void Message(ui::MessageKind kind, const QString& text) override
    {
        if (kind != ui::MessageKind::Information) Failed = true;
        std::fprintf(stderr, "%s\n", qPrintable(text));
    }
    ui::Answer Ask(const QString& text, bool) override
    {
        std::fprintf(stderr, "%s (answered No)\n", qPrintable(text));
        return ui::Answer::No;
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
};

// The stand-in main window with the chosen settings store.
class ToolWindow final : public testsupport::FakeMainWindow {
public:
    explicit ToolWindow(settings::IniStore& store) : FStore(store)
    {
        Roles = {arViewer, arEditor, arManager};
    }
    settings::IniStore& Registry() override { return FStore; }

private:
    settings::IniStore& FStore;
};

int Fail(const QString& text)
{
    std::fprintf(stderr, "make-sample-db: %s\n", qPrintable(text));
    return 1;
}

}  // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const bool dutch = args.removeAll(QStringLiteral("--dutch")) > 0;
    QString settingsFile;
    const int s = args.indexOf(QStringLiteral("--settings"));
    if (s >= 0 && s + 1 < args.size()) {
        settingsFile = args[s + 1];
        args.remove(s, 2);
    }
    if (args.size() != 1 || args[0].startsWith(QLatin1Char('-'))) {
        std::fprintf(stderr, "usage: make-sample-db [--dutch] [--settings FILE] FOLDER\n");
        return 2;
    }
    const QString folder = QDir(args[0]).absolutePath() + QLatin1Char('/');
    const QString sample = folder + QStringLiteral("Sample.db");
    if (QFileInfo::exists(sample)) return Fail(sample + QStringLiteral(" exists already"));

    auto console = std::make_unique<ConsoleDialogs>();
    ConsoleDialogs* dialogs = console.get();
    ui::InstallDialogs(std::move(console));

    auto store = settingsFile.isEmpty() ? std::make_unique<settings::IniStore>()
                                        : std::make_unique<settings::IniStore>(settingsFile);
    const QString privateFolder =
        store->ReadString(General, QStringLiteral("PrivateDatabaseFolder"));
    if (privateFolder.isEmpty() &&
        store->ReadString(General, QStringLiteral("SharedDatabaseFolder")).isEmpty() &&
        store->ReadString(General, QStringLiteral("DatabaseFolders")).isEmpty())
        store->WriteString(General, QStringLiteral("PrivateDatabaseFolder"), folder);
    else if (QDir(privateFolder).absolutePath() != QDir(folder).absolutePath())
        return Fail(
            QStringLiteral("the settings name another database folder (%1); use --settings FILE")
                .arg(privateFolder));

    try {
        AdminDatabaseBuilder::Build(QStringLiteral(RR_ADMIN_SQL_FOLDER),
                                    folder + AdminDatabaseFileName);
        ToolWindow window(*store);
        TmodDb& db = window.CreateDb();
        if (!db.New(sample, dutch, false, false))
            return Fail(QStringLiteral("the sample database was not made"));
        if (!db.Open(sample)) return Fail(QStringLiteral("unable to open ") + sample);
        testsupport::FillSampleContent(db);
        db.Close();
        window.DestroyDb();
    } catch (const std::exception& e) {
        return Fail(QString::fromUtf8(e.what()));
    }
    store->Sync();
    return dialogs->Failed ? 1 : 0;
}
