// The vegetation table spreadsheet export of the fixture selection, read back with openpyxl:
// header rows, species rows and covers, every option of the dialog, and the failures.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <memory>
#include <ostream>

#include "ExportCase.h"
#include "support/XlsxReadBack.h"
#include "core/KSFields.h"
#include "export/Forms/ExportExcelForm.h"
#include "reference/Forms/PicklistDataFieldsForm.h"

namespace {

using testsupport::N;
using testsupport::S;
using testsupport::XlsxContent;

// The fixture's header block: 36 standard header fields (rows 4 to 39), the location rows 40
// to 42, the dataset row 43, an empty row 44 and the species rows from 45.
constexpr int DatasetRow = 43;
// Sheet rows count from 1, so zero-based lists need one less, as in lines[FirstSpeciesRow - 1].
// The value holds for the 36 standard fields: a shorter field list moves the species up, for
// example to row 43 in the Dutch database and to row 11 with two header fields.
constexpr int FirstSpeciesRow = 45;

// Tests change the database first, then call NewForm, set options and call Export, which expects
// success and returns the file as read back. Tests of a refusal or failure trigger actExport
// themselves, because Export would report the missing success message as an error.
template <bool Dutch>
class ExportExcelCase : public testsupport::ExportCaseOf<Dutch> {
protected:
    using Base = testsupport::ExportCaseOf<Dutch>;

