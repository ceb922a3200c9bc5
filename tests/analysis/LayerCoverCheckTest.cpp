// The layer-cover checker of one plot observation as a table of cases, and the main window's
// check of a dataset written to a workbook and read back by an independent reader.

#include "HeaderValuesCase.h"
#include "analysis/CheckPlot.h"
#include "analysis/LayerCoverCheck.h"
#include "support/XlsxReadBack.h"
#include "support/TempFolder.h"

namespace headervalues {
namespace {

TEST(CheckPlot, CombinesTheCoversOfEachLayer)
{
    const struct {
        std::vector<std::pair<int, double>> Records;
        int Total, Trees, Shrubs, Herbs, Mosses;
    } cases[] = {
        {{{1, 50}, {2, 50}}, 75, 75, 0, 0, 0},     // two tree-layer records of 50 %
        {{{0, 20}}, 20, 0, 0, 20, 0},              // layer 0 is herb layer
        {{{12, 30}}, 30, 0, 0, 0, 0},              // another layer: only the total
        {{{4, 25}, {5, 50}}, 63, 0, 63, 0, 0},     // 62.5 rounds half up to 63
        {{{9, 10}, {7, 40}, {3, 5}}, 49, 5, 0, 40, 10},
        {{}, 0, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        TCheckPlot check;
        for (const auto& [layer, cover] : c.Records) check.AddTaxon(layer, cover);
        for (int run = 0; run < 2; ++run) {  // each call starts from 0
            check.Execute();
            EXPECT_EQ(check.TotalCover(), c.Total);
            EXPECT_EQ(check.TreeCover(), c.Trees);
            EXPECT_EQ(check.ShrubCover(), c.Shrubs);
            EXPECT_EQ(check.HerbCover(), c.Herbs);
            EXPECT_EQ(check.MossCover(), c.Mosses);
        }
    }
}

using LayerCheck = HeaderValuesCase;

TEST_F(LayerCheck, HeaderAndSpeciesCoversOfTheDatasetInAWorkbook)
{
    // Dataset 2 has the fixture's plot observations 3 and 4; 5 gets two tree records, header
    // covers of its own and two moss covers that combine; 6 has no species.
    const qint64 trees = Plant({.Dataset = 2, .Species = {{101, 50}, {102, 50}}, .Layer = 1});
    const qint64 empty = Plant({.Dataset = 2});
    const auto field = [&](const char* name) { return Db().GetFieldID(QString::fromLatin1(name), 0); };
    for (const auto& [name, value] : {std::pair{"COV_TOTAL", 80}, {"COV_TREES", 70},
                                      {"COV_MOSSES", 50}, {"COV_LICHEN", 50}})
        if (field(name) > 0)
            Exec(QStringLiteral("INSERT INTO PlotObservationHeaderData (PlotObservationID, "
                                "FieldID, ValueInteger) VALUES (?, ?, ?)"),
                 {trees, field(name), value});
    ASSERT_GT(field("COV_TOTAL"), 0);
    testsupport::TempFolder folder;
    const QString file = folder.File(QStringLiteral("LayerCheck.xlsx"));
    Dialogs->FileNames.enqueue(file);
    LayerCoverCheck::CheckPlotObservations(Main(), 2);
    EXPECT_TRUE(Dialogs->Messages.isEmpty()) << Dialogs->Texts().join('|').toStdString();

    const auto book = testsupport::ReadXlsx(file);
    ASSERT_TRUE(book.Error.isEmpty()) << book.Error.toStdString();
    using testsupport::N;
    using testsupport::S;
    EXPECT_EQ(book.RowCells(1, 11),
              (QStringList{S("PlotObservationID"), S("Total cover"), "", S("Cover trees"), "",
                           S("Cover shrubs"), "", S("Cover herbs"), "", S("Cover mosses"), ""}));
    EXPECT_EQ(book.RowCells(2, 11), (QStringList{"", S("Header"), S("Species"), S("Header"),
                                                 S("Species"), S("Header"), S("Species"),
                                                 S("Header"), S("Species"), S("Header"),
                                                 S("Species")}));
    EXPECT_EQ(book.ColCells(1), (QStringList{S("PlotObservationID"), "", N(3), N(4), N(trees), N(empty)}));
    const int row = 5;  // plot observation 'trees'
    const int mosses = field("COV_LICHEN") > 0 ? 75 : 50;  // 50 and 50 combined
    EXPECT_EQ(book.RowCells(row, 11),
              (QStringList{N(trees), N(80), N(75), N(70), N(75), "", "", "", "", N(mosses), ""}));
    EXPECT_EQ(book.RowCells(row + 1, 11), (QStringList{N(empty), "", "", "", "", "", "", "", "", "", ""}));
    // The fixture's plot 3: total cover 90 in the header, species in the herb and moss layers.
    EXPECT_EQ(book.At(3, 2), N(90));
    EXPECT_FALSE(book.At(3, 3).isEmpty());
    EXPECT_FALSE(book.At(3, 11).isEmpty());
}

}  // namespace
}  // namespace headervalues
