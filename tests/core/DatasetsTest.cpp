// Datasets, dataset groups and projects on a fixture project database: natural keys, renames,
// look-ups, deletes under foreign keys (cascade for a dataset, refusal for a group or a
// project still in use), metadata, project links and the dataset document.
#include <QComboBox>
#include <QDir>
#include <fstream>
#include <iterator>

#include "support/PlotDataCase.h"
#include "core/PhotoFolders.h"
#include "platform/sqlite/SqlHelpers.h"
#include "support/TempFolder.h"

namespace {

using plotdata::PlotDataCase;

// Fixture for datasets, groups, projects and documents. The tests call Db() and then check the
// tables with direct SQL, so that a wrong write is not hidden by an equally wrong read.
class Datasets : public PlotDataCase {
protected:
    // Looks up the lowest group ID, the group of both fixture datasets, so that the tests need not
    // assume its value.
    static qint64 Group() { return Count("SELECT MIN(ID) FROM DatasetGroups"); }
};

// Joins ID and name, as in "1 Beech forests", so that one comparison checks identity and order and
// tells datasets of the same name apart.
QStringList Names(const TOwnedList<TDataset_>& list)
{
    QStringList names;
    for (const auto& d : list) names << QString::number(d->ID) + " " + d->Name;
    return names;
}

// The file's bytes as a plain stream reads them.
QByteArray ReadBack(const QString& path)
{
    // Binary mode keeps line ends as they are. A file that cannot be opened gives an empty array,
    // not an error.
    std::ifstream in(path.toStdString(), std::ios::binary);
    // The braces matter: with parentheses this could be parsed as a function declaration. Stream
    // buffer iterators also keep white space, which formatted reading would skip.
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return QByteArray(bytes.data(), qsizetype(bytes.size()));
}

// Returns the message of a runtime_error, or "no error" when the call succeeds, so that a missing
// exception shows up as a plain text difference. Exceptions of other types pass through and fail
// the test.
std::string ErrorOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "no error";
}

TEST_F(Datasets, StoreWithNaturalKeyRenameAndLookUps)
{
    const int group = int(Group());
    // The three -1 values mean no custodian, deputy and associated custodian. They are stored as
    // NULL, as are the empty GIVD ID and metadata.
    const int id = Db().StoreDatasetRecord(group, 1, 1, -1, -1, -1, "", "Dunes", "", "");
    ASSERT_GT(id, 2);
    EXPECT_EQ(Row("SELECT CustodianID, DeputyCustodianID, AssociatedCustodianID, GIVDID, GUID, "
                  "Metadata FROM Datasets WHERE ID = ?",
                  {id}),
              (QVariantList{QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant()}));
    // The same name in the same group and taxon list: the existing one, no second row.
    EXPECT_EQ(Db().StoreDatasetRecord(group, 1, 1, -1, -1, -1, "EU-00-001", "Dunes", "g", "m"),
              id);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Datasets WHERE Name = 'Dunes'"), 1);
    // Another group: a second dataset of that name, which makes the name ambiguous.
    const int otherGroup = Db().StoreDatasetGroupRecord("Extra", "");
    const int second = Db().StoreDatasetRecord(otherGroup, 1, 1, -1, -1, -1, "", "Dunes", "", "");
    EXPECT_NE(second, id);
    // A name held by two datasets gives -1, the same answer as for an unknown name. A caller that
    // needs to tell these apart can ask DatasetExists.
    EXPECT_EQ(Db().GetDatasetID("Dunes"), -1);
    EXPECT_TRUE(Db().DatasetExists("dUNES"));
    EXPECT_EQ(Db().GetDatasetID("Beech forests"), 1);
    // GetDatasetID respects upper and lower case, while DatasetExists above ignores it.
    EXPECT_EQ(Db().GetDatasetID("beech forests"), -1);
    EXPECT_EQ(Db().GetDatasetName(1), "Beech forests");
    EXPECT_EQ(Db().GetDatasetName(999), "");
    EXPECT_EQ(Db().GetDatasetGUID(1), "5a3e0000-0000-4000-8000-000000000001");
    EXPECT_EQ(Db().GetDatasetGUID(id), "");
    EXPECT_EQ(Db().GetDatasetGUID(999), "??");

    // The rename works by name, not by ID, so it changes the datasets in both groups. Their keys
    // still differ by group.
    EXPECT_TRUE(Db().ChangeDatasetName("Dunes", "Dune grasslands"));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Datasets WHERE Name = 'Dune grasslands'"), 2);
    // A rename onto an existing key fails and changes nothing.
    Db().StoreDatasetRecord(group, 1, 1, -1, -1, -1, "", "Fens", "", "");
    // Both datasets are in the same group and taxon list, so the new name would complete a key
    // that is already in use.
    EXPECT_FALSE(Db().ChangeDatasetName("Fens", "Beech forests"));
    EXPECT_EQ(Db().GetDatasetID("Fens"), Count("SELECT ID FROM Datasets WHERE Name = 'Fens'"));

    // An update by ID rewrites the fields together: the -1 for the deputy becomes NULL, while 3
    // and 4 are stored as given.
    Db().UpdateDatasetRecord(id, group, 1, 1, 3, -1, 4, "EU-00-002", "Coastal dunes", "notes");
    EXPECT_EQ(Row("SELECT Name, CustodianID, DeputyCustodianID, AssociatedCustodianID, GIVDID, "
                  "Metadata FROM Datasets WHERE ID = ?",
                  {id}),
              (QVariantList{"Coastal dunes", 3, QVariant(), 4, "EU-00-002", "notes"}));
    // The short overload sets the metadata; an empty text becomes NULL here as well.
    Db().UpdateDatasetRecord(id, "");
    EXPECT_TRUE(Row("SELECT Metadata FROM Datasets WHERE ID = ?", {id})[0].isNull());
}

