// The delimited species and header tables of the fixture selection, read back with Python's
// csv module: both table shapes, the JUICE files and cover letters, the file names, and the
// failures, which leave no file behind.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLayout>
#include <QLineEdit>
#include <QScreen>
#include <QSpinBox>
#include <memory>
#include <ostream>

#include "DelimitedReadBack.h"
#include "ExportCase.h"
#include "export/DelimitedTables.h"
#include "export/Forms/ExportDelimitedTableForm.h"
#include "export/Forms/ExportExcelForm.h"
#include "analysis/ExpertMapper.h"
#include "reference/EuroPlusMedMapper.h"
#include "support/XlsxReadBack.h"
#include <QFileInfo>
#include <QRegularExpression>

namespace {

using testsupport::DelimitedContent;
using testsupport::ReadDelimited;
using testsupport::N;
using testsupport::S;

// The spreadsheet letters of a column counted from 1.
QString ColumnLetter(int column)
{
    // Letters have no zero digit, so 1 is taken off before each remainder and each division.
    // Column 42 gives 41 % 26 = 15, "P", then 41 / 26 = 1, "A", so "AP"; column 26 stays "Z". A
    // column of 0 gives an empty string.
    QString letters;
    for (; column > 0; column = (column - 1) / 26)
        letters.prepend(QChar('A' + (column - 1) % 26));
    return letters;
}

// The tests share one round trip: NewForm points the dialog at a name in the temporary folder,
// Export runs it, Files shows what came into being and Read parses a result. Tests that must see a
// failure skip Export, because it expects a closed dialog without messages.
class DelimitedExport : public testsupport::ExportCaseOf<false> {
protected:
    // The form is shown before it is handed out, since Export and the failure test judge the
    // outcome by its visibility; on a form that was never shown the check for a closed dialog
    // would prove nothing.
    std::unique_ptr<TformExportDelimitedTables> NewForm(const QString& name = "plots")
    {
        auto form = std::make_unique<TformExportDelimitedTables>(Main());
        form->show();
        form->edtFileName->setText(Temp.File(name));
        return form;
    }
    // Runs "Export"; the dialog must close without a message.
    void Export(TformExportDelimitedTables& form)
    {
        form.actExport->trigger();
        // The whole list of texts is compared rather than its size, so that an unexpected message
        // appears in the test output.
        EXPECT_EQ(Dialogs->Texts(), QStringList());
        EXPECT_FALSE(form.isVisible());
    }
    // The name is relative to the temporary folder and must carry its extension. The checks here
    // are not fatal and the content is returned even after an error, so callers assert the number
    // of rows before they index into them.
    DelimitedContent Read(const QString& name, const QString& encoding = "utf-8")
    {
        DelimitedContent content = ReadDelimited(Temp.File(name), encoding);
        EXPECT_EQ(content.Error, "");
        EXPECT_TRUE(content.CrLf) << name.toStdString();
        EXPECT_FALSE(content.Bom);
        return content;
    }
    // Folders are listed too, because the failure tests put a folder where a file should go. QDir
    // sorts by name by default, which is why the expected lists can be written in a fixed order.
    QStringList Files() const { return QDir(Temp.Path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot); }
};

// The fixture's header table has 36 default header fields between the two ids and the
// location columns.
constexpr int DefaultFields = 36;

// The title is included as the first cell. A row too short for the column gives an empty string
// through value(), so a missing cell shows up as a difference in the comparison instead of
// stopping the run.
QStringList Column(const DelimitedContent& content, int col)
{
    QStringList cells;
    for (const QStringList& row : content.Rows) cells << row.value(col);
    return cells;
}

TEST_F(DelimitedExport, TheDialogGivesEveryGroupAndTextTheRoomItNeeds)
{
    // Sizes are only final once the pending show and layout events have been handled, hence the
    // event pass and the explicit activate before anything is measured.
    auto form = NewForm();
    QApplication::processEvents();
    form->layout()->activate();
    // The client panel has the size its layout asks for where the screen has room for it, and
    // never less than the least its content shows in (inside a scroll area where the screen is
    // too small); the dialog stays within the screen.
    const QSize screen = form->screen()->availableGeometry().size();
    const QSize least = form->RzPanel1->minimumSizeHint();
    EXPECT_GE(form->RzPanel1->width(), least.width());
    EXPECT_GE(form->RzPanel1->height(), least.height());
    const QSize need = form->RzPanel1->sizeHint();
    // The preferred height is demanded only on a screen more than 60 pixels taller than it: a hint
    // of 700 is checked from a screen height of 761 upwards. On smaller screens only the minimum
    // above applies.
    if (need.height() + 60 < screen.height()) EXPECT_GE(form->RzPanel1->height(), need.height());
    EXPECT_LE(form->width(), screen.width());
    EXPECT_LE(form->height(), screen.height());
    // Only direct children are taken: their geometries share the panel's coordinates, and a group
    // nested in another would count as overlapping its own parent.
    const QList<QGroupBox*> groups =
        form->RzPanel1->findChildren<QGroupBox*>(Qt::FindDirectChildrenOnly);
    // Without a lower bound on the number of groups the loops below could pass by checking
    // nothing.
    ASSERT_GE(groups.size(), 4);
    for (qsizetype i = 0; i < groups.size(); ++i) {
        EXPECT_GE(groups[i]->height(), groups[i]->minimumSizeHint().height())
            << groups[i]->title().toStdString();
        // Starting at i + 1 compares each pair once and keeps a group from being compared with
        // itself.
        for (qsizetype j = i + 1; j < groups.size(); ++j)
            EXPECT_FALSE(groups[i]->geometry().intersects(groups[j]->geometry()))
                << groups[i]->title().toStdString() << " / " << groups[j]->title().toStdString();
    }
    for (QAbstractButton* button : form->RzPanel1->findChildren<QAbstractButton*>()) {
        // Buttons hidden within the form get no usable size from the layout, and those without
        // text have nothing that could be cut off, so both are left out.
        if (!button->isVisibleTo(form.get()) || button->text().isEmpty()) continue;
        EXPECT_GE(button->width(), button->minimumSizeHint().width())
            << button->text().toStdString();
    }
}

// The plain case with the dialog's default choices. Other tests change one choice at a time and
// can be read as differences from the tables given here.
TEST_F(DelimitedExport, WritesTheHeaderAndSpeciesTablesOfTheSelection)
{
    auto form = NewForm();
    Export(*form);
    EXPECT_EQ(Files(), (QStringList{"plots_header.csv", "plots_species.csv"}));

    const DelimitedContent header = Read("plots_header.csv");
    // One title line and the four plot observations of the selection. The count is asserted
    // because the rows are indexed directly below.
    ASSERT_EQ(header.Rows.size(), 5);
    const QStringList titles = header.Rows.at(0);
    // Two ids, 36 default fields and five location columns make 43 titles. The later mid(2 +
    // DefaultFields) starts at index 38 and so covers exactly those last five.
    ASSERT_EQ(titles.size(), 2 + DefaultFields + 5);
    EXPECT_EQ(titles.mid(0, 4), (QStringList{"PlotObservationID", "PlotID", "KS2 relevé number",
                                             "Country"}));
    EXPECT_EQ(titles.mid(2 + DefaultFields),
              (QStringList{"Longitude", "Latitude", "Location uncertainty (m)", "KS3_Dataset",
                           "Access regime"}));
    const QStringList first = header.Rows.at(1);
    ASSERT_EQ(first.size(), titles.size());
    EXPECT_EQ(first.mid(0, 4), (QStringList{"1", "1", "1", "Netherlands"}));
    // Cells among the default fields are found through their title, so the checks don't depend on
    // the order of those fields. The date is written with slashes, year first.
    EXPECT_EQ(first.at(titles.indexOf("Date of recording")), "2019/06/12");
    EXPECT_EQ(first.at(titles.indexOf("Surface area (m²)")), "100");
    EXPECT_EQ(first.at(titles.indexOf("Remarks")), "Old beech stand");
    EXPECT_EQ(first.mid(2 + DefaultFields),
              (QStringList{"5.8712", "52.0431", "10", "Beech forests", "1"}));
    EXPECT_EQ(Column(header, 0), (QStringList{"PlotObservationID", "1", "2", "3", "4"}));
    // Index 41 is the fourth of the five closing columns. Observations 1 and 2 belong to one
    // dataset and 3 and 4 to the other, so a value joined to the wrong record would show.
    EXPECT_EQ(Column(header, 2 + DefaultFields + 3),
              (QStringList{"KS3_Dataset", "Beech forests", "Beech forests", "Heathlands",
                           "Heathlands"}));

    const DelimitedContent species = Read("plots_species.csv");
    const QList<QStringList> expected{
        {"PlotObservationID", "Species name", "Original taxon concept", "Layer", "Cover %",
         "Cover code"},
        {"1", "Anemone nemorosa", "Anemone nemorosa", "6", "2.5", "1"},
        {"1", "Fagus sylvatica", "Fagus sylvatica", "1", "62.5", "4"},
        {"1", "Polytrichum formosum", "Polytrichum formosum", "9", "0.5", "+"},
        {"2", "Deschampsia flexuosa", "Deschampsia flexuosa", "6", "15", "2"},
        {"2", "Fagus sylvatica", "Fagus sylvatica", "1", "87.5", "5"},
        {"2", "Polytrichum formosum", "Polytrichum formosum", "9", "2.5", "1"},
        {"3", "Calluna vulgaris", "Calluna vulgaris", "6", "62.5", "4"},
        {"3", "Deschampsia flexuosa", "Deschampsia flexuosa", "6", "2.5", "1"},
        {"3", "Polytrichum formosum", "Polytrichum formosum", "9", "15", "2"},
        {"4", "Calluna vulgaris", "Calluna vulgaris", "6", "37.5", "3"},
        {"4", "Molinia caerulea", "Molinia caerulea", "6", "37.5", "3"},
        {"4", "Polytrichum formosum", "Polytrichum formosum", "9", "0.1", "r"}};
    // The whole table is compared, so the order counts as well: by plot observation and within it
    // by species name, not by layer or cover. Fagus in layer 1 therefore comes after Anemone in
    // layer 6.
    EXPECT_EQ(species.Rows, expected);
}

TEST_F(DelimitedExport, JuiceFilesNumberTheRelevesFromTheStartAndGivePlaceholders)
{
    // Plot observation 2 has no species left; those of 4 are all without a name.
    Exec("DELETE FROM SpeciesObservations WHERE PlotObservationID = 2");
    // Both the taxon and the original concept have to go: a record without a taxon but with a
    // concept would still be written under that concept, marked with an asterisk.
    Exec("UPDATE SpeciesObservations SET TaxonID = NULL, OriginalTaxonConcept = NULL "
         "WHERE PlotObservationID = 4");
    auto form = NewForm("plots");
    // Ticking the JUICE box is what enables the start number and disables the choice of species
    // fields; both are checked at once, before the export closes the dialog.
    form->chkJUICECompatible->setChecked(true);
    EXPECT_TRUE(form->edtStart->isEnabled());
    EXPECT_FALSE(form->btnComposeSpecies->isEnabled());
    form->edtStart->setValue(1000);
    Export(*form);
    EXPECT_EQ(Files(), (QStringList{"plots.csv", "plots.hea"}));

    // The JUICE pair is read as cp1252 instead of UTF-8. The "é" in the titles makes the encoding
    // matter, as its single byte would not be valid UTF-8 there.
    const DelimitedContent header = Read("plots.hea", "cp1252");
    ASSERT_EQ(header.Rows.size(), 5);
    const QStringList titles = header.Rows.at(0);
    EXPECT_EQ(titles.mid(0, 3), (QStringList{"Relevé number", "PlotID", "KS2 relevé number"}));
    EXPECT_FALSE(titles.contains("Remarks"));
    EXPECT_EQ(titles.mid(titles.size() - 5, 2), (QStringList{"DEG_LON", "DEG_LAT"}));
    // Numbers run on from the start value by position: observation 1 becomes 1000 and observation
    // 4 becomes 1003. Observation 2 keeps its number 1001 although it has no species, so header
    // and species rows still match. PlotID remains the database value.
    EXPECT_EQ(Column(header, 0), (QStringList{"Relevé number", "1000", "1001", "1002", "1003"}));
    EXPECT_EQ(Column(header, 1), (QStringList{"PlotID", "1", "2", "3", "4"}));
    const qint64 dataset = Row("SELECT Plots.DatasetID FROM PlotObservations JOIN Plots ON "
                               "Plots.ID = PlotObservations.PlotID WHERE PlotObservations.ID = 3")
                               .at(0)
                               .toLongLong();
    // The relevé number is the dataset id padded to three digits followed by six digits for the
    // record: dataset 2 would give "002000003". The dataset is looked up so that the test holds
    // whatever id the fixture gave it.
    EXPECT_EQ(header.Rows.at(3).at(2), QString("%1").arg(dataset, 3, 10, QChar('0')) + "000003");

    const DelimitedContent species = Read("plots.csv", "cp1252");
    // Cover codes are derived from the percentage here instead of taken from the database: 0.5 is
    // "r" where the plain table has "+", and 15 is "b" where it has "2". An observation without
    // named species, whether its records are gone or merely nameless, gets one placeholder row of
    // five cells.
    const QList<QStringList> expected{
        {"Relevé number", "Species name", "Original taxon concept", "Layer", "Cover %",
         "Cover code"},
        {"1000", "Anemone nemorosa", "Anemone nemorosa", "6", "2.5", "1"},
        {"1000", "Fagus sylvatica", "Fagus sylvatica", "1", "62.5", "4"},
        {"1000", "Polytrichum formosum", "Polytrichum formosum", "9", "0.5", "r"},
        {"1001", "<no species>", "0", "0", ""},
        {"1002", "Calluna vulgaris", "Calluna vulgaris", "6", "62.5", "4"},
        {"1002", "Deschampsia flexuosa", "Deschampsia flexuosa", "6", "2.5", "1"},
        {"1002", "Polytrichum formosum", "Polytrichum formosum", "9", "15", "b"},
        {"1003", "<no species>", "0", "0", ""}};
    EXPECT_EQ(species.Rows, expected);
}

// The cases lie on and just beside the class limits, where an upper limit belongs to the lower
// class: 1 is still "r" and 1.5 is "+", 12.5 is "a" and 13 is "b", 50 is "3" and 50.5 is "4". Only
// exactly 0 gives "x"; a negative value falls into "r".
TEST(JuiceCode, LettersOfPercentages)
{
    const struct {
        double Percentage;
        const char* Code;
    } cases[] = {{0, "x"},    {0.5, "r"}, {1, "r"},  {1.5, "+"}, {12.5, "a"}, {13, "b"},
                 {80, "5"},   {-3, "r"},  {2, "+"},  {5, "1"},   {25, "b"},   {50, "3"},
                 {50.5, "4"}, {75, "4"},  {100, "5"}};
    for (const auto& c : cases)
        EXPECT_EQ(delimited::PercentageToJuiceCode(c.Percentage), c.Code) << c.Percentage;
}

// The general name may come with or without an extension. Two plain tables keep the one given,
// with its capitals, after the suffix; a JUICE header gets .hea while the species file keeps .txt;
// a header table alone becomes .csv without a suffix and leaves the species name empty.
TEST(DelimitedFileNames, OfTheGeneralFileName)
{
    const struct {
        const char* Name;
        bool Juice;
        bool HeaderOnly;
        const char* Header;
        const char* Species;
    } cases[] = {
        {"/d/plots", false, false, "/d/plots_header.csv", "/d/plots_species.csv"},
        {"/d/plots", true, false, "/d/plots.hea", "/d/plots.csv"},
        {"/d/plots.CSV", false, false, "/d/plots_header.CSV", "/d/plots_species.CSV"},
        {"/d/plots.txt", false, true, "/d/plots.csv", ""},
        // The extension goes only where it stands, at the end.
        {"/d/csv plots.csv", false, false, "/d/csv plots_header.csv", "/d/csv plots_species.csv"},
        {"/d/txt.txt", true, false, "/d/txt.hea", "/d/txt.txt"},
    };
    for (const auto& c : cases) {
        const delimited::TFileNames names = delimited::FileNames(c.Name, c.Juice, c.HeaderOnly);
        EXPECT_EQ(names.Header, c.Header) << c.Name;
        EXPECT_EQ(names.Species, c.Species) << c.Name;
    }
}

TEST_F(DelimitedExport, MergedLayersCombineTheCoversOfOneTaxon)
{
    // Means of 40 and 50 tell the possible ways of merging apart: a sum would be 90 and a maximum
    // 50, while independent overlap gives 100 - 60 * 50 / 100 = 70. The high ids keep clear of the
    // fixture's own codes.
    Exec("INSERT INTO CoverCodes (ID, Code, Percentage_mean) VALUES (9001, 'c40', 40), "
         "(9002, 'c50', 50)");
    const qint64 fagus =
        Row("SELECT ID FROM Taxa WHERE ScientificName = 'Fagus sylvatica'").at(0).toLongLong();
    // One taxon whose name differs only by a trailing blank: normalised it is the same.
    Exec("INSERT INTO Taxa (ID, TaxonListID, ScientificName) SELECT 9100, TaxonListID, "
         "'Fagus sylvatica ' FROM Taxa WHERE ID = ?",
         {fagus});
    Exec("UPDATE SpeciesObservations SET CovercodeID = 9001 WHERE PlotObservationID = 1 AND "
         "TaxonID = ?",
         {fagus});
    // The second record differs in taxon id, layer and cover code but agrees in observation and
    // normalised name, which is what makes it merge with the first.
    Exec("INSERT INTO SpeciesObservations (PlotObservationID, TaxonID, VegetationLayerID, "
         "CovercodeID, OriginalTaxonConcept) VALUES (1, 9100, 2, 9002, 'Fagus sylvatica')");
    auto form = NewForm();
    form->chkMergeLayers->setChecked(true);
    Export(*form);
    const DelimitedContent species = Read("plots_species.csv");
    ASSERT_GE(species.Rows.size(), 4);
    // Merged rows have layer 0, also for taxa that stood in a single layer. Fagus gets the
    // combined cover 70 but the code "c40" of one of its records, which is not the one with the
    // larger cover.
    EXPECT_EQ(species.Rows.mid(1, 3),
              (QList<QStringList>{
                  {"1", "Anemone nemorosa", "Anemone nemorosa", "0", "2.5", "1"},
                  {"1", "Fagus sylvatica", "Fagus sylvatica", "0", "70", "c40"},
                  {"1", "Polytrichum formosum", "Polytrichum formosum", "0", "0.5", "+"}}));
}

TEST_F(DelimitedExport, DuplicatesAreWholeValuesAndNamesAreCleaned)
{
    // Records without a taxon show their original concept, marked. "lix alba*" is part
    // of "Salix alba*" but another name; a tab and a line break in a name would break the table.
    const qint64 layer = Row("SELECT MIN(ID) FROM VegetationLayers").at(0).toLongLong();
    // "lix alba" is inserted twice on purpose: the second record is the true duplicate that must
    // disappear, while the first must survive next to "Salix alba". TaxonID is left out of the
    // insert, which makes these records nameless.
    for (const char* text : {"Salix alba", "lix alba", "Carex\tnigra\r\nx", "lix alba"})
        Exec("INSERT INTO SpeciesObservations (PlotObservationID, VegetationLayerID, "
             "CovercodeID, OriginalTaxonConcept) SELECT 3, ?, MIN(ID), ? FROM CoverCodes",
             {layer, QString::fromUtf8(text)});
    auto form = NewForm();
    Export(*form);
    const DelimitedContent species = Read("plots_species.csv");
    QStringList names;
    for (const QStringList& row : species.Rows) {
        // A tab or line break left in a name could split the row, so the cell count is checked on
        // every row and not only on those of observation 3.
        EXPECT_EQ(row.size(), 6) << row.join('|').toStdString();
        if (row.at(0) == "3") names << row.at(1) + "|" + row.at(2);
    }
    // The asterisk goes on the species name only, not on the concept. In a name the tab becomes a
    // blank and the line break vanishes, so "Carex\tnigra\r\nx" turns into "Carex nigrax". The
    // nameless records come before the named ones.
    EXPECT_EQ(names, (QStringList{"Salix alba*|Salix alba", "lix alba*|lix alba",
                                  "Carex nigrax*|Carex nigrax", "Calluna vulgaris|Calluna vulgaris",
                                  "Deschampsia flexuosa|Deschampsia flexuosa",
                                  "Polytrichum formosum|Polytrichum formosum"}));
}

TEST_F(DelimitedExport, HeaderOptionsShapeTheHeaderLine)
{
    // The old text is part of the condition, so only the remark of observation 1 changes and its
    // other header values stay as they are.
    Exec("UPDATE PlotObservationHeaderData SET ValueString = 'Old\r\nbeech\tstand' "
         "WHERE PlotObservationID = 1 AND ValueString = 'Old beech stand'");
    auto form = NewForm("plots.txt");
    // With no species table to write, the options that shape it are disabled, the JUICE option
    // included. The name given ends in .txt, yet the single file is plots.csv.
    form->chkExportHeaderDataOnly->setChecked(true);
    EXPECT_FALSE(form->chkMergeLayers->isEnabled());
    EXPECT_FALSE(form->chkJUICECompatible->isEnabled());
    EXPECT_FALSE(form->chkReplaceSynonyms->isEnabled());
    EXPECT_FALSE(form->chkOnlyVascularPlants->isEnabled());
    form->chkIncludeGUID->setChecked(true);
    form->chkYearOnly->setChecked(true);
    Export(*form);
    EXPECT_EQ(Files(), QStringList{"plots.csv"});
    const DelimitedContent header = Read("plots.csv");
    ASSERT_EQ(header.Rows.size(), 5);
    const QStringList titles = header.Rows.at(0);
    // The GUID is a sixth closing column after the five usual ones, making 44. Being last, it
    // leaves the positions of the other columns unchanged.
    EXPECT_EQ(titles.size(), 2 + DefaultFields + 6);
    EXPECT_EQ(titles.last(), "GUID");
    const QStringList first = header.Rows.at(1);
    ASSERT_EQ(first.size(), titles.size());
    // In header values each control character becomes one blank, so the line break of two
    // characters leaves two blanks after "Old" and the tab leaves one. Species names are treated
    // differently, as there the line break is dropped.
    EXPECT_EQ(first.at(titles.indexOf("Remarks")), "Old  beech stand");
    EXPECT_EQ(first.at(titles.indexOf("Date of recording")), "2019");
    EXPECT_EQ(first.last(),
              Row("SELECT GUID FROM PlotObservations WHERE ID = 1").at(0).toString());
}

TEST_F(DelimitedExport, AFailureAfterTheFirstFileLeavesNoFileOfTheExport)
{
    // A file from an earlier export stands under the header's name. Its content must survive the
    // failed run, so checking that no new file appeared is not enough.
    Temp.WriteFile("plots_header.csv", "kept\r\n");
    auto form = NewForm();
    // The export keeps references to its mappers: they live as long as it does.
    const TExpertMapper expertMapper(Main(), QString());
    const TEuroPlusMedMapper emMapper(Db());
    delimited::TExport run(Db(), expertMapper, emMapper);
    const QString folder = Temp.Path();
    // The options are taken from the dialog, so the direct call works with the same folder and
    // names as the button would, but the exception reaches the test instead of a message box.
    delimited::TOptions options = form->Options();
    delimited::TFeedback feedback;
    // Once the header file is written the folder turns read-only (which root ignores) and a
    // folder takes the species file's name.
    feedback.Status = [&](const QString& text) {
        // The status text serves as the hook between the two files. It has to match the exporter's
        // wording exactly, because with any other text the folder is not made and the run would
        // succeed.
        if (text != "Retrieving species data...") return;
        QDir(folder).mkdir("plots_species.csv");
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
    };
    EXPECT_THROW(run.Run(options, form->HeaderFields(), form->SpeciesFields(),
                         form->TraitFields(), feedback),
                 std::runtime_error);
    // Write permission is given back before the checks, since the temporary folder could not be
    // emptied otherwise.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Both names are present, but the second is the folder made by the callback, which the last
    // check confirms; the first is the old file with its old content.
    EXPECT_EQ(Files(), (QStringList{"plots_header.csv", "plots_species.csv"}));
    EXPECT_EQ(Temp.ReadFile("plots_header.csv"), "kept\r\n");
    EXPECT_TRUE(QFileInfo(Temp.File("plots_species.csv")).isDir());
}

TEST_F(DelimitedExport, TheDialogShowsAFailureAndStaysOpenWithTheChoices)
{
    // The obstacle is in place before the dialog runs, so the header table can be written and the
    // species table cannot. The folder must then be the only entry left.
    QDir(Temp.Path()).mkdir("plots_species.csv");
    auto form = NewForm();
    form->chkIncludeGUID->setChecked(true);
    form->actExport->trigger();
    ASSERT_EQ(Dialogs->Texts().size(), 1);
    // Only the start of the message is fixed: the dialog's sentence, the file and the colon. The
    // reason that follows may differ between systems.
    EXPECT_TRUE(Dialogs->Texts().at(0).startsWith(
        "Unable to export data.\nUnable to write " + Temp.File("plots_species.csv") + ": "))
        << Dialogs->Texts().at(0).toStdString();
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(form->chkIncludeGUID->isChecked());
    EXPECT_EQ(Files(), QStringList{"plots_species.csv"});
}

// In the maintainer mode a header table written alone is also saved as a workbook beside it,
// its values in cells (numbers as numbers) and its columns fitted; not for both tables, not
// outside that mode and not for a selection of 100000 plot observations or more.
TEST_F(DelimitedExport, TheMaintainersHeaderTableAloneIsAlsoAWorkbook)
{
    // Each case starts from an emptied folder and a new selection. FileName is what the user
    // types, Files what must exist afterwards, and Sheet the name of the worksheet.
    struct Case {
        const char* Name;
        bool Maintainer;
        bool HeaderOnly;
        int Padding;  // ids added to the selection that hold no plot observation
        QString FileName;
        QStringList Files;
        QString Sheet;  // empty: no workbook
    };
    // The limit counts ids in the selection, not rows written: 4 + 99995 = 99999 still gives a
    // workbook and 4 + 99996 = 100000 does not. In the sheet name "[", "]" and "?" each become an
    // underscore, so "old[plots]?" gives "old_plots__", while the file names keep them.
    const Case cases[] = {
        {"maintainer", true, true, 0, "plots", {"plots.csv", "plots.xlsx"}, "plots"},
        {"odd name", true, true, 0, "old[plots]?.txt", {"old[plots]?.csv", "old[plots]?.xlsx"},
         "old_plots__"},
        {"largest selection", true, true, 99995, "plots", {"plots.csv", "plots.xlsx"}, "plots"},
        {"too large", true, true, 99996, "plots", {"plots.csv"}, ""},
        {"both tables", true, false, 0, "plots", {"plots_header.csv", "plots_species.csv"}, ""},
        {"user", false, true, 0, "plots", {"plots.csv"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        for (const QString& file : Files()) QFile::remove(Temp.File(file));
        TArrayOfInt64 ids{1, 2, 3, 4};
        for (int i = 0; i < c.Padding; ++i) ids.push_back(1000000 + i);
        Db().TempAddPlotObservationIDs(ids, true);
        // The exact count also shows that the ids of the previous case are gone; leftovers would
        // push a later case over the limit.
        ASSERT_EQ(Db().TempPlotObsCount(), 4 + c.Padding);
        // The mode is set before the form is created and in each round, because the last case has
        // to run without it.
        Main().Developer = c.Maintainer;
        auto form = NewForm(c.FileName);
        form->chkExportHeaderDataOnly->setChecked(c.HeaderOnly);
        Export(*form);
        EXPECT_EQ(Files(), c.Files);
        if (c.Sheet.isEmpty()) continue;

        const DelimitedContent header = Read(c.Files[0]);
        const testsupport::XlsxContent book = testsupport::ReadXlsx(Temp.File(c.Files[1]));
        ASSERT_EQ(book.Error, "");
        EXPECT_EQ(book.SheetNames, QStringList{c.Sheet});
        // Row and column counts are asserted first, since the loop below takes its bounds from
        // them. Five rows and 43 columns match the text table.
        ASSERT_EQ(book.MaxRow, 5);
        ASSERT_EQ(book.MaxCol, 2 + DefaultFields + 5);
        EXPECT_EQ(book.RowCells(1).mid(0, 3),
                  (QStringList{S("PlotObservationID"), S("PlotID"), S("KS2 relevé number")}));
        // Every cell holds the value of the text file.
        for (int row = 0; row < 5; ++row)
            for (int col = 0; col < book.MaxCol; ++col) {
                const QString text = header.Rows.at(row).value(col);
                const QString cell = book.At(row + 1, col + 1);
                // Numeric cells carry the prefix "n:" and are compared as numbers, so a different
                // notation of the same value does not count. An empty text must correspond to an
                // empty cell, not to a cell holding an empty string.
                if (cell.startsWith("n:"))
                    EXPECT_EQ(cell.mid(2).toDouble(), text.toDouble()) << row << "/" << col;
                else
                    EXPECT_EQ(cell, text.isEmpty() ? "" : S(text)) << row << "/" << col;
            }
        EXPECT_EQ(book.ColCells(1), (QStringList{S("PlotObservationID"), N(1), N(2), N(3), N(4)}));
        // Workbook columns count from 1 and list indexes from 0, hence the + 1. The date has to
        // remain text and not become a date number.
        const int date = header.Rows.at(0).indexOf("Date of recording") + 1;
        EXPECT_EQ(book.At(2, date), S("2019/06/12"));
        EXPECT_EQ(book.RowCells(2).mid(2 + DefaultFields),
                  (QStringList{N(5.8712), N(52.0431), N(10), S("Beech forests"), N(1)}));
        // The dataset column is as wide as "Beech forests" and a little more (1.2 characters
        // per character; the file adds less than one character of padding).
        const double width = book.Widths.value(ColumnLetter(2 + DefaultFields + 4));
        // "Beech forests" has 13 characters, so the width must be at least 15.6 and below 16.6.
        // The column is number 2 + 36 + 4 = 42, whose width is stored under "AP".
        EXPECT_GE(width, 13 * 1.2);
        EXPECT_LT(width, 13 * 1.2 + 1);
    }
}

}  // namespace

// An sPlot database writes its species-data values in one column "x_", and a value of an
// abundance type gives the record's cover code.
TEST_F(DelimitedExport, SPlotDatabasesWriteOneDataColumnAndAbundanceCodes)
{
    Exec("INSERT INTO Fields (ID, FieldDomainID, DataTypeID, FieldName, FieldType, Width, "
         "Decimals, Description) VALUES (60, 2, 0, 'SOCIAB', 'C', 3, 0, 'Sociability'), "
         "(61, 2, 1, 'INDI_COUNT', 'N', 5, 0, 'Individuals')");
    // Exactly one record of observation 4 gets a count: the inner query picks a single taxon by
    // its lowest cover code. The other records there must keep their normal codes.
    Exec("INSERT INTO SpeciesObservationData (SpeciesObservationID, FieldID, ValueInteger) "
         "SELECT ID, 61, 7 FROM SpeciesObservations WHERE PlotObservationID = 4 AND TaxonID = "
         "(SELECT TaxonID FROM SpeciesObservations WHERE PlotObservationID = 4 ORDER BY "
         "CoverCodeID LIMIT 1)");
    Exec("INSERT INTO SpeciesObservationData (SpeciesObservationID, FieldID, ValueString) "
         "SELECT ID, 60, '2' FROM SpeciesObservations WHERE PlotObservationID = 1");
    // The same data is exported twice and only SPlot differs. Separate file names keep the second
    // run from overwriting the first. The fields are handed over directly, so the dialog supplies
    // just the options.
    const auto run = [&](bool sPlot) {
        auto form = NewForm(sPlot ? "splot" : "plain");
        TKSFields header, speciesFields, traits;
        for (int id : {60, 61}) {
            auto field = std::make_unique<TKSField>();
            field->ID = id;
            field->FieldName = id == 60 ? "SOCIAB" : "INDI_COUNT";
            field->Description = id == 60 ? "Sociability" : "Individuals";
            field->DataType = id == 60 ? dtText : dtInteger;
            speciesFields.Add(std::move(field));
        }
        delimited::TOptions options = form->Options();
        options.SPlot = sPlot;
        const TExpertMapper expertMapper(Main(), QString());
        const TEuroPlusMedMapper emMapper(Db());
        delimited::TExport exporter(Db(), expertMapper, emMapper);
        exporter.Run(options, header, speciesFields, traits, {});
        return Read(sPlot ? "splot_species.csv" : "plain_species.csv");
    };
    const DelimitedContent plain = run(false);
    // The six fixed columns end at index 5, so the chosen fields start at 6, titled by their
    // description and in the order they were added.
    EXPECT_EQ(plain.Rows.at(0).mid(6), (QStringList{"Sociability", "Individuals"}));
    const DelimitedContent sPlot = run(true);
    EXPECT_EQ(sPlot.Rows.at(0),
              (QStringList{"PlotObservationID", "Species name", "Original taxon concept",
                           "Layer", "Cover %", "Cover code", "x_"}));
    QStringList lines;
    for (const QStringList& row : sPlot.Rows) lines << row.join('|');
    // SOCIAB is no abundance type, so its value 2 goes into "x_" and the cover codes stay. The
    // anchored pattern keeps rows of other observations out even if they hold a 1 further on.
    EXPECT_EQ(lines.filter(QRegularExpression("^1\\|")),
              (QStringList{"1|Anemone nemorosa|Anemone nemorosa|6|2.5|1|2",
                           "1|Fagus sylvatica|Fagus sylvatica|1|62.5|4|2",
                           "1|Polytrichum formosum|Polytrichum formosum|9|0.5|+|2"}));
    // For the record with a count the cover code gives way to "x_IC" and the 7 stands in the data
    // column. A size of one shows that its neighbours were not changed along with it.
    EXPECT_EQ(lines.filter(QRegularExpression("^4\\|")).filter("|x_IC|7").size(), 1);
    EXPECT_EQ(delimited::SPlotAbundanceCode("TREEVOLM3"), "x_TV");
    EXPECT_EQ(delimited::SPlotAbundanceCode("SOCIAB"), "");
}

// Each species-data value reaches its own column whole, whatever characters its text holds:
// a ";" in one text neither splits it nor moves the values after it.
TEST_F(DelimitedExport, SpeciesDataTextsWithSemicolonsKeepTheirColumns)
{
    // Text, integer and real fields are mixed, with the text containing the semicolon first: a
    // split there would push 3, "north" and 0.25 one column to the right.
    Exec("INSERT INTO Fields (ID, FieldDomainID, DataTypeID, FieldName, FieldType, Width, "
         "Decimals, Description) VALUES (65, 2, 0, 'SITE', 'C', 20, 0, 'Site'), "
         "(66, 2, 1, 'COUNT', 'N', 5, 0, 'Count'), (67, 2, 0, 'ASPECT', 'C', 10, 0, 'Aspect'), "
         "(68, 2, 2, 'HEIGHT', 'N', 6, 2, 'Height')");
    const QVariant fagus =
        Row("SELECT SpeciesObservations.ID FROM SpeciesObservations JOIN Taxa ON Taxa.ID = "
            "TaxonID WHERE PlotObservationID = 1 AND ScientificName = 'Fagus sylvatica'")
            .at(0);
    // ?1 is used four times but bound once, so all values go to the one Fagus record. Each row
    // fills just the value column of its field's type and leaves the other two null.
    Exec("INSERT INTO SpeciesObservationData (SpeciesObservationID, FieldID, ValueString, "
         "ValueInteger, ValueFloat) VALUES (?1, 65, 'wet; shaded', NULL, NULL), "
         "(?1, 66, NULL, 3, NULL), (?1, 67, 'north', NULL, NULL), (?1, 68, NULL, NULL, 0.25)",
         {fagus});
    auto form = NewForm();
    TKSFields header, speciesFields, traits;
    for (int id : {65, 66, 67, 68}) {
        auto field = std::make_unique<TKSField>();
        field->ID = id;
        field->Description = QString("Field %1").arg(id);
        // The data type has to agree with the column the value was stored in: 66 is the integer,
        // 68 the real number and the other two are texts.
        field->DataType = id == 66 ? dtInteger : id == 68 ? dtReal : dtText;
        speciesFields.Add(std::move(field));
    }
    const TExpertMapper expertMapper(Main(), QString());
    const TEuroPlusMedMapper emMapper(Db());
    delimited::TExport exporter(Db(), expertMapper, emMapper);
    exporter.Run(form->Options(), header, speciesFields, traits, {});

    const DelimitedContent species = Read("plots_species.csv");
    ASSERT_GE(species.Rows.size(), 1);
    EXPECT_EQ(species.Rows.at(0).mid(6),
              (QStringList{"Field 65", "Field 66", "Field 67", "Field 68"}));
    QStringList lines;
    // Joining with "|" keeps empty cells visible: a record without data ends in its cover code and
    // four bars, one for each empty data cell.
    for (const QStringList& row : species.Rows) lines << row.join('|');
    // The records without data keep their data cells empty.
    EXPECT_EQ(lines.filter(QRegularExpression("^1\\|")),
              (QStringList{"1|Anemone nemorosa|Anemone nemorosa|6|2.5|1||||",
                           "1|Fagus sylvatica|Fagus sylvatica|1|62.5|4|wet; shaded|3|north|0.25",
                           "1|Polytrichum formosum|Polytrichum formosum|9|0.5|+||||"}));
}

// Maintainer mode, header table alone: when the workbook cannot be written, no file of the
// export is left behind, and a header file of the same name stays as it was.
TEST_F(DelimitedExport, AWorkbookThatCannotBeWrittenLeavesNoFileOfTheExport)
{
    for (const bool existing : {false, true}) {
        SCOPED_TRACE(existing ? "existing header file" : "no header file");
        // The second round starts clean: the folder and any header file from the first are
        // removed. In the first round neither exists and both calls do nothing.
        QDir(Temp.Path()).rmdir("plots.xlsx");
        QFile::remove(Temp.File("plots.csv"));
        if (existing) Temp.WriteFile("plots.csv", "kept\r\n");
        // A folder takes the workbook's name.
        QDir(Temp.Path()).mkdir("plots.xlsx");
        Main().Developer = true;
        auto form = NewForm();
        form->chkExportHeaderDataOnly->setChecked(true);
        const delimited::TOptions options = form->Options();
        // Without the maintainer flag no workbook would be attempted and the run would succeed, so
        // the precondition is asserted before the exception is expected.
        ASSERT_TRUE(options.Maintainer);
        const TExpertMapper expertMapper(Main(), QString());
        const TEuroPlusMedMapper emMapper(Db());
        delimited::TExport run(Db(), expertMapper, emMapper);
        EXPECT_THROW(run.Run(options, form->HeaderFields(), form->SpeciesFields(),
                             form->TraitFields(), {}),
                     std::exception);
        // Removing the failed export's files must not touch the folder that was in the way; it
        // belongs to the test, not to the export.
        EXPECT_TRUE(QFileInfo(Temp.File("plots.xlsx")).isDir());
        if (existing) {
            EXPECT_EQ(Files(), (QStringList{"plots.csv", "plots.xlsx"}));
            EXPECT_EQ(Temp.ReadFile("plots.csv"), "kept\r\n");
        } else {
            EXPECT_EQ(Files(), QStringList{"plots.xlsx"});
        }
    }
}
