/*
 * Pins shared constants to their exact values, so that a changed text, list or character set fails
 * here first.
 */
#include <gtest/gtest.h>

#include "core/ConstantsAndTypes.h"

// Texts that file dialogs, the selections database and the index tree rely on.
TEST(ConstantsAndTypes, SharedTexts)
{
    EXPECT_EQ(ExcelCsvFilter,
              "Excel 2010-2019 (*.xlsx)|*.xlsx|Excel 97-2007 (*.xls)|*.xls|"
              "CSV (comma separated text file) (*.csv)|*.csv|");
    EXPECT_EQ(ExcelFilter, "Excel 2010-2019 (*.xlsx)|*.xlsx|Excel 97-2007 (*.xls)|*.xls|");
    EXPECT_EQ(SelectionsDatabaseFileName, "SelectedPlotObservations.db");
    // The caption holds a literal %s filled by plain text replacement, so QString::arg markers
    // such as %1 would not work here.
    EXPECT_EQ(QString(CurrentSelectionCaption).replace(QStringLiteral("%s"), QStringLiteral("12")),
              "Current selection (12)");
    EXPECT_EQ(CountryDensityCaption, QString::fromUtf8("# of plot obs/100 km\u00b2"));
    EXPECT_EQ(SelectedMarker, QString(QChar(0x00BB)));
    EXPECT_EQ(LineBreak, "\r\n");
    EXPECT_EQ(ClassificationFieldNames.size(), 19);
    EXPECT_TRUE(ClassificationFieldNames.contains("corvane_02", Qt::CaseInsensitive));
}

TEST(ConstantsAndTypes, IgnoredKeyChars)
{
    for (char c : {'-', '0', '9', 'A', 'Z', 'a', 'z'})
        EXPECT_TRUE(IgnoredKeyChars.Contains(c)) << c;
    // '@', '[' and '{' border the letter ranges. 0x0141 has the low byte 0x41, 'A', so narrowing
    // it to eight bits would wrongly match.
    for (QChar c : {QChar(u' '), QChar(u'_'), QChar(u'@'), QChar(u'['), QChar(u'{'), QChar(0xE9),
                    QChar(0x0141)})
        EXPECT_FALSE(IgnoredKeyChars.Contains(c)) << int(c.unicode());
}