TEST_F(Datasets, GroupsAndProjectsStoreRenameAndRefusedDeletes)
{
    const int group = Db().StoreDatasetGroupRecord("Grasslands", "meta");
    // For a group the name alone is the key, so other metadata does not make a second row.
    EXPECT_EQ(Db().StoreDatasetGroupRecord("Grasslands", "other"), group);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM DatasetGroups WHERE Name = 'Grasslands'"), 1);
    Db().UpdateDatasetGroupRecord(group, "Dry grasslands", "");
    EXPECT_EQ(Row("SELECT Name, Metadata FROM DatasetGroups WHERE ID = ?", {group}),
              (QVariantList{"Dry grasslands", QVariant()}));

    // A group that still holds a dataset stays, with one warning.
    const int core = int(Group());
    Db().DeleteDatasetgroup(core);
    EXPECT_EQ(Dialogs->Texts(),
              QStringList{
                  "Unable to delete the dataset group, one or more datasets are related to it"});
    EXPECT_EQ(Count("SELECT COUNT(*) FROM DatasetGroups WHERE ID = ?", {core}), 1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Datasets"), 2);
    // The group without datasets goes without a dialog: the number of warnings stays at one.
    Db().DeleteDatasetgroup(group);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM DatasetGroups WHERE ID = ?", {group}), 0);
    EXPECT_EQ(Dialogs->Texts().size(), 1);
    // Enforcement is a setting of the SQLite connection, so it must be off again after both a
    // refused and a successful delete. Otherwise later statements would run under it, such as
    // those in these tests that write IDs without a matching row.
    EXPECT_FALSE(sqlite::ForeignKeysOn(Db().DBMain));

    const int project = Db().StoreProjectRecord("Forest survey", "");
    EXPECT_EQ(Db().StoreProjectRecord("Forest survey", "x"), project);
    Db().StoreProjectDataset(project, 1);
    // Linking the same pair again is accepted and adds no row.
    Db().StoreProjectDataset(project, 1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM ProjectDatasets WHERE ProjectID = ?", {project}), 1);
    // The link to dataset 1 blocks the delete. The refusal is reported by the return value, and
    // project and name can still be changed afterwards.
    EXPECT_FALSE(Db().DeleteProject(project));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Projects WHERE ID = ?", {project}), 1);
    Db().UpdateProjectRecord(project, "Forest monitoring", "m");
    EXPECT_EQ(Row("SELECT Name, Metadata FROM Projects WHERE ID = ?", {project}),
              (QVariantList{"Forest monitoring", "m"}));
}

TEST_F(Datasets, DeleteCascadesDownAndLeavesNoOrphans)
{
    // The link gives the cascade a row in ProjectDatasets to remove; without it the check on that
    // table would prove nothing.
    Db().StoreProjectDataset(Db().StoreProjectRecord("P", ""), 1);
    Db().DeleteDataset(1);
    EXPECT_FALSE(sqlite::ForeignKeysOn(Db().DBMain));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Datasets"), 1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Plots WHERE DatasetID = 1"), 0);
    // Observations 1 and 2 go with dataset 1; 3 and 4 of dataset 2 remain.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM PlotObservations"), 2);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM PlotObservationHeaderData WHERE PlotObservationID "
                    "IN (1, 2)"),
              0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM SpeciesObservations WHERE PlotObservationID IN (1, 2)"),
              0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM ProjectDatasets"), 0);
    EXPECT_TRUE(Rows("PRAGMA foreign_key_check").isEmpty());
}

