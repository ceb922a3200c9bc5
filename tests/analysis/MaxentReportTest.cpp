// "EUNIS factsheet EEA": the 100 m model report of the selected habitats with a results file,
// read back with openpyxl (cells, merged titles, anchored pictures); contributions sorted on
// values rounded to thousandths and captioned by the predictors' descriptions; results file
// names matched whatever their letter case; the results copied into "CSV".
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

#include "analysis/Forms/ToolsReportingForm.h"
#include "analysis/MaxentReports.h"
#include "analysis/ReportWorkbook.h"
#include "analysis/ReportingSettings.h"
#include "platform/workbook/Workbook.h"
#include "support/FakeMainWindow.h"
#include "support/ScriptedDialogs.h"
#include "support/TempFolder.h"
#include "support/XlsxReadBack.h"

namespace {

using testsupport::N;
using testsupport::S;

// The merged ranges and the top-left anchors of the pictures of the first sheet, read with
// openpyxl and from the drawing part of the file ("A1:G2", "A3").
struct Layout {
    // Ranges in string order, which is not always sheet order.
    QStringList Merged;
    // Cells in order of the drawing parts' names, then of appearance within each part.
    QStringList Pictures;
};
// Runs the script in a separate Python process and parses the JSON it prints. If Python or
// openpyxl fails, the output is empty and so are both lists, which the comparisons in the report
// test then reject.
Layout ReadLayout(const QString& file)
{
    // Drawing anchors count columns and rows from 0, hence the + 1 on both: column 0, row 2
    // becomes A3.
    const char* script = R"PY(
import json, re, sys, zipfile
import openpyxl
ws = openpyxl.load_workbook(sys.argv[1]).worksheets[0]
merged = sorted(str(r) for r in ws.merged_cells.ranges)
pictures = []
with zipfile.ZipFile(sys.argv[1]) as z:
    for name in sorted(n for n in z.namelist() if n.startswith("xl/drawings/drawing")):
        xml = z.read(name).decode()
        for col, row in re.findall(r"<xdr:from><xdr:col>(\d+)</xdr:col>.*?<xdr:row>(\d+)</xdr:row>", xml, re.S):
            pictures.append(openpyxl.utils.get_column_letter(int(col) + 1) + str(int(row) + 1))
print(json.dumps({"merged": merged, "pictures": pictures}))
)PY";
    QProcess python;
    // With -c, Python puts the first argument after the script into sys.argv[1], which is where
    // the script expects the workbook.
    python.start("/usr/bin/python3", {"-c", script, file});
    python.waitForFinished(20000);
    const QJsonObject root = QJsonDocument::fromJson(python.readAllStandardOutput()).object();
    Layout layout;
    for (const QJsonValue& v : root.value("merged").toArray()) layout.Merged << v.toString();
    for (const QJsonValue& v : root.value("pictures").toArray()) layout.Pictures << v.toString();
    return layout;
}

// A results file: row 1 headings, row 2 values; columns 6, 9 and 95 the statistics, 12 to 33
// contributions of the predictors p12 ... p33 (p12 known as "bio1").
QByteArray Results(double auc, const QList<double>& contributions)
{
    QStringList heads, values;
    for (int col = 1; col <= 95; ++col) {
        QString head = QString("c%1").arg(col);
        QString value = "0";
        if (col == 6) value = QString::number(auc);
        if (col == 9) value = "0.85";
        if (col == 95) value = "0.25";
        // Predictors beyond the given list get "x", so a short list also tests contributions that
        // are no numbers. With three values, columns 12 to 14 hold numbers and 15 to 33 hold "x".
        if (col >= 12 && col <= 33) {
            head = (col == 12 ? QString("bio1") : QString("p%1").arg(col)) + " contribution";
            const int i = col - 12;
            // Four fixed decimals keep 12.3456 and 12.3459 apart in the file, although they are
            // equal once rounded to thousandths.
            value = i < contributions.size() ? QString::number(contributions[i], 'f', 4) : "x";
        }
        heads << head;
        values << value;
    }
    // Fields are joined without quoting, which works because no heading or value contains a comma.
    return heads.join(',').toUtf8() + "\n" + values.join(',').toUtf8() + "\n";
}

