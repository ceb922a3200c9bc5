// "EUNIS factsheets ETC/BD" through the reporting window: a small classification workbook, a
// Resolution 4 list and a relationships workbook made here, the fact sheets read back with
// openpyxl (cells, italics, merged ranges, the picture's anchor); the relationships workbook
// patched with its "X" marks and its other sheets kept; list splitting and italics repair.
#include <gtest/gtest.h>

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

#include "analysis/Forms/ToolsReportingForm.h"
#include "analysis/HabitatFactSheets.h"
#include "analysis/ReportingSettings.h"
#include "platform/workbook/Workbook.h"
#include "support/FakeMainWindow.h"
#include "support/ScriptedDialogs.h"
#include "support/TempFolder.h"
#include "support/XlsxReadBack.h"

namespace {

using testsupport::S;

// The cells given as "D126" that are in italics, and the picture anchors ("picture A65").
QStringList ItalicsAndPictures(const QString& file, const QStringList& cells)
{
    // Prints a JSON list: first those of the asked cells that are in italics, in the order asked,
    // then the pictures. Cells not in italics are left out. The drawing XML counts columns and
    // rows from 0, so column 0, row 64 is printed as "picture A65".
    const char* script = R"PY(
import json, re, sys, zipfile
import openpyxl
ws = openpyxl.load_workbook(sys.argv[1]).worksheets[0]
out = [c for c in sys.argv[2:] if ws[c].font is not None and ws[c].font.i]
with zipfile.ZipFile(sys.argv[1]) as z:
    for name in sorted(n for n in z.namelist() if n.startswith("xl/drawings/drawing")):
        for col, row in re.findall(r"<xdr:from><xdr:col>(\d+)</xdr:col>.*?<xdr:row>(\d+)</xdr:row>", z.read(name).decode(), re.S):
            out.append("picture " + openpyxl.utils.get_column_letter(int(col) + 1) + str(int(row) + 1))
print(json.dumps(out))
)PY";
    QProcess python;
    // With "-c" Python puts "-c" itself in sys.argv[0], so the file is argv[1] and the cells
    // follow from argv[2].
    python.start("/usr/bin/python3", QStringList{"-c", script, file} + cells);
    // A script that fails or prints nothing in time gives no JSON array and so an empty list,
    // which then differs from what the caller expects.
    python.waitForFinished(20000);
    QStringList out;
    for (const QJsonValue& v : QJsonDocument::fromJson(python.readAllStandardOutput()).array())
        out << v.toString();
    return out;
}

TEST(HtmlLists, SplitAndRepairItalics)
{
    // An empty text is no entries at all, not one empty entry.
    EXPECT_EQ(reporting::SplitHtmlList(""), QStringList());
    // The separator is ";<br>", also with an italics tag caught between its two parts. That tag
    // stays with the entry on the left: "b;</i><br>c" gives "b</i>" and "c".
    EXPECT_EQ(reporting::SplitHtmlList("a;<br>b;</i><br>c"), (QStringList{"a", "b</i>", "c"}));
    EXPECT_EQ(reporting::SplitHtmlList("a;<i><br>b"), (QStringList{"a<i>", "b"}));
    const struct {
        QStringList In, Out;
    } cases[] = {
        {{"<i>a", "b</i>"}, {"<i>a</i>", "<i>b</i>"}},
        {{"a", "b", "c</i>"}, {"a</i>", "<i>b</i>", "<i>c</i>"}},
        {{"<i>a", "<i>b</i>"}, {"<i>a</i>", "<i>b</i>"}},
        {{"x", "<i>a", "b</i>"}, {"x", "<i>a</i>", "<i>b</i>"}},
        {{"No Annex I type", "a", "b</i>"}, {"No Annex I type", "a</i>", "<i>b</i>"}},
        {{"<i>a"}, {"<i>a"}},
    };
    // The list is repaired in place, hence the copy. Italics running over several entries must
    // become a pair of tags in each, because the entries go to separate cells. "x" before "<i>a"
    // stays plain, since the next entry opens the italics itself, and a lone "<i>a" is left as it
    // is.
    for (const auto& c : cases) {
        QStringList list = c.In;
        reporting::RepairItalics(list);
        EXPECT_EQ(list, c.Out) << c.In.join('|').toStdString();
    }
}