TEST_F(Datasets, ListsGroupsAndPlotObservationRange)
{
    const int core = int(Group());
    const int alpine = Db().StoreDatasetGroupRecord("Alpine", "high");
    // Stored before "Alder carr", so that name order and ID order differ and the lists below show
    // which one is used.
    const int zz = Db().StoreDatasetRecord(core, 1, 1, -1, -1, -1, "", "Zz", "", "");
    const int alder = Db().StoreDatasetRecord(core, 1, 1, -1, -1, -1, "", "Alder carr", "", "");
    const int bogs = Db().StoreDatasetRecord(alpine, 1, 1, -1, -1, -1, "", "Bogs", "", "");

    QStringList list{"kept"};
    // The first argument is the taxon list, the second the group. Names are appended in name order
    // after what the list already holds.
    Db().GetDatasets(1, core, list);
    EXPECT_EQ(list, (QStringList{"kept", "Alder carr", "Beech forests", "Heathlands", "Zz"}));
    list.clear();
    Db().GetDatasets(1, alpine, list);
    EXPECT_EQ(list, QStringList{"Bogs"});
    list.clear();
    Db().GetDatasets(2, core, list);
    EXPECT_TRUE(list.isEmpty()) << "no dataset of that taxon list";
    // Group -1: every dataset whatever the taxon list.
    Db().GetDatasets(999, -1, list);
    EXPECT_EQ(list, (QStringList{"Alder carr", "Beech forests", "Bogs", "Heathlands", "Zz"}));

    TOwnedList<TDataset_> all;
    // Unlike GetDatasets, this list is in ID order: "Zz" comes before "Alder carr".
    Db().GetAllDatasets(all);
    EXPECT_EQ(
        Names(all),
        (QStringList{"1 Beech forests", "2 Heathlands", QString::number(zz) + " Zz",
                     QString::number(alder) + " Alder carr", QString::number(bogs) + " Bogs"}));

    QComboBox combo;
    combo.addItem("first");
    // Groups are added after the existing items in name order, so "Alpine" precedes the older
    // "Core datasets".
    Db().GetDatasetGroups(&combo);
    QStringList items;
    for (int i = 0; i < combo.count(); ++i) items << combo.itemText(i);
    EXPECT_EQ(items, (QStringList{"first", "Alpine", "Core datasets"}));

    QString name = "stale", metadata = "stale";
    Db().GetDatasetGroup(alpine, name, metadata);
    EXPECT_EQ(name, "Alpine");
    EXPECT_EQ(metadata, "high");
    // An unknown group clears both texts, so a caller cannot mistake values of an earlier call for
    // its own.
    Db().GetDatasetGroup(999, name, metadata);
    EXPECT_EQ(name, "");
    EXPECT_EQ(metadata, "");

    qint64 min = 7, max = 7;
    Db().GetMinMaxDataset(2, min, max);
    EXPECT_EQ(min, 3);
    EXPECT_EQ(max, 4);
    // A dataset without plot observations sets both bounds to 0 and does not leave the old 7.
    Db().GetMinMaxDataset(zz, min, max);
    EXPECT_EQ(min, 0);
    EXPECT_EQ(max, 0);
}

