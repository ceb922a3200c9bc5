// The small pick dialogs: a choice from a list, ticks in a sorted check list, an item of a
// drop-down list, a memo, and the new-plot options kept in the settings file.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTest>
#include <QTextCursor>
#include <QTimer>
#include <ostream>

#include "dataset/Forms/AddNewPlotForm.h"
#include "dialogs/Forms/GetFromDropdownForm.h"
#include "dialogs/Forms/MemoForm.h"
#include "dialogs/Forms/SelectFromChecklistForm.h"
#include "dialogs/Forms/SelectFromListForm.h"
#include "platform/ui/RadioGroup.h"
#include "support/FakeMainWindow.h"
#include "support/ScriptedDialogs.h"

namespace {

// The captions come in display order, so comparing them also checks the sorting.
QStringList Captions(const QListWidget* list)
{
    QStringList captions;
    for (int i = 0; i < list->count(); ++i) captions << list->item(i)->text();
    return captions;
}

// An item view takes mouse events on its viewport, so the click goes there and not to the list
// itself. The row counts in the displayed order, and the form must be shown for the item to have a
// place on screen.
void ClickItem(QListWidget* list, int row)
{
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(row)).center());
}

class PickDialogsTest : public ::testing::Test {
protected:
    // The settings file as an independent reader sees it.
    QString Written(const QString& key)
    {
        // Pending values are flushed first, or the second QSettings object could read an older
        // file. An INI file holds text, so the tests compare with "1" and "0".
        Main.Registry().Sync();
        return QSettings(Main.Registry().FileName(), QSettings::IniFormat).value(key).toString();
    }

    testsupport::FakeMainWindow Main;
    testsupport::ScopedDialogs Dlg;
};

TEST_F(PickDialogsTest, SelectFromListTakesTheSelectedItem)
{
    TformSelectFromList form(Main);
    EXPECT_EQ(form.windowTitle(), "Select from list");
    EXPECT_EQ(form.btnSave->text(), "Select");
    form.SetItems({});
    EXPECT_EQ(form.lstList->count(), 0);
    form.SetItems({"Heukels", "Flora Europaea"});
    // A second call adds to the list instead of replacing it, and the items stay in the order
    // given, unlike in the check list.
    form.SetItems({"Euro+Med"});
    EXPECT_EQ(Captions(form.lstList), QStringList({"Heukels", "Flora Europaea", "Euro+Med"}));
    form.show();

    // Nothing selected: Select closes with an empty result.
    form.btnSave->click();
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.Taxonomy(), "");

    // The same form is shown again after closing, and its result must follow the new selection.
    form.show();
    ClickItem(form.lstList, 1);
    form.btnSave->click();
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_EQ(form.Taxonomy(), "Flora Europaea");
}

TEST_F(PickDialogsTest, SelectFromListCloseLeavesTheResultEmpty)
{
    TformSelectFromList form(Main);
    form.SetItems({"Heukels", "Flora Europaea"});
    form.show();
    // The item is selected, yet Close must leave the result empty: it is Select that takes over
    // the selection.
    ClickItem(form.lstList, 0);
    form.btnClose->click();
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.Taxonomy(), "");
}

TEST_F(PickDialogsTest, ChecklistHoldsEachItemOnceInSortedOrder)
{
    TformSelectFromChecklist form(Main);
    EXPECT_EQ(form.windowTitle(), "Select from list");
    EXPECT_EQ(form.btnSave->text(), "Select");
    EXPECT_EQ(form.btnClose->text(), "Cancel");

    // The list starts with a stray entry to show that GetItems replaces the content and does not
    // append to it.
    QStringList got{"left over"};
    form.SetItems({});
    form.GetItems(got);
    EXPECT_TRUE(got.isEmpty());
    EXPECT_EQ(form.chkList->count(), 0);

    form.SetItems({"rivers", "Roads", "buildings", "rivers"});
    form.SetItems({"Roads", "Areas"});
    // Duplicates are dropped within one call and across calls, so six entries leave four items.
    // The sorting ignores letter case; by character code "Roads" would come before "buildings".
    EXPECT_EQ(Captions(form.chkList), QStringList({"Areas", "buildings", "rivers", "Roads"}));
    // Another letter case is another item.
    form.SetItems({"roads"});
    EXPECT_EQ(form.chkList->count(), 5);
    EXPECT_EQ(form.chkList->findItems("roads", Qt::MatchExactly).size(), 1);
}

