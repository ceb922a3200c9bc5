// The value pick list: filling from pick lists and texts, picking by button, Enter and double
// click, Escape and Close, sorting, and saving and loading the ticks through real workbooks.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <ostream>

#include "core/PickLists.h"
#include "dialogs/Forms/PicklistForm.h"
#include "platform/workbook/Workbook.h"
#include "support/FakeMainWindow.h"
#include "support/ScriptedDialogs.h"
#include "support/TempFolder.h"

namespace {

// Returns the texts in row order, so one comparison checks both which items are listed and their
// order.
QStringList Captions(const QListWidget* list)
{
    QStringList captions;
    for (int i = 0; i < list->count(); ++i) captions << list->item(i)->text();
    return captions;
}

// The result follows the rows, not the order in which items were ticked, so expected lists must be
// written in row order. An item without a check state counts as not ticked.
QStringList Ticked(const QListWidget* list)
{
    QStringList ticked;
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->checkState() == Qt::Checked) ticked << list->item(i)->text();
    return ticked;
}

// The point is in viewport coordinates, so mouse events must be sent to list->viewport() and not
// to the list itself. The row must exist.
QPoint Centre(QListWidget* list, int row)
{
    return list->visualItemRect(list->item(row)).center();
}

// A double click as the mouse gives it: press, release, double click, release.
void DoubleClick(QListWidget* list, int row)
{
    // Taken once, so that all four events hit the same point even if the list changes in between.
    const QPoint pos = Centre(list, row);
    QTest::mousePress(list->viewport(), Qt::LeftButton, {}, pos);
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, pos);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, pos);
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, pos);
}

// Pick items 11 "Grassland", 12 "" (no caption), 13 "Forest", 14 "Dune".
void FillHabitats(TPickList& list)
{
    // The item without a caption sits in the middle, so list rows and pick list positions differ
    // after it: row 1 is ID 13, while position 1 in the pick list is ID 12.
    list.Add(std::make_unique<TPickItem>(11, "Grassland"));
    list.Add(std::make_unique<TPickItem>(12, ""));
    list.Add(std::make_unique<TPickItem>(13, "Forest"));
    list.Add(std::make_unique<TPickItem>(14, "Dune"));
}

// Each test gets a fresh main window, dialog script and folder. The tests create their forms as
// locals, so a form is gone before the Main it refers to. File names queued in Dlg answer the
// form's file dialogs, and messages shown by the form are collected there.
class PickListFormTest : public ::testing::Test {
protected:
    testsupport::FakeMainWindow Main;
    testsupport::ScopedDialogs Dlg;
    testsupport::TempFolder Tmp;
};

TEST_F(PickListFormTest, CreatedWithoutResultAndWithTheListButtons)
{
    TformPickList form(Main);
    // A child widget is not visible while its window is hidden. Without this call the checks for
    // hidden buttons would prove nothing, and those for visible ones would fail.
    form.show();
    EXPECT_EQ(form.windowTitle(), "Pick list");
    // -1 with an empty caption means that nothing was picked; the tests for closing without a
    // choice expect the same pair.
    EXPECT_EQ(form.SelectedValue(), -1);
    EXPECT_EQ(form.SelectedCaption(), "");
    EXPECT_FALSE(form.Saved());
    EXPECT_FALSE(form.Canceled());
    EXPECT_EQ(form.btnSelect->text(), "Select");
    EXPECT_FALSE(form.btnSort->isVisible());
    EXPECT_FALSE(form.btnSaveRestore->isVisible());
    EXPECT_TRUE(form.ListView->isWrapping());

    // The setters are called on a form already on screen, so they have to take effect at once and
    // not just at the next show().
    form.SetSortNeeded(true);
    form.SetReportStyle(true);
    EXPECT_TRUE(form.btnSort->isVisible());
    EXPECT_FALSE(form.ListView->isWrapping());

    // Check boxes turn picking one item into keeping a set of ticks, so the button text changes to
    // "Save" and the button for saving and loading the ticks appears.
    form.SetCheckboxes(true);
    EXPECT_EQ(form.btnSelect->text(), "Save");
    EXPECT_TRUE(form.btnSaveRestore->isVisible());
    EXPECT_EQ(form.btnSaveRestore->text(), "Value selection");
    EXPECT_EQ(form.btnSaveRestore->toolTip(), "Save/Restore criteria to disk");
    ASSERT_EQ(form.btnSaveRestore->menu(), form.mnuSaveRestore);
    // Asserted, because the next two lines index the actions.
    ASSERT_EQ(form.mnuSaveRestore->actions().size(), 2);
    EXPECT_EQ(form.mnuSaveRestore->actions()[0]->text(), "Save to file");
    EXPECT_EQ(form.mnuSaveRestore->actions()[1]->text(), "Load from file");
}

