// The copy of the current selection into a new project database file: exactly the selected
// plot observations and the rows they use, a file that opens as a project database, one new
// dataset on request, the checks of the dialog (same file, existing file, names, folders) and
// nothing left behind by a failed copy.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QLineEdit>
#include <QComboBox>
#include <QProgressBar>
#include <QPushButton>
#include <QLabel>
#include <QTimer>
#include <QTest>
#include <stdexcept>

#include "core/DbModule.h"
#include "export/DatabaseCopy.h"
#include "export/Forms/ExportReridurev3Form.h"
#include "platform/fs/TemporaryFiles.h"
#include "platform/sqlite/DISQLite3.h"
#include "support/PlotDataCase.h"
#include "support/SqlRows.h"
#include "support/TempFolder.h"

namespace {

// Hidden files are listed too, because the temporary name of a copy starts with a dot
// (".Part.db.reridure3-tmp-"). Without QDir::Hidden a leftover would go unnoticed in the checks
// for an otherwise empty folder.
QStringList FilesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// Extends the plot data fixture to ten plot observations and selects 1, 5 and 6 of them. A test
// calls Copy, which writes the selection to FTarget, then reads the new file through Target,
// Column and TargetCount, while Count, Rows and Exec work on the open source database. Expected
// values therefore come from the source and actual ones from the file on disk.
class DatabaseCopyTest : public plotdata::PlotDataCase {
protected:
    void SetUp() override
    {
        // A failed ASSERT in the base set-up only leaves that function, so the check after it
        // keeps the inserts from running on a half-built fixture.
        plotdata::PlotDataCase::SetUp();
        if (HasFatalFailure()) return;
        // Ten plot observations in three datasets; the third dataset's custodian is O'Brien,
        // the second's another one.
        Exec("INSERT INTO Custodians (ID, Name, Institution) VALUES (1, ?, 'Cork'), (2, ?, 'X')",
             {"O'Brien", "Other Keeper"});
        // The group and profile are taken from dataset 1, so datasets 1 and 3 share both and
        // differ in name and custodian.
        Exec("INSERT INTO Datasets (ID, Name, DatasetGroupID, TaxonListID, ProfileID, "
             "CustodianID) SELECT 3, 'Grasslands', DatasetGroupID, 1, ProfileID, 1 FROM Datasets "
             "WHERE ID = 1");
        Exec("UPDATE Datasets SET CustodianID = 2 WHERE ID = 2");
        // Each new observation gets its own plot and location under the same number, so one id
        // list checks all three tables. Plots 5 to 7 go to dataset 3 and 8 to 10 to dataset 2.
        for (int n = 5; n <= 10; ++n) {
            Exec("INSERT INTO Locations (ID, EPSG, Xmin, Xmax, Ymin, Ymax) VALUES (?, 4326, 5, 5, "
                 "52, 52)",
                 {n});
            Exec("INSERT INTO Plots (ID, DatasetID, LocationID) VALUES (?, ?, ?)",
                 {n, n <= 7 ? 3 : 2, n});
            Exec("INSERT INTO PlotObservations (ID, PlotID, GUID, Synoptic) VALUES (?, ?, ?, 0)",
                 {n, n, QString("guid-%1").arg(n)});
            Exec("INSERT INTO PlotObservationHeaderData (PlotObservationID, FieldID, "
                 "LookupDataID, ValueString, ValueInteger, ValueFloat, Deleted) SELECT ?, FieldID, "
                 "LookupDataID, ValueString, ValueInteger, ValueFloat, Deleted FROM "
                 "PlotObservationHeaderData WHERE PlotObservationID = 1",
                 {n});
            // Repeats the species records of observation 1, so observations 1 and 5 to 10 have
            // equally many. The count of 9 for three selected observations in the first test rests
            // on this.
            Exec("INSERT INTO SpeciesObservations (PlotObservationID, TaxonID, VegetationLayerID, "
                 "CovercodeID) SELECT ?, TaxonID, VegetationLayerID, CovercodeID FROM "
                 "SpeciesObservations WHERE PlotObservationID = 1",
                 {n});
        }
        // The value stored is the id of the plot observation, so a row in the copy shows which
        // observation it came from, although the table itself refers only to the species record.
        // It must run after the loop to reach the new species records as well.
        Exec("INSERT INTO SpeciesObservationData (SpeciesObservationID, FieldID, ValueInteger) "
             "SELECT ID, 1, PlotObservationID FROM SpeciesObservations");
        // One picture lies inside the selection (5) and one outside it (8).
        Exec("INSERT INTO Pictures (PlotObservationID, URL) VALUES (5, 'five.jpg'), (8, 'eight.jpg')");
        // A change log whose rows never go along.
        Exec("CREATE TABLE ChangeLog (ID INTEGER PRIMARY KEY, Text TEXT)");
        Exec("INSERT INTO ChangeLog (Text) VALUES ('secret')");
        ASSERT_EQ(Count("SELECT COUNT(*) FROM PlotObservations"), 10);
        // Observations 5 and 6 belong to dataset 3, whose third observation, 7, stays out. Dataset
        // 2 has no selected observation, so neither it nor its custodian is expected in the copy.
        Db().TempAddPlotObservationIDs({1, 5, 6}, true);
        ASSERT_EQ(Db().TempPlotObsCount(), 3);
    }