    // The form is shown because later checks read its visibility to tell whether it closed. The
    // file name is filled in directly, so no save dialog has to be scripted.
    std::unique_ptr<TformExportExcel> NewForm()
    {
        auto form = std::make_unique<TformExportExcel>(Base::Main());
        form->show();
        form->edtFileName->setText(File());
        return form;
    }
    QString File() const { return Base::Temp.File(QStringLiteral("table.xlsx")); }
    // Runs "Export" and reads the file back; the one message says where the table went.
    XlsxContent Export(TformExportExcel& form)
    {
        // Messages from earlier steps would spoil the count of exactly one that is checked below.
        Base::Dialogs->Messages.clear();
        form.actExport->trigger();
        EXPECT_EQ(Base::Dialogs->Texts().size(), 1) << Base::Dialogs->Texts().join("; ").toStdString();
        // value(0) gives a default item when the list is empty, so a missing message fails the
        // check instead of reading past the end.
        EXPECT_TRUE(Base::Dialogs->Texts().value(0).endsWith(" exported to '" + File() + "'"));
        EXPECT_EQ(Base::Dialogs->Messages.value(0).Kind, ui::MessageKind::Information);
        // The export closes the window but does not delete the form. The caller still owns it and
        // can read its controls afterwards.
        EXPECT_FALSE(form.isVisible());
        XlsxContent book = testsupport::ReadXlsx(File());
        // This has to be an EXPECT, since the ASSERT macros return without a value and cannot be
        // used in a function that returns the book.
        EXPECT_EQ(book.Error, "");
        return book;
    }
    QStringList Files() const { return QDir(Base::Temp.Path()).entryList(QDir::Files); }
};

using InternationalExport = ExportExcelCase<false>;
using DutchExport = ExportExcelCase<true>;

TEST_F(InternationalExport, WritesHeaderRowsSpeciesRowsAndCoversPerPlotObservation)
{
    auto form = NewForm();
    const XlsxContent book = Export(*form);
    EXPECT_EQ(Dialogs->Texts(), QStringList{"4 plot observations exported to '" + File() + "'"});
    EXPECT_EQ(book.SheetNames, QStringList{"Vegetation table"});
    // 44 rows of header block plus 6 species rows. The 7 columns are 3 label columns (group, name,
    // layer) and one for each of the 4 plot observations.
    EXPECT_EQ(book.MaxRow, 50);
    EXPECT_EQ(book.MaxCol, 7);

    EXPECT_EQ(book.RowCells(1), (QStringList{S("Nr. in table"), "", "", N(1), N(2), N(3), N(4)}));
    EXPECT_EQ(book.RowCells(2), (QStringList{S("Plot"), "", "", N(1), N(2), N(3), N(4)}));
    EXPECT_EQ(book.RowCells(3),
              (QStringList{S("Plot observation"), "", "", N(1), N(2), N(3), N(4)}));
    EXPECT_EQ(book.RowCells(4), (QStringList{S("Relevé number"), "", "", N(1), N(2), N(3), N(4)}));
    EXPECT_EQ(book.RowCells(5),
              (QStringList{S("Country"), "", "", S("Netherlands"), S("Netherlands"),
                           S("Netherlands"), S("Netherlands")}));
    EXPECT_EQ(book.RowCells(6), (QStringList{S("Reference"), "", "", "", "", "", ""}));
    EXPECT_EQ(book.RowCells(9), (QStringList{S("Cover scale"), "", "", S("Braun-Blanquet (old)"),
                                             S("Braun-Blanquet (old)"), S("Braun-Blanquet (old)"),
                                             S("Braun-Blanquet (old)")}));
    // A date is written as its text, a real value as a number.
    EXPECT_EQ(book.RowCells(12), (QStringList{S("Date of recording"), "", "", S("2019/06/12"),
                                              S("2019/06/13"), S("2020/08/02"), S("2020/08/03")}));
    EXPECT_EQ(book.RowCells(14),
              (QStringList{S("Surface area (m²)"), "", "", N(100), N(100), N(16), N(16)}));
    EXPECT_EQ(book.RowCells(19),
              (QStringList{S("Cover total (%)"), "", "", N(95), N(85), N(90), N(80)}));
    // The second observation's remark was replaced by nothing: its old value is not shown.
    EXPECT_EQ(book.RowCells(39), (QStringList{S("Remarks"), "", "", S("Old beech stand"), "",
                                              S("Dry heath"), S("Wet heath")}));
    EXPECT_EQ(book.RowCells(40),
              (QStringList{S("Longitude"), "", "", N(5.8712), N(5.879), N(5.9102), N(5.915)}));
    EXPECT_EQ(book.RowCells(41),
              (QStringList{S("Latitude"), "", "", N(52.0431), N(52.0465), N(52.0611), N(52.064)}));
    // The uncertainty is written as text, while longitude and latitude above it are numbers.
    EXPECT_EQ(book.RowCells(42), (QStringList{S("Location uncertainty (m)"), "", "", S("10"),
                                              S("10"), S("10"), S("10")}));
    EXPECT_EQ(book.RowCells(DatasetRow),
              (QStringList{S("Dataset"), "", "", S("Beech forests"), S("Beech forests"),
                           S("Heathlands"), S("Heathlands")}));
    // Longitude, latitude and precision are not among the header rows.
    EXPECT_EQ(book.ColCells(1, DatasetRow).filter("Longitude (WGS84").size(), 0);
    EXPECT_EQ(book.RowCells(44), (QStringList{"", "", "", "", "", "", ""}));

    // Taxa in the order they are met (plot observation, then name), layer, code per column.
    const QList<QStringList> species = {
        {S("Vascular plant"), S("Anemone nemorosa"), S("hl"), S("1"), "", "", ""},
        {S("Vascular plant"), S("Fagus sylvatica"), S("t1"), S("4"), S("5"), "", ""},
        {S("Moss"), S("Polytrichum formosum"), S("ml"), S("+"), S("1"), S("2"), S("r")},
        {S("Vascular plant"), S("Deschampsia flexuosa"), S("hl"), "", S("2"), S("1"), ""},
        {S("Vascular plant"), S("Calluna vulgaris"), S("hl"), "", "", S("4"), S("3")},
        {S("Vascular plant"), S("Molinia caerulea"), S("hl"), "", "", "", S("3")}};
    // Observation 1 brings Anemone, Fagus and Polytrichum in name order. Deschampsia is first met
    // in observation 2, Calluna in 3 and Molinia in 4, and a taxon met again reuses its row.
    for (int i = 0; i < species.size(); ++i)
        EXPECT_EQ(book.RowCells(FirstSpeciesRow + i), species[i]) << "species row " << i;
    EXPECT_EQ(form->ProgressBar->value(), 100);
}

TEST_F(DutchExport, HasCoordinateLabelsGroupNamesAndTheSpeciesNumberColumn)
{
    // The list is set before the dialog is made. With a current taxon list the table gains the
    // SPECIES_NR column after the last plot column, as it does with SetTaxonlistID in the option
    // cases.
    Main().TaxonListID = 0;
    auto form = NewForm();
    const XlsxContent book = Export(*form);
    // 34 header fields of the Dutch profile: rows 4 to 37.
    EXPECT_EQ(book.MaxRow, 48);
    // 3 label columns, 4 plot observations and the species number make 8. The 48 rows are 3 number
    // rows, 34 header fields, 3 location rows, the dataset row, an empty row and 6 species.
    EXPECT_EQ(book.MaxCol, 8);
    EXPECT_EQ(book.RowCells(1),
              (QStringList{S("Nr. in table"), "", "", N(1), N(2), N(3), N(4), S("SPECIES_NR")}));
    EXPECT_EQ(book.RowCells(4),
              (QStringList{S("Opnamenummer"), "", "", N(1), N(2), N(3), N(4), ""}));
    EXPECT_EQ(book.RowCells(36), (QStringList{S("SBB-vegetatietype"), "", "", S("r1"), S("r2"),
                                              S("r3"), S("r4"), ""}));
    // The Dutch database gives projected coordinates in metres, so these rows carry X and Y labels
    // in place of longitude and latitude.
    EXPECT_EQ(book.RowCells(38), (QStringList{S("X coordinate"), "", "", N(190081.6), N(190612),
                                              N(192733.6), N(193060), ""}));
    EXPECT_EQ(book.RowCells(39), (QStringList{S("Y coordinate"), "", "", N(446344.1), N(446721.5),
                                              N(448342.1), N(448664), ""}));
    EXPECT_EQ(book.RowCells(41), (QStringList{S("Dataset"), "", "", S("Beukenbossen"),
                                              S("Beukenbossen"), S("Heiden"), S("Heiden"), ""}));
    EXPECT_EQ(book.RowCells(43), (QStringList{S("Hogere plant"), S("Anemone nemorosa"), S("k"),
                                              S("1"), "", "", "", N(2)}));
    EXPECT_EQ(book.RowCells(45), (QStringList{S("Mos"), S("Polytrichum formosum"), S("m"), S("+"),
                                              S("1"), S("2"), S("r"), N(6)}));
}

// ------------------------------------------------------------------------------------------
// The options, each on the international fixture with its own additions to the data.

struct OptionCase {
    // The name becomes part of the test's name, so it has to be unique and may hold only letters,
    // digits and underscores.
    const char* Name;
    QStringList Setup;  // SQL run before the dialog is made
    // May be left empty when the dialog's initial options are what the case tests.
    std::function<void(TformExportExcel&)> Choose;
    // Must be set, because it is called without a test for an empty function.
    std::function<void(const XlsxContent&)> Check;
};

// GoogleTest prints a parameter with this operator when a test fails. It is found through the
// namespace of OptionCase, so it has to stay in the same one.
std::ostream& operator<<(std::ostream& os, const OptionCase& c)
{
    return os << c.Name;
}

// ExportExcelCase is already a test fixture, so only the parameter interface is added.
// TestWithParam would bring in a second ::testing::Test base.
class ExportOptions : public ExportExcelCase<false>,
                      public ::testing::WithParamInterface<OptionCase> {};

TEST_P(ExportOptions, ShapeTheTable)
{
    // The order matters: the SQL runs before the dialog exists, so that lists filled when it is
    // made, such as the profiles, already contain the additions.
    for (const QString& sql : GetParam().Setup) Exec(sql);
    auto form = NewForm();
    if (GetParam().Choose) GetParam().Choose(*form);
    const XlsxContent book = Export(*form);
    GetParam().Check(book);
}

// Observation 1 already has taxon 1 in the tree layer t1. This adds the same taxon in layer hl
// with cover "4", so one plot holds it twice.
const QString FagusInTheHerbLayer = QStringLiteral(
    "INSERT INTO SpeciesObservations (PlotObservationID, TaxonID, VegetationLayerID, "
    "CovercodeID, OriginalTaxonConcept) VALUES (1, 1, 6, 6, 'Fagus sylvatica')");
// Taxon 7 is marked as a synonym, and its KS2ValidID of 1 leads to the accepted name Fagus
// sylvatica.
const QString FagusSynonym = QStringLiteral(
    "INSERT INTO Taxa (ID, TaxonListID, TaxonGroupID, ScientificName, KS2SpeciesID, KS2ValidID, "
    "IsSynonym) VALUES (7, 1, 1, 'Fagus silvatica', 7, 1, 1)");

// In the unchanged fixture Anemone is in row 45, Fagus in 46, Polytrichum in 47, Deschampsia in
// 48, Calluna in 49 and Molinia in 50. Cases that add or drop taxa shift the later rows. At takes
// row, then column, both from 1, while mid on a returned list counts from 0. The array uses the
// SQL strings above, which must stay defined before it.
const OptionCase OptionCases[] = {
    {"PercentageValues",
     {},
     [](TformExportExcel& f) { f.radGrpCover->SetItemIndex(1); },
     [](const XlsxContent& b) {
         // Item 1 of the cover group writes percentages as numbers: code "4" becomes 62.5 and "5"
         // becomes 87.5.
         EXPECT_EQ(b.RowCells(46), (QStringList{S("Vascular plant"), S("Fagus sylvatica"), S("t1"),
                                                N(62.5), N(87.5), "", ""}));
         EXPECT_EQ(b.RowCells(47), (QStringList{S("Moss"), S("Polytrichum formosum"), S("ml"),
                                                N(0.5), N(2.5), N(15), N(0.1)}));
     }},
    {"TwoLayersGiveTwoRows",
     {FagusInTheHerbLayer},
     {},
     [](const XlsxContent& b) {
         // One row more than the plain export, because the layer is part of what identifies a
         // species row. Observation 2 has the tree only, so its cell in the new row is empty.
         EXPECT_EQ(b.MaxRow, 51);
         EXPECT_EQ(b.RowCells(46), (QStringList{S("Vascular plant"), S("Fagus sylvatica"), S("t1"),
                                                S("4"), S("5"), "", ""}));
         EXPECT_EQ(b.RowCells(47), (QStringList{S("Vascular plant"), S("Fagus sylvatica"), S("hl"),
                                                S("4"), "", "", ""}));
     }},
    {"MergedLayersCombineTheCovers",
     {FagusInTheHerbLayer},
     [](TformExportExcel& f) { f.chkMergeLayers->setChecked(true); },
     [](const XlsxContent& b) {
         // Both layers share one row, so the row count is that of the plain export. Merging also
         // switches the covers to percentages, since codes cannot be added up.
         EXPECT_EQ(b.MaxRow, 50);
         // 62.5 + (100 - 62.5) * 62.5 / 100; the layer column stays empty.
         EXPECT_EQ(b.RowCells(46), (QStringList{S("Vascular plant"), S("Fagus sylvatica"), "",
                                                N(85.9375), N(87.5), "", ""}));
         // A taxon with a single layer has nothing to combine, so code "1" keeps its plain
         // percentage of 2.5.
         EXPECT_EQ(b.At(45, 4), N(2.5));
     }},
    {"VernacularNamesFollowTheLastPlotColumn",
     {"UPDATE Taxa SET VernacularName = 'Beech' WHERE ID = 1"},
     [](TformExportExcel& f) { f.chkIncludeVernacularNames->setChecked(true); },
     [](const XlsxContent& b) {
         EXPECT_EQ(b.MaxCol, 8);
         // The extra column has no heading. The vernacular name appears twice in a row: joined to
         // the scientific name and alone in the last column.
         EXPECT_EQ(b.At(1, 8), "");
         EXPECT_EQ(b.RowCells(46), (QStringList{S("Vascular plant"), S("Fagus sylvatica - Beech"),
                                                S("t1"), S("4"), S("5"), "", "", S("Beech")}));
         // A taxon without a vernacular name keeps its scientific name with no dash after it.
         EXPECT_EQ(b.RowCells(45, 2), (QStringList{S("Vascular plant"), S("Anemone nemorosa")}));
     }},
    {"ACurrentTaxonListAddsTheSpeciesNumberBeforeTheVernacularName",
     {"UPDATE Taxa SET VernacularName = 'Beech' WHERE ID = 1"},
     [](TformExportExcel& f) {
         f.SetTaxonlistID(1);
         f.chkIncludeVernacularNames->setChecked(true);
     },
     [](const XlsxContent& b) {
         // 3 label columns, 4 plots, the species number in column 8 and the vernacular name in
         // column 9.
         EXPECT_EQ(b.MaxCol, 9);
         EXPECT_EQ(b.At(1, 8), S("SPECIES_NR"));
         EXPECT_EQ(b.RowCells(46),
                   (QStringList{S("Vascular plant"), S("Fagus sylvatica - Beech"), S("t1"), S("4"),
                                S("5"), "", "", N(1), S("Beech")}));
         // Row 50 is Molinia, which has a number but no vernacular name.
         EXPECT_EQ(b.At(50, 8), N(5));
         EXPECT_EQ(b.At(50, 9), "");
     }},
    {"OriginalConceptsIncludeRecordsWithoutTaxon",
     {"INSERT OR IGNORE INTO Taxa (ID, TaxonListID, ScientificName) VALUES (-1, 1, '')",
      "INSERT INTO SpeciesObservations (PlotObservationID, TaxonID, VegetationLayerID, "
      "CovercodeID, OriginalTaxonConcept) VALUES (3, -1, 6, 3, 'Erica tetralix')"},
     [](TformExportExcel& f) { f.chkOrigTaxonConcept->setChecked(true); },
     [](const XlsxContent& b) {
         EXPECT_EQ(b.MaxRow, 51);
         EXPECT_EQ(b.MaxCol, 8);
         EXPECT_EQ(b.At(1, 8), "");
         // The record has no real taxon, so its name comes from the original concept with an
         // asterisk and its group is "Unknown". Taxon -1 has an empty scientific name, which sorts
         // before Calluna in observation 3, so the record takes row 49 and pushes Calluna and
         // Molinia down.
         EXPECT_EQ(b.RowCells(49), (QStringList{S("Unknown"), S("Erica tetralix*"), S("hl"), "", "",
                                                S("1"), "", S("Erica tetralix")}));
         EXPECT_EQ(b.At(46, 8), S("Fagus sylvatica"));
         EXPECT_EQ(b.At(51, 8), S("Molinia caerulea"));
     }},
    {"WithoutOriginalConceptsRecordsWithoutTaxonAreLeftOut",
     {"INSERT OR IGNORE INTO Taxa (ID, TaxonListID, ScientificName) VALUES (-1, 1, '')",
      "INSERT INTO SpeciesObservations (PlotObservationID, TaxonID, VegetationLayerID, "
      "CovercodeID, OriginalTaxonConcept) VALUES (3, -1, 6, 3, 'Erica tetralix')"},
     {},
     [](const XlsxContent& b) {
         // The same data as in the case before, but without the option the record on taxon -1 adds
         // neither a row nor a column.
         EXPECT_EQ(b.MaxRow, 50);
         EXPECT_EQ(b.MaxCol, 7);
         EXPECT_EQ(b.ColCells(2).filter("Erica").size(), 0);
     }},
    {"SingleObservationsLeaveSynopticOnesOut",
     {"UPDATE PlotObservations SET Synoptic = 1 WHERE ID = 4"},
     {},
     [](const XlsxContent& b) {
         EXPECT_EQ(b.MaxCol, 6);
         EXPECT_EQ(b.RowCells(3), (QStringList{S("Plot observation"), "", "", N(1), N(2), N(3)}));
         // Molinia occurs in observation 4 alone, so leaving that observation out drops its row as
         // well.
         EXPECT_EQ(b.MaxRow, 49);
     }},
    {"SynopticObservationsOnly",
     {"UPDATE PlotObservations SET Synoptic = 1 WHERE ID = 4"},
     [](TformExportExcel& f) { f.radObservationType->SetItemIndex(1); },
     [](const XlsxContent& b) {
         EXPECT_EQ(b.MaxCol, 4);
         // The numbering in the table starts at 1 for the exported columns, while plot and
         // observation keep their own number 4.
         EXPECT_EQ(b.ColCells(4, 3), (QStringList{N(1), N(4), N(4)}));
         // mid(44) starts at sheet row 45. With one observation the taxa are simply in name order.
         EXPECT_EQ(b.ColCells(2).mid(44), (QStringList{S("Calluna vulgaris"), S("Molinia caerulea"),
                                                       S("Polytrichum formosum")}));
         EXPECT_EQ(b.ColCells(4).mid(44), (QStringList{S("3"), S("3"), S("r")}));
     }},
    {"AllObservationsWithOneWithoutLocation",
     {"UPDATE Plots SET LocationID = NULL WHERE ID = 2"},
     {},
     [](const XlsxContent& b) {
         EXPECT_EQ(b.MaxCol, 7);
         // Column 5 is observation 2, and the slice covers rows 40 to 43. The three location rows
         // are empty but the dataset is still given, so a missing location does not drop the
         // column.
         EXPECT_EQ(b.ColCells(5).mid(39, 4), (QStringList{"", "", "", S("Beech forests")}));
     }},
    {"GeoReferencedObservationsOnly",
     {"UPDATE Plots SET LocationID = NULL WHERE ID = 2"},
     [](TformExportExcel& f) { f.chkOnlyGeoRefObs->setChecked(true); },
     [](const XlsxContent& b) {
         EXPECT_EQ(b.MaxCol, 6);
         // The numbers in the table run on without a gap, although observation 2 is left out and
         // the row of observation numbers reads 1, 3, 4.
         EXPECT_EQ(b.RowCells(1), (QStringList{S("Nr. in table"), "", "", N(1), N(2), N(3)}));
         EXPECT_EQ(b.RowCells(3), (QStringList{S("Plot observation"), "", "", N(1), N(3), N(4)}));
         EXPECT_EQ(b.RowCells(47), (QStringList{S("Moss"), S("Polytrichum formosum"), S("ml"),
                                                S("+"), S("2"), S("r")}));
     }},
    {"SynonymsKeepTheirOwnRow",
     {FagusSynonym,
      "UPDATE SpeciesObservations SET TaxonID = 7 WHERE PlotObservationID = 2 AND TaxonID = 1"},
     {},
     [](const XlsxContent& b) {
         // The cover "5" of observation 2 has moved from the accepted name to the synonym. That
         // taxon is first met in observation 2 after Deschampsia, which puts it in row 49.
         EXPECT_EQ(b.RowCells(46), (QStringList{S("Vascular plant"), S("Fagus sylvatica"), S("t1"),
                                                S("4"), "", "", ""}));
         EXPECT_EQ(b.RowCells(49), (QStringList{S("Vascular plant"), S("Fagus silvatica"), S("t1"),
                                                "", S("5"), "", ""}));
     }},
    {"ReplacedSynonymsShareTheAcceptedRowAndTheLastCoverWins",
     {FagusSynonym,
      "UPDATE SpeciesObservations SET TaxonID = 7 WHERE PlotObservationID = 2 AND TaxonID = 1",
      "INSERT INTO SpeciesObservations (PlotObservationID, TaxonID, VegetationLayerID, "
      "CovercodeID, OriginalTaxonConcept) VALUES (1, 7, 1, 4, 'Fagus silvatica')"},
     [](TformExportExcel& f) { f.chkReplaceSynonyms->setChecked(true); },
     [](const XlsxContent& b) {
         // The synonym gets no row of its own. Its cover "5" in observation 2 lands in the
         // accepted row. Where both names occur in one plot, the later cover overwrites the
         // earlier one and the two are not combined.
         EXPECT_EQ(b.MaxRow, 50);
         // In plot observation 1 the synonym ("2") comes before the accepted name ("4").
         EXPECT_EQ(b.RowCells(46), (QStringList{S("Vascular plant"), S("Fagus sylvatica"), S("t1"),
                                                S("4"), S("5"), "", ""}));
     }},
    {"NamesDifferingInLetterCaseShareARow",
     {"INSERT INTO Taxa (ID, TaxonListID, TaxonGroupID, ScientificName, KS2SpeciesID, "
      "KS2ValidID, IsSynonym) VALUES (8, 1, 1, 'fagus sylvatica', 8, 8, 0)",
      "INSERT INTO SpeciesObservations (PlotObservationID, TaxonID, VegetationLayerID, "
      "CovercodeID, OriginalTaxonConcept) VALUES (3, 8, 1, 4, 'fagus sylvatica')"},
     {},
     [](const XlsxContent& b) {
         // Taxon 8 differs from taxon 1 only in its first letter, so it joins the row already
         // there, which keeps the spelling met first. Its cover "2" appears under observation 3.
         EXPECT_EQ(b.MaxRow, 50);
         EXPECT_EQ(b.RowCells(46), (QStringList{S("Vascular plant"), S("Fagus sylvatica"), S("t1"),
                                                S("4"), S("5"), S("2"), ""}));
     }},
    {"TraitsAfterAnEmptyColumn",
     {"INSERT INTO Fields (ID, FieldDomainID, FieldName, FieldType, DataTypeID, Description) "
      "VALUES (100, 3, 'LIFEFORM', 'C', 0, 'Life form'), "
      "(101, 3, 'HEIGHT', 'C', 0, 'Height (m)')",
      "INSERT INTO TraitData (TaxonID, FieldID, Value) VALUES (1, 100, 'phanerophyte'), "
      "(1, 101, '40'), (4, 100, 'chamaephyte'), (9, 100, 'not in the selection')"},
     [](TformExportExcel& f) {
         // The fields are put straight into the form's list, which saves opening the trait picker.
         // Their ids match the Fields rows inserted above.
         for (const auto& [id, description] :
              {std::pair{100, "Life form"}, std::pair{101, "Height (m)"}}) {
             auto field = std::make_unique<TKSField>();
             field->ID = id;
             field->FieldDomainID = doTraitData;
             field->Description = QString::fromUtf8(description);
             // The list takes over the field, so the local pointer must not be used after this
             // line.
             f.TraitFields().Add(std::move(field));
         }
     },
     [](const XlsxContent& b) {
         // 3 label columns, 4 plots, an empty separating column and 2 traits. mid(7) in the checks
         // below starts at that empty column 8.
         EXPECT_EQ(b.MaxCol, 10);
         EXPECT_EQ(b.RowCells(1).mid(7), (QStringList{"", S("Life form"), S("Height (m)")}));
         EXPECT_EQ(b.RowCells(46).mid(7), (QStringList{"", S("phanerophyte"), S("40")}));
         // Calluna has a life form but no height, so the second cell stays empty. The value stored
         // for taxon 9 adds no row.
         EXPECT_EQ(b.RowCells(49).mid(7), (QStringList{"", S("chamaephyte"), ""}));
         EXPECT_EQ(b.RowCells(45).mid(7), (QStringList{"", "", ""}));
     }},
    {"AnObservationWithoutHeaderValuesKeepsItsColumn",
     {"UPDATE PlotObservationHeaderData SET Deleted = 1 WHERE PlotObservationID = 2"},
     {},
     [](const XlsxContent& b) {
         EXPECT_EQ(b.MaxCol, 7);
         const QStringList column = b.ColCells(5, DatasetRow);
         EXPECT_EQ(column.mid(0, 3), (QStringList{N(2), N(2), N(2)}));
         // These are rows 4 to 39, the 36 header fields. Joined without a separator they give an
         // empty string only if each of them is empty.
         EXPECT_EQ(column.mid(3, 36).join(""), "");
         // The location and dataset rows do not depend on the deleted header values, so they are
         // still filled.
         EXPECT_EQ(column.mid(39),
                   (QStringList{N(5.879), N(52.0465), S("10"), S("Beech forests")}));
         EXPECT_EQ(b.At(46, 5), S("5"));
     }},
    {"AProfileGivesItsShownFieldsInItsOrderWithoutCoordinates",
     {"INSERT INTO Profiles (ID, Name) VALUES (2, 'Short')",
      "INSERT INTO ProfileData (ProfileID, FieldID, \"Order\", \"Show\") VALUES (2, 36, 1, 1), "
      "(2, 9, 2, 1), (2, 37, 3, 1), (2, 16, 4, 0)"},
     [](TformExportExcel& f) {
         // The new profile comes fourth, after the blank entry, the standard fields and "Default".
         // A failing ASSERT here leaves just this lambda: the test goes on and exports with the
         // profile selected before.
         ASSERT_EQ(f.cmxProfile->itemText(3), "Short");
         f.cmxProfile->setCurrentIndex(3);
     },
     [](const XlsxContent& b) {
         // Fields 36 and 9 appear in the profile's order. Field 37 is left out although it is
         // marked as shown, because coordinates have their own rows, and field 16 is left out
         // because its "Show" is 0.
         EXPECT_EQ(b.ColCells(1, 10),
                   (QStringList{S("Nr. in table"), S("Plot"), S("Plot observation"), S("Remarks"),
                                S("Date of recording"), S("Longitude"), S("Latitude"),
                                S("Location uncertainty (m)"), S("Dataset"), ""}));
         EXPECT_EQ(b.RowCells(5), (QStringList{S("Date of recording"), "", "", S("2019/06/12"),
                                               S("2019/06/13"), S("2020/08/02"), S("2020/08/03")}));
         // 3 number rows, 2 header fields, 3 location rows, the dataset row, an empty row and 6
         // species.
         EXPECT_EQ(b.MaxRow, 16);
     }},
    {"MatchedAndOwnConceptsSideBySide",
     {"CREATE TABLE IF NOT EXISTS _Qmr_Taxa (qmrSpeciesID INTEGER PRIMARY KEY, qmrSpeciesName "
      "TEXT, qmrSpeciesFullName TEXT, taxonGroupID INTEGER, taxonRankID INTEGER, parentID "
      "INTEGER, used INTEGER)",
      "INSERT INTO _Qmr_Taxa (qmrSpeciesID, qmrSpeciesName, qmrSpeciesFullName) VALUES (1001, "
      "'Fagus sylvatica', 'Fagus sylvatica L.')",
      "UPDATE Taxa SET QmrSpeciesID = 1001 WHERE ID = 1",
      "CREATE TABLE _EM_TaxaCrosswalk (ksName TEXT, emName TEXT, jdNameEM TEXT, jdNameCorrect "
      "TEXT, emFullName TEXT)",
      "INSERT INTO _EM_TaxaCrosswalk VALUES ('Sample flora$Fagus sylvatica L.', 'Fagus "
      "sylvatica', '', '', 'Fagus sylvatica subsp. sylvatica L.')"},
     [](TformExportExcel& f) { f.radGrpTaxonConcepts->SetItemIndex(3); },
     [](const XlsxContent& b) {
         // Two more label columns; the concept labels in row 45 and the taxa from row 46.
         EXPECT_EQ(b.MaxCol, 9);
         EXPECT_EQ(b.MaxRow, 51);
         // With five label columns the first plot observation stands in column 6.
         EXPECT_EQ(b.RowCells(3),
                   (QStringList{S("Plot observation"), "", "", "", "", N(1), N(2), N(3), N(4)}));
         EXPECT_EQ(b.RowCells(45, 4), (QStringList{S("Taxonomy"), S("Group"), S("Original concept"),
                                                   S("Matched concept")}));
         // Anemone has no QmrSpeciesID, so its matched concept stays empty and the row is still
         // written.
         EXPECT_EQ(b.RowCells(46),
                   (QStringList{S("Sample flora"), S("Vascular plant"), S("Anemone nemorosa"), "",
                                S("hl"), S("1"), "", "", ""}));
         // The match runs through two tables: QmrSpeciesID 1001 gives the full name "Fagus
         // sylvatica L.", and the crosswalk is searched for the list name, a "$" and that full
         // name. Its emFullName is the matched concept.
         EXPECT_EQ(b.RowCells(47),
                   (QStringList{S("Sample flora"), S("Vascular plant"), S("Fagus sylvatica"),
                                S("Fagus sylvatica subsp. sylvatica L."), S("t1"), S("4"), S("5"),
                                "", ""}));
     }},
};

INSTANTIATE_TEST_SUITE_P(Cases, ExportOptions, ::testing::ValuesIn(OptionCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// ------------------------------------------------------------------------------------------
// The controls

TEST_F(InternationalExport, ControlsFollowEachOther)
{
    auto form = NewForm();
    EXPECT_EQ(form->windowTitle(), "Export to spreadsheet");
    // Outside the European archive database the concept choice is fixed.
    EXPECT_FALSE(form->radGrpTaxonConcepts->isEnabled());
    EXPECT_EQ(form->radGrpTaxonConcepts->ItemIndex(), 0);
    EXPECT_TRUE(form->btnSelectTraits->isEnabled());

    // The item data, not the position, identifies a profile: -1 for the blank entry, 0 for the
    // standard fields and the profile's ID for the rest. The standard fields are selected at the
    // start.
    ASSERT_EQ(form->cmxProfile->count(), 3);
    EXPECT_EQ(form->cmxProfile->itemText(0), "");
    EXPECT_EQ(form->cmxProfile->itemData(0).toInt(), -1);
    EXPECT_EQ(form->cmxProfile->itemText(1), "Standard Reridure2 fields");
    EXPECT_EQ(form->cmxProfile->itemData(1).toInt(), 0);
    EXPECT_EQ(form->cmxProfile->itemText(2), "Default");
    EXPECT_EQ(form->cmxProfile->itemData(2).toInt(), 1);
    EXPECT_EQ(form->cmxProfile->currentIndex(), 1);

    form->chkMergeLayers->setChecked(true);
    // Merged covers can be given only as percentages, so the choice is switched to item 1 and
    // locked until merging is turned off.
    EXPECT_EQ(form->radGrpCover->ItemIndex(), 1);
    EXPECT_FALSE(form->radGrpCover->isEnabled());
    form->chkMergeLayers->setChecked(false);
    EXPECT_TRUE(form->radGrpCover->isEnabled());

    form->chkReplaceSynonyms->setChecked(true);
    // SetItemIndex works from code although the group is disabled for the user here. Any index
    // other than 0 being chosen this way clears and locks the synonym option; only index 1 is
    // tried.
    form->radGrpTaxonConcepts->SetItemIndex(1);
    EXPECT_FALSE(form->chkReplaceSynonyms->isChecked());
    EXPECT_FALSE(form->chkReplaceSynonyms->isEnabled());
    form->radGrpTaxonConcepts->SetItemIndex(0);
    EXPECT_TRUE(form->chkReplaceSynonyms->isEnabled());
}

// Ticks the items of the open field picker that have these captions and leaves with "Save".
void SaveInPicker(const QStringList& captions, int tries = 50)
{
    // The captions are captured by value because this function has returned by the time the timer
    // fires.
    QTimer::singleShot(10, [captions, tries] {
        auto* picker = qobject_cast<TformPicklistDataFields*>(QApplication::activeModalWidget());
        if (!picker || picker->ListView->count() == 0) {
            // The picker may not be open or filled yet, so the step is repeated every 10 ms, up to
            // 50 more times. After that it gives up and leaves the dialog as it is.
            if (tries > 0) SaveInPicker(captions, tries - 1);
            return;
        }
        for (int i = 0; i < picker->ListView->count(); ++i) {
            QListWidgetItem* item = picker->ListView->item(i);
            // Every item is set, checked or not, so ticks the picker opened with do not stay in
            // the result.
            item->setCheckState(captions.contains(item->text()) ? Qt::Checked : Qt::Unchecked);
        }
        picker->btnSave->click();
    });
}

TEST_F(InternationalExport, AComposedFieldListIsExportedUnchanged)
{
    auto form = NewForm();
    SaveInPicker({"Remarks", "Date of recording"});
    form->btnComposeHeader->click();
    // Saving a composed list moves the profile box to the blank entry, because the fields no
    // longer belong to a profile.
    EXPECT_EQ(form->cmxProfile->currentIndex(), 0);
    ASSERT_EQ(form->HeaderFields().Count(), 2);

    const XlsxContent book = Export(*form);
    // The fields come in the order of the picker and not in that of the captions passed in: the
    // date precedes the remarks.
    EXPECT_EQ(book.ColCells(1, 10),
              (QStringList{S("Nr. in table"), S("Plot"), S("Plot observation"),
                           S("Date of recording"), S("Remarks"), S("Longitude"), S("Latitude"),
                           S("Location uncertainty (m)"), S("Dataset"), ""}));
    EXPECT_EQ(book.RowCells(5), (QStringList{S("Remarks"), "", "", S("Old beech stand"), "",
                                             S("Dry heath"), S("Wet heath")}));
    // Two header fields instead of 36 move the first species from row 45 up to row 11.
    EXPECT_EQ(book.RowCells(11, 3),
              (QStringList{S("Vascular plant"), S("Anemone nemorosa"), S("hl")}));
    EXPECT_EQ(book.MaxRow, 16);
}

// ------------------------------------------------------------------------------------------
// Failures

TEST_F(InternationalExport, AnEmptySelectionIsRefusedAndTheDialogStaysOpen)
{
    // The selection is emptied after SetUp has filled it with the four observations.
    Db().TempClear(true);
    auto form = NewForm();
    form->actExport->trigger();
    EXPECT_EQ(Dialogs->Texts(), QStringList{"No plot observations have been selected"});
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(Files(), QStringList());
}

// A failure inside the export is reported there, and the dialog closes as after a success;
// no file is left behind.
TEST_F(InternationalExport, AnUnwritableTargetIsReportedAndTheDialogCloses)
{
    const QString file = Temp.File(QStringLiteral("missing/table.xlsx"));
    auto form = NewForm();
    form->edtFileName->setText(file);
    form->chkMergeLayers->setChecked(true);
    form->actExport->trigger();
    // The expected text is built from the system's own wording for a missing folder, so the test
    // does not depend on the language of the system.
    EXPECT_EQ(Dialogs->Texts(),
              QStringList{"Cannot write workbook \"" + file + "\": " +
                          QString::fromLocal8Bit(std::strerror(ENOENT))});
    EXPECT_FALSE(form->isVisible());
    // All entries are listed, not just files, so a newly created folder would show up as well.
    EXPECT_EQ(QDir(Temp.Path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    // Every wait cursor that was set must also be taken back when the export fails.
    EXPECT_EQ(Dialogs->WaitCursorDepth, 0);
}

TEST_F(InternationalExport, AFailureWhileBuildingTheTableIsReportedAndTheDialogCloses)
{
    // The export needs this table for the layer of each species record, so the failure comes after
    // the file name has been accepted.
    Exec(QStringLiteral("DROP TABLE VegetationLayers"));
    auto form = NewForm();
    form->radObservationType->SetItemIndex(1);
    form->chkOnlyGeoRefObs->setChecked(true);
    form->actExport->trigger();
    // An ASSERT, because first() below must not be called on an empty list.
    ASSERT_EQ(Dialogs->Texts().size(), 1);
    EXPECT_EQ(Dialogs->Texts().first(), "Unable to create '" + File() +
                                            "'\nSQLite3 Error 1 - no such table: VegetationLayers");
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(Files(), QStringList());
    EXPECT_EQ(Dialogs->WaitCursorDepth, 0);
}

TEST(ExportExcelDelimiter, FollowsTheFilterEntryOfTheExtension)
{
    // Only the extension counts, in any letter case. An empty delimiter is returned for workbook
    // names and also for an unknown or missing extension.
    const struct {
        const char* File;
        const char* Delimiter;
    } cases[] = {
        {"table.csv", "\t"}, {"TABLE.CSV", "\t"}, {"table.xlsx", ""},
        {"table.xls", ""},    {"table.txt", ""},    {"table", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TformExportExcel::DelimiterFor(QString::fromUtf8(c.File)),
                  QString::fromUtf8(c.Delimiter))
            << c.File;
}

TEST_F(InternationalExport, CsvTabDelimitedIsWrittenWithTabs)
{
    const QString file = Temp.File(QStringLiteral("table.csv"));
    auto form = NewForm();
    form->edtFileName->setText(file);
    form->actExport->trigger();
    EXPECT_EQ(Dialogs->Texts(), QStringList{"4 plot observations exported to '" + file + "'"});
    EXPECT_FALSE(form->isVisible());
    QFile csv(file);
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    QString text = QString::fromUtf8(csv.readAll());
    // A byte order mark still present after decoding would become part of the first cell and break
    // the comparison of the first line.
    if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
    const QStringList lines = text.split(QStringLiteral("\r\n"));
    // Guards the fixed indexes below against a file that is too short.
    ASSERT_GE(lines.size(), FirstSpeciesRow);
    EXPECT_EQ(lines[0], "Nr. in table\t\t\t1\t2\t3\t4");
    EXPECT_EQ(lines[4], "Country\t\t\tNetherlands\tNetherlands\tNetherlands\tNetherlands");
    // The line ends after the last filled cell: the empty cells of observations 2 to 4 leave no
    // trailing tabs.
    EXPECT_EQ(lines[FirstSpeciesRow - 1], "Vascular plant\tAnemone nemorosa\thl\t1");
    EXPECT_FALSE(text.contains(QLatin1Char(',')));
}

TEST_F(InternationalExport, TwoValuesOfOneTraitStopTheExportBeforeItStarts)
{
    // A trait table without its unique key on taxon and field, as older databases have it.
    Exec(QStringLiteral("DROP INDEX TraitData_index01"));
    Exec(
        QStringLiteral("INSERT INTO Fields (ID, FieldDomainID, FieldName, FieldType, DataTypeID, "
                       "Description) VALUES (100, 3, 'LIFEFORM', 'C', 0, 'Life form')"));
    Exec(
        QStringLiteral("INSERT INTO TraitData (TaxonID, FieldID, Value) VALUES "
                       "(1, 100, 'phanerophyte'), (1, 100, 'tree')"));
    auto form = NewForm();
    auto field = std::make_unique<TKSField>();
    field->ID = 100;
    field->Description = QStringLiteral("Life form");
    form->TraitFields().Add(std::move(field));
    // The bar is moved away from 0 beforehand, so that the 0 expected after the refusal shows a
    // real reset.
    form->ProgressBar->setValue(40);
    form->actExport->trigger();
    EXPECT_EQ(Dialogs->Texts(),
              QStringList{"Duplicates not allowed: taxon 1 has more than one value of trait "
                          "field 100"});
    // Unlike a failure during the export, this refusal leaves the dialog open, with no file
    // written.
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->ProgressBar->value(), 0);
    EXPECT_EQ(Files(), QStringList());
    EXPECT_EQ(Dialogs->WaitCursorDepth, 0);
}

}  // namespace
