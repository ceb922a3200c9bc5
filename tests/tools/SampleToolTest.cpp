// The sample tool as a user runs it: the built program in a folder of its own, with a private
// settings folder, run twice; what it writes into the sample databases, read back with plain
// SQL; and the first-start mode that scripts/run uses.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include "core/DbModule.h"
#include "platform/crypt/EncryptedFile.h"
#include "platform/settings/IniStore.h"
#include "platform/sqlite/DISQLite3.h"
#include "sample/SampleContent.h"
#include "support/Fixtures.h"
#include "support/SqlRows.h"

// Texts in failure messages as text.

using testsupport::Count;
using testsupport::Rows;

namespace {

// ExitCode stays -1 when the tool timed out and is -2 when it crashed, so neither can be mistaken
// for the codes 0, 1 and 2 that the tool returns itself.
struct ToolRun {
    int ExitCode = -1;
    QString Output;
};

// Every test gets a fresh temporary folder that holds both the databases and the configuration, so
// runs of the tool share no state between tests.
class SampleTool : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FHome.isValid());
        // Neither folder is created here. The tool has to make the database folder, and a
        // configuration folder that exists afterwards means that something wrote settings. The
        // closing slash matches the form in which the tool prints and stores the folder.
        Folder = FHome.filePath("databases") + "/";
        ConfigFolder = FHome.filePath("config");
        UserSettings = ConfigFolder + "/Brenlow/Reridure3.ini";
    }

    // Runs the tool to its end and returns its exit code and its output. It blocks, so files can
    // be inspected as soon as it returns.
    ToolRun Tool(const QStringList& args)
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", FHome.path());
        // The child's configuration folder is redirected as well as its home, so that a value
        // inherited from the test process cannot lead it to other settings.
        env.insert("XDG_CONFIG_HOME", ConfigFolder);
        process.setProcessEnvironment(env);
        // The tool prints its messages to standard error; merging the channels brings them into
        // Output.
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral(RR_MAKE_SAMPLE_DB), args);
        ToolRun run;
        if (!process.waitForFinished(120000)) {
            // The second wait lets the killed process end before the QProcess object is destroyed.
            process.kill();
            process.waitForFinished();
            run.Output = "timed out";
            return run;
        }
        run.ExitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
        // Trimming takes off the last line break, so that the tests can compare whole messages;
        // breaks between two messages stay.
        run.Output = QString::fromUtf8(process.readAll()).trimmed();
        return run;
    }

    // A file that cannot be opened gives the same empty array as an empty file, so a comparison of
    // two results says little unless the file is known to exist.
    QByteArray Bytes(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir FHome;
    QString Folder;
    QString ConfigFolder;
    QString UserSettings;
};

}  // namespace

TEST_F(SampleTool, MakesTheDatabasesWritesNoSettingsAndRunsAgain)
{
    // The count in the message is 4 fixed observations plus 320 generated ones: three datasets of
    // 80 plots seen once, and 20 plots seen four times.
    const ToolRun first = Tool({Folder});
    ASSERT_EQ(first.ExitCode, 0) << first.Output.toStdString();
    EXPECT_EQ(first.Output,
              QString("make-sample-db: made %1Sample.db (324 plot observations)").arg(Folder));
    // The administration database is built as a plain file, so an encrypted header shows that the
    // tool has also opened it once.
    EXPECT_TRUE(crypto::EncryptedFile::HasEncryptedHeader(Folder + "Admin.sqlite"));
    EXPECT_TRUE(crypto::EncryptedFile::HasEncryptedHeader(Folder + "Users.sqlite"));
    EXPECT_TRUE(QFileInfo(Folder + "Sample.db").isFile());
    // Nothing in the user's configuration folder.
    EXPECT_FALSE(QFileInfo::exists(ConfigFolder)) << ConfigFolder.toStdString();

    // The bytes are kept to show that a second run rewrites nothing: the tool finds Sample.db and
    // returns before it opens a database.
    const QByteArray sample = Bytes(Folder + "Sample.db");
    const QByteArray admin = Bytes(Folder + "Admin.sqlite");
    const ToolRun second = Tool({Folder});
    ASSERT_EQ(second.ExitCode, 0) << second.Output.toStdString();
    EXPECT_EQ(second.Output, QString("make-sample-db: %1Sample.db exists already; it is left as "
                                     "it is")
                                 .arg(Folder));
    EXPECT_EQ(Bytes(Folder + "Sample.db"), sample);
    EXPECT_EQ(Bytes(Folder + "Admin.sqlite"), admin);

    // A Dutch sample beside it, with the same administration database.
    const ToolRun dutch = Tool({"--dutch", Folder});
    // This run finds the administration database already encrypted, so it also covers opening one
    // that an earlier run left behind.
    ASSERT_EQ(dutch.ExitCode, 0) << dutch.Output.toStdString();
    EXPECT_TRUE(QFileInfo(Folder + "Voorbeeld.db").isFile());
    EXPECT_FALSE(QFileInfo::exists(ConfigFolder));
}

