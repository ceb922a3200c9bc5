// The standard XML plot package written from the fixture selection and read back through the
// program's own import of the format into a fresh fixture database: the same plot
// observations, header values, species with covers and layers, values of species records and
// locations, in both encodings and in both kinds of database; and in the UTF-8 variant every
// fact of a plot observation: its plot, creation date, synoptic count, access regime, the
// definitions of its user-defined fields of every data type, species fields with their
// descriptions, original names and the records of an unmatched taxon.
#include <gtest/gtest.h>

#include <QFile>

#include "ExportCase.h"
#include "core/GeneralFunctions.h"
#include "export/StandardXml.h"
#include "import/StandardXmlImport.h"
#include "reference/OriginalTaxonConcepts.h"

namespace {

namespace sx = StandardXml;

template <bool Dutch>
class RoundTripCase : public testsupport::ExportCaseOf<Dutch> {
protected:
    using Base = testsupport::ExportCaseOf<Dutch>;
    using Base::Db;
    using Base::Exec;
    using Base::Rows;

    void SetUp() override
    {
        Base::SetUp();
        if (this->HasFatalFailure()) return;
        GeneralFunctions::testing::SetUserNameOverride(QStringLiteral("Tester"));
        // The target: the fixture database as it was made, before the test changes the source.
        FSource = Db().DBMain.DatabaseName();
        FTarget = this->Temp.File(QStringLiteral("Target.db"));
        Db().Close();
        ASSERT_TRUE(QFile::copy(FSource, FTarget));
        QFile::setPermissions(FTarget, QFile::ReadOwner | QFile::WriteOwner);
        ASSERT_TRUE(Db().Open(FSource));
        for (qint64 id = 1; id <= 4; ++id) Db().TempAddPlotObservationID(id, false);
    }
    void TearDown() override
    {
        GeneralFunctions::testing::SetUserNameOverride(std::nullopt);
        Base::TearDown();
    }

    // Texts that need escaping and letters outside ASCII, in a header text, a user-defined
    // header field, the changed-by name and values of a species record.
    void AddAwkwardContent()
    {
        const int remarks = Dutch ? 34 : 36;
        Exec(QStringLiteral("UPDATE PlotObservationHeaderData SET ValueString = ? WHERE "
                            "PlotObservationID = 1 AND FieldID = %1 AND Deleted ISNULL")
                 .arg(remarks),
             {QStringLiteral("Tom & Jerry <\"quoted\"> 'x' Čížek")});
        Exec("UPDATE PlotObservations SET ChangedBy = 'A&B <c> ž' WHERE ID = 1");
        Exec("INSERT INTO Fields (ID, FieldDomainID, DataTypeID, FieldName, FieldType, Width, "
             "Decimals, Description) VALUES (60, 1, 0, 'SOIL_NOTE', 'C', 50, 0, 'Soil note'), "
             "(61, 2, 0, 'SOCIAB', 'C', 3, 0, 'Sociability'), "
             "(62, 2, 2, 'HEIGHT', 'N', 5, 1, 'Height')");
        Exec("INSERT INTO PlotObservationHeaderData (PlotObservationID, FieldID, ValueString) "
             "VALUES (1, 60, 'pH < 5 & \"wet\" – ø'), (3, 60, 'sand')");
        Exec("INSERT INTO SpeciesObservationData (SpeciesObservationID, FieldID, ValueString) "
             "SELECT ID, 61, '2&3' FROM SpeciesObservations WHERE PlotObservationID = 1 AND "
             "TaxonID = 2");
        Exec("INSERT INTO SpeciesObservationData (SpeciesObservationID, FieldID, ValueFloat) "
             "SELECT ID, 62, 0.25 FROM SpeciesObservations WHERE PlotObservationID = 1 AND "
             "TaxonID = 2");
    }