TEST_F(PickListFormTest, FillWithAPickListSkipsEmptyCaptionsAndKeepsTheItems)
{
    TPickList list;
    FillHabitats(list);
    TformPickList form(Main);
    form.Fill(list);
    EXPECT_EQ(Captions(form.ListView), QStringList({"Grassland", "Forest", "Dune"}));
    // The lookup goes by list row: row 1 gives ID 13, not the skipped item 12. Row 3 would exist
    // only if the empty caption had been listed, and past the end the answer is null.
    ASSERT_NE(form.PickItem(1), nullptr);
    EXPECT_EQ(form.PickItem(1)->ID, 13);
    EXPECT_EQ(form.PickItem(3), nullptr);
    // Measured with the list's own font, so the expected width does not depend on the fonts of the
    // machine. Check boxes add 10 to the margin of 16, and the width follows without a new Fill().
    const QFontMetrics metrics(form.ListView->font());
    EXPECT_EQ(form.ColumnWidth(), metrics.horizontalAdvance("Grassland") + 16);
    form.SetCheckboxes(true);
    EXPECT_EQ(form.ColumnWidth(), metrics.horizontalAdvance("Grassland") + 26);
}

TEST_F(PickListFormTest, PickingReturnsTheItemsIdAndCaption)
{
    // 0: Select button, 1: Enter in the list, 2: double click.
    for (const int how : {0, 1, 2}) {
        // Built anew in each round, because a pick closes the form and leaves its result set. The
        // pick list is declared first and so outlives the form.
        TPickList list;
        FillHabitats(list);
        TformPickList form(Main);
        form.Fill(list);
        form.show();
        QListWidget* view = form.ListView;
        // Row 2 is "Dune", ID 14. The double click chooses and confirms in one go; the button and
        // Enter need a click on the row first.
        if (how == 2) {
            DoubleClick(view, 2);
        } else {
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, Centre(view, 2));
            if (how == 0)
                form.btnSelect->click();
            else
                QTest::keyClick(view, Qt::Key_Return);
        }
        EXPECT_FALSE(form.isVisible()) << how;
        EXPECT_TRUE(form.Saved()) << how;
        EXPECT_FALSE(form.Canceled()) << how;
        EXPECT_EQ(form.SelectedValue(), 14) << how;
        EXPECT_EQ(form.SelectedCaption(), "Dune") << how;
    }
}

TEST_F(PickListFormTest, SelectWithoutAChosenItemClosesWithoutResult)
{
    TPickList list;
    FillHabitats(list);
    TformPickList form(Main);
    form.Fill(list);
    form.show();
    // Focus can make a row current without selecting it, and such a row must not count as a
    // choice.
    form.ListView->setFocus();
    form.btnSelect->click();
    EXPECT_FALSE(form.isVisible());
    EXPECT_FALSE(form.Saved());
    EXPECT_EQ(form.SelectedValue(), -1);
    EXPECT_EQ(form.SelectedCaption(), "");
}

TEST_F(PickListFormTest, EscapeAndCloseLeaveNoResult)
{
    // Both ways discard the clicked row, but only Close sets Canceled(); after Escape it stays
    // false. That is why Canceled() is compared with closeButton itself.
    for (const bool closeButton : {false, true}) {
        TPickList list;
        FillHabitats(list);
        TformPickList form(Main);
        form.Fill(list);
        form.show();
        QTest::mouseClick(form.ListView->viewport(), Qt::LeftButton, {}, Centre(form.ListView, 0));
        if (closeButton)
            form.btnClose->click();
        else
            QTest::keyClick(form.ListView, Qt::Key_Escape);
        EXPECT_FALSE(form.isVisible()) << closeButton;
        EXPECT_FALSE(form.Saved()) << closeButton;
        EXPECT_EQ(form.Canceled(), closeButton);
        EXPECT_EQ(form.SelectedValue(), -1) << closeButton;
    }
}

TEST_F(PickListFormTest, ShownModallyAndPickedByDoubleClick)
{
    TPickList list;
    FillHabitats(list);
    TformPickList form(Main);
    form.Fill(list);
    // exec() blocks, so the double click is queued beforehand and runs once the dialog's event
    // loop has started. With the form as context, neither timer can fire after the form is
    // destroyed.
    QTimer::singleShot(0, &form, [&form] { DoubleClick(form.ListView, 0); });
    // A click that misses does not hang the test.
    QTimer::singleShot(3000, &form, [&form] { form.done(-1); });
    // If the fallback timer had ended the dialog, the result would be -1 and this check would
    // fail.
    EXPECT_EQ(form.exec(), QDialog::Accepted);
    EXPECT_TRUE(form.Saved());
    EXPECT_EQ(form.SelectedValue(), 11);
    EXPECT_EQ(form.SelectedCaption(), "Grassland");
}