TEST_F(Datasets, MetadataWithCustodiansProjectsAndMissingRows)
{
    // Bert's institution is NULL, to show that it is read as an empty text.
    Exec(
        "INSERT INTO Custodians (ID, Name, Institution, Email) VALUES "
        "(11, 'Ann Smit', 'Institute', 'ann@example.org'), (12, 'Bert Bos', NULL, 'bb@x.nl')");
    Exec(
        "UPDATE Datasets SET Metadata = 'notes', CustodianID = 11, DeputyCustodianID = 12 "
        "WHERE ID = 1");
    // Linked in the order B, A: the text is in name order.
    Db().StoreProjectDataset(Db().StoreProjectRecord("B survey", ""), 1);
    Db().StoreProjectDataset(Db().StoreProjectRecord("A survey", ""), 1);
    const QString profile = Row("SELECT Name FROM Profiles WHERE ID = 1").value(0).toString();
    const QString group =
        Row("SELECT Name FROM DatasetGroups WHERE ID = ?", {Group()})[0].toString();
    // With an empty profile name the comparison below could not tell a profile that was read from
    // one that was not.
    ASSERT_FALSE(profile.isEmpty());

    // Each output starts as "stale", so one that GetMetadataDataset fails to set stands out from
    // one set to empty.
    QStringList out(12, "stale");
    auto read = [&](int datasetID) {
        Db().GetMetadataDataset(datasetID, 1, out[0], out[1], out[2], out[3], out[4], out[5],
                                out[6], out[7], out[8], out[9], out[10], out[11]);
    };
    read(1);
    // The order is group, profile, flora, dataset, metadata and projects, then name, institution
    // and e-mail of the custodian, and the same three for the deputy.
    EXPECT_EQ(out, (QStringList{group, profile, "Sample flora", "Beech forests", "notes",
                                "A survey, B survey", "Ann Smit", "Institute", "ann@example.org",
                                "Bert Bos", "", "bb@x.nl"}));

    // No custodians (and an unknown custodian id): empty texts, the rest as stored.
    Exec("UPDATE Datasets SET DeputyCustodianID = 99 WHERE ID = 2");
    out.fill("stale");
    read(2);
    EXPECT_EQ(out, (QStringList{group, profile, "Sample flora", "Heathlands", "", "", "", "", "",
                                "", "", ""}));

    // A dataset whose profile row is missing: only the projects text.
    Exec("UPDATE Datasets SET ProfileID = 999 WHERE ID = 1");
    out.fill("stale");
    read(1);
    // The missing profile empties the dataset's own texts and its custodians as well, even though
    // those rows exist. The projects text does not depend on the profile.
    EXPECT_EQ(out, (QStringList{"", "", "", "", "", "A survey, B survey", "", "", "", "", "", ""}));
    out.fill("stale");
    // No dataset row has this ID, so all twelve texts are cleared, the projects text included.
    read(SelectionDatasetID);
    EXPECT_EQ(out, QStringList(12, ""));
}

TEST_F(Datasets, ProjectLinksStoredOnceListedAndRemoved)
{
    const int z = Db().StoreProjectRecord("Z project", "zm");
    const int a = Db().StoreProjectRecord("A project", "");
    TOwnedList<TProject> projects;
    Db().GetProjects(projects);
    ASSERT_EQ(projects.size(), 2u);
    // Projects come in the order of their IDs, not of their names: Z was stored first.
    EXPECT_EQ(projects[0]->ID, z);
    EXPECT_EQ(projects[0]->Name, "Z project");
    EXPECT_EQ(projects[0]->MetaData, "zm");
    EXPECT_EQ(projects[1]->ID, a);

    // A project named twice, and a link that exists already: each link once.
    Db().StoreProjectDataset(a, 2);
    // Mind the argument order: StoreProjects takes the dataset and then its projects,
    // StoreProjectDataset the project and then the dataset. It adds links and keeps those already
    // there.
    Db().StoreProjects(2, {z, a, z});
    Db().StoreProjects(1, {z});
    EXPECT_EQ(Rows("SELECT ProjectID, DatasetID FROM ProjectDatasets ORDER BY 2, 1"),
              (QList<QVariantList>{{z, 1}, {z, 2}, {a, 2}}));

    TOwnedList<TDataset_> linked;
    Db().GetProjectDatasets(linked, z);
    EXPECT_EQ(Names(linked), (QStringList{"1 Beech forests", "2 Heathlands"}));

    // Removes the links of this project only; dataset 2 stays linked to the other one.
    Db().DeleteProjectDatasets(z);
    EXPECT_EQ(Rows("SELECT ProjectID, DatasetID FROM ProjectDatasets"),
              (QList<QVariantList>{{a, 2}}));
    linked.clear();
    Db().GetProjectDatasets(linked, z);
    EXPECT_TRUE(linked.empty());

    Exec("DROP TABLE ProjectDatasets");
    Exec("DROP TABLE Projects");
    projects.clear();
    // A database without the Projects table gives an empty list, not an error.
    Db().GetProjects(projects);
    EXPECT_TRUE(projects.empty());
}

