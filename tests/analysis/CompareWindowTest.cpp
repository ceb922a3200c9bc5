// The window "Compare DARA with EXPERT" draws its rows in bold by the cells the caller set.
#include <gtest/gtest.h>

#include <QTableWidget>

#include "analysis/Forms/CompareSaltWithExpertForm.h"
#include "support/FakeMainWindow.h"

namespace {

TEST(CompareWindow, BoldRowsAreThoseWhoseCodesAgreeAndTheLastRow)
{
    testsupport::FakeMainWindow main;
    TformCompareSaltWithExpert form(main);
    EXPECT_EQ(form.windowTitle(), "Compare DARA with EXPERT");
    form.Table->setRowCount(4);
    form.SetCell(1, 1, "r16");
    form.SetCell(1, 2, "r16");
    form.SetCell(2, 1, "r16");
    form.SetCell(2, 2, "R16");
    form.SetCell(3, 1, "a");
    form.SetCell(3, 2, "b");
    form.show();
    const bool expected[] = {true, true, false, true};
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < TformCompareSaltWithExpert::ColumnCount; ++column)
            EXPECT_EQ(form.Table->item(row, column)->font().bold(), expected[row])
                << row << "," << column;
}

}  // namespace