TEST_F(PickListFormTest, ATextWithoutCheckBoxesIsPickedByItsCaptionOnly)
{
    TformPickList form(Main);
    // The texts look like numbers, yet no value is derived from them: a row filled from a text has
    // no pick item, so SelectedValue() stays -1.
    form.Fill(QStringList{"2019", "2020"}, "");
    form.show();
    DoubleClick(form.ListView, 1);
    EXPECT_TRUE(form.Saved());
    EXPECT_EQ(form.SelectedCaption(), "2020");
    EXPECT_EQ(form.SelectedValue(), -1);
}

TEST_F(PickListFormTest, FillWithTextsTicksExactlyTheSelectedValues)
{
    TformPickList form(Main);
    form.SetCheckboxes(true);
    // The selection is split at semicolons and compared with letter case: "Beta" and "gamma" are
    // ticked, "beta" and "Gamma" are not. The ticks read back as "gamma", "Beta" because that is
    // their row order.
    form.Fill(QStringList{"Gamma", "", "beta", "alpha", "gamma", "Beta"}, "Beta;gamma");
    EXPECT_EQ(Captions(form.ListView), QStringList({"Gamma", "beta", "alpha", "gamma", "Beta"}));
    EXPECT_EQ(Ticked(form.ListView), QStringList({"gamma", "Beta"}));
    EXPECT_EQ(form.PickItem(0), nullptr);

    form.show();
    // With check boxes no row has to be chosen: the form counts as saved, but returns no single
    // value.
    form.btnSelect->click();
    EXPECT_FALSE(form.isVisible());
    EXPECT_TRUE(form.Saved());
    EXPECT_EQ(form.SelectedValue(), -1);
}

TEST_F(PickListFormTest, SortOrdersByCaptionAndCanBeUsedOnce)
{
    TPickList list;
    // Mixed letter case shows that sorting ignores it; a case-sensitive order would put "Beta" and
    // "Delta" before "alpha".
    for (const auto& [id, caption] : std::vector<std::pair<int, QString>>{
             {1, "gamma"}, {2, "Beta"}, {3, "alpha"}, {4, "Delta"}, {5, "epsilon"}})
        list.Add(std::make_unique<TPickItem>(id, caption));
    TformPickList form(Main);
    form.SetSortNeeded(true);
    form.Fill(list);
    form.show();
    form.btnSort->click();
    EXPECT_EQ(Captions(form.ListView), QStringList({"alpha", "Beta", "Delta", "epsilon", "gamma"}));
    EXPECT_FALSE(form.btnSort->isEnabled());

    // The items keep their pick items in their new places.
    DoubleClick(form.ListView, 2);
    // Row 2 held "alpha" with ID 3 before sorting and holds "Delta" with ID 4 now, so an ID left
    // behind at its old row would show here.
    EXPECT_EQ(form.SelectedValue(), 4);
    EXPECT_EQ(form.SelectedCaption(), "Delta");
}

TEST_F(PickListFormTest, SavedTicksAreTickedAgainFromTheFile)
{
    // The first entry equals the heading of the workbook's value column, which tests that the
    // heading row is not mistaken for a ticked value.
    const QStringList values{"Value", "Calluna", "Erica", "Molinia", "Nardus"};
    const QString file = Tmp.File("selection");
    {
        // This form ends with the block, so the ticks checked further down can come only from the
        // file and the new form's own Fill().
        TformPickList form(Main);
        form.SetCheckboxes(true);
        form.Fill(values, "Erica;Nardus");
        form.show();
        // A click on the check box of "Calluna" ticks it too.
        const QRect rect = form.ListView->visualItemRect(form.ListView->item(1));
        // Aims 8 pixels in from the left edge, where the check box is; the centre of the row would
        // hit the caption.
        QTest::mouseClick(form.ListView->viewport(), Qt::LeftButton, {},
                          QPoint(rect.left() + 8, rect.center().y()));
        ASSERT_EQ(Ticked(form.ListView), QStringList({"Calluna", "Erica", "Nardus"}));
        Dlg->FileNames.enqueue(file);  // without extension: the workbook gets ".xlsx"
        form.actSaveToFile->trigger();
    }
    EXPECT_TRUE(Dlg->Texts().isEmpty());
    ASSERT_TRUE(QFile::exists(file + ".xlsx"));
    const workbook::Workbook book = workbook::Workbook::Load(file + ".xlsx");
    ASSERT_EQ(book.SheetCount(), 1);
    const workbook::Sheet& sheet = book.SheetAt(0);
    // One heading row and one row for each of the five values. Values that are not ticked are
    // written too, with an empty mark.
    ASSERT_EQ(sheet.RowCount(), 6);
    const QStringList expected[] = {{"Selected", "Value"}, {"", "Value"},   {"X", "Calluna"},
                                    {"X", "Erica"},        {"", "Molinia"}, {"X", "Nardus"}};
    for (int row = 0; row < 6; ++row)
        EXPECT_EQ(QStringList({sheet.Text(row, 0), sheet.Text(row, 1)}), expected[row]) << row;

    // Another list: letter case aside the same values, and "Molinia" ticked already.
    TformPickList form(Main);
    form.SetCheckboxes(true);
    form.Fill(QStringList{"value", "calluna", "ERICA", "Molinia", "Nardus", "Sphagnum"}, "Molinia");
    Dlg->FileNames.enqueue(file + ".xlsx");
    // Loading adds ticks and removes none: "Molinia" has an empty mark in the file but stays
    // ticked. Unlike Fill(), it matches values without regard to letter case.
    form.actLoadFromFile->trigger();
    EXPECT_TRUE(Dlg->Texts().isEmpty());
    EXPECT_EQ(Dlg->WaitCursorDepth, 0);
    // The heading row ticks nothing: "value" was not ticked when saved.
    EXPECT_EQ(Ticked(form.ListView), QStringList({"calluna", "ERICA", "Molinia", "Nardus"}));
}