TEST_F(Datasets, DatasetIdsOfAProjectAndOfProjectOne)
{
    // The IDs are set by hand because GetDatasetIDsByProjectID treats project 1 differently from
    // the others.
    Exec("INSERT INTO Projects (ID, Name) VALUES (1, 'All'), (2, 'Heath'), (3, 'Mixed')");
    // Dataset 1 (regime 1) has no link; dataset 2 has two links and two plot observations of
    // the regimes 2 and 3; the linked dataset "Closed" has only the regimes 0 and 4.
    const int closed =
        Db().StoreDatasetRecord(int(Group()), 1, 1, -1, -1, -1, "", "Closed", "", "");
    Exec("UPDATE PlotObservations SET AccessRegime = 2 WHERE ID = 3");
    Exec("UPDATE PlotObservations SET AccessRegime = 3 WHERE ID = 4");
    const qint64 plot = Db().StorePlotRecord(closed, 2147483647, -1);
    // Two observations on one plot, so that no observation of "Closed" has a regime from 1 to 3.
    Exec("INSERT INTO PlotObservations (PlotID, AccessRegime) VALUES (?, 0), (?, 4)", {plot, plot});
    Db().StoreProjects(2, {2, 3});
    Db().StoreProjects(closed, {2});

    // Project 1 has no links itself, yet dataset 2 is found through projects 2 and 3, and once
    // despite two links and two observations. Dataset 1 drops out for lack of a link, "Closed" for
    // its regimes.
    EXPECT_EQ(Db().GetDatasetIDsByProjectID(1), TArrayOfWord{2});
    // For another project the link alone decides, so "Closed" is included whatever its regimes.
    EXPECT_EQ(Db().GetDatasetIDsByProjectID(2), (TArrayOfWord{2, quint16(closed)}));
    EXPECT_EQ(Db().GetDatasetIDsByProjectID(3), TArrayOfWord{2});
    EXPECT_TRUE(Db().GetDatasetIDsByProjectID(9).isEmpty());
    EXPECT_EQ(Dialogs->WaitCursorDepth, 0);

    // An id that does not fit 16 bits is refused, not cut short.
    Exec(
        "INSERT INTO Datasets (ID, Name, DatasetGroupID, TaxonListID, ProfileID) "
        "VALUES (70000, 'Big', ?, 1, 1)",
        {Group()});
    // Cut to 16 bits, 70000 would become 4464 (70000 - 65536) and could name a different dataset.
    Db().StoreProjects(70000, {2});
    EXPECT_THROW(Db().GetDatasetIDsByProjectID(2), std::range_error);
    // The wait cursor has to be released when the call throws, too.
    EXPECT_EQ(Dialogs->WaitCursorDepth, 0);
}

// Temporary files go to a private folder for the span of a test.
class TempDirOverride {
public:
    // Keeps the former value before TMPDIR is replaced, so the object has to exist before the
    // first temporary file is made.
    explicit TempDirOverride(const QString& path) : FOld(qgetenv("TMPDIR"))
    {
        qputenv("TMPDIR", path.toUtf8());
    }
    // Runs when the scope ends, also when an ASSERT leaves the test early, so that later tests do
    // not write to this folder.
    ~TempDirOverride() { qputenv("TMPDIR", FOld); }

private:
    QByteArray FOld;
};