TEST_F(PickDialogsTest, ChecklistClickTogglesAndSelectReturnsTheTicksInOrder)
{
    TformSelectFromChecklist form(Main);
    // Sorted, the rows are areas 0, buildings 1, rivers 2 and roads 3. The row numbers below refer
    // to that order.
    form.SetItems({"rivers", "roads", "buildings", "areas"});
    form.show();
    ClickItem(form.chkList, 3);  // roads
    ClickItem(form.chkList, 0);  // areas
    ClickItem(form.chkList, 2);  // rivers
    ClickItem(form.chkList, 2);  // rivers again: unticked
    // A click on the check box itself toggles once as well.
    const QRect rect = form.chkList->visualItemRect(form.chkList->item(1));
    // Eight pixels from the left edge lies on the check box, which the list view toggles by
    // itself. If the form's own click handling toggled it too, the item would end up unticked.
    QTest::mouseClick(form.chkList->viewport(), Qt::LeftButton, {},
                      QPoint(rect.left() + 8, rect.center().y()));
    EXPECT_EQ(form.chkList->item(1)->checkState(), Qt::Checked);
    // A second click on buildings takes its tick away again, so it must be missing from the
    // result.
    ClickItem(form.chkList, 1);

    form.btnSave->click();
    EXPECT_FALSE(form.isVisible());
    QStringList got;
    form.GetItems(got);
    // The result follows the list order and not the click order, in which roads came first.
    EXPECT_EQ(got, QStringList({"areas", "roads"}));
}

TEST_F(PickDialogsTest, ChecklistCancelAndWindowCloseDropTheTicks)
{
    // Cancel and the window's own close button take different paths, and after both the ticked row
    // must be gone from the result.
    for (const bool byCancelButton : {true, false}) {
        TformSelectFromChecklist form(Main);
        form.SetItems({"rivers", "roads"});
        form.show();
        ClickItem(form.chkList, 0);
        if (byCancelButton)
            form.btnClose->click();
        else
            form.close();
        EXPECT_FALSE(form.isVisible());
        QStringList got;
        form.GetItems(got);
        EXPECT_TRUE(got.isEmpty()) << byCancelButton;
    }
}

TEST_F(PickDialogsTest, DropdownReturnsTheChosenIndexOrMinusOne)
{
    const QStringList regimes{"Free", "Restricted", "Embargo", "Private", "Unknown"};
    struct Case {
        const char* Name;
        // -2 stands for no choice because -1 is already the combo box's own index for nothing
        // selected.
        int Choose;  // -2: choose nothing
        int Close;   // 0 Save, 1 Cancel, 2 the window's close, 3 Escape
        int Expected;
    };
    // "save first" and "save nothing" belong together: they show that index 0 is a real choice and
    // differs from -1.
    const Case cases[] = {
        {"save", 2, 0, 2},    {"save first", 0, 0, 0},    {"save nothing", -2, 0, -1},
        {"cancel", 2, 1, -1}, {"window close", 2, 2, -1}, {"escape", 3, 3, -1},
    };
    for (const Case& c : cases) {
        TformGetFromDropdown form(Main);
        form.setWindowTitle("Select access regime");
        form.lblItems->setText("Acess regime");
        form.cmxItems->addItems(regimes);
        form.show();
        EXPECT_EQ(form.size(), QSize(309, 162)) << c.Name;
        // A combo box normally selects its first item when it is filled. Here it must stay at -1,
        // or Save without a choice would return 0.
        EXPECT_EQ(form.cmxItems->currentIndex(), -1) << c.Name;
        EXPECT_EQ(form.cmxItems->maxVisibleItems(), 25);
        if (c.Choose >= 0) form.cmxItems->setCurrentIndex(c.Choose);
        switch (c.Close) {
            case 0:
                form.btnSave->click();
                break;
            case 1:
                form.btnClose->click();
                break;
            case 2:
                form.close();
                break;
            default:
                // The closed drop-down list does not use Escape, so the key passes on to the
                // dialog, which closes without a result.
                QTest::keyClick(form.cmxItems, Qt::Key_Escape);
        }
        EXPECT_FALSE(form.isVisible()) << c.Name;
        EXPECT_EQ(form.ReturnValue(), c.Expected) << c.Name;
    }
}