    // Rows of the copy.
    QList<QVariantList> Target(const QString& sql)
    {
        // Every call opens its own read-only connection, so the rows come from the finished file
        // and not from anything the copying connection still holds.
        TDISQLite3Database db;
        db.SetDatabaseName(FTarget);
        db.OpenReadOnly();
        return testsupport::Rows(db, sql);
    }
    QVariantList Column(const QString& sql)
    {
        QVariantList values;
        for (const QVariantList& row : Target(sql)) values << row.value(0);
        return values;
    }
    // COUNT(*) returns exactly one row, which makes the unchecked indexes valid. The table name
    // goes into the SQL unquoted, so it has to be a plain identifier.
    qint64 TargetCount(const QString& table) { return Target("SELECT COUNT(*) FROM " + table)[0][0].toLongLong(); }

    // An empty dataset name keeps the datasets of the source; any other name asks for one new
    // dataset that takes all the plots.
    void Copy(const QString& datasetName = {})
    {
        dbcopy::TOptions options;
        options.Target = FTarget;
        options.DatasetName = datasetName;
        options.TaxonListID = 1;
        dbcopy::CopySelection(Db(), options);
    }

    // Temp has to be declared before FTarget, whose initializer calls it; members are initialized
    // in the order of their declaration.
    testsupport::TempFolder Temp;
    QString FTarget = Temp.File("Part.db");
};

TEST_F(DatabaseCopyTest, TheCopyHoldsTheSelectionAndTheRowsItUses)
{
    Copy();
    EXPECT_EQ(Column("SELECT ID FROM PlotObservations ORDER BY ID"), (QVariantList{1, 5, 6}));
    EXPECT_EQ(Column("SELECT ID FROM Plots ORDER BY ID"), (QVariantList{1, 5, 6}));
    EXPECT_EQ(Column("SELECT ID FROM Locations ORDER BY ID"), (QVariantList{1, 5, 6}));
    EXPECT_EQ(Column("SELECT ID FROM Datasets ORDER BY ID"), (QVariantList{1, 3}));
    // Custodian 2 is named only by dataset 2, which is not copied. The apostrophe in the remaining
    // name must come through unchanged.
    EXPECT_EQ(Column("SELECT Name FROM Custodians"), (QVariantList{"O'Brien"}));
    EXPECT_EQ(Column("SELECT DISTINCT PlotObservationID FROM PlotObservationHeaderData ORDER BY 1"),
              (QVariantList{1, 5, 6}));
    EXPECT_EQ(TargetCount("PlotObservationHeaderData"),
              Count("SELECT COUNT(*) FROM PlotObservationHeaderData WHERE PlotObservationID IN "
                    "(1, 5, 6)"));
    // Three selected observations with three species records each.
    EXPECT_EQ(TargetCount("SpeciesObservations"), 9);
    EXPECT_EQ(Column("SELECT DISTINCT ValueInteger FROM SpeciesObservationData ORDER BY 1"),
              (QVariantList{1, 5, 6}));
    EXPECT_EQ(Column("SELECT URL FROM Pictures"), (QVariantList{"five.jpg"}));
    // Catalogues and the taxon list go along whole; the change log stays empty.
    for (const char* table : {"Fields", "LookupData", "CoverCodes", "VegetationLayers"})
        EXPECT_EQ(TargetCount(table), Count(QString("SELECT COUNT(*) FROM %1").arg(table)))
            << table;
    EXPECT_EQ(TargetCount("Taxa"), Count("SELECT COUNT(*) FROM Taxa WHERE TaxonListID = 1"));
    EXPECT_EQ(TargetCount("ChangeLog"), 0);
    EXPECT_EQ(Column("SELECT Value FROM Metadata WHERE Key = '_SHARED'"), (QVariantList{"FALSE"}));
    // The open database keeps its selection.
    EXPECT_EQ(Db().TempPlotObservatoinIDsToCommaString(), "1,5,6");
    // The listing includes hidden files, so this also rules out a temporary file or a journal
    // beside the target.
    EXPECT_EQ(FilesIn(Temp.Path()), QStringList{"Part.db"});

    // The copy opens as a project database and reads back through the database module.
    ASSERT_TRUE(Db().Open(FTarget));
    // Opening the copy switches Db() to it, so comparisons with the source have to come before
    // this point. Dataset 3 had observations 5, 6 and 7 in the source; only 5 and 6 came along.
    EXPECT_EQ(Db().DatasetPlotObservationCount(3), 2);
    EXPECT_EQ(Db().DatasetPlotObservationCount(2), 0);
    EXPECT_EQ(Db().GetReleveNr(5), 1);
    EXPECT_EQ(Db().CustodianIDsInUse(), QList<int>{1});
    EXPECT_EQ(Dialogs->Texts(), QStringList());
}

// The file is whole and compact as written: every index of the source, statistics, no free
// pages, and the taxon list that only a species record of the selection uses.
TEST_F(DatabaseCopyTest, TheCopyIsCompactIndexedAndHoldsEveryTaxonListItUses)
{
    // List 2 is reached only through a species record of observation 6, while the copy is asked
    // for list 1. The copy has to follow the taxa in use and not just the list named in the
    // options; list 3 has no user and stays out.
    Exec("INSERT INTO TaxonLists (ID, Name) VALUES (2, 'Mosses')");
    Exec("INSERT INTO Taxa (ID, TaxonListID, ScientificName) VALUES (9000, 2, 'Bryum argenteum')");
    Exec("INSERT INTO TaxonLists (ID, Name) VALUES (3, 'Unused')");
    Exec("UPDATE SpeciesObservations SET TaxonID = 9000 WHERE ID = (SELECT MIN(ID) FROM "
         "SpeciesObservations WHERE PlotObservationID = 6)");
    Copy();
    EXPECT_EQ(Column("SELECT ID FROM TaxonLists ORDER BY ID"), (QVariantList{1, 2}));
    EXPECT_EQ(Column("SELECT ScientificName FROM Taxa WHERE TaxonListID = 2"),
              (QVariantList{"Bryum argenteum"}));
    // Indexes that SQLite makes itself for UNIQUE and PRIMARY KEY constraints have no SQL text, so
    // NOTNULL limits the comparison to those created by a statement.
    const QString indexes =
        "SELECT name FROM sqlite_master WHERE type = 'index' AND sql NOTNULL ORDER BY name";
    QVariantList source;
    for (const QVariantList& row : Rows(indexes)) source << row.value(0);
    EXPECT_EQ(Column(indexes), source);
    EXPECT_EQ(Column("PRAGMA integrity_check"), (QVariantList{"ok"}));
    EXPECT_EQ(Column("PRAGMA freelist_count"), (QVariantList{0}));
    // ANALYZE fills sqlite_stat1, so rows here show that the statistics were gathered in the copy.
    EXPECT_GT(TargetCount("sqlite_stat1"), 0);
    // Nothing of the copy stays on the open connection.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM temp.sqlite_master"), 0);
}

// Ids far apart are looked up in their sorted list rather than in a bit per id; the look-up
// leaves the connection with the copy.
TEST_F(DatabaseCopyTest, PlotObservationsOfIdsFarApartAreFoundAndTheLookUpEndsWithTheCopy)
{
    // One bit for each id up to 2^40 would take 2^37 bytes, or 128 GiB, so a bit array is out of
    // the question for this selection. The cast comes before the shift because a 32-bit int cannot
    // be shifted by 40.
    const qint64 far = qint64(1) << 40;
    // The plot shares location 5 with plot 5, so no further location is needed.
    Exec("INSERT INTO Plots (ID, DatasetID, LocationID) VALUES (?, 3, 5)", {far});
    Exec("INSERT INTO PlotObservations (ID, PlotID, GUID, Synoptic) VALUES (?, ?, 'far', 0)",
         {far, far});
    Exec("INSERT INTO SpeciesObservations (PlotObservationID, TaxonID, VegetationLayerID, "
         "CovercodeID) SELECT ?, TaxonID, VegetationLayerID, CovercodeID FROM "
         "SpeciesObservations WHERE PlotObservationID = 1",
         {far});
    Db().TempAddPlotObservationIDs({1, 5, 6, far}, true);
    // 4 of 11 is more than an eighth, so the tables are read through and each row is tested with
    // _copy_selected. Without this precondition the test could pass through the index and never
    // use the look-up.
    ASSERT_EQ(dbcopy::RowSearchFor(Db().TempPlotObsCount(), 11), dbcopy::TRowSearch::Scan);
    Copy();
    EXPECT_EQ(Column("SELECT ID FROM PlotObservations ORDER BY ID"), (QVariantList{1, 5, 6, far}));
    EXPECT_EQ(Column("SELECT DISTINCT PlotObservationID FROM SpeciesObservations ORDER BY 1"),
              (QVariantList{1, 5, 6, far}));
    // Four observations with three species records each.
    EXPECT_EQ(TargetCount("SpeciesObservations"), 12);
    try {
        // The statement has to fail: the SQL function belongs to one copy's selection and must not
        // remain callable on the connection afterwards.
        Db().DBMain.Execute("SELECT _copy_selected(1)");
        ADD_FAILURE() << "the look-up outlived the copy";
    } catch (const std::exception& e) {
        EXPECT_EQ(QString(e.what()).contains("no such function: _copy_selected"), true) << e.what();
    }
}

// Every table of the copy, row for row and column for column: the source rows of the
// selection (plot observations 1, 5 and 6 of datasets 1 and 3) and of what they use, the
// catalogues whole, the change log empty. Every restricted table also holds rows outside the
// selection. With the parameter's further plot observations (and their header and species
// records) outside the selection, the selection is 3 of 10 or 3 of 40, so that the rows are
// found by reading the tables through in one case and through their index in the other.
class DatabaseCopyRowsTest : public DatabaseCopyTest, public testing::WithParamInterface<int> {};

INSTANTIATE_TEST_SUITE_P(SelectionShares, DatabaseCopyRowsTest, testing::Values(0, 30));

TEST_P(DatabaseCopyRowsTest, EveryRowOfEveryTableIsTheSourceRowOfTheSelection)
{
    // With the parameter 0 the loop does not run and ten observations remain; with 30 it adds 11
    // to 40. All of them go to dataset 2 and so stay outside the selection.
    for (int n = 11; n <= 10 + GetParam(); ++n) {
        Exec("INSERT INTO Plots (ID, DatasetID, LocationID) VALUES (?, 2, 8)", {n});
        Exec("INSERT INTO PlotObservations (ID, PlotID, GUID, Synoptic) VALUES (?, ?, ?, 0)",
             {n, n, QString("guid-%1").arg(n)});
        Exec("INSERT INTO PlotObservationHeaderData (PlotObservationID, FieldID, ValueInteger) "
             "VALUES (?, 1, ?)",
             {n, n});
        Exec("INSERT INTO SpeciesObservations (PlotObservationID, TaxonID, VegetationLayerID, "
             "CovercodeID) SELECT ?, TaxonID, VegetationLayerID, CovercodeID FROM "
             "SpeciesObservations WHERE PlotObservationID = 8",
             {n});
    }
    const qint64 all = Count("SELECT COUNT(*) FROM PlotObservations");
    // An eighth is the limit: 3 of 10 lies above it and gives Scan, 3 of 40 is 7.5 percent and
    // gives Index. This makes sure that the two parameters really take different ways.
    EXPECT_EQ(dbcopy::RowSearchFor(3, all),
              GetParam() ? dbcopy::TRowSearch::Index : dbcopy::TRowSearch::Scan);
    Exec("INSERT INTO DatasetGroups (ID, Name) VALUES (7, 'Unused group')");
    Exec("INSERT INTO Profiles (ID, Name) VALUES (4, 'Unused profile')");
    Exec("INSERT INTO ProfileData (ProfileID, FieldID, \"Order\") VALUES (4, 1, 1)");
    // Gives dataset 2 a group and a profile that no copied dataset uses, so that both must be left
    // out along with the profile's data.
    Exec("UPDATE Datasets SET DatasetGroupID = 7, ProfileID = 4 WHERE ID = 2");
    // Custodian 2 now belongs to the copy as the deputy of dataset 3, although dataset 2 itself
    // stays out. That is why the expected custodians are 1 and 2 here, and custodian 3 is the row
    // left out.
    Exec("UPDATE Datasets SET DeputyCustodianID = 2 WHERE ID = 3");
    Exec("INSERT INTO Custodians (ID, Name) VALUES (3, 'Nobody')");
    Exec("INSERT INTO Projects (ID, Name) VALUES (1, 'Kept'), (2, 'Left')");
    // Project 1 is reached through the copied dataset 3, project 2 only through dataset 2.
    Exec("INSERT INTO ProjectDatasets (ProjectID, DatasetID) VALUES (1, 3), (2, 2)");
    Exec("INSERT INTO TaxonLists (ID, Name) VALUES (5, 'Unused list')");
    Exec("INSERT INTO Taxa (ID, TaxonListID, ScientificName) VALUES (9100, 5, 'Left out')");
    Exec("INSERT INTO _OriginalTaxonConcepts VALUES (1, 'Old name', 'New name'), "
         "(5, 'Other', 'Left out')");
    // Two taxa of list 1 get a trait value that must come along; the value of taxon 9100 in the
    // unused list 5 must not.
    Exec("INSERT INTO TraitData (TaxonID, FieldID, Value) SELECT ID, 1, 'kept' FROM Taxa WHERE "
         "TaxonListID = 1 LIMIT 2");
    Exec("INSERT INTO TraitData (TaxonID, FieldID, Value) VALUES (9100, 1, 'left')");
    Exec("INSERT INTO corvane (PlotObservationID, CombinedIndex) VALUES (5, 0.5), (8, 0.25)");
    Exec("INSERT INTO _EUNIS_Forest_Plots VALUES (1), (9)");
    Copy();

    const QString selected = "(1, 5, 6)";
    const QString taxa = "(SELECT ID FROM Taxa WHERE TaxonListID = 1)";
    // The rows expected in the copy, as a condition on the source. Keys are in lower case because
    // the look-up lowers the table name. A table without an entry gets the condition 1 and is
    // expected whole; the condition 0 expects no row.
    const QHash<QString, QString> restricted = {
        {"plotobservations", "ID IN " + selected},
        {"plots", "ID IN " + selected},
        {"locations", "ID IN " + selected},
        {"plotobservationheaderdata", "PlotObservationID IN " + selected},
        {"speciesobservations", "PlotObservationID IN " + selected},
        {"pictures", "PlotObservationID IN " + selected},
        {"corvane", "PlotObservationID IN " + selected},
        {"_eunis_forest_plots", "PlotObservationID IN " + selected},
        {"speciesobservationdata",
         "SpeciesObservationID IN (SELECT ID FROM SpeciesObservations WHERE PlotObservationID IN " +
             selected + ")"},
        {"datasets", "ID IN (1, 3)"},
        {"datasetgroups", "ID IN (SELECT DatasetGroupID FROM Datasets WHERE ID IN (1, 3))"},
        {"profiles", "ID IN (SELECT ProfileID FROM Datasets WHERE ID IN (1, 3))"},
        {"profiledata", "ProfileID IN (SELECT ProfileID FROM Datasets WHERE ID IN (1, 3))"},
        {"custodians", "ID IN (1, 2)"},
        {"projects", "ID = 1"},
        {"projectdatasets", "DatasetID = 3"},
        {"taxonlists", "ID = 1"},
        {"taxa", "TaxonListID = 1"},
        {"_originaltaxonconcepts", "TaxonListID = 1"},
        {"traitdata", "TaxonID IN " + taxa},
        {"metadata", "Key <> '_SHARED'"},
        {"changelog", "0"},
    };
    const QString tables = "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE "
                           "'sqlite_%' ORDER BY name";
    QVariantList names;
    for (const QVariantList& row : Rows(tables)) names << row.value(0);
    // Both files must have the same tables before the loop runs, since it takes its names from the
    // source and queries them in the copy.
    ASSERT_EQ(Column(tables), names);
    int restrictions = 0;
    for (const QVariant& name : names) {
        const QString table = name.toString();
        const QString condition = restricted.value(table.toLower(), "1");
        // Counts the entries of the map that met a table. The comparison with the map's size at
        // the end fails if an entry names a table that does not exist and would otherwise check
        // nothing.
        restrictions += condition != "1";
        // Rows in the order of all their columns: tables without an integer key number their
        // rows anew in the copy.
        QStringList columns;
        // Builds an order by column position: a table with three columns gives "ORDER BY 1, 2, 3".
        for (int i = 1; i <= Count("SELECT COUNT(*) FROM pragma_table_info(?)", {table}); ++i)
            columns << QString::number(i);
        const QString order = " ORDER BY " + columns.join(", ");
        const QString from = "SELECT * FROM \"" + table + "\"";
        const QList<QVariantList> expected = Rows(from + " WHERE " + condition + order);
        // The copy marks itself as not shared (see the first test); the rest of the metadata
        // is the source's.
        if (table == "Metadata") {
            // The condition applies to both sides here, as the _SHARED row may differ.
            EXPECT_EQ(Target(from + " WHERE " + condition + order), expected);
            continue;
        }
        // If all rows of a table met its condition, a copy that ignored the selection would pass
        // too, so each restricted table needs at least one row outside.
        if (condition != "1")
            EXPECT_LT(expected.size(), Count("SELECT COUNT(*) FROM \"" + table + "\""))
                << table.toStdString() << " has no row outside the selection";
        // The copy is read without the condition, so a surplus row fails the test as well as a
        // missing one.
        EXPECT_EQ(Target(from + order), expected) << table.toStdString();
    }
    EXPECT_EQ(restrictions, restricted.size());
}

TEST_F(DatabaseCopyTest, ANamedDatasetTakesEveryPlot)
{
    // The apostrophe tests that the name reaches the database as a value and does not end an SQL
    // string early.
    Copy("Tom's plots");
    // Datasets 1 and 3 give way to one new row with id 1, the taxon list from the options and no
    // custodian.
    EXPECT_EQ(Target("SELECT ID, Name, TaxonListID, DatasetGroupID, ProfileID, CustodianID FROM "
                     "Datasets"),
              (QList<QVariantList>{{1, "Tom's plots", 1, 1, 1, QVariant()}}));
    EXPECT_EQ(Column("SELECT DISTINCT DatasetID FROM Plots"), (QVariantList{1}));
    EXPECT_EQ(Target("SELECT ID, Name FROM DatasetGroups"), (QList<QVariantList>{{1, "General"}}));
    EXPECT_EQ(Target("SELECT ID, Name FROM Profiles"), (QList<QVariantList>{{1, "Default"}}));
    const int remarks = Db().GetFieldID("REMARKS", 0);
    // The expected number of profile rows is the id of the REMARKS field, which fits one row for
    // each field id from 1 up to it.
    EXPECT_EQ(TargetCount("ProfileData"), remarks);
    // Field and order run together: field 1 is first, shown and read-only; field 2 is second,
    // shown and open for editing.
    EXPECT_EQ(Target("SELECT ID, ProfileID, FieldID, \"Order\", \"Show\", Mandatory, ReadOnly "
                     "FROM ProfileData WHERE ID IN (1, 2)"),
              (QList<QVariantList>{{1, 1, 1, 1, 1, 0, 1}, {2, 1, 2, 2, 1, 0, 0}}));
    // No dataset names a custodian any more.
    EXPECT_EQ(TargetCount("Custodians"), 0);
}

TEST_F(DatabaseCopyTest, AFailedCopyLeavesNoFileAndTheOldTargetAsItWas)
{
    // The old target is plain text and no database, so any write to it would show in the
    // comparison below.
    Temp.WriteFile("Part.db", "old");
    dbcopy::TOptions options;
    options.Target = FTarget;
    dbcopy::TFeedback feedback;
    // Throwing from the progress callback breaks the copy off in the middle of its work, when the
    // temporary file and the attached database may both be in use.
    feedback.Progress = [](int percent) {
        if (percent >= 50) throw std::runtime_error("stopped half-way");
    };
    try {
        dbcopy::CopySelection(Db(), options, feedback);
        FAIL() << "no failure";
    } catch (const std::runtime_error& e) {
        // The exception of the callback must reach the caller unchanged, after the clean-up.
        EXPECT_STREQ(e.what(), "stopped half-way");
    }
    EXPECT_EQ(FilesIn(Temp.Path()), QStringList{"Part.db"});
    EXPECT_EQ(Temp.ReadFile("Part.db"), "old");
    // The open database is still attached to nothing and usable.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM pragma_database_list WHERE name = 'targetdb'"), 0);
    // A second copy on the same connection shows that the failure left nothing in its way, and
    // that an existing target is replaced once a copy succeeds.
    Copy();
    EXPECT_EQ(TargetCount("PlotObservations"), 3);
}

// The copy is written under our temporary name beside the target; what a killed copy of the
// same target left goes at the next copy, and a foreign file of a similar name stays.
TEST_F(DatabaseCopyTest, TheNextCopyRemovesWhatAKilledCopyLeftAndNothingElse)
{
    // The real naming function supplies the pattern, and parsing it yields this process's id, so
    // the test need not know how the rest of the name is built.
    const QString ours = QFileInfo(fs::TemporaryNameFor(FTarget)).fileName();
    fs::TemporaryOwner owner;
    ASSERT_TRUE(fs::ParseTemporaryName(ours, &owner));
    // A process id that no longer runs: one of a program that has ended.
    QProcess ended;
    ended.start("true", {});
    ASSERT_TRUE(ended.waitForStarted());
    // The id has to be read before waitForFinished, because QProcess reports 0 once the process is
    // known to have ended.
    const qint64 endedID = ended.processId();
    ASSERT_TRUE(ended.waitForFinished());
    QString stale = ours;
    // The dashes on both sides keep the replacement to the whole process id: with ids 4711 and
    // 4720, "-4711-" becomes "-4720-" and the same digits elsewhere stay.
    stale.replace(QString("-%1-").arg(owner.ProcessId), QString("-%1-").arg(endedID));
    Temp.WriteFile(stale, "half a copy");
    Temp.WriteFile(stale + "-journal", "its journal");
    const QStringList foreign = {".Part.db.AbC123", "Part.db.tmp", "Part-AbC123.dbcopy"};
    for (const QString& name : foreign) Temp.WriteFile(name, "foreign");

    dbcopy::TOptions options;
    options.Target = FTarget;
    options.TaxonListID = 1;
    dbcopy::TFeedback feedback;
    QStringList during;
    // Keeps the folder listing of the first progress report only, while the copy is still being
    // written under its temporary name.
    feedback.Progress = [&](int) {
        if (during.isEmpty()) during = FilesIn(Temp.Path());
    };
    dbcopy::CopySelection(Db(), options, feedback);
    QStringList written;
    for (const QString& name : during)
        if (fs::ParseTemporaryName(name) && !foreign.contains(name)) written << name;
    // Exactly one temporary name may be present: the stale file would parse as one too, so it must
    // be gone by the first progress report.
    ASSERT_EQ(written.size(), 1) << during.join(", ").toStdString();
    EXPECT_TRUE(written[0].startsWith(".Part.db.reridure3-tmp-")) << written[0].toStdString();
    QStringList expected = foreign;
    expected << "Part.db";
    // FilesIn returns its names sorted, so the expected list has to be sorted as well.
    expected.sort();
    EXPECT_EQ(FilesIn(Temp.Path()), expected);
    EXPECT_EQ(TargetCount("PlotObservations"), 3);
}

TEST_F(DatabaseCopyTest, TheOpenDatabaseIsNeverTheTarget)
{
    const QString open = Db().DBMain.DatabaseName();
    const QString folder = QFileInfo(open).absolutePath();
    // One link leads to the folder of the open database, the other to the file itself. Comparing
    // path texts would miss both, as well as the "/./" and "/../" spellings below.
    ASSERT_TRUE(QFile::link(folder, Temp.File("linked")));
    ASSERT_TRUE(QFile::link(open, Temp.File("Alias.db")));
    for (const QString& target :
         {Temp.File("linked/Copy.db"), Temp.File("Alias.db"), folder + "/./Copy.db",
          folder + "/../" + QFileInfo(folder).fileName() + "/Copy.db"}) {
        EXPECT_TRUE(dbcopy::SameFile(target, open)) << target.toStdString();
        dbcopy::TOptions options;
        options.Target = target;
        try {
            dbcopy::CopySelection(Db(), options);
            ADD_FAILURE() << "copied onto " << target.toStdString();
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(QString(e.what()), dbcopy::SameFileMessage);
        }
    }
    // The same file name in another folder is a different file and has to be allowed as a target.
    EXPECT_FALSE(dbcopy::SameFile(Temp.File("Copy.db"), open));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM PlotObservations"), 10);
}

TEST(DatabaseCopyTarget, NamesThatAreNoFileNamesAreRefused)
{
    // Blanks around the name are dropped and the extension is added. The next case has a folder
    // with a trailing slash, which must not be doubled, and a name whose apostrophe and inner
    // blank are kept.
    EXPECT_EQ(dbcopy::TargetPath("/data/db", " Test "), "/data/db/Test.db");
    EXPECT_EQ(dbcopy::TargetPath("/data/db/", "O'Brien plots"), "/data/db/O'Brien plots.db");
    // Covers empty and blank names, the two dot names, both kinds of path separator, the colon,
    // wildcards, quotes, angle brackets, the pipe and a control character. They are refused on
    // every platform, including characters that Linux itself would accept.
    for (const char* name : {"", "  ", "..", ".", "a/b", "..\\x", "c:d", "a*", "q?", "\"x\"",
                             "<x>", "a|b", "tab\there"}) {
        try {
            dbcopy::TargetPath("/data/db", name);
            ADD_FAILURE() << name;
        } catch (const std::invalid_argument& e) {
            // The message quotes the name as typed, before trimming.
            EXPECT_EQ(QString(e.what()),
                      QString("The database name '%1' is not a valid file name").arg(name));
        }
    }
}

TEST(DatabaseCopyStatements, LogsAndUnknownTablesStayEmptyAndPlotRowsAreRestricted)
{
    // An empty statement means that the table is created in the copy but gets no rows. Unknown
    // tables are treated like logs, so a new table stays empty until it is given a rule.
    EXPECT_EQ(dbcopy::CopyStatement("ChangeLog"), QString());
    EXPECT_EQ(dbcopy::CopyStatement("EXPORTLOG"), QString());
    EXPECT_EQ(dbcopy::CopyStatement("SomethingElse"), QString());
    EXPECT_EQ(dbcopy::CopyStatement("Fields"), "INSERT INTO targetdb.Fields SELECT * FROM main.Fields");
    // The table is found regardless of case, and the statement uses the spelling of the rule and
    // not that of the argument.
    EXPECT_EQ(dbcopy::CopyStatement("plotobservations"),
              "INSERT INTO targetdb.PlotObservations SELECT * FROM main.PlotObservations WHERE ID "
              "IN (SELECT id FROM mem._plotobservations)");
    // The rows recorded for plot observations: through the index, or with each row of the table
    // looked up in the selection.
    EXPECT_EQ(dbcopy::CopyStatement("SpeciesObservations"),
              "INSERT INTO targetdb.SpeciesObservations SELECT * FROM main.SpeciesObservations "
              "WHERE PlotObservationID IN (SELECT id FROM mem._plotobservations)");
    EXPECT_EQ(dbcopy::CopyStatement("SpeciesObservations", dbcopy::TRowSearch::Scan),
              "INSERT INTO targetdb.SpeciesObservations SELECT * FROM main.SpeciesObservations "
              "WHERE _copy_selected(PlotObservationID)");
    // From an eighth of the plot observations on, the tables are read through.
    struct Case {
        qint64 Selected, All;
        dbcopy::TRowSearch Search;
    };
    // The limit itself counts as Scan: 1 of 8 and 125000 of 1000000 are exactly an eighth. One
    // observation fewer, or one more in the total, gives Index.
    for (const Case& c : {Case{1, 8, dbcopy::TRowSearch::Scan}, Case{1, 9, dbcopy::TRowSearch::Index},
                          Case{125000, 1000000, dbcopy::TRowSearch::Scan},
                          Case{124999, 1000000, dbcopy::TRowSearch::Index}})
        EXPECT_EQ(dbcopy::RowSearchFor(c.Selected, c.All), c.Search) << c.Selected << "/" << c.All;
}

// The dialog, on the fixture database in the private folder.
class ExportReridurev3FormTest : public DatabaseCopyTest {
protected:
    void SetUp() override
    {
        DatabaseCopyTest::SetUp();
        FFolder = QFileInfo(Db().DBMain.DatabaseName()).absolutePath() + "/";
        // The dialog writes beside the fixture database and not into Temp, so the file is not
        // removed with the temporary folder. One left by an interrupted run would bring up the
        // overwrite question and upset the expected dialogs.
        QFile::remove(FFolder + "Test.db");
    }
    void TearDown() override
    {
        QFile::remove(FFolder + "Test.db");
        DatabaseCopyTest::TearDown();
    }
    QString FFolder;
};

TEST_F(ExportReridurev3FormTest, TheDialogCopiesIntoThePrivateFolder)
{
    TformExportReridurev3 form(Main());
    // Without the pause after "Ready" the dialog has closed when the click returns, so its state
    // can be checked at once.
    form.ReadyPause = 0;
    form.show();
    EXPECT_EQ(form.windowTitle(), "Export to Reridure3 database");
    EXPECT_EQ(form.lblProgress->text(), "");
    EXPECT_EQ(form.cmxDatabaseFolder->count(), 1);
    EXPECT_FALSE(form.btnExport->isEnabled());
    // The selection uses a single taxon list, which is what allows one new dataset; compare the
    // test with two lists below.
    EXPECT_TRUE(form.edtDatasetName->isEnabled());
    form.edtDatabaseName->setText("Test");
    EXPECT_TRUE(form.btnExport->isEnabled());
    QTest::mouseClick(form.btnExport, Qt::LeftButton);
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.lblProgress->text(), "Ready");
    EXPECT_EQ(Dialogs->Texts(), QStringList());
    // Points the reading helpers at the file the dialog wrote.
    FTarget = FFolder + "Test.db";
    EXPECT_EQ(TargetCount("PlotObservations"), 3);