// Enough to try views, tables, maps and exports on, in both kinds of database.
TEST_F(SampleTool, SampleHoldsPlotsOfEveryKind)
{
    // One first-start run makes both samples, so the same checks can go over the international and
    // the Dutch file.
    ASSERT_EQ(Tool({"--first-start", Folder}).ExitCode, 0);
    for (const char* name : {"Sample.db", "Voorbeeld.db"}) {
        SCOPED_TRACE(name);
        TDISQLite3Database db(Folder + name);
        db.OpenReadOnly();
        // Two fixed datasets and four generated ones. Plots are fewer than observations, 4 + 3 *
        // 80 + 20 = 264, because the permanent plots are visited four times each.
        EXPECT_EQ(Count(db, "SELECT count(*) FROM Datasets"), 6);
        EXPECT_EQ(Count(db, "SELECT count(*) FROM PlotObservations"), 324);
        EXPECT_EQ(Count(db, "SELECT count(*) FROM Plots"), 264);
        EXPECT_EQ(Count(db, "SELECT count(DISTINCT GUID) FROM PlotObservations"), 324);
        EXPECT_EQ(Count(db, "SELECT count(DISTINCT GUID) FROM Datasets"), 6);
        // Every plot has its own point location.
        EXPECT_EQ(Count(db,
                        "SELECT count(DISTINCT LocationID) FROM Plots p JOIN Locations l ON "
                        "l.ID = p.LocationID WHERE l.WKT LIKE 'POINT(%'"),
                  264);
        // Permanent plots: observed in four years.
        EXPECT_EQ(Count(db,
                        "SELECT count(*) FROM (SELECT PlotID FROM PlotObservations GROUP BY "
                        "PlotID HAVING count(DISTINCT CreatedWhen) = 4)"),
                  20);
        // Every dataset has several plot observations, every observation species.
        EXPECT_EQ(Count(db,
                        "SELECT min(n) FROM (SELECT count(*) AS n FROM PlotObservations o "
                        "JOIN Plots p ON p.ID = o.PlotID GROUP BY p.DatasetID)"),
                  2);
        // The minimum of 2 above comes from the fixed datasets, which hold two observations each;
        // the generated ones hold 80.
        EXPECT_EQ(Count(db,
                        "SELECT count(*) FROM PlotObservations WHERE ID NOT IN (SELECT "
                        "PlotObservationID FROM SpeciesObservations)"),
                  0);
        // Current header values of every data type, and lookup values, in the right columns.
        const auto types = Rows(db,
                                "SELECT f.DataTypeID, count(*), sum(h.LookupDataID IS NOT NULL), "
                                "sum(h.ValueString IS NOT NULL), sum(h.ValueInteger IS NOT NULL), "
                                "sum(h.ValueFloat IS NOT NULL) FROM PlotObservationHeaderData h "
                                "JOIN Fields f ON f.ID = h.FieldID WHERE h.Deleted IS NULL "
                                "GROUP BY f.DataTypeID ORDER BY f.DataTypeID");
        // Five rows stand for the data types 0 to 4. A type without any current value would be
        // missing from the grouped result and fail here.
        ASSERT_EQ(types.size(), 5);
        for (const QVariantList& t : types) {
            const int type = t[0].toInt();
            const qint64 n = t[1].toLongLong();
            // The bound lies a little below the 320 generated observations. Random draws decide
            // part of the header values, so the test uses limits where a count depends on them.
            EXPECT_GE(n, 300) << "data type " << type;
            const qint64 lookups = t[2].toLongLong(), texts = t[3].toLongLong(),
                         integers = t[4].toLongLong(), floats = t[5].toLongLong();
            switch (type) {
                case 0:  // text
                case 4:  // boolean
                    EXPECT_EQ(texts, n) << type;
                    break;
                case 1:  // integer: plain or lookup values
                    EXPECT_EQ(integers + lookups, n);
                    // Each generated observation has at least five lookup values: reference, cover
                    // scale, project, author and syntaxon. That makes 1600, well above the 1200
                    // asked for.
                    EXPECT_GE(lookups, 4 * 300);
                    break;
                case 2:  // real
                case 3:  // date
                    EXPECT_EQ(floats, n) << type;
                    break;
                default:
                    ADD_FAILURE() << "data type " << type;
            }
        }
        // Replaced values come from about one in ten generated observations, some 32 of 320, plus
        // the one fixed observation with an empty remark.
        EXPECT_GT(Count(db, "SELECT count(*) FROM PlotObservationHeaderData WHERE Deleted = 1"),
                  20);
        // Dates of recording between 2012 and 2027.
        EXPECT_EQ(Count(db,
                        "SELECT count(*) FROM PlotObservationHeaderData h JOIN Fields f ON "
                        "f.ID = h.FieldID WHERE f.FieldName = 'DATE' AND (h.ValueFloat < "
                        "julianday('2012-01-01') OR h.ValueFloat > julianday('2027-12-31'))"),
                  0);
        // Species in tree, shrub, herb, juvenile and moss layers; mosses and lichens.
        const auto layers = Rows(db,
                                 "SELECT DISTINCT VegetationLayerID FROM SpeciesObservations "
                                 "ORDER BY 1");
        QStringList layerIds;
        for (const QVariantList& l : layers) layerIds << l[0].toString();
        // These are the layer ids that the sample's taxa use. Text comparison of the joined list
        // catches both a missing layer and an unexpected one.
        EXPECT_EQ(layerIds.join(','), "1,2,4,6,7,9");
        EXPECT_GE(Count(db,
                        "SELECT count(DISTINCT TaxonGroupID) FROM Taxa t JOIN "
                        "SpeciesObservations s ON s.TaxonID = t.ID"),
                  3);
        // The limit is on the total, an average of eight records per observation. A single plot
        // may have fewer: the fixed ones have three.
        EXPECT_GE(Count(db, "SELECT count(*) FROM SpeciesObservations"), 324 * 8);
        // The program's own module takes it as a project database of its kind.
        {
            // The module opens a copy in the fixture's own folder, because the original is still
            // open read-only in this loop and is queried again below.
            testsupport::DatabaseFixture fixture;
            const QString copy = fixture.Folder + name;
            ASSERT_TRUE(QFile::copy(Folder + name, copy));
            ASSERT_TRUE(fixture.Db().Open(copy));
            EXPECT_EQ(fixture.Db().IsDutchDb(), QString(name) == "Voorbeeld.db");
            QString taxon = "CAREX ARENARIA";
            // The name goes in as capitals and comes back in the stored spelling. An id above 6
            // shows that it is a generated taxon, as the fixed part uses 1 to 6.
            EXPECT_GT(fixture.Db().GetTaxonID(taxon, 1, false), 6);
            EXPECT_EQ(taxon, "Carex arenaria");
            fixture.Db().Close();
        }
        // Every species record's cover code belongs to its plot observation's cover scale.
        EXPECT_EQ(Count(db,
                        "SELECT count(*) FROM SpeciesObservations s JOIN CoverCodes c ON "
                        "c.ID = s.CovercodeID JOIN PlotObservationHeaderData h ON "
                        "h.PlotObservationID = s.PlotObservationID AND h.Deleted IS NULL "
                        "JOIN Fields f ON f.ID = h.FieldID AND f.FieldName = 'COVERSCALE' "
                        "WHERE c.LookupDataID <> h.LookupDataID"),
                  0);
    }
}