TEST_F(PickListFormTest, LoadTakesRowsWithAMarkAndAValueAfterTrimming)
{
    workbook::Workbook book;
    workbook::Sheet& sheet = book.AddSheet("Criteria");
    // There is no heading here, and row 0 is still read as data. Its mark counts although it is
    // lower case and padded with blanks.
    sheet.SetText(0, 0, " x ");
    sheet.SetText(0, 1, "  Calluna ");
    sheet.SetText(1, 0, "  ");
    sheet.SetText(1, 1, "Erica");
    sheet.SetText(2, 0, "X");
    sheet.SetText(2, 1, "   ");
    sheet.SetText(3, 1, "Molinia");
    // Number cells work like text: the 1 is accepted as a mark, and 2020 matches the caption
    // "2020".
    sheet.SetNumber(4, 0, 1);
    sheet.SetNumber(4, 1, 2020);
    // Only the first sheet is read, so "Nardus" stays without a tick although it is marked here
    // and is in the list.
    workbook::Sheet& second = book.AddSheet("Other");
    second.SetText(0, 0, "X");
    second.SetText(0, 1, "Nardus");
    const QString file = Tmp.File("criteria.xlsx");
    book.Save(file);

    TformPickList form(Main);
    form.SetCheckboxes(true);
    form.Fill(QStringList{"Calluna", "Erica", "Molinia", "Nardus", "2020", ""}, "");
    Dlg->FileNames.enqueue(file);
    form.actLoadFromFile->trigger();
    EXPECT_EQ(Ticked(form.ListView), QStringList({"Calluna", "2020"}));
}

TEST_F(PickListFormTest, UnreadableWorkbookIsReportedAndChangesNoTicks)
{
    const QString file = Tmp.File("broken.xlsx");
    Tmp.WriteFile("broken.xlsx", "not a workbook");
    TformPickList form(Main);
    form.SetCheckboxes(true);
    form.Fill(QStringList{"Calluna", "Erica"}, "Erica");
    Dlg->FileNames.enqueue(file);
    form.actLoadFromFile->trigger();
    ASSERT_EQ(Dlg->Messages.size(), 1);
    EXPECT_EQ(Dlg->Messages[0].Kind, ui::MessageKind::Error);
    EXPECT_TRUE(Dlg->Messages[0].Text.contains(file)) << Dlg->Messages[0].Text.toStdString();
    // The wait cursor has to be taken back on the failing path as well.
    EXPECT_EQ(Dlg->WaitCursorDepth, 0);
    EXPECT_EQ(Ticked(form.ListView), QStringList({"Erica"}));
}

TEST_F(PickListFormTest, CancelledFileDialogsDoNothing)
{
    TformPickList form(Main);
    form.SetCheckboxes(true);
    form.Fill(QStringList{"Calluna", "Erica"}, "Erica");
    // An empty file name is the answer of a cancelled dialog. Each action takes one name from the
    // queue, hence one before each trigger.
    Dlg->FileNames.enqueue("");
    form.actSaveToFile->trigger();
    Dlg->FileNames.enqueue("");
    form.actLoadFromFile->trigger();
    EXPECT_TRUE(Dlg->Messages.isEmpty());
    EXPECT_TRUE(QDir(Tmp.Path()).isEmpty());
    EXPECT_EQ(Ticked(form.ListView), QStringList({"Erica"}));
}

}  // namespace