    // A second copy of that name asks first; No keeps the file.
    const QByteArray before = [&] {
        QFile f(FTarget);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    // Changes the source so that the two versions can be told apart: the existing file has one
    // picture, a newly written one has none.
    Exec("DELETE FROM Pictures");
    TformExportReridurev3 again(Main());
    again.ReadyPause = 0;
    again.show();
    again.edtDatabaseName->setText("Test");
    // The answer has to be queued before the click, as the question is asked and answered within
    // it.
    Dialogs->Answers.enqueue(ui::Answer::No);
    again.btnExportClick();
    EXPECT_EQ(Dialogs->Questions, QStringList{"Database 'Test' already exists. Overwrite?"});
    EXPECT_EQ(TargetCount("Pictures"), 1);
    // Yes replaces it.
    TformExportReridurev3 third(Main());
    third.ReadyPause = 0;
    third.show();
    third.edtDatabaseName->setText("Test");
    Dialogs->Answers.enqueue(ui::Answer::Yes);
    third.btnExportClick();
    EXPECT_EQ(TargetCount("Pictures"), 0);
    EXPECT_EQ(TargetCount("PlotObservations"), 3);
}

TEST_F(ExportReridurev3FormTest, TheOpenDatabaseIsRefusedAndABadNameWarned)
{
    TformExportReridurev3 form(Main());
    form.show();
    // With the extension added, this name gives the path of the open database in the private
    // folder.
    form.edtDatabaseName->setText("Copy");
    form.btnExportClick();
    EXPECT_EQ(Dialogs->Texts(),
              QStringList{"The target database cannot have the same name as the source database"});
    EXPECT_EQ(Count("SELECT COUNT(*) FROM PlotObservations"), 10);

    TformExportReridurev3 bad(Main());
    bad.show();
    bad.edtDatabaseName->setText("a/b");
    bad.btnExportClick();
    // The list still holds the refusal from the first dialog, so only the last text belongs to
    // this one.
    EXPECT_EQ(Dialogs->Texts().last(), "The database name 'a/b' is not a valid file name");
    // A bad name leaves the dialog open so that it can be corrected, and the progress bar has not
    // moved.
    EXPECT_TRUE(bad.isVisible());
    EXPECT_EQ(bad.ProgressBar->value(), 0);
    EXPECT_EQ(FilesIn(FFolder).filter(".dbcopy"), QStringList());
}

TEST_F(ExportReridurev3FormTest, TwoTaxonListsKeepTheDatasets)
{
    Exec("INSERT INTO TaxonLists (ID, Name) VALUES (2, 'Second flora')");
    // Moves one taxon of observation 5 to the second list, so the selection uses two lists. A
    // dataset row holds a single TaxonListID, so one new dataset could not stand for both, and the
    // name field is disabled.
    Exec("UPDATE Taxa SET TaxonListID = 2 WHERE ID = (SELECT MIN(TaxonID) FROM "
         "SpeciesObservations WHERE PlotObservationID = 5)");
    TformExportReridurev3 form(Main());
    form.show();
    EXPECT_FALSE(form.edtDatasetName->isEnabled());
    EXPECT_EQ(form.edtDatasetName->placeholderText(), "");
}

TEST_F(ExportReridurev3FormTest, WithoutAPrivateFolderTheDialogSaysWhatToDo)
{
    const QString key = Main().Registry().ReadString("General", "PrivateDatabaseFolder");
    // The folder is never created. The setting must be changed before the form is built and is put
    // back below, before the checks.
    Main().Registry().WriteString("General", "PrivateDatabaseFolder", Temp.File("missing"));
    TformExportReridurev3 form(Main());
    form.show();
    // The dialog closes itself once the event loop runs, so the test waits for it: at most 200
    // times 10 ms, about two seconds, and no longer than needed.
    for (int i = 0; i < 200 && form.isVisible(); ++i) QTest::qWait(10);
    EXPECT_FALSE(form.isVisible());
    Main().Registry().WriteString("General", "PrivateDatabaseFolder", key);
    EXPECT_EQ(Dialogs->Texts(),
              QStringList{"For storing a Reridure3 database you first have to select/create a "
                          "folder on your local machine.\n\nIn the menu select 'Data, Add "
                          "database folder'"});
    EXPECT_EQ(Dialogs->Messages[0].Kind, ui::MessageKind::Error);
}

}  // namespace
