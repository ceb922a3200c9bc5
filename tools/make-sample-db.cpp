// make-sample-db [--dutch] [--settings FILE] FOLDER
// make-sample-db --first-start FOLDER
//
// Puts sample databases into FOLDER: an administration database (built from resources/admin
// unless FOLDER holds one already; it is encrypted on this first open, with its key file
// beside it, and the user database is created beside it) and a sample project database
// made by TmodDb.New and filled with the sample content: "Sample.db" (international) or
// "Voorbeeld.db" (Dutch, with --dutch). A sample database that exists already is left as it
// is, so the tool can run again.
//
// No settings are written unless --settings names an INI file: then FOLDER becomes its
// private database folder (a file that names another folder is refused). The program finds
// FOLDER by that setting, or without any folder setting when FOLDER is "Db" beside the
// program.
//
// --first-start (scripts/run): only when the user's own settings name no database folder and
// FOLDER holds no project database ("*.db"), both samples are made there; the settings are
// read, never written.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <memory>

#include "core/AdminDatabaseBuilder.h"
#include "core/ConstantsAndTypes.h"
#include "core/DbModule.h"
#include "platform/settings/IniStore.h"
#include "platform/ui/UserDialogs.h"
#include "sample/SampleContent.h"
#include "sample/ToolWindow.h"

namespace {

const QString General = QStringLiteral("General");
const QStringList FolderKeys = {QStringLiteral("PrivateDatabaseFolder"),
                                QStringLiteral("SharedDatabaseFolder"),
                                QStringLiteral("DatabaseFolders")};

// Messages go to the console; questions are answered No, dialogs cancelled.
class ConsoleDialogs final : public ui::UserDialogs {
public:
    bool Failed = false;
    // While set, messages are kept in Held instead of being printed.
    bool Holding = false;
    QStringList Held;
    void Message(ui::MessageKind kind, const QString& text) override
    {
        if (Holding) {
            Held << text;
            return;
        }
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

void Say(const QString& text)
{
    std::fprintf(stderr, "make-sample-db: %s\n", qPrintable(text));
}

int Fail(const QString& text)
{
    Say(text);
    return 1;
}

QString SettingValue(const settings::IniStore& store, const QString& key)
{
    QString value = store.ReadString(General, key);
    value.remove(QLatin1Char('"'));
    return value.trimmed();
}

// The database folder that the settings name first; empty when they name none.
QString ConfiguredFolder(const settings::IniStore& store)
{
    for (const QString& key : FolderKeys) {
        const QString value = SettingValue(store, key);
        if (!value.isEmpty()) return key + QStringLiteral(" = ") + value;
    }
    return {};
}

bool SameFolder(const QString& a, const QString& b)
{
    // A folder that is not there has no canonical path.
    const QString canonicalA = QDir(a).canonicalPath(), canonicalB = QDir(b).canonicalPath();
    if (!canonicalA.isEmpty() && canonicalA == canonicalB) return true;
    return QDir::cleanPath(QDir(a).absolutePath()) == QDir::cleanPath(QDir(b).absolutePath());
}

// Makes one sample project database in folder (which holds the administration database).
int MakeSample(const QString& folder, bool dutch, const QString& settingsFile,
               ConsoleDialogs& dialogs)
{
    const QString sample =
        folder + (dutch ? QStringLiteral("Voorbeeld.db") : QStringLiteral("Sample.db"));
    if (QFileInfo::exists(sample)) {
        Say(sample + QStringLiteral(" exists already; it is left as it is"));
        return 0;
    }
    // After a failure no part-made sample is left behind, so that the next run makes it anew.
    const auto failed = [&sample](const QString& why) {
        QFile::remove(sample);
        return Fail(why);
    };
    try {
        TToolWindow window(folder, settingsFile);
        TmodDb& db = window.CreateDb();
        // New reports a failure by its result; the warning that a Dutch sample, made
        // offline, has no catalogues of the companion server is expected and not shown.
        dialogs.Holding = true;
        const bool made = db.New(sample, dutch, false, false);
        dialogs.Holding = false;
        if (!made) {
            for (const QString& text : dialogs.Held) std::fprintf(stderr, "%s\n", qPrintable(text));
            return Fail(QStringLiteral("the sample database %1 was not made").arg(sample));
        }
        if (!db.Open(sample)) return failed(QStringLiteral("unable to open ") + sample);
        sample::FillSampleContent(db);
        sample::AddGeneratedContent(db);
        db.Close();
        window.DestroyDb();
    } catch (const std::exception& e) {
        return failed(QString::fromUtf8(e.what()));
    }
    if (dialogs.Failed) return failed(QStringLiteral("the sample database %1 was not made").arg(sample));
    Say(QStringLiteral("made %1 (%2 plot observations)")
            .arg(sample)
            .arg(sample::SampleFacts::PlotObservations + sample::GeneratedFacts::PlotObservations));
    return 0;
}

}  // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const bool dutch = args.removeAll(QStringLiteral("--dutch")) > 0;
    const bool firstStart = args.removeAll(QStringLiteral("--first-start")) > 0;
    QString settingsFile;
    const int s = args.indexOf(QStringLiteral("--settings"));
    if (s >= 0 && s + 1 < args.size()) {
        settingsFile = QFileInfo(args[s + 1]).absoluteFilePath();
        args.remove(s, 2);
    }
    if (args.size() != 1 || args[0].startsWith(QLatin1Char('-')) ||
        (firstStart && (dutch || !settingsFile.isEmpty()))) {
        std::fprintf(stderr,
                     "usage: make-sample-db [--dutch] [--settings FILE] FOLDER\n"
                     "       make-sample-db --first-start FOLDER\n");
        return 2;
    }
    const QString folder = QDir(args[0]).absolutePath() + QLatin1Char('/');

