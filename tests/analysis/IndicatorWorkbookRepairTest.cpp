// "E+M matching": the indicator-species sheet's columns 11 to 17 move one to the right in rows
// whose column 18 is empty, the copy keeps every other sheet, and the workbook itself is never
// changed, also when the repair fails.
#include <gtest/gtest.h>

#include <QFile>

#include "analysis/IndicatorWorkbookRepair.h"
#include "platform/workbook/Workbook.h"
#include "support/TempFolder.h"
#include "support/XlsxReadBack.h"

namespace {

using testsupport::ReadXlsx;
using testsupport::S;

class IndicatorWorkbookRepair : public ::testing::Test {
protected:
    // Sheets "Intro", "Codes" and "Indicators"; on the third, row 2 has columns 11 to 17
    // ("k" to "q") and nothing in 18, row 3 has column 18 too.
    QString MakeWorkbook(int sheets = 3)
    {
        workbook::Workbook book;
        book.AddSheet("Intro").SetText(0, 0, "About these indicators");
        book.AddSheet("Codes").SetText(4, 2, "E+M");
        if (sheets >= 3) {
            workbook::Sheet& s = book.AddSheet("Indicators");
            for (int c = 0; c < 18; ++c) s.SetText(0, c, QString("H%1").arg(c + 1));
            for (int c = 10; c < 17; ++c) s.SetText(1, c, QString(QChar('a' + c)));
            s.SetText(1, 0, "Quercus robur");
            for (int c = 10; c < 18; ++c) s.SetText(2, c, QString("v%1").arg(c + 1));
        }
        const QString file = Tmp.File("Indicators.xlsx");
        book.Save(file);
        return file;
    }
    static QByteArray Bytes(const QString& file)
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    testsupport::TempFolder Tmp;
};

TEST_F(IndicatorWorkbookRepair, ShiftsRowsWithoutColumn18IntoACopy)
{
    const QString file = MakeWorkbook();
    const QByteArray before = Bytes(file);
    const QString copy = reporting::ShiftIndicatorColumns(file);
    EXPECT_EQ(copy, Tmp.File("Indicators_.xlsx"));
    EXPECT_EQ(Bytes(file), before);

    const auto third = ReadXlsx(copy, 2);
    ASSERT_TRUE(third.Error.isEmpty()) << third.Error.toStdString();
    EXPECT_EQ(third.SheetNames, (QStringList{"Intro", "Codes", "Indicators"}));
    // Shifted: columns 11 and 12 hold the same text, 18 the former 17.
    EXPECT_EQ(third.RowCells(2, 18),
              (QStringList{S("Quercus robur"), "", "", "", "", "", "", "", "", "", S("k"), S("k"),
                           S("l"), S("m"), S("n"), S("o"), S("p"), S("q")}));
    // Column 18 already held a value: unchanged.
    EXPECT_EQ(third.At(3, 11), S("v11"));
    EXPECT_EQ(third.At(3, 12), S("v12"));
    EXPECT_EQ(third.At(3, 18), S("v18"));
    EXPECT_EQ(third.RowCells(1, 2), (QStringList{S("H1"), S("H2")}));
    // The other sheets are kept.
    EXPECT_EQ(ReadXlsx(copy, 0).At(1, 1), S("About these indicators"));
    EXPECT_EQ(ReadXlsx(copy, 1).At(5, 3), S("E+M"));
}

TEST_F(IndicatorWorkbookRepair, AFailureLeavesTheWorkbookAndNoCopy)
{
    {
        const QString file = MakeWorkbook(2);
        const QByteArray before = Bytes(file);
        try {
            reporting::ShiftIndicatorColumns(file);
            ADD_FAILURE() << "no error for a workbook without sheet 3";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(QString(e.what()), "The workbook " + file + " has no sheet 3");
        }
        EXPECT_EQ(Bytes(file), before);
        EXPECT_FALSE(QFile::exists(Tmp.File("Indicators_.xlsx")));
    }
    {
        // The copy cannot be written where a folder of its name stands.
        const QString file = MakeWorkbook();
        const QByteArray before = Bytes(file);
        Tmp.MakeDir("Indicators_.xlsx");
        EXPECT_ANY_THROW(reporting::ShiftIndicatorColumns(file));
        EXPECT_EQ(Bytes(file), before);
    }
    {
        // A damaged workbook is refused with the reader's error and is left as it was.
        const QByteArray damaged("PK\x03\x04 not really a workbook");
        Tmp.WriteFile("Damaged.xlsx", damaged);
        EXPECT_ANY_THROW(reporting::ShiftIndicatorColumns(Tmp.File("Damaged.xlsx")));
        EXPECT_EQ(Tmp.ReadFile("Damaged.xlsx"), damaged);
        EXPECT_FALSE(QFile::exists(Tmp.File("Damaged_.xlsx")));
    }
}

TEST(IndicatorWorkbookCopyName, PutsAnUnderscoreBeforeTheExtension)
{
    EXPECT_EQ(reporting::RepairedCopyName("/d/Indicators.xlsx"), "/d/Indicators_.xlsx");
    EXPECT_EQ(reporting::RepairedCopyName("/d/EM.v2.xlsx"), "/d/EM.v2_.xlsx");
    EXPECT_EQ(reporting::RepairedCopyName("/d/Indicators"), "/d/Indicators_");
}

}  // namespace