    // A user-defined header field of every data type, a remark of two lines with a tab, a
    // synoptic relevé with a quality mark, access regimes, a plot with two observations, species values of three
    // types and a record of an unmatched taxon.
    void AddEveryKindOfFact()
    {
        Exec("INSERT INTO LookupTables (ID, FileName, Description) VALUES (40, 'soiltypes', "
             "'Soil types')");
        Exec("INSERT INTO LookupData (ID, LookupTableID, Code, Description1) VALUES "
             "(4001, 40, 'S', 'Sand'), (4002, 40, 'C', 'Clay')");
        Exec("INSERT INTO Fields (ID, FieldDomainID, DataTypeID, LookupTableID, FieldName, "
             "FieldType, Width, Decimals, Description) VALUES "
             "(70, 1, 0, NULL, 'F_TEXT', 'C', 40, 0, 'Free text'), "
             "(71, 1, 1, NULL, 'F_STEMS', 'N', 4, 0, 'Number of stems'), "
             "(72, 1, 2, NULL, 'F_DEPTH', 'N', 6, 2, 'Soil depth'), "
             "(73, 1, 2, NULL, 'F_CANOPY', 'N', 5, 0, 'Canopy height'), "
             "(74, 1, 3, NULL, 'F_SURVEY', 'D', 8, 0, 'Survey date'), "
             "(75, 1, 4, NULL, 'F_GRAZED', 'L', 1, 0, 'Grazed'), "
             "(76, 1, 1, 40, 'F_SOIL', 'N', 4, 0, 'Soil type'), "
             "(77, 2, 1, NULL, 'VITALITY', 'N', 1, 0, 'Vitality class')");
        Exec("INSERT INTO PlotObservationHeaderData (PlotObservationID, FieldID, LookupDataID, "
             "ValueString, ValueInteger, ValueFloat) VALUES "
             "(1, 70, NULL, 'first line' || char(10) || 'second line', NULL, NULL), "
             "(1, 71, NULL, NULL, 12, NULL), (1, 72, NULL, NULL, NULL, 0.35), "
             "(1, 73, NULL, NULL, NULL, 2.5), (1, 74, NULL, NULL, NULL, julianday('2021-06-12')), "
             "(1, 75, NULL, 'Y', NULL, NULL), (1, 76, 4002, NULL, NULL, NULL), "
             "(2, 75, NULL, 'N', NULL, NULL), (2, 76, 4001, NULL, NULL, NULL)");
        // The second plot observation has no remark yet (only a replaced one).
        Exec("INSERT INTO PlotObservationHeaderData (PlotObservationID, FieldID, ValueString) "
             "VALUES (2, 36, ?)",
             {QStringLiteral("Old beech stand\r\nsecond line\tafter a tab")});
        Exec("UPDATE PlotObservations SET Synoptic = 1, NrOfPlotObservations = 12, Quality = 2 "
             "WHERE ID = 3");
        Exec("UPDATE PlotObservations SET AccessRegime = 3 WHERE ID = 2");
        Exec("UPDATE PlotObservations SET AccessRegime = NULL WHERE ID = 3");
        Exec("UPDATE PlotObservations SET AccessRegime = 4, PlotID = 3, "
             "ChangedWhen = julianday('2024-03-01') WHERE ID = 4");
        Exec("INSERT INTO SpeciesObservationData (SpeciesObservationID, FieldID, ValueInteger) "
             "SELECT ID, 77, 3 FROM SpeciesObservations WHERE PlotObservationID = 1 AND "
             "TaxonID = 2");
        Exec("INSERT INTO SpeciesObservations (PlotObservationID, TaxonID, VegetationLayerID, "
             "CovercodeID, OriginalTaxonConcept) SELECT 2, -1, 6, CovercodeID, 'Planta ignota' "
             "FROM SpeciesObservations WHERE PlotObservationID = 2 ORDER BY ID LIMIT 1");
    }