// Covers the three cases of --settings: a new file receives the folder, a file that names the same
// folder is accepted, and one that names another folder is refused.
TEST_F(SampleTool, SettingsAreWrittenOnlyWhenAskedAndNeverForAnotherFolder)
{
    const QString file = FHome.filePath("asked.ini");
    const ToolRun first = Tool({"--settings", file, Folder});
    ASSERT_EQ(first.ExitCode, 0) << first.Output.toStdString();
    // Opened after the run, so that it reads what the tool wrote.
    settings::IniStore asked(file);
    EXPECT_EQ(asked.ReadString("General", "PrivateDatabaseFolder"), Folder);
    EXPECT_FALSE(QFileInfo::exists(ConfigFolder));
    // After the program ran once on it (it keeps its folder list), a second run works.
    asked.WriteString("General", "DatabaseFolders", QDir::cleanPath(Folder));
    // The child process reads the file from disk, so the value has to be written out first. It
    // lacks the closing slash, yet the tool accepts it because it compares canonical or cleaned
    // paths, not the raw text.
    asked.Sync();
    const ToolRun second = Tool({"--settings", file, Folder});
    EXPECT_EQ(second.ExitCode, 0) << second.Output.toStdString();

    const QString other = FHome.filePath("other.ini");
    settings::IniStore elsewhere(other);
    // A folder under any of the three folder keys leads to refusal, not only the private one that
    // the tool would write.
    elsewhere.WriteString("General", "SharedDatabaseFolder", "/srv/plots");
    elsewhere.Sync();
    const ToolRun refused = Tool({"--settings", other, FHome.filePath("more")});
    EXPECT_EQ(refused.ExitCode, 1);
    EXPECT_EQ(refused.Output,
              QString("make-sample-db: the settings file %1 names another database folder "
                      "(SharedDatabaseFolder = /srv/plots)")
                  .arg(other));
    // The settings are checked before the folder is created, so a refused run leaves no trace on
    // disk.
    EXPECT_FALSE(QFileInfo::exists(FHome.filePath("more")));
}

