// Custodians, literature references and mapping files on a fixture project database.
#include "support/PlotDataCase.h"

namespace {

using plotdata::PlotDataCase;

// Fixture for tests that work on one project database reached through Db(). SetUpCustodians adds
// people, datasets and observations and then marks the selection; ForSelection turns the resulting
// list into plain lines, so that one comparison covers the fields, the counts and the order of the
// entries.
class Custodians : public PlotDataCase {
protected:
    // Clears the active project that a test may have set. It runs after a failed assertion too,
    // and comes before the base class because Main() is reached through Db().
    void TearDown() override
    {
        Main().ProjectID = 0;
        PlotDataCase::TearDown();
    }
    // The cast is unchecked: it holds only as long as the fixture gives Db() a FakeMainWindow.
    static testsupport::FakeMainWindow& Main()
    {
        return static_cast<testsupport::FakeMainWindow&>(Db().MainWindow());
    }

    // Bert (11) keeps "Beech forests" with Ann (10) as deputy and Carl (12) as associated
    // custodian; Ann keeps "Heathlands" and a third dataset "Alder carrs" with one deleted,
    // restricted plot observation (5, relevé 8). Access regimes: 1 free, 2 semi-restricted
    // (deleted), 3 restricted, 4 free; observation 1 has a former number 11. Selected: 1, 2, 3, 5.
    static void SetUpCustodians()
    {
        // A failing ASSERT leaves only this function, not the calling test, which would then go on
        // with incomplete data.
        ASSERT_TRUE(Db().StoreCustodianRecord(10, "Ann Smit", "Dune Institute", "ann@example.org",
                                              ""));
        ASSERT_TRUE(Db().StoreCustodianRecord(11, "Bert Bos", "", "bert@example.org", ""));
        ASSERT_TRUE(Db().StoreCustodianRecord(12, "Carl Dam", "", "carl@example.org", ""));
        Exec("UPDATE Datasets SET CustodianID = 11, DeputyCustodianID = 10, "
             "AssociatedCustodianID = 12 WHERE ID = 1");
        Exec("UPDATE Datasets SET CustodianID = 10 WHERE ID = 2");
        // Copies group, taxon list and profile from dataset 1 and names no deputy. Ann's datasets
        // 2 and 3 thus have the same set of custodians, which lets them merge into one entry.
        Exec("INSERT INTO Datasets (ID, Name, DatasetGroupID, TaxonListID, ProfileID, CustodianID) "
             "SELECT 3, 'Alder carrs', DatasetGroupID, TaxonListID, ProfileID, 10 FROM Datasets "
             "WHERE ID = 1");
        Exec("INSERT INTO Plots (ID, DatasetID) VALUES (5, 3)");
        Exec("INSERT INTO PlotObservations (ID, PlotID, GUID, Synoptic, AccessRegime, Deleted) "
             "VALUES (5, 5, 'guid-5', 0, 3, 1)");
        // Field 1 holds the relevé number, here 8 for observation 5, so that number and ID can be
        // told apart in the results.
        Exec("INSERT INTO PlotObservationHeaderData (PlotObservationID, FieldID, ValueInteger) "
             "VALUES (5, 1, 8)");
        // The comparison yields 1 or 0 in SQLite: observation 2 gets regime 2 and is deleted,
        // observation 3 gets regime 3 and is not.
        Exec("UPDATE PlotObservations SET AccessRegime = ID, Deleted = (ID = 2) "
             "WHERE ID IN (2, 3)");
        // A second row for the same field, marked deleted, is the former number. GetCustodianData
        // lists it as a line of its own, but it must not make observation 1 count twice in the
        // selection.
        Exec("INSERT INTO PlotObservationHeaderData (PlotObservationID, FieldID, ValueInteger, "
             "Deleted) VALUES (1, 1, 11, 1)");
        for (qint64 id : {1, 2, 3, 5}) Db().TempAddPlotObservationID(id, false);
    }