    // Every fact of the plot observations of the open database, keyed by GUID: the plot it
    // shares, its own record, its header values with their fields' definitions and its species
    // records with their original names and values with their fields' definitions.
    QStringList Facts()
    {
        QStringList lines = Contents();
        const auto add = [&](const char* sql) {
            for (const QVariantList& row : Rows(QString::fromLatin1(sql))) {
                QStringList cells;
                for (const QVariant& v : row) cells << (v.isNull() ? QStringLiteral("NULL") : v.toString());
                lines << cells.join(QLatin1Char('|'));
            }
        };
        add("SELECT o.GUID, 'record', date(o.CreatedWhen), date(o.ChangedWhen), o.Synoptic, "
            "o.NrOfPlotObservations, o.AccessRegime, o.Quality, "
            "(SELECT group_concat(GUID) FROM (SELECT GUID FROM PlotObservations s WHERE "
            "s.PlotID = o.PlotID ORDER BY GUID)) FROM PlotObservations o");
        add("SELECT DISTINCT 'header field', f.FieldName, f.DataTypeID, f.FieldType, f.Width, "
            "f.Decimals, f.Description, t.Description FROM PlotObservationHeaderData h "
            "JOIN Fields f ON f.ID = h.FieldID LEFT JOIN LookupTables t ON t.ID = f.LookupTableID "
            "WHERE h.Deleted ISNULL AND f.FieldName <> 'LONGITUDE' AND f.FieldName <> 'LATITUDE'");
        add("SELECT DISTINCT 'species field', f.FieldName, f.DataTypeID, f.FieldType, f.Width, "
            "f.Decimals, f.Description FROM SpeciesObservationData v JOIN Fields f ON "
            "f.ID = v.FieldID");
        add("SELECT o.GUID, 'species record', CASE WHEN s.TaxonID > 0 THEN t.ScientificName "
            "ELSE s.TaxonID END, "
            "s.VegetationLayerID, c.Code, s.OriginalTaxonConcept FROM SpeciesObservations s "
            "JOIN PlotObservations o ON o.ID = s.PlotObservationID "
            "LEFT JOIN Taxa t ON t.ID = s.TaxonID LEFT JOIN CoverCodes c ON c.ID = s.CovercodeID");
        add("SELECT o.GUID, 'header value', f.FieldName, quote(h.ValueString), h.ValueInteger, "
            "h.ValueFloat, ld.Code FROM PlotObservationHeaderData h JOIN PlotObservations o ON "
            "o.ID = h.PlotObservationID JOIN Fields f ON f.ID = h.FieldID LEFT JOIN LookupData "
            "ld ON ld.ID = h.LookupDataID WHERE h.Deleted ISNULL AND f.ID >= 36 AND "
            "f.FieldName <> 'LONGITUDE' AND f.FieldName <> 'LATITUDE'");
        lines.sort();
        return lines;
    }

    // The plot observations of the open database as texts, one per plot observation, header
    // value, species record, species value and location, keyed by GUID.
    QStringList Contents()
    {
        QStringList lines;
        const auto add = [&](const char* sql) {
            for (const QVariantList& row : Rows(QString::fromLatin1(sql))) {
                QStringList cells;
                for (const QVariant& v : row) cells << (v.isNull() ? QStringLiteral("NULL") : v.toString());
                lines << cells.join(QLatin1Char('|'));
            }
        };
        add("SELECT o.GUID, 'observation', o.ChangedBy, d.TaxonListID, o.Deleted "
            "FROM PlotObservations o JOIN Plots p ON p.ID = o.PlotID "
            "JOIN Datasets d ON d.ID = p.DatasetID");
        add("SELECT o.GUID, 'location', l.EPSG, l.WKT, printf('%.3f %.3f %.3f %.3f', l.Xmin, "
            "l.Xmax, l.Ymin, l.Ymax), p.LocationUncertainty FROM PlotObservations o "
            "JOIN Plots p ON p.ID = o.PlotID LEFT JOIN Locations l ON l.ID = p.LocationID");
        add("SELECT o.GUID, 'header', f.FieldName, COALESCE(ld.Code || ' = ' || ld.Description1, "
            "h.ValueString, h.ValueInteger, printf('%.6f', h.ValueFloat)) "
            "FROM PlotObservationHeaderData h JOIN PlotObservations o ON o.ID = h.PlotObservationID "
            "JOIN Fields f ON f.ID = h.FieldID LEFT JOIN LookupData ld ON ld.ID = h.LookupDataID "
            "WHERE h.Deleted ISNULL");
        add("SELECT o.GUID, 'species', t.ScientificName, s.VegetationLayerID, sc.Code, c.Code, "
            "printf('%.2f', c.Percentage_mean), s.Deleted FROM SpeciesObservations s "
            "JOIN PlotObservations o ON o.ID = s.PlotObservationID JOIN Taxa t ON t.ID = s.TaxonID "
            "LEFT JOIN CoverCodes c ON c.ID = s.CovercodeID "
            "LEFT JOIN LookupData sc ON sc.ID = c.LookupDataID");
        add("SELECT o.GUID, 'species value', t.ScientificName, f.FieldName, "
            "COALESCE(v.ValueString, v.ValueInteger, printf('%.3f', v.ValueFloat)) "
            "FROM SpeciesObservationData v JOIN SpeciesObservations s ON s.ID = v.SpeciesObservationID "
            "JOIN PlotObservations o ON o.ID = s.PlotObservationID JOIN Taxa t ON t.ID = s.TaxonID "
            "JOIN Fields f ON f.ID = v.FieldID");
        lines.sort();
        return lines;
    }