TEST(TextWidth, MeasuredInTheBundledFont)
{
    // Checked first because the widths below hold only for the bundled font.
    EXPECT_EQ(reporting::FontWarning(), "");
    // Liberation Sans has Arial's widths: "W" 1933/2048 and "i" 455/2048 of the size, advanced
    // in steps of 1/64 point: 9.4375 and 2.21875 points at 10 points.
    EXPECT_EQ(reporting::TextWidth(QString(100, 'W')), 943);
    // The tags add no width. The sum is cut, not rounded: 100 times 2.21875 is 221.875 and gives
    // 221, as 943.75 gives 943 above.
    EXPECT_EQ(reporting::TextWidth("<b>" + QString(100, 'i') + "</b>"), 221);
}

// Makes all input files anew for each test and passes their paths to the window through the
// settings store, so a test can alter a file before it opens the form. Tmp is declared first and
// therefore destroyed last, after the members that may still use its folder.
class HabitatFactSheets : public ::testing::Test {
protected:
    void SetUp() override
    {
        workbook::Workbook classification;
        workbook::Sheet& coastal = classification.AddSheet("Coastal");
        coastal.SetText(0, 0, "Level");
        // Rows count from 0 as in SetText, but the map's keys are column numbers from 1, so key 2
        // is column B.
        auto row = [](workbook::Sheet& s, int r, const QMap<int, QString>& cells) {
            for (auto it = cells.begin(); it != cells.end(); ++it) s.SetText(r, it.key() - 1, it.value());
        };
        QStringList units, unitCodes, unitQualifiers;
        // More units than a block shows, to test the cut after the 31st.
        for (int i = 1; i <= 40; ++i) {
            units << QString("Alliance %1").arg(i);
            unitCodes << QString("U%1").arg(i);
            unitQualifiers << "=";
        }
        row(coastal, 1, {{1, "3"}, {2, " A12 "}, {3, "Dunes <i>s.l.</i>"}, {4, "Short description"},
                         {6, "Ammophila arenaria;\nElymus farctus"}, {8, "Ammophila arenaria"},
                         {16, "="}, {17, "A2.5 a"}, {19, "Coastal dunes"},
                         {22, unitQualifiers.join(";\n")}, {23, unitCodes.join(";\n")},
                         {24, units.join(";\n")}});
        // A level other than 3 must give no block.
        row(coastal, 2, {{1, "2"}, {2, "A1"}, {3, "A level-2 type"}});
        workbook::Sheet& forests = classification.AddSheet("Forests");
        // The italics open in the first name and close in the second, so splitting the list breaks
        // the pair and the repair is needed.
        row(forests, 1, {{1, "3"}, {2, "T11"}, {3, "Beech forests"}, {4, "Forests of beech"},
                         {13, "=;\n<"}, {14, "9110;\n9130"},
                         {15, "<i>Luzulo-Fagetum beech forests;\nAsperulo-Fagetum beech forests</i>"}});
        // A valid level-3 row on the last sheet: it would give a block if that sheet were read.
        workbook::Sheet& legend = classification.AddSheet("Legend");
        row(legend, 1, {{1, "3"}, {2, "Z99"}, {3, "Never read"}});
        classification.Save(Tmp.File("classification.xlsx"));

        workbook::Workbook resolution4;
        // Lower case and spaces on purpose: it must still match "B1.3" in the relationships
        // workbook.
        resolution4.AddSheet("Resolution 4").SetText(1, 1, " b1.3 ");
        resolution4.Save(Tmp.File("resolution4.xlsx"));
        workbook::Workbook relations;
        workbook::Sheet& r = relations.AddSheet("Relations");
        row(r, 0, {{1, "Code"}, {3, "2012"}});
        // Of A12's two relations only B1.3 is on the Resolution 4 list, so only this row may be
        // marked and shown in the fact sheet; X1 must be passed over.
        row(r, 1, {{1, "A12"}, {3, "B1.3"}, {4, "Shifting dunes"}, {5, "<"}});
        row(r, 2, {{1, "A12"}, {3, "X1"}, {4, "Not listed"}, {5, "="}});
        relations.AddSheet("Notes").SetText(0, 0, "kept");
        relations.Save(Tmp.File("relations.xlsx"));

        Tmp.MakeDir("pictures");
        // The picture is found by the habitat code in its file name. T11 gets none, so the result
        // must hold a single picture.
        QImage picture(100, 80, QImage::Format_RGB32);
        picture.fill(Qt::blue);
        ASSERT_TRUE(picture.save(Tmp.File("pictures/A12.png")));

        settings::IniStore& store = Main.Registry();
        using namespace reporting;
        store.WriteString(Section, keys::HabitatClassificationWorkbook, Tmp.File("classification.xlsx"));
        store.WriteString(Section, keys::Resolution4Workbook, Tmp.File("resolution4.xlsx"));
        // This workbook is both read and written: the tool puts its marks into it. The fact sheet
        // workbook does not exist before the run.
        store.WriteString(Section, keys::HabitatRelationshipsWorkbook, Tmp.File("relations.xlsx"));
        store.WriteString(Section, keys::FactSheetPictureFolder, Tmp.File("pictures"));
        store.WriteString(Section, keys::FactSheetWorkbook, Tmp.File("factsheets.xlsx"));
    }
    testsupport::TempFolder Tmp;
    testsupport::FakeMainWindow Main;
    testsupport::ScopedDialogs Dlg;
};

