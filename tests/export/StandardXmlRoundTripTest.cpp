// The standard XML plot package written from the fixture selection and read back through the
// program's own import of the format into a fresh fixture database: the same plot
// observations, header values, species with covers and layers, values of species records and
// locations, in both encodings and in both kinds of database.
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
