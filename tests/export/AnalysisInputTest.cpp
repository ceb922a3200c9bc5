// The ITERATIO input file and the plot sheets of the fixture selection, read back with
// Python's csv module and openpyxl: blocks, classes, labels, the text form, and the refusals.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>
#include <memory>
#include <ostream>

#include "DelimitedReadBack.h"
#include "ExportCase.h"
#include "export/Forms/ExportIteratioForm.h"
#include "export/Forms/ExportPlotSheetsForm.h"
#include "export/IteratioInput.h"
#include "support/XlsxReadBack.h"

namespace {

using testsupport::DelimitedContent;
using testsupport::ReadDelimited;

// Drives the export dialog the way a user would and reads the saved file back from disk. A test
// opens the dialog with NewForm, picks header fields with Choose and finishes with Save, which
// returns the parsed rows. A successful save closes the dialog, so Save comes last. The expected
// values rest on the fixture selection, plot observations 1 to 4, as changed by the SQL that a
// test runs before NewForm.
class IteratioExport : public testsupport::ExportCaseOf<false> {
protected:
    // The caller owns the dialog and keeps it alive through Save, which looks at its visibility
    // after the action.
    std::unique_ptr<TformExportIteratio> NewForm(const QString& name = "iteratio.csv")
    {
        auto form = std::make_unique<TformExportIteratio>(Main());
        form->SetFilename(Temp.File(name));
        form->show();
        return form;
    }
    // Selects the entry with that text; occurrence counts from 0 among entries that share it. A
    // missing entry ends only Choose, because ASSERT returns from the function it stands in, and
    // the test goes on with the box unchanged.
    static void Choose(QComboBox* box, const QString& description, int occurrence = 0)
    {
        int index = -1;
        // The counter goes down only on a matching text, as && stops before it otherwise. With
        // occurrence 1 the first match sees 1, the second sees 0 and sets the index; later matches
        // see negative numbers and leave it alone.
        for (int i = 0; i < box->count(); ++i)
            if (box->itemText(i) == description && occurrence-- == 0) index = i;
        ASSERT_GE(index, 0) << description.toStdString();
        box->setCurrentIndex(index);
    }
    // The name is that of the file as written, which can differ from the one given to NewForm: a
    // dialog opened with iteratio.txt is read back as iteratio.csv.
    DelimitedContent Save(TformExportIteratio& form, const QString& name = "iteratio.csv")
    {
        form.actSave->trigger();
        EXPECT_EQ(Dialogs->Texts(), QStringList());
        EXPECT_FALSE(form.isVisible());
        DelimitedContent content = ReadDelimited(Temp.File(name), "cp1252");
        EXPECT_EQ(content.Error, "");
        EXPECT_TRUE(content.CrLf);
        return content;
    }
};

TEST_F(IteratioExport, WithoutFieldsOnlyTheIdRowsAndTheSpeciesBlock)
{
    // Plot observation 2 has no species left, and the file then has no column for it: the id row
    // goes 1, 3, 4.
    Exec("DELETE FROM SpeciesObservations WHERE PlotObservationID = 2");
    auto form = NewForm();
    EXPECT_FALSE(form->cmxLandType1->isEnabled());
    const DelimitedContent file = Save(*form);
    ASSERT_GE(file.Rows.size(), 2);
    EXPECT_EQ(file.Rows.at(0), (QStringList{"PlotObsID", "", "1", "3", "4", "", "", ""}));
    EXPECT_EQ(file.Rows.at(1), (QStringList{"_ITERATIO2_", "", "", "", "", "", ""}));
    // Species are expected in order of first appearance: three from plot observation 1, then the
    // two new in 3, then Molinia, new in 4. A purely alphabetical list would have Calluna second.
    QStringList species;
    // The five cells are the name, a blank one and the three plot observations.
    for (int i = 2; i < file.Rows.size(); ++i) species << file.Rows.at(i).mid(0, 5).join('|');
    // Classes of 2.5, 62.5, 0.5, 15 and 37.5 per cent: 3, 8, 1, 6 and 7.
    EXPECT_EQ(species, (QStringList{"Anemone nemorosa||3||", "Fagus sylvatica||8||",
                                    "Polytrichum formosum||1|6|1", "Calluna vulgaris|||8|7",
                                    "Deschampsia flexuosa|||3|", "Molinia caerulea||||7"}));
}

TEST_F(IteratioExport, ChosenFieldsAreRowsKeyedByIdAndLayersCombine)
{
    // A second field with the description of "Remarks": both stay rows of their own.
    Exec("INSERT INTO Fields (ID, FieldDomainID, DataTypeID, FieldName, Description) VALUES "
         "(950, 1, 0, 'REMARKS2', 'Remarks')");
    // Only plot observation 3 has a value in the second field, so the two Remarks rows can be told
    // apart by their values.
    Exec("INSERT INTO PlotObservationHeaderData (PlotObservationID, FieldID, ValueString) VALUES "
         "(3, 950, 'second')");
    Exec("INSERT INTO CoverCodes (ID, Code, Percentage_mean) VALUES (9002, 'c50', 50)");
    // The comma tests the replacement in names: the expected row has a semicolon in its place. 77
    // and Kruipwilg return in the last two cells of that row.
    Exec("INSERT INTO Taxa (ID, TaxonListID, ScientificName, KS2ValidID, VernacularName) "
         "SELECT 9100, MIN(TaxonListID), 'Salix repens, s.l.', 77, 'Kruipwilg' FROM Taxa");
    // The two records of the taxon need different layers: the lowest layer id and the one after
    // it. They have to become one row with the cover 100 - 50 * 50 / 100 = 75, not the sum 100.
    const qint64 layer = Row("SELECT MIN(ID) FROM VegetationLayers").at(0).toLongLong();
    for (int l = 0; l < 2; ++l)
        Exec("INSERT INTO SpeciesObservations (PlotObservationID, TaxonID, VegetationLayerID, "
             "CovercodeID) VALUES (1, 9100, ?, 9002)",
             {layer + l});
    auto form = NewForm("iteratio.txt");
    Choose(form->cmxLocType, "Remarks");
    EXPECT_TRUE(form->cmxAddField2->isEnabled());
    // Occurrence 1 takes the other Remarks entry, so both fields are chosen whichever of them the
    // list shows first.
    Choose(form->cmxAddField1, "Remarks", 1);
    Choose(form->cmxAddField2, "Date of recording");
    const DelimitedContent file = Save(*form);
    // The dialog puts the csv extension in place of txt, shows the new name and writes only under
    // that name.
    EXPECT_EQ(form->edtFileName->text(), Temp.File("iteratio.csv"));
    EXPECT_FALSE(QFile::exists(Temp.File("iteratio.txt")));
    ASSERT_GE(file.Rows.size(), 5);
    QStringList labels;
    for (int i = 0; i < 5; ++i) labels << file.Rows.at(i).mid(0, 6).join('|');
    // The order of the two Remarks rows is left open; what is fixed is that the values stay with
    // the right label. The date row comes first although it was chosen last.
    const bool remarksFirst = file.Rows.at(2).at(0) == "* Remarks";
    EXPECT_EQ(labels.at(0), "PlotObsID||1|2|3|4");
    EXPECT_EQ(labels.at(1), "Date of recording||2019/06/12|2019/06/13|2020/08/02|2020/08/03");
    EXPECT_EQ(labels.at(remarksFirst ? 2 : 3), "* Remarks||Old beech stand||Dry heath|Wet heath");
    EXPECT_EQ(labels.at(remarksFirst ? 3 : 2), "Remarks||||second|");
    EXPECT_EQ(file.Rows.at(4).at(0), "_ITERATIO2_");
    QStringList salix;
    for (const QStringList& row : file.Rows)
        if (row.at(0).startsWith("Salix")) salix << row.join('|');
    // 50 and 50 per cent in two layers make 75 per cent.
    EXPECT_EQ(salix, QStringList{"Salix repens; s.l.||8||||77|Kruipwilg"});
}

// Every sheet of a workbook, read with openpyxl: name -> "row,col=text" cells.
QMap<QString, QStringList> ReadSheets(const QString& file, QStringList& names)
{
    // Cells without a value are left out, so an empty sheet adds its title to names but no key to
    // the map, and value() gives an empty list for it. Rows and columns count from 1. The names
    // keep the workbook's order, which the map, sorted by key, would lose.
    static const char* script = R"PY(
import json, sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
out = []
for ws in wb.worksheets:
    cells = ["%d,%d=%s" % (c.row, c.column, c.value) for row in ws.iter_rows() for c in row if c.value is not None]
    out.append([ws.title, cells])
print(json.dumps(out))
)PY";
    QProcess python;
    python.start("/usr/bin/python3", {"-c", script, file});
    EXPECT_TRUE(python.waitForFinished(20000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    QMap<QString, QStringList> sheets;
    for (const QJsonValue& sheet : QJsonDocument::fromJson(python.readAllStandardOutput()).array()) {
        const QString name = sheet.toArray().at(0).toString();
        names << name;
        for (const QJsonValue& cell : sheet.toArray().at(1).toArray())
            sheets[name] << cell.toString();
    }
    return sheets;
}

// Covers both output forms of one dialog, which the extension of the file name selects: a workbook
// with a sheet per plot observation, or one text file.
class PlotSheetsExport : public testsupport::ExportCaseOf<false> {
protected:
    void SetUp() override
    {
        ExportCaseOf::SetUp();
        // A synoptic plot observation gets no plot sheet. It is the last of the selection, so 1 to
        // 3 keep their places.
        Exec("UPDATE PlotObservations SET Synoptic = 1 WHERE ID = 4");
        // The name up to and including "longissimanominata" has exactly 40 characters, the width
        // of the name column in the text form. Only " Xyz" is lost there, while the workbook keeps
        // the whole name.
        Exec("UPDATE Taxa SET ScientificName = 'Anemone nemorosa var. longissimanominata Xyz', "
             "VernacularName = 'Bosanemoon' WHERE ScientificName = 'Anemone nemorosa'");
    }
    // Two header fields only, through a profile that the main window has chosen.
    std::unique_ptr<TformExportPlotSheets> NewForm(const QString& name)
    {
        // The id 90 is fixed, so a second call in the same test would insert the same profile
        // again.
        Exec("INSERT INTO Profiles (ID, Name) VALUES (90, 'Sheet')");
        // The CASE puts the date at 1 and the remarks at 2, the order of the header rows in both
        // forms. Order is quoted because it is an SQL keyword.
        Exec("INSERT INTO ProfileData (ProfileID, FieldID, \"Order\", Show) SELECT 90, ID, "
             "CASE FieldName WHEN 'REMARKS' THEN 2 ELSE 1 END, 1 FROM Fields WHERE FieldName IN "
             "('DATE', 'REMARKS')");
        auto form = std::make_unique<TformExportPlotSheets>(Main());
        form->SetProfileID(90);
        form->show();
        form->edtFileName->setText(Temp.File(name));
        return form;
    }
};

TEST_F(PlotSheetsExport, AWorkbookHasASheetPerSinglePlotObservation)
{
    // An extension in capitals still selects the workbook form, and the file keeps that spelling.
    auto form = NewForm("sheets.XLSX");
    EXPECT_EQ(form->cmxProfile->currentText(), "Sheet");
    form->actExport->trigger();
    EXPECT_EQ(Dialogs->Texts(), QStringList());
    EXPECT_FALSE(form->isVisible());
    QStringList names;
    const auto sheets = ReadSheets(Temp.File("sheets.XLSX"), names);
    EXPECT_EQ(names, (QStringList{"1", "2", "3", "Sheet4"}));
    // Header values stand in column 4. Row 4 is empty and divides the header from the species,
    // whose columns are name, layer, cover code and vernacular name; a species without a
    // vernacular name has no cell in column 4.
    EXPECT_EQ(sheets.value("1"),
              (QStringList{"1,1=Plot observation 1", "2,1=Date of recording", "2,4=2019/06/12",
                           "3,1=Remarks", "3,4=Old beech stand",
                           "5,1=Anemone nemorosa var. longissimanominata Xyz", "5,2=hl",
                           "5,3=1", "5,4=Bosanemoon", "6,1=Fagus sylvatica", "6,2=t1", "6,3=4",
                           "7,1=Polytrichum formosum", "7,2=ml", "7,3=+"}));
    EXPECT_TRUE(sheets.value("Sheet4").isEmpty());
}

TEST_F(PlotSheetsExport, EverySheetHasThePrintMarginsAndTheTitleAndLabelLooks)
{
    auto form = NewForm("sheets.xlsx");
    form->actExport->trigger();
    EXPECT_EQ(Dialogs->Texts(), QStringList());
    // The written sheets and the unused one alike.
    for (int index : {0, 3}) {
        SCOPED_TRACE(index);
        const testsupport::XlsxContent sheet =
            testsupport::ReadXlsx(Temp.File("sheets.xlsx"), index);
        ASSERT_EQ(sheet.Error, "");
        EXPECT_EQ(sheet.Margins, (QList<double>{0.748, 0.748, 0.984, 0.984, 0.5, 0.5}));
    }
    const testsupport::XlsxContent first = testsupport::ReadXlsx(Temp.File("sheets.xlsx"), 0);
    EXPECT_EQ(first.At(1, 1), "s:Plot observation 1");
    // The title and the label and value cells of the header rows; the species rows stay plain.
    EXPECT_EQ(first.Styles, (QMap<std::pair<int, int>, QString>{{{1, 1}, "bold"},
                                                                {{2, 1}, "top,wrap"},
                                                                {{2, 4}, "left,top,wrap"},
                                                                {{3, 1}, "top,wrap"},
                                                                {{3, 4}, "left,top,wrap"}}));
}

TEST_F(PlotSheetsExport, TheTextFormPadsLabelsAndCutsNames)
{
    auto form = NewForm("sheets.txt");
    form->actExport->trigger();
    EXPECT_EQ(Dialogs->Texts(), QStringList());
    const QStringList lines = QString::fromUtf8(Temp.ReadFile("sheets.txt")).split("\r\n");
    ASSERT_GE(lines.size(), 8);
    // Layer and cover code are padded to 4 characters each, so "hl  1   " follows the 40 of the
    // name directly. The padding stays at the end of the line when no vernacular name follows.
    EXPECT_EQ(lines.mid(0, 8),
              (QStringList{"=> Plot observation 1",
                           QString("Date of recording").leftJustified(40) + "2019/06/12",
                           QString("Remarks").leftJustified(40) + "Old beech stand",
                           QString(40, '-'),
                           "Anemone nemorosa var. longissimanominata" + QString("hl  1   ") +
                               "Bosanemoon",
                           QString("Fagus sylvatica").leftJustified(40) + "t1  4   ",
                           QString("Polytrichum formosum").leftJustified(40) + "ml  +   ", ""}));
    EXPECT_FALSE(lines.contains("=> Plot observation 4"));
}

TEST_F(PlotSheetsExport, ASelectionBeyondTheSheetLimitIsRefused)
{
    TArrayOfInt64 ids;
    // The ids are merely counted up to one past the limit and no plot observations are created for
    // them, so the size of the selection alone decides.
    for (qint64 id = 1; id <= TformExportPlotSheets::MaxSheets + 1; ++id) ids << id;
    Db().TempAddPlotObservationIDs(ids, true);
    auto form = NewForm("sheets.xlsx");
    form->actExport->trigger();
    EXPECT_EQ(Dialogs->Texts(),
              QStringList{TformExportPlotSheets::TooManySheetsMessage.arg(4097).arg(4096)});
    EXPECT_TRUE(form->isVisible());
    // The refusal comes before anything is written, and the dialog stays open for another choice.
    EXPECT_EQ(QDir(Temp.Path()).entryList(QDir::Files), QStringList());
}

}  // namespace