    // ID|custodian|institution|e-mail|deputy|deputy e-mail|associated|associated e-mail|
    // plot observations|free|semi-restricted|restricted, one line per entry.
    static QStringList ForSelection()
    {
        TOwnedList<TCustodian> list;
        Db().GetCustodiansForSelection(list);
        QStringList lines;
        // Empty texts stay as empty fields: without deputy and associated custodian there are four
        // of them, so five bars stand between the e-mail and the first count.
        for (const auto& c : list)
            lines << QStringList{QString::number(c->ID),
                                 c->NameCustodian,
                                 c->Institution,
                                 c->Email,
                                 c->NameDeputy,
                                 c->EmailDeputy,
                                 c->NameAssociated,
                                 c->EmailAssociated,
                                 QString::number(c->NrOfPlotObs),
                                 QString::number(c->Free),
                                 QString::number(c->SemiRestricted),
                                 QString::number(c->Restricted)}
                         .join('|');
        return lines;
    }
};

TEST_F(Custodians, StoreByNameAndByIdWithNullsForEmptyTexts)
{
    EXPECT_FALSE(Db().AreAllDatasetAssignedToACustodian());
    // Without an ID the call returns the ID of the custodian; the overload that takes an ID
    // returns whether the row was stored.
    const int ann = Db().StoreCustodianRecord("Ann Smit", "", "ann@example.org", "");
    ASSERT_GT(ann, 0);
    EXPECT_EQ(Row("SELECT Name, Institution, Email, Metadata FROM Custodians WHERE ID = ?", {ann}),
              (QVariantList{"Ann Smit", QVariant(), "ann@example.org", QVariant()}));
    // The name alone identifies a custodian, so a different institution still gives the existing
    // ID.
    EXPECT_EQ(Db().StoreCustodianRecord("Ann Smit", "Other", "", ""), ann);
    EXPECT_TRUE(Db().StoreCustodianRecord(900, "Bert Bos", "Institute", "", ""));
    EXPECT_FALSE(Db().StoreCustodianRecord(900, "Carl Dam", "", "", "")) << "id taken";
    EXPECT_FALSE(Db().StoreCustodianRecord(901, "Bert Bos", "", "", "")) << "name taken";
    // The refused calls left no trace: 900 is still Bert, and the unknown 901 gives an empty name.
    EXPECT_EQ(Db().GetCustodian(900), "Bert Bos");
    EXPECT_EQ(Db().GetCustodian(901), "");

    TOwnedList<TCustodian> list;
    Db().GetCustodians(list);
    QStringList names;
    for (const auto& c : list) names << c->NameCustodian;
    EXPECT_TRUE(names.indexOf("Ann Smit") < names.indexOf("Bert Bos"));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Custodians"), qint64(list.size()));

    // No WHERE clause: a single dataset without custodian would keep the answer false.
    Exec("UPDATE Datasets SET CustodianID = ?", {ann});
    EXPECT_TRUE(Db().AreAllDatasetAssignedToACustodian());
}

TEST_F(Custodians, SelectionGivesOneEntryPerCustodianWithCountsPerAccessRegime)
{
    SetUpCustodians();
    // Of Bert's dataset, observations 1 (free) and 2 (semi-restricted) are selected, which gives
    // 2|1|1|0. Observation 2 counts although it is deleted.
    const QString bert = "11|Bert Bos||bert@example.org|Ann Smit|ann@example.org|Carl Dam|"
                         "carl@example.org|2|1|1|0";
    // Ann's two datasets without deputy form one entry; observation 4 is not selected.
    EXPECT_EQ(ForSelection(),
              (QStringList{"10|Ann Smit|Dune Institute|ann@example.org|||||2|0|0|2", bert}));

    // With an active project only the datasets linked to it count.
    const int project = Db().StoreProjectRecord("Forests", "");
    Db().StoreProjectDataset(project, 1);
    // The project is read from the main window, not passed as an argument. Observations 3 and 5
    // stay selected, but their datasets are not linked, so Ann's entry disappears.
    Main().ProjectID = qint8(project);
    EXPECT_EQ(ForSelection(), QStringList{bert});
}

TEST_F(Custodians, SelectionOfDatasetsWithoutCustodianGivesOneEntryWithIdZero)
{
    // SetUpCustodians is not called here, so both datasets lack a custodian. Observations 1 and 4
    // are free and 3 becomes semi-restricted: 3|2|1|0, in one entry for the two datasets together.
    Exec("UPDATE PlotObservations SET AccessRegime = 2 WHERE ID = 3");
    for (qint64 id : {1, 3, 4}) Db().TempAddPlotObservationID(id, false);
    EXPECT_EQ(ForSelection(), QStringList{"0||||||||3|2|1|0"});
}

TEST_F(Custodians, DataOfACustodianPerAccessRegime)
{
    SetUpCustodians();
    const struct {
        quint16 Custodian;
        TAccessRegime Regime;
        // True adds the GUID as a third field after dataset name and number.
        bool GUID;
        QStringList Lines;
    } cases[] = {
        // Ordered by dataset name before the relevé number.
        {10, arRestricted, true,
         {"Alder carrs\t8\tguid-5", "Heathlands\t3\t0b5e0000-0000-4000-8000-000000000003"}},
        // The current and the former number of observation 1.
        {11, arFree, false, {"Beech forests\t1", "Beech forests\t11"}},
        {11, arSemiRestricted, true,
         {"Beech forests\t2\t0b5e0000-0000-4000-8000-000000000002"}},
        // Observation 4 is Ann's and free, but not selected; Carl keeps no dataset.
        {10, arFree, false, {}},
        {12, arRestricted, false, {}},
    };
    for (const auto& c : cases) {
        // The first element shows that GetCustodianData appends to the list and does not clear it,
        // even when it finds nothing.
        QStringList data{"kept"};
        Db().GetCustodianData(c.Custodian, c.Regime, data, c.GUID);
        EXPECT_EQ(data, QStringList{"kept"} + c.Lines) << c.Custodian << " " << int(c.Regime);
    }
}

TEST_F(Custodians, ReferenceStoredOncePerIdentifyingColumns)
{
    const qint64 id = Db().StoreReferenceRecord("R1", "Smit", "1999", "Dunes", "J. Veg.");
    ASSERT_GT(id, 0);
    // Only the first argument differs, and it is not part of the key, so the existing ID comes
    // back.
    EXPECT_EQ(Db().StoreReferenceRecord("R2", "Smit", "1999", "Dunes", "J. Veg."), id);
    // The table name is an SQL keyword and has to be quoted.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM \"references\""), 1);
}

TEST_F(Custodians, MappingFileOfATypeReplacesTheFormerOne)
{
    Exec("CREATE TABLE VegetationMaps (ID INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, "
         "DatasetID INTEGER NOT NULL REFERENCES Datasets (ID) ON DELETE CASCADE ON UPDATE CASCADE, "
         "GeoDatabase TEXT, Layer TEXT, LocalVegType TEXT, MappingType INTEGER, Description TEXT, "
         "Metadata TEXT)");
    // The key covers dataset and layer but not the type. That a dataset has one file per type is
    // therefore up to StoreMappingFile, while the index refuses one layer under two types.
    Exec("CREATE UNIQUE INDEX VegetationMaps_index01 ON VegetationMaps (DatasetID, Layer)");
    TMappingFile map{0, 1, "maps.gpkg", "vegetation", "LOCCODE", mtPolygons, "2019", ""};
    Db().StoreMappingFile(map);
    // Same type, other layer: this replaces "vegetation". The later "paths" has another type and
    // becomes a second row.
    map.Layer = "vegetation2020";
    Db().StoreMappingFile(map);
    map.Layer = "paths";
    map.MappingType = mtLines;
    Db().StoreMappingFile(map);
    EXPECT_EQ(Rows("SELECT Layer, LocalVegType, MappingType FROM VegetationMaps ORDER BY ID"),
              (QList<QVariantList>{{"vegetation2020", "LOCCODE", 0}, {"paths", "LOCCODE", 1}}));
    EXPECT_EQ(Db().MappingFilesCount(1), 2);
    EXPECT_EQ(Db().GetMappingType(1, "paths"), 1);
    // Type 0 is a real value (polygons), so an unknown layer has to give -1.
    EXPECT_EQ(Db().GetMappingType(1, "none"), -1);

    // A layer name already registered under another type: the unique key refuses the new
    // registration, and the former one of the type stays, alone or inside a transaction.
    const QList<QVariantList> registered = {{"vegetation2020", 0}, {"paths", 1}};
    for (const bool inTransaction : {false, true}) {
        if (inTransaction) Db().BeginTransaction();
        map.Layer = "paths";
        // Boundary has no former registration, polygons has "vegetation2020". The second case
        // shows that a failed replacement does not lose the row it was to replace.
        for (const TMappingType type : {mtBoundary, mtPolygons}) {
            map.MappingType = type;
            try {
                Db().StoreMappingFile(map);
                ADD_FAILURE() << "accepted type " << int(type);
            } catch (const ESQLite3Error& e) {
                EXPECT_EQ(e.Message(), "SQLite3 Error 19 - UNIQUE constraint failed: "
                                       "VegetationMaps.DatasetID, VegetationMaps.Layer");
            }
            EXPECT_EQ(Rows("SELECT Layer, MappingType FROM VegetationMaps ORDER BY ID"),
                      registered)
                << int(type) << (inTransaction ? " in a transaction" : "");
        }
        if (inTransaction) {
            // A refused store may undo its own work only. If it ended the caller's transaction,
            // earlier changes of the caller would be lost and the commit would have nothing to
            // close.
            EXPECT_TRUE(Db().DBMain.InTransaction());
            Db().CommitTransaction();
        }
    }
    EXPECT_EQ(Db().GetMappingType(1, "paths"), 1);

    TOwnedList<TMappingFile> files;
    Db().GetMappingFiles(1, files);
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0]->GeoDatabase, "maps.gpkg");
    EXPECT_EQ(files[0]->FieldLocalVegCode, "");
    // Deletes by dataset and layer, so the polygon file stays.
    Db().DeleteMappingFile(1, "paths");
    EXPECT_EQ(Db().MappingFilesCount(1), 1);
}

}  // namespace
