// The standard XML package written from the fixture selection and read back through the
// standard XML import: the imported plot observations hold the same header values, species
// with their layers and covers, and locations as the ones written, in both encodings.
#include <gtest/gtest.h>

#include "ExportCase.h"
#include "core/GeneralFunctions.h"
#include "export/StandardXml.h"
#include "import/StandardXmlImport.h"
#include "reference/OriginalTaxonConcepts.h"

namespace {

namespace sx = StandardXml;

template <bool Dutch>
class StandardXmlRoundTripCase : public testsupport::ExportCaseOf<Dutch> {
protected:
    using Base = testsupport::ExportCaseOf<Dutch>;

    void SetUp() override
    {
        Base::SetUp();
        GeneralFunctions::testing::SetUserNameOverride(QStringLiteral("Tester"));
    }
    void TearDown() override
    {
        GeneralFunctions::testing::SetUserNameOverride(std::nullopt);
        Base::TearDown();
    }

    // Writes the selection, imports the file into the dataset of the first plot observation
    // under new GUIDs, and returns the ids of the imported plot observations in file order.
    std::vector<qint64> WriteAndImport(bool utf8, const QString& charset = {})
    {
        standardxml::TOptions options;
        options.FileName = this->Temp.File(QStringLiteral("package.xml"));
        options.Utf8 = utf8;
        options.CharacterSet = charset;
        options.FileVersion = QStringLiteral("3.0.0.0");
        options.TaxonListID = 1;
        options.Taxonomy = Dutch ? QStringLiteral("voorbeeldflora") : QStringLiteral("sample flora");
        standardxml::WritePackage(this->Db(), options);

        const std::optional<sx::TPackage> package = sx::Read(options.FileName, this->Db(), 1);
        EXPECT_TRUE(package.has_value());
        if (!package) return {};
        TStringGrid species, scales, lookups;
        TOriginalTaxonConcepts concepts;
        concepts.SetDb(&this->Db());
        concepts.SetTaxonListID(1);
        concepts.LoadData();
        sx::TStoreOptions store;
        sx::FillSpeciesGrid(*package, species);
        sx::MatchSpecies(this->Db(), &concepts, 1, species, store.ManualMapped);
        sx::FillCoverScaleGrid(this->Db(), *package, scales);
        sx::FillLookupTableGrid(this->Db(), *package, lookups);
        EXPECT_EQ(sx::CheckMapping(scales, lookups), "");
        store.DatasetID = int(this->Count(
            "SELECT p.DatasetID FROM PlotObservations o JOIN Plots p ON p.ID = o.PlotID "
            "WHERE o.ID = 1"));
        store.CreateNewGuids = true;
        const sx::TStoreResult result =
            sx::Store(this->Db(), *package, species, scales, lookups, store);
        EXPECT_TRUE(result.Committed);
        EXPECT_EQ(result.Log, QStringList());
        return result.PlotObservationIDs;
    }

    // Everything of one plot observation that the package carries, as comparable rows.
    static QList<QVariantList> Contents(qint64 observation)
    {
        QList<QVariantList> rows = Base::Rows(
            "SELECT f.FieldName, h.LookupDataID, h.ValueString, h.ValueInteger, h.ValueFloat "
            "FROM PlotObservationHeaderData h JOIN Fields f ON f.ID = h.FieldID "
            "WHERE h.PlotObservationID = ? AND h.Deleted ISNULL ORDER BY 1, 2, 3, 4, 5",
            {observation});
        rows += Base::Rows(
            "SELECT t.ScientificName, so.VegetationLayerID, cc.Code, so.OriginalTaxonConcept "
            "FROM SpeciesObservations so JOIN Taxa t ON t.ID = so.TaxonID "
            "LEFT JOIN CoverCodes cc ON cc.ID = so.CovercodeID "
            "WHERE so.PlotObservationID = ? AND so.Deleted ISNULL ORDER BY 1, 2, 3",
            {observation});
        rows += Base::Rows(
            "SELECT l.EPSG, l.WKT, p.LocationUncertainty FROM PlotObservations o "
            "JOIN Plots p ON p.ID = o.PlotID LEFT JOIN Locations l ON l.ID = p.LocationID "
            "WHERE o.ID = ?",
            {observation});
        return rows;
    }

    void ExpectSameAsWritten(const std::vector<qint64>& imported)
    {
        ASSERT_EQ(imported.size(), 4u);
        for (qint64 original = 1; original <= 4; ++original) {
            const QList<QVariantList> written = Contents(original);
            EXPECT_GT(written.size(), 3) << original;
            EXPECT_EQ(Contents(imported[std::size_t(original - 1)]), written)
                << "plot observation " << original;
        }
    }
};

using StandardXmlRoundTripTest = StandardXmlRoundTripCase<false>;
using StandardXmlRoundTripDutchTest = StandardXmlRoundTripCase<true>;

TEST_F(StandardXmlRoundTripTest, Utf8PackageReadsBackAsWritten)
{
    ExpectSameAsWritten(WriteAndImport(true));
}

TEST_F(StandardXmlRoundTripTest, AnsiPackageReadsBackAsWritten)
{
    ExpectSameAsWritten(WriteAndImport(false, QStringLiteral("ISO-8859-1")));
}

TEST_F(StandardXmlRoundTripDutchTest, Utf8PackageReadsBackAsWritten)
{
    ExpectSameAsWritten(WriteAndImport(true));
}

}  // namespace
