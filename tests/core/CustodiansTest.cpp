// Custodians, literature references and mapping files on a fixture project database.
#include "PlotDataCase.h"

namespace {

using plotdata::PlotDataCase;

class Custodians : public PlotDataCase {};

TEST_F(Custodians, StoreByNameAndByIdWithNullsForEmptyTexts)
{
    EXPECT_FALSE(Db().AreAllDatasetAssignedToACustodian());
    const int ann = Db().StoreCustodianRecord("Ann Smit", "", "ann@example.org", "");
    ASSERT_GT(ann, 0);
    EXPECT_EQ(Row("SELECT Name, Institution, Email, Metadata FROM Custodians WHERE ID = ?", {ann}),
              (QVariantList{"Ann Smit", QVariant(), "ann@example.org", QVariant()}));
    EXPECT_EQ(Db().StoreCustodianRecord("Ann Smit", "Other", "", ""), ann);
    EXPECT_TRUE(Db().StoreCustodianRecord(900, "Bert Bos", "Institute", "", ""));
    EXPECT_FALSE(Db().StoreCustodianRecord(900, "Carl Dam", "", "", "")) << "id taken";
    EXPECT_FALSE(Db().StoreCustodianRecord(901, "Bert Bos", "", "", "")) << "name taken";
    EXPECT_EQ(Db().GetCustodian(900), "Bert Bos");
    EXPECT_EQ(Db().GetCustodian(901), "");

    TOwnedList<TCustodian> list;
    Db().GetCustodians(list);
    QStringList names;
    for (const auto& c : list) names << c->NameCustodian;
    EXPECT_TRUE(names.indexOf("Ann Smit") < names.indexOf("Bert Bos"));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Custodians"), qint64(list.size()));

    Exec("UPDATE Datasets SET CustodianID = ?", {ann});
    EXPECT_TRUE(Db().AreAllDatasetAssignedToACustodian());
}

TEST_F(Custodians, ReferenceStoredOncePerIdentifyingColumns)
{
    const qint64 id = Db().StoreReferenceRecord("R1", "Smit", "1999", "Dunes", "J. Veg.");
    ASSERT_GT(id, 0);
    EXPECT_EQ(Db().StoreReferenceRecord("R2", "Smit", "1999", "Dunes", "J. Veg."), id);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM \"references\""), 1);
}

TEST_F(Custodians, MappingFileOfATypeReplacesTheFormerOne)
{
    Exec("CREATE TABLE VegetationMaps (ID INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, "
         "DatasetID INTEGER NOT NULL REFERENCES Datasets (ID) ON DELETE CASCADE ON UPDATE CASCADE, "
         "GeoDatabase TEXT, Layer TEXT, LocalVegType TEXT, MappingType INTEGER, Description TEXT, "
         "Metadata TEXT)");
    Exec("CREATE UNIQUE INDEX VegetationMaps_index01 ON VegetationMaps (DatasetID, Layer)");
    TMappingFile map{0, 1, "maps.gpkg", "vegetation", "LOCCODE", mtPolygons, "2019", ""};
    Db().StoreMappingFile(map);
    map.Layer = "vegetation2020";
    Db().StoreMappingFile(map);
    map.Layer = "paths";
    map.MappingType = mtLines;
    Db().StoreMappingFile(map);
    EXPECT_EQ(Rows("SELECT Layer, LocalVegType, MappingType FROM VegetationMaps ORDER BY ID"),
              (QList<QVariantList>{{"vegetation2020", "LOCCODE", 0}, {"paths", "LOCCODE", 1}}));
    EXPECT_EQ(Db().MappingFilesCount(1), 2);
    EXPECT_EQ(Db().GetMappingType(1, "paths"), 1);
    EXPECT_EQ(Db().GetMappingType(1, "none"), -1);

    // Same layer name under another type: the unique key refuses it, the old one stays.
    map.MappingType = mtBoundary;
    EXPECT_THROW(Db().StoreMappingFile(map), ESQLite3Error);
    EXPECT_EQ(Db().GetMappingType(1, "paths"), 1);

    TOwnedList<TMappingFile> files;
    Db().GetMappingFiles(1, files);
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0]->GeoDatabase, "maps.gpkg");
    EXPECT_EQ(files[0]->FieldLocalVegCode, "");
    Db().DeleteMappingFile(1, "paths");
    EXPECT_EQ(Db().MappingFilesCount(1), 1);
}

}  // namespace