TEST_F(PickDialogsTest, DropdownShownModally)
{
    TformGetFromDropdown form(Main);
    form.cmxItems->addItems({"Free", "Restricted"});
    // The timer has to be started before exec(), which blocks. Its zero delay lets it fire as soon
    // as the dialog's event loop runs.
    QTimer::singleShot(0, &form, [&form] {
        form.cmxItems->setCurrentIndex(1);
        form.btnSave->click();
    });
    // A click that misses does not hang the test.
    QTimer::singleShot(3000, &form, [&form] { form.done(-1); });
    EXPECT_EQ(form.exec(), QDialog::Accepted);
    EXPECT_EQ(form.ReturnValue(), 1);
}

TEST_F(PickDialogsTest, MemoIsSavedOnlyBySave)
{
    for (const bool save : {true, false}) {
        TformMemo form(Main);
        EXPECT_EQ(form.windowTitle(), "Memo");
        EXPECT_EQ(form.btnClose->text(), "Cancel");
        EXPECT_FALSE(form.Saved());
        form.Memo->setPlainText("first line\nsecond line");
        form.show();
        // setPlainText leaves the cursor at the start, so without this move the typed text would
        // land before "first line".
        form.Memo->moveCursor(QTextCursor::End);
        QTest::keyClicks(form.Memo, " added");
        (save ? form.btnSave : form.btnClose)->click();
        EXPECT_FALSE(form.isVisible());
        EXPECT_EQ(form.Saved(), save);
        // The edited text stays in the memo after Cancel too. A caller must therefore ask Saved()
        // before using it.
        EXPECT_EQ(form.Memo->toPlainText(), "first line\nsecond line added");
    }
}

TEST_F(PickDialogsTest, NewPlotDialogStartsWithTheStoredCopyChoice)
{
    struct Case {
        const char* CopyHeader;  // null: not stored
        const char* CopyLocation;
        // 0 copies the header, 1 the header with the location, 2 nothing.
        int Expected;
    };
    // The location counts only together with the header: "0" and "1" give 2, the same as nothing
    // stored.
    const Case cases[] = {
        {nullptr, nullptr, 2}, {"0", "0", 2}, {"1", "0", 0}, {"1", "1", 1}, {"0", "1", 2},
    };
    for (const Case& c : cases) {
        {
            // A separate QSettings object prepares the file, and clear() removes the keys of the
            // previous pass. It is written when the scope ends, so the Sync() after it can pick up
            // the new values.
            QSettings raw(Main.Registry().FileName(), QSettings::IniFormat);
            raw.clear();
            if (c.CopyHeader) raw.setValue("General/CopyHeader", c.CopyHeader);
            if (c.CopyLocation) raw.setValue("General/CopyLocation", c.CopyLocation);
        }
        Main.Registry().Sync();
        TformAddNewPlot form(Main);
        EXPECT_EQ(form.radGrpCopy->ItemIndex(), c.Expected) << c.Expected;
        EXPECT_EQ(form.radGrpNew->ItemIndex(), 0);
    }
}