    // What the package adds on purpose: the centre of each location as header values
    // (longitude and latitude; in a Dutch database x and y in metres, read back from the
    // kilometres of the file, and the location uncertainty as PRECISION).
    QStringList AddedByThePackage()
    {
        const char* sql =
            Dutch ? "SELECT o.GUID, 'header', 'X_COORD', printf('%.6f', (l.Xmin + l.Xmax) / 2) "
                    "FROM PlotObservations o JOIN Plots p ON p.ID = o.PlotID JOIN Locations l ON "
                    "l.ID = p.LocationID UNION ALL "
                    "SELECT o.GUID, 'header', 'Y_COORD', printf('%.6f', (l.Ymin + l.Ymax) / 2) "
                    "FROM PlotObservations o JOIN Plots p ON p.ID = o.PlotID JOIN Locations l ON "
                    "l.ID = p.LocationID UNION ALL "
                    "SELECT o.GUID, 'header', 'PRECISION', p.LocationUncertainty "
                    "FROM PlotObservations o JOIN Plots p ON p.ID = o.PlotID"
                  : "SELECT o.GUID, 'header', 'LONGITUDE', printf('%.6f', (l.Xmin + l.Xmax) / 2) "
                    "FROM PlotObservations o JOIN Plots p ON p.ID = o.PlotID JOIN Locations l ON "
                    "l.ID = p.LocationID UNION ALL "
                    "SELECT o.GUID, 'header', 'LATITUDE', printf('%.6f', (l.Ymin + l.Ymax) / 2) "
                    "FROM PlotObservations o JOIN Plots p ON p.ID = o.PlotID JOIN Locations l ON "
                    "l.ID = p.LocationID";
        QStringList lines;
        for (const QVariantList& row : Rows(QString::fromLatin1(sql))) {
            QStringList cells;
            for (const QVariant& v : row) cells << v.toString();
            lines << cells.join(QLatin1Char('|'));
        }
        lines.sort();
        return lines;
    }

    // The lines of one list that the other lacks.
    static QStringList Minus(const QStringList& a, const QStringList& b)
    {
        QStringList rest;
        for (const QString& line : a)
            if (!b.contains(line)) rest << line;
        return rest;
    }

    standardxml::TOptions Options(bool utf8, const QString& charset)
    {
        standardxml::TOptions options;
        options.FileName = this->Temp.File(QStringLiteral("package.xml"));
        options.Utf8 = utf8;
        options.CharacterSet = charset;
        options.FileVersion = QStringLiteral("3.0.0.0");
        options.TaxonListID = 1;
        options.Taxonomy = Dutch ? QStringLiteral("voorbeeldflora") : QStringLiteral("sample flora");
        options.Today = QDate(2026, 12, 16);
        return options;
    }

    // Opens the fresh target without any plot observation and imports the file into its
    // first dataset as the import dialog does, the mapping as proposed.
    sx::TStoreResult ImportIntoTarget(const QString& file)
    {
        Db().Close();
        EXPECT_TRUE(Db().Open(FTarget));
        for (const char* table : {"SpeciesObservationData", "SpeciesObservations",
                                  "PlotObservationHeaderData", "PlotObservations", "Plots",
                                  "Locations"})
            Exec(QStringLiteral("DELETE FROM %1").arg(QLatin1String(table)));
        const std::optional<sx::TPackage> package = sx::Read(file, Db(), 1);
        EXPECT_TRUE(package.has_value());
        if (!package) return {};
        EXPECT_EQ(package->Log, QStringList());
        TStringGrid species, scales, lookups;
        TOriginalTaxonConcepts concepts;
        concepts.SetDb(&Db());
        concepts.SetTaxonListID(1);
        concepts.LoadData();
        sx::TStoreOptions options;
        options.DatasetID = 1;
        sx::FillSpeciesGrid(*package, species);
        sx::MatchSpecies(Db(), &concepts, 1, species, options.ManualMapped);
        sx::FillCoverScaleGrid(Db(), *package, scales);
        sx::FillLookupTableGrid(Db(), *package, lookups);
        EXPECT_EQ(sx::CheckMapping(scales, lookups), "");
        return sx::Store(Db(), *package, species, scales, lookups, options);
    }

