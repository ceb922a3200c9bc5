// "Plot data sheets" of the dataset view: the header data of the selected rows as one PDF
// (read back with pdftotext and pdfinfo) and the workbook copy of the same name (read back
// with openpyxl), also when the PDF cannot be written.
#include <gtest/gtest.h>

#include <QDir>
#include <QMenu>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include "DatasetFrameCase.h"
#include "support/TempFolder.h"
#include "support/XlsxReadBack.h"

namespace {

using datasetview::DatasetFrameCase;
using testsupport::S;

// The standard output of a poppler tool, "" when it could not run.
QString Poppler(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(20000) || process.exitCode() != 0) {
        process.kill();
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

class PlotDataSheetsTest : public DatasetFrameCase {
protected:
    // Observations 1, 3 and 2 selected in this order.
    void SelectThree()
    {
        Exec("UPDATE Plots SET DatasetID = 1");
        OpenDataset(1);
        QWidget* viewport = Frame->VTHeader->viewport();
        Frame->VTHeader->FocusRow(0, 6);
        for (int row : {2, 1})
            QTest::mouseClick(
                viewport, Qt::LeftButton, Qt::ControlModifier,
                Frame->VTHeader->visualRect(Frame->HeaderModel().index(row, 6)).center());
        QApplication::processEvents();
        ASSERT_EQ(Frame->VTHeader->SelectedRows(), (QList<int>{0, 2, 1}));
    }
    // The view's own entry of the plot grid's popup menu.
    QAction* PopupEntry() const
    {
        for (QAction* a : Frame->popupHeader->actions())
            if (a->text() == "Plot data sheets") return a;
        return nullptr;
    }

    testsupport::TempFolder Files;
};

TEST_F(PlotDataSheetsTest, ThePopupMenuWritesAPdfAndAWorkbookOfTheSelectedRows)
{
    // A field beyond the standard set gets no line.
    Exec(
        "INSERT INTO Fields (ID, FieldDomainID, DataTypeID, FieldName, FieldType, Description) "
        "VALUES (46, 1, 1, 'EXTRA', 'C', 'Extra field')");
    Exec("INSERT INTO ProfileData (ProfileID, FieldID, \"Order\", \"Show\") VALUES (1, 46, 99, 1)");
    Exec(
        "INSERT INTO PlotObservationHeaderData (PlotObservationID, FieldID, ValueString) "
        "VALUES (1, 46, 'not on the sheet')");
    SelectThree();
    ASSERT_GE(Frame->HeaderFields().IndexByID(46), 0);
    QAction* entry = PopupEntry();
    ASSERT_NE(entry, nullptr);
    ASSERT_TRUE(entry->isEnabled());
    Dialogs->FileNames.enqueue(Files.File("sheets"));
    entry->trigger();
    EXPECT_EQ(Dialogs->Texts(), QStringList());

    // One sheet: a title row per plot observation in selection order, each followed by a
    // caption and value row per field of the standard set.
    const testsupport::XlsxContent book = testsupport::ReadXlsx(Files.File("sheets.xlsx"));
    ASSERT_TRUE(book.Error.isEmpty()) << book.Error.toStdString();
    EXPECT_EQ(book.SheetNames.size(), 1);
    int fields = 0;
    for (int p = 0; p < Frame->HeaderFields().Count(); ++p)
        if (Frame->HeaderFields()[p]->ID <= 45) ++fields;
    ASSERT_EQ(fields, 36);
    ASSERT_EQ(book.MaxRow, 3 * (1 + fields));
    QStringList titles;
    for (int r = 1; r <= book.MaxRow; r += 1 + fields) titles << book.At(r, 1);
    EXPECT_EQ(titles, (QStringList{S("Plot observation: 1"), S("Plot observation: 3"),
                                   S("Plot observation: 2")}));
    EXPECT_EQ(book.RowCells(2, 2), (QStringList{S("Relevé number"), S("1")}));
    EXPECT_EQ(book.RowCells(3 + fields, 2), (QStringList{S("Relevé number"), S("3")}));
    EXPECT_EQ(book.RowCells(17, 2), (QStringList{S("Cover total (%)"), S("95")}));
    EXPECT_FALSE(book.ColCells(1).contains(S("Extra field")));

    // The PDF holds the same lines under its title.
    const QString info = Poppler("pdfinfo", {Files.File("sheets.pdf")});
    EXPECT_TRUE(info.contains(QRegularExpression("Title:\\s+Reridure3 plot data sheets\n")))
        << info.toStdString();
    const QString text = Poppler("pdftotext", {"-layout", Files.File("sheets.pdf"), "-"});
    const qsizetype first = text.indexOf("Plot observation: 1");
    const qsizetype second = text.indexOf("Plot observation: 3");
    const qsizetype third = text.indexOf("Plot observation: 2");
    EXPECT_TRUE(first >= 0 && first < second && second < third) << text.toStdString();
    EXPECT_TRUE(text.contains(QRegularExpression("Cover total \\(%\\)\\s+95")))
        << text.toStdString();
    EXPECT_FALSE(text.contains("Extra field"));
}

TEST_F(PlotDataSheetsTest, TheWorkbookIsWrittenAlsoWhenThePdfCannotBe)
{
    SelectThree();
    // The PDF's name is taken by a folder.
    const QString folder = Files.MakeDir("sheets.pdf");
    Dialogs->FileNames.enqueue(Files.File("sheets.pdf"));
    PopupEntry()->trigger();
    ASSERT_EQ(Dialogs->Texts().size(), 1);
    EXPECT_TRUE(Dialogs->Texts()[0].startsWith("Cannot write '" + Files.File("sheets.pdf") + "'"))
        << Dialogs->Texts()[0].toStdString();
    const testsupport::XlsxContent book = testsupport::ReadXlsx(Files.File("sheets.xlsx"));
    ASSERT_TRUE(book.Error.isEmpty()) << book.Error.toStdString();
    EXPECT_EQ(book.At(1, 1), S("Plot observation: 1"));
}

TEST_F(PlotDataSheetsTest, NothingIsAskedWithoutSelectedRows)
{
    OpenDataset(1);
    Frame->VTHeader->clearSelection();
    // The scripted dialogs fail the test on a save dialog.
    Frame->ExportToPdf();
    EXPECT_TRUE(QDir(Files.Path()).isEmpty());
}

}  // namespace