// Three dialogs in a row, each starting from what the previous one stored: first header and
// location, then the header alone, then neither.
TEST_F(PickDialogsTest, NewPlotChoicesAreReturnedAndKeptForTheNextDialog)
{
    {
        TformAddNewPlot form(Main);
        EXPECT_EQ(form.windowTitle(), "Add a new plot observation");
        EXPECT_EQ(form.radGrpNew->Button(1)->text(), "New observation of current plot");
        EXPECT_EQ(form.radGrpCopy->Button(1)->text(),
                  "Copy header data of the selected plot observation, including geo location");
        form.show();
        // At least the designed size, and as large as the texts of the choices need.
        EXPECT_GE(form.width(), 450);
        EXPECT_GE(form.height(), 260);
        EXPECT_GE(form.width(), form.layout()->sizeHint().width());
        EXPECT_GE(form.height(), form.layout()->sizeHint().height());
        // Each button must be at least as wide as its size hint, or its caption would be cut off.
        for (int i = 0; i < form.radGrpCopy->Count(); ++i)
            EXPECT_GE(form.radGrpCopy->Button(i)->width(),
                      form.radGrpCopy->Button(i)->sizeHint().width())
                << form.radGrpCopy->Button(i)->text().toStdString();
        EXPECT_TRUE(form.windowFlags() & Qt::WindowStaysOnTopHint);
        // The second choice of the first group means the current plot, so NewPlot() turns false.
        // The second choice of the other group sets both copy flags.
        form.radGrpNew->Button(1)->click();
        form.radGrpCopy->Button(1)->click();
        form.btnOK->click();
        EXPECT_FALSE(form.isVisible());
        EXPECT_FALSE(form.Cancel());
        EXPECT_FALSE(form.NewPlot());
        EXPECT_TRUE(form.CopyHeader());
        EXPECT_TRUE(form.CopyLocation());
    }
    EXPECT_EQ(Written("General/CopyHeader"), "1");
    EXPECT_EQ(Written("General/CopyLocation"), "1");

    {
        TformAddNewPlot form(Main);
        EXPECT_EQ(form.radGrpCopy->ItemIndex(), 1);
        form.show();
        form.radGrpCopy->Button(0)->click();
        form.btnOK->click();
        // The new-plot choice is not carried over: the first dialog ended on the second button,
        // yet this one starts at the first again.
        EXPECT_TRUE(form.NewPlot());
        EXPECT_TRUE(form.CopyHeader());
        EXPECT_FALSE(form.CopyLocation());
    }
    EXPECT_EQ(Written("General/CopyHeader"), "1");
    EXPECT_EQ(Written("General/CopyLocation"), "0");

    {
        TformAddNewPlot form(Main);
        // The stored pair "1" and "0" leads back to the first choice.
        EXPECT_EQ(form.radGrpCopy->ItemIndex(), 0);
        form.show();
        form.radGrpCopy->Button(2)->click();
        form.btnOK->click();
        EXPECT_FALSE(form.CopyHeader());
        EXPECT_FALSE(form.CopyLocation());
    }
    EXPECT_EQ(Written("General/CopyHeader"), "0");
    EXPECT_EQ(Written("General/CopyLocation"), "0");
}

TEST_F(PickDialogsTest, NewPlotCancelKeepsTheValuesReadAtCreation)
{
    // These values correspond to the first copy choice, so the click on the second one below would
    // turn CopyLocation on if it were taken over.
    Main.Registry().WriteBool("General", "CopyHeader", true);
    Main.Registry().WriteBool("General", "CopyLocation", false);
    for (const bool byCancelButton : {true, false}) {
        {
            TformAddNewPlot form(Main);
            form.show();
            form.radGrpCopy->Button(1)->click();
            if (byCancelButton)
                form.btnCancel->click();
            else
                form.close();
            EXPECT_FALSE(form.isVisible());
            EXPECT_TRUE(form.Cancel());
            EXPECT_TRUE(form.CopyHeader());
            EXPECT_FALSE(form.CopyLocation());
        }
        // The file is unchanged after the dialog is gone, so the second pass starts from the same
        // values as the first.
        EXPECT_EQ(Written("General/CopyHeader"), "1") << byCancelButton;
        EXPECT_EQ(Written("General/CopyLocation"), "0") << byCancelButton;
    }
}

}  // namespace