TEST_F(Datasets, DocumentRoundTripThroughFiles)
{
    testsupport::TempFolder folder;
    const QString temp = folder.MakeDir("temp");
    TempDirOverride tempDir(temp);
    QByteArray pdf("%PDF-1.4\n");
    // Adds each byte value once, 265 bytes in all. Zero bytes and line ends would reveal a
    // document that is cut short or converted as text.
    for (int i = 0; i < 256; ++i) pdf.append(char(i));
    {
        // The inner scope closes the stream, so the content is written out before the document is
        // stored.
        std::ofstream out(folder.File("report.pdf").toStdString(), std::ios::binary);
        out.write(pdf.constData(), pdf.size());
    }

    // No document: no temporary file, and an empty file on saving.
    EXPECT_FALSE(Db().DatasetHasDocument(1));
    EXPECT_EQ(Db().GetDatasetDocument(1), "");
    EXPECT_TRUE(QDir(temp).isEmpty());
    Db().SaveDatasetDocument(1, folder.File("none.pdf"));
    ASSERT_TRUE(QFile::exists(folder.File("none.pdf")));
    EXPECT_EQ(QFileInfo(folder.File("none.pdf")).size(), 0);

    Db().StoreDatasetDocument(1, folder.File("report.pdf"));
    EXPECT_TRUE(Db().DatasetHasDocument(1));
    EXPECT_FALSE(Db().DatasetHasDocument(2));
    // Two calls without a change in between: a document opened from the first file is not
    // overwritten by the second call.
    const QString first = Db().GetDatasetDocument(1);
    const QString second = Db().GetDatasetDocument(1);
    EXPECT_TRUE(first.startsWith(temp)) << first.toStdString();
    EXPECT_TRUE(first.endsWith(".pdf"));
    EXPECT_NE(first, second) << "each call writes a new file";
    EXPECT_EQ(ReadBack(first), pdf);
    EXPECT_EQ(ReadBack(second), pdf);

    // Saving replaces an existing longer file completely.
    folder.WriteFile("copy.pdf", QByteArray(1000, 'x'));
    // The old file has 1000 bytes and the document 265; without truncation 735 old bytes would
    // remain at the end.
    Db().SaveDatasetDocument(1, folder.File("copy.pdf"));
    EXPECT_EQ(ReadBack(folder.File("copy.pdf")), pdf);

    // A file that does not exist changes nothing; an empty file is an empty document.
    Db().StoreDatasetDocument(1, folder.File("missing.pdf"));
    // SQLite's hex() writes capital letters, hence toUpper on the expected side.
    EXPECT_EQ(Row("SELECT hex(Document) FROM Datasets WHERE ID = 1")[0].toString(),
              QString(pdf.toHex().toUpper()));
    folder.WriteFile("empty.pdf", {});
    Db().StoreDatasetDocument(2, folder.File("empty.pdf"));
    EXPECT_TRUE(Db().DatasetHasDocument(2));
    // An empty path does not prove that there is no document: dataset 2 has one of zero bytes.
    // DatasetHasDocument tells the two apart.
    EXPECT_EQ(Db().GetDatasetDocument(2), "");

    Db().RemoveDatasetDocument(1);
    EXPECT_FALSE(Db().DatasetHasDocument(1));
    // Only the two files from the calls above are left. Removing the document does not delete
    // them, and the empty document made none.
    EXPECT_EQ(QDir(temp).entryList(QDir::Files).size(), 2);
}

TEST_F(Datasets, DocumentFileErrorsNameTheFile)
{
    testsupport::TempFolder folder;
    folder.WriteFile("report.pdf", "%PDF-1.4");
    Db().StoreDatasetDocument(1, folder.File("report.pdf"));

    // A folder exists but cannot be read as a file.
    const QString unreadable = folder.MakeDir("folder.pdf").chopped(1);
    const std::string readError = ErrorOf([&] { Db().StoreDatasetDocument(1, unreadable); });
    // rfind from position 0 tests for a prefix. The text after the colon is left open, as the
    // reason may differ between systems.
    EXPECT_EQ(readError.rfind("Cannot read \"" + unreadable.toStdString() + "\": ", 0), 0u)
        << readError;
    // The failed read must not have replaced the stored document.
    EXPECT_EQ(Row("SELECT hex(Document) FROM Datasets WHERE ID = 1")[0].toString(),
              QString(QByteArray("%PDF-1.4").toHex().toUpper()));

    // A file beyond the bound of stored files is refused before it is read (a sparse file).
    const QString huge = folder.File("huge.pdf");
    {
        QFile file(huge);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Resizing sets the length without writing content, so a file one byte above the limit
        // costs hardly any time or disk space.
        ASSERT_TRUE(file.resize(PhotoFolders::MaxPhotoSize + 1));
    }
    // This message is compared as a whole, since it contains no text from the system.
    EXPECT_EQ(ErrorOf([&] { Db().StoreDatasetDocument(1, huge); }),
              "Cannot store \"" + huge.toStdString() + "\": the file is larger than 256 MiB");
    EXPECT_EQ(Row("SELECT hex(Document) FROM Datasets WHERE ID = 1")[0].toString(),
              QString(QByteArray("%PDF-1.4").toHex().toUpper()));

    // The parent folder does not exist. Saving does not create it but fails with the full target
    // path in the message.
    const QString target = folder.File("no such folder/report.pdf");
    const std::string writeError = ErrorOf([&] { Db().SaveDatasetDocument(1, target); });
    EXPECT_EQ(writeError.rfind("Cannot create \"" + target.toStdString() + "\": ", 0), 0u)
        << writeError;
    EXPECT_FALSE(QFile::exists(target));
}

}  // namespace