// The two reasons to refuse are tried one at a time, each cleared before the next, and then
// neither applies. A refusal is not an error, so the exit code stays 0.
TEST_F(SampleTool, FirstStartMakesTheSamplesOnlyInAnUnconfiguredEmptyFolder)
{
    // A folder that holds a project database already.
    QDir().mkpath(Folder);
    {
        // An empty file is enough, because the tool looks only at names that match "*.db".
        QFile own(Folder + "Mine.db");
        ASSERT_TRUE(own.open(QIODevice::WriteOnly));
    }
    ToolRun run = Tool({"--first-start", Folder});
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(run.Output, QString("make-sample-db: no sample databases made: %1 holds Mine.db "
                                  "already")
                              .arg(Folder));
    // The list has just the one file, which also shows that no administration database was built
    // before the tool stopped.
    EXPECT_EQ(QDir(Folder).entryList(QDir::Files), QStringList{"Mine.db"});
    // Removed so that the next refusal can only come from the settings.
    QFile::remove(Folder + "Mine.db");

    // Settings that name a database folder.
    {
        QDir().mkpath(ConfigFolder + "/Brenlow");
        settings::IniStore user(UserSettings);
        user.WriteString("General", "PrivateDatabaseFolder", "/home/someone/plots");
        // Written out before the child process starts, as it reads the file itself.
        user.Sync();
    }
    const QByteArray settingsBefore = Bytes(UserSettings);
    run = Tool({"--first-start", Folder});
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(run.Output,
              "make-sample-db: no sample databases made: the settings name a "
              "database folder (PrivateDatabaseFolder = /home/someone/plots)");
    EXPECT_TRUE(QDir(Folder).entryList(QDir::Files).isEmpty());
    // Equal bytes show that the first-start mode reads the user's settings without rewriting them.
    EXPECT_EQ(Bytes(UserSettings), settingsBefore);

    // Neither: both samples, and the settings stay as they were.
    QFile::remove(UserSettings);
    // The administration database is made once, then the international sample and the Dutch one,
    // in the order of the two messages.
    run = Tool({"--first-start", Folder});
    ASSERT_EQ(run.ExitCode, 0) << run.Output.toStdString();
    EXPECT_EQ(run.Output, QString("make-sample-db: made %1Sample.db (324 plot observations)\n"
                                  "make-sample-db: made %1Voorbeeld.db (324 plot observations)")
                              .arg(Folder));
    EXPECT_FALSE(QFileInfo::exists(UserSettings));
    // scripts/run starts it again next time: the folder holds databases now.
    run = Tool({"--first-start", Folder});
    EXPECT_EQ(run.ExitCode, 0);
    // Only the start is compared; the rest of the message names one of the databases found.
    EXPECT_TRUE(run.Output.startsWith("make-sample-db: no sample databases made: " + Folder));

    // First start makes both kinds, so --dutch contradicts it and the tool answers with its usage
    // text and exit code 2.
    EXPECT_EQ(Tool({"--first-start", "--dutch", Folder}).ExitCode, 2);
}