TEST(MaxentContributions, SortedOnThousandthsLargestFirst)
{
    // a and b both round to 12.346 and keep their input order. Sorting on the raw values would put
    // b first.
    std::vector<reporting::TMaxent> list{{"a", 12.3456}, {"b", 12.3459}, {"c", 40}, {"d", 0.0004}};
    reporting::SortContributions(list);
    QStringList order;
    for (const auto& m : list) order << m.Caption;
    EXPECT_EQ(order, (QStringList{"c", "a", "b", "d"}));
}

// The three flags of a run are bold, italic and underline, in that order. A line break becomes a
// run of its own without formatting, and the plain text keeps the space between two tags.
TEST(HtmlRuns, TagsBecomeRuns)
{
    using reporting::TextRun;
    EXPECT_EQ(reporting::HtmlRuns("EUNIS habitat code <b>A12</b>"),
              (std::vector<TextRun>{{"EUNIS habitat code ", false, false, false},
                                    {"A12", true, false, false}}));
    EXPECT_EQ(reporting::HtmlRuns("<u>Code</u><br><i>x</i>"),
              (std::vector<TextRun>{{"Code", false, false, true}, {"\n", false, false, false},
                                    {"x", false, true, false}}));
    EXPECT_EQ(reporting::HtmlPlainText("<b>a</b> <i>b</i><br>c"), "a b\nc");
}