    QString FSource, FTarget;
};

using StandardXmlRoundTripTest = RoundTripCase<false>;
using StandardXmlDutchRoundTripTest = RoundTripCase<true>;

TEST_F(StandardXmlRoundTripTest, EveryEncodingReadsBackTheSameSelection)
{
    AddAwkwardContent();
    const QStringList before = Contents();
    const QStringList added = AddedByThePackage();
    ASSERT_EQ(added.size(), 8);
    const struct {
        bool Utf8;
        const char* Charset;
    } cases[] = {{true, ""}, {false, "ISO-8859-2"}, {false, "Windows-1250"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Charset);
        const standardxml::TOptions options = Options(c.Utf8, QString::fromLatin1(c.Charset));
        standardxml::WritePackage(Db(), options);
        const sx::TStoreResult result = ImportIntoTarget(options.FileName);
        EXPECT_TRUE(result.Committed);
        EXPECT_EQ(result.Log, QStringList());
        EXPECT_EQ(result.PlotObservationIDs.size(), 4u);
        const QStringList after = Contents();
        EXPECT_EQ(Minus(before, after), QStringList());
        EXPECT_EQ(Minus(after, before), added);
        Db().Close();
        ASSERT_TRUE(Db().Open(FSource));
        for (qint64 id = 1; id <= 4; ++id) Db().TempAddPlotObservationID(id, false);
    }
}

TEST_F(StandardXmlDutchRoundTripTest, DutchSelectionReadsBack)
{
    AddAwkwardContent();
    const QStringList before = Contents();
    const QStringList added = AddedByThePackage();
    ASSERT_EQ(added.size(), 12);
    const standardxml::TOptions options = Options(true, {});
    standardxml::WritePackage(Db(), options);
    const sx::TStoreResult result = ImportIntoTarget(options.FileName);
    EXPECT_TRUE(result.Committed);
    EXPECT_EQ(result.Log, QStringList());
    const QStringList after = Contents();
    // The reader of a Dutch package passes over the SBB codes.
    EXPECT_EQ(Minus(before, after),
              QStringList({"0b5e0000-0000-4000-8000-000000000001|header|SBBCODE|r1",
                           "0b5e0000-0000-4000-8000-000000000002|header|SBBCODE|r2",
                           "0b5e0000-0000-4000-8000-000000000003|header|SBBCODE|r3",
                           "0b5e0000-0000-4000-8000-000000000004|header|SBBCODE|r4"}));
    EXPECT_EQ(Minus(after, before), added);
}

}  // namespace

namespace {

using StandardXmlFactsTest = RoundTripCase<false>;

TEST_F(StandardXmlFactsTest, Utf8PackageCarriesEveryFact)
{
    AddAwkwardContent();
    AddEveryKindOfFact();
    const QStringList before = Facts();
    const QStringList added = AddedByThePackage();
    const standardxml::TOptions options = Options(true, {});
    standardxml::WritePackage(Db(), options);
    const sx::TStoreResult result = ImportIntoTarget(options.FileName);
    EXPECT_TRUE(result.Committed);
    EXPECT_EQ(result.Log, QStringList());
    EXPECT_EQ(result.PlotObservationIDs.size(), 4u);
    const QStringList after = Facts();
    EXPECT_EQ(Minus(before, after), QStringList());
    EXPECT_EQ(Minus(after, before), added);
    // The facts that the test adds are among them.
    for (const char* fact :
         {"0b5e0000-0000-4000-8000-000000000003|record|2020-08-02|NULL|1|12|NULL|2|"
          "0b5e0000-0000-4000-8000-000000000003,0b5e0000-0000-4000-8000-000000000004",
          "header field|F_CANOPY|2|N|5|0|Canopy height|NULL",
          "header field|F_SOIL|1|N|4|0|Soil type|Soil types",
          "species field|VITALITY|1|N|1|0|Vitality class",
          "0b5e0000-0000-4000-8000-000000000002|species record|-1|6|5|Planta ignota",
          "0b5e0000-0000-4000-8000-000000000001|header value|F_CANOPY|NULL|NULL|2.5|NULL",
          "0b5e0000-0000-4000-8000-000000000001|header value|F_SURVEY|NULL|NULL|2459377.5|NULL"})
        EXPECT_TRUE(after.contains(QString::fromUtf8(fact))) << fact;
}

}  // namespace