    if (firstStart) {
        const settings::IniStore own;
        const QString configured = ConfiguredFolder(own);
        if (!configured.isEmpty()) {
            Say(QStringLiteral("no sample databases made: the settings name a database folder "
                               "(%1)")
                    .arg(configured));
            return 0;
        }
        const QStringList databases = QDir(folder).entryList({QStringLiteral("*.db")}, QDir::Files);
        if (!databases.isEmpty()) {
            Say(QStringLiteral("no sample databases made: %1 holds %2 already")
                    .arg(folder, databases.first()));
            return 0;
        }
    }

    if (!settingsFile.isEmpty()) {
        settings::IniStore store(settingsFile);
        const QString privateFolder = SettingValue(store, QStringLiteral("PrivateDatabaseFolder"));
        QString other;
        for (const QString& key : FolderKeys) {
            const QString value = SettingValue(store, key);
            if (!value.isEmpty() && !SameFolder(value, folder)) other = key + " = " + value;
        }
        if (!other.isEmpty())
            return Fail(QStringLiteral("the settings file %1 names another database folder (%2)")
                            .arg(settingsFile, other));
        if (privateFolder.isEmpty()) {
            store.WriteString(General, QStringLiteral("PrivateDatabaseFolder"), folder);
            store.Sync();
        }
    }

    if (!QDir().mkpath(folder)) return Fail(QStringLiteral("unable to create ") + folder);
    auto console = std::make_unique<ConsoleDialogs>();
    ConsoleDialogs& dialogs = *console;
    ui::InstallDialogs(std::move(console));
    try {
        const QString admin = folder + AdminDatabaseFileName;
        if (!QFileInfo::exists(admin))
            AdminDatabaseBuilder::Build(QStringLiteral(RR_ADMIN_SQL_FOLDER), admin);
    } catch (const std::exception& e) {
        return Fail(QString::fromUtf8(e.what()));
    }
    if (firstStart) {
        const int rc = MakeSample(folder, false, {}, dialogs);
        return rc ? rc : MakeSample(folder, true, {}, dialogs);
    }
    return MakeSample(folder, dutch, settingsFile, dialogs);
}