TEST(MaxentReport100m, ReportsTheSelectedHabitatsWithResults)
{
    testsupport::TempFolder tmp;
    const QString models = tmp.MakeDir("models");
    {
        workbook::Workbook selection;
        workbook::Sheet& s = selection.AddSheet("Selection");
        s.SetText(0, 0, "Code");
        // Only 9110 and 9140 can be reported. 9120 has no output folder, 9130 has an empty results
        // file and the fourth row has a blank code; each must be passed over without a message.
        const char* rows[][2] = {{"9110", "Luzulo-Fagetum"}, {"9120", "no results"},
                                 {"9130", "empty results"}, {" ", "no code"},
                                 {"9140", "Subalpine beech"}};
        for (int i = 0; i < 5; ++i) {
            s.SetText(i + 1, 0, rows[i][0]);
            s.SetText(i + 1, 1, rows[i][1]);
        }
        selection.Save(models + "AnnexI_habitat_selection.xlsx");
        workbook::Workbook predictors;
        predictors.AddSheet("Info");
        // The descriptions are on the second sheet, after an unrelated first one. The name
        // bio1.asc has to match the heading "bio1 contribution" despite its extension.
        predictors.AddSheet("Predictors").SetText(0, 0, "bio1.asc");
        predictors.SheetAt(1).SetText(0, 1, "Annual mean temperature");
        predictors.Save(tmp.File("predictors.xlsx"));
    }
    tmp.MakeDir("models/Output/9110");
    tmp.MakeDir("models/Output/9130");
    tmp.MakeDir("models/Output/9140");
    tmp.MakeDir("models/PNG");
    tmp.WriteFile("models/Output/9110/MaxentResults.csv", Results(0.91, {12.3456, 12.3459, 40}));
    tmp.WriteFile("models/Output/9130/MaxentResults.csv", "");
    // The different letter case of this name matters on a case-sensitive file system, where
    // opening one fixed spelling would miss the file.
    tmp.WriteFile("models/Output/9140/maxentresults.CSV", Results(0.5, {}));
    // Only 9110 gets a picture, so the report must also cope with a habitat that has none.
    QImage picture(70, 56, QImage::Format_RGB32);
    picture.fill(Qt::green);
    ASSERT_TRUE(picture.save(models + "PNG/9110.png"));

    testsupport::FakeMainWindow main;
    testsupport::ScopedDialogs dlg;
    // The settings are stored before the form is created, so they are in place whenever it reads
    // them.
    main.Registry().WriteString(reporting::Section, reporting::keys::ModelFolder100m, models);
    main.Registry().WriteString(reporting::Section, reporting::keys::PredictorsWorkbook100m,
                                tmp.File("predictors.xlsx"));
    TformToolsReporting form(main);
    form.show();
    QTest::mouseClick(form.btnEUNISFactSheetEEA, Qt::LeftButton);
    EXPECT_EQ(dlg->Texts(), QStringList());
    EXPECT_FALSE(form.isVisible());

    const QString report = models + "Models_AnnexI_100m.xlsx";
    const auto book = testsupport::ReadXlsx(report);
    ASSERT_TRUE(book.Error.isEmpty()) << book.Error.toStdString();
    EXPECT_EQ(book.At(1, 1), S("9110 Luzulo-Fagetum - distribution"));
    // No binary map: the statistics start at row 1 + 2 + 27 + 28.
    EXPECT_EQ(book.At(58, 1), S("Statistics from Maxent modelling"));
    EXPECT_EQ(book.RowCells(59, 7), (QStringList{"", S("AUC training (0-1)"), "", "", "", "", N(0.91)}));
    EXPECT_EQ(book.At(60, 7), N(0.85));
    EXPECT_EQ(book.At(61, 2), S("10 percentile training presence threshold (0-1)"));
    EXPECT_EQ(book.At(61, 7), N(0.25));
    EXPECT_EQ(book.At(62, 1), S("Contribution variables to the Maxent model (%)"));
    // Skipping 62 entries leaves rows 63 to 66. The 40 of p14 comes first, then bio1 and p13, tied
    // at 12.346, in file order. p15 is the first predictor without a number and follows as 0.
    EXPECT_EQ(book.ColCells(3, 66).mid(62), (QStringList{S("p14"), S("Annual mean temperature"),
                                                          S("p13"), S("p15")}));
    EXPECT_EQ(book.ColCells(7, 65).mid(62), (QStringList{N(40), N(12.3456), N(12.3459)}));
    // 9140's results hold no numbers as contributions: all 0, the statistics still written.
    EXPECT_EQ(book.At(117 + 55, 1), S("Statistics from Maxent modelling"));
    EXPECT_EQ(book.At(117 + 56, 7), N(0.5));
    EXPECT_EQ(book.At(117 + 60, 7), N(0));
    // The second block's statistics start at row 172 with a heading, three statistics and the
    // contributions' heading. The 22 contributions of columns 12 to 33 then fill rows 177 to 198.
    EXPECT_EQ(book.MaxRow, 117 + 55 + 5 + 22 - 1);

    const Layout layout = ReadLayout(report);
    EXPECT_EQ(layout.Merged, QStringList{"A1:G2"});
    EXPECT_EQ(layout.Pictures, QStringList{"A3"});
    // The copies carry the habitat code and a lower-case name, whatever the case of the source.
    // The skipped habitats leave no copy.
    EXPECT_EQ(QDir(models + "CSV").entryList(QDir::Files),
              (QStringList{"9110_maxentresults.csv", "9140_maxentresults.csv"}));
}

TEST(MaxentResults, AStatisticThatIsNoNumberStopsTheReport)
{
    testsupport::TempFolder tmp;
    QByteArray bad = Results(0.9, {1});
    // Only column 9 holds 0.85, so the replacement hits that statistic alone. The contributions
    // given as "x" are still accepted, so the error must name column 9.
    bad.replace(",0.85,", ",high,");
    tmp.WriteFile("MaxentResults.csv", bad);
    try {
        reporting::GetMaxentResults(tmp.File("MaxentResults.csv"), {});
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(QString(e.what()),
                  tmp.File("MaxentResults.csv") + ": row 2, column 9 holds no number (high)");
    }
    // A missing file is no error and gives an empty result, unlike a file with an unreadable
    // statistic.
    EXPECT_TRUE(reporting::GetMaxentResults(tmp.File("none.csv"), {}).Contributions.empty());
}

}  // namespace