TEST_F(HabitatFactSheets, OneBlockPerLevel3TypeAndThePatchedRelationships)
{
    TformToolsReporting form(Main);
    QStringList opened;
    // Takes the place of opening the finished workbook and records the path instead.
    form.OpenDocument = [&](const QString& file) { opened << file; };
    form.show();
    QTest::mouseClick(form.btnEINISFactSheets, Qt::LeftButton);
    EXPECT_EQ(Dlg->Texts(), QStringList());
    // After success the window closes; after an error it stays open, as the next test checks.
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(opened, QStringList{Tmp.File("factsheets.xlsx")});

    const auto sheet = testsupport::ReadXlsx(Tmp.File("factsheets.xlsx"));
    ASSERT_TRUE(sheet.Error.isEmpty()) << sheet.Error.toStdString();
    // A12 from row 1: no Annex I type, its Resolution 4 type, the default 2012 type.
    EXPECT_EQ(sheet.At(2, 1), S("EUNIS habitat code A12"));
    // The tags of "Dunes <i>s.l.</i>" must not appear as text in the cell.
    EXPECT_EQ(sheet.At(2, 3), S("Dunes s.l."));
    EXPECT_EQ(sheet.At(5, 1), S("Short description"));
    EXPECT_EQ(sheet.At(7, 1), S("Legal instruments"));
    EXPECT_EQ(sheet.RowCells(8, 7), (QStringList{S("Legal instrument"), "", S("Qualifier"),
                                                 S("Legally designated habitat"), "", "", S("Code")}));
    EXPECT_EQ(sheet.RowCells(9, 7), (QStringList{S("EU habitats directive Annex I"), "", "",
                                                 S("No Annex I type"), "", "", S("x")}));
    // Name, qualifier and code come from the relationships workbook, the code in its spelling
    // there and not as " b1.3 ".
    EXPECT_EQ(sheet.RowCells(11, 7), (QStringList{S("Bern Convention Resolution 4"), "", S("<"),
                                                  S("Shifting dunes"), "", "", S("B1.3")}));
    EXPECT_EQ(sheet.At(13, 1), S("Other crosswalks"));
    EXPECT_EQ(sheet.RowCells(14, 7), (QStringList{S("European Red List of Habitats"), "", S("="),
                                                  S("Coastal dunes"), "", "", S("A2.5a")}));
    EXPECT_EQ(sheet.RowCells(15, 7),
              (QStringList{S("EUNIS 2012"), "", "", S("No EUNIS 2012 type"), "", "", S("x")}));
    EXPECT_EQ(sheet.At(18, 1),
              S("Phytosociological information from the European Vegetation Archive (EVA)"));
    EXPECT_EQ(sheet.At(22, 1), S("Related phytosociological units"));
    // The first 31 of the 40 units.
    EXPECT_EQ(sheet.RowCells(24, 7), (QStringList{S("="), S("Alliance 1"), "", "", "", "", S("U1")}));
    // The units start at row 24, so unit n stands at row 23 + n: U31 at 54, and row 55 must be
    // empty.
    EXPECT_EQ(sheet.At(54, 7), S("U31"));
    EXPECT_EQ(sheet.At(55, 7), "");
    // Skipping 55 cells leaves rows 56 to 61. The species, one per line in the classification, are
    // joined by commas in one cell.
    EXPECT_EQ(sheet.ColCells(1, 61).mid(55),
              (QStringList{S("Diagnostic species"), S("Ammophila arenaria, Elymus farctus"), "",
                           "", S("Dominant species"), S("Ammophila arenaria")}));
    // More than 58 rows used: the picture two rows further, its caption 35 rows below it.
    EXPECT_EQ(sheet.At(100, 1),
              S("Occurrences of vegetation plots present in the European Vegetation Archive"));
    EXPECT_TRUE(sheet.At(102, 1).startsWith("s:Phytosociological information from Chytr"));
    // T11 starts at 117 + 1; its Annex I names each in italics of their own.
    EXPECT_EQ(sheet.At(119, 1), S("EUNIS habitat code T11"));
    EXPECT_EQ(sheet.RowCells(126, 7),
              (QStringList{S("EU habitats directive Annex I"), "", S("="),
                           S("Luzulo-Fagetum beech forests"), "", "", S("9110")}));
    EXPECT_EQ(sheet.RowCells(127, 7), (QStringList{"", "", S("<"),
                                                   S("Asperulo-Fagetum beech forests"), "", "",
                                                   S("9130")}));
    EXPECT_EQ(sheet.At(128, 1), "");
    EXPECT_EQ(sheet.At(129, 1), S("Bern Convention Resolution 4"));
    EXPECT_EQ(sheet.At(129, 4), S("No Resolution 4 type"));
    // The last sheet and the level-2 row are not read.
    for (auto it = sheet.Cells.begin(); it != sheet.Cells.end(); ++it) {
        EXPECT_FALSE(it.value().contains("Z99")) << it.value().toStdString();
        EXPECT_FALSE(it.value().contains("level-2")) << it.value().toStdString();
    }
    EXPECT_EQ(ItalicsAndPictures(Tmp.File("factsheets.xlsx"), {"D126", "D127", "A57", "D9", "A102"}),
              (QStringList{"D126", "D127", "A57", "A102", "picture A65"}));

    const auto relations = testsupport::ReadXlsx(Tmp.File("relations.xlsx"));
    EXPECT_EQ(relations.SheetNames, (QStringList{"Relations", "Notes"}));
    // The mark goes into column F of the B1.3 row only; the heading and the X1 row stay empty.
    EXPECT_EQ(relations.ColCells(6, 3), (QStringList{"", S("X"), ""}));
    EXPECT_EQ(relations.At(2, 4), S("Shifting dunes"));
    // The second sheet must survive the saving of the patched workbook.
    EXPECT_EQ(testsupport::ReadXlsx(Tmp.File("relations.xlsx"), 1).At(1, 1), S("kept"));
}

TEST_F(HabitatFactSheets, ATypeListedTwiceStopsTheToolAndNothingIsWritten)
{
    workbook::Workbook classification = workbook::Workbook::Load(Tmp.File("classification.xlsx"));
    // Sheet 1 is "Forests" and row 2 the first free one below T11. A12 already stands on
    // "Coastal", so the check for duplicates must reach across sheets.
    classification.SheetAt(1).SetText(2, 0, "3");
    classification.SheetAt(1).SetText(2, 1, "A12");
    classification.Save(Tmp.File("classification.xlsx"));
    TformToolsReporting form(Main);
    // Nothing may be opened after an error, so a call fails the test.
    form.OpenDocument = [](const QString&) { ADD_FAILURE() << "opened"; };
    form.show();
    QTest::mouseClick(form.btnEINISFactSheets, Qt::LeftButton);
    EXPECT_EQ(Dlg->Texts(), QStringList{"The habitat code A12 occurs twice in " +
                                        Tmp.File("classification.xlsx")});
    EXPECT_TRUE(form.isVisible());
    // The stop must come before the fact sheets are saved; a partly filled workbook would fail
    // here.
    EXPECT_FALSE(QFile::exists(Tmp.File("factsheets.xlsx")));
}

}  // namespace
