// The frame of the file exports: the file-name box with its save dialog, the "Export" command
// that follows the box, the taxon group names and the list searched from a start position.
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <ostream>
#include <stdexcept>

#include "export/Forms/ExportBaseForm.h"
#include "export/MyStringList.h"
#include "support/FakeMainWindow.h"
#include "support/ScriptedDialogs.h"

namespace {

// One call of GetTaxonGroupName: what goes in, the name that comes back and the value the code
// argument holds afterwards.
struct GroupCase {
    bool Dutch;
    int TaxonGroupID;
    int GroupCode;  // as it comes in
    const char* Name;
    int CodeAfter;
};

class TaxonGroupNames : public ::testing::TestWithParam<GroupCase> {};

TEST_P(TaxonGroupNames, FollowTheGroupIdInternationallyAndTheCodeInDutchDatabases)
{
    const GroupCase& c = GetParam();
    // The code is copied into a variable because GetTaxonGroupName takes it by reference and may
    // overwrite it.
    quint8 code = static_cast<quint8>(c.GroupCode);
    EXPECT_EQ(
        TformExportBase::GetTaxonGroupName(c.Dutch, static_cast<quint8>(c.TaxonGroupID), code),
        QString::fromUtf8(c.Name));
    // In an international database the id decides and the code is rewritten: id 2 gives "Moss" and
    // turns code 2 into 3. In a Dutch one the code decides and stays: id 2 with code 4 gives
    // "Korstmos" and 4.
    EXPECT_EQ(code, c.CodeAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TaxonGroupNames,
    ::testing::Values(GroupCase{false, 1, 1, "Vascular plant", 1},
                      GroupCase{false, 2, 2, "Moss", 3}, GroupCase{false, 4, 4, "Moss", 3},
                      GroupCase{false, 6, 6, "Moss", 3}, GroupCase{false, 3, 3, "Lichen", 4},
                      GroupCase{false, 5, 5, "Stonewort", 2}, GroupCase{false, 7, 7, "Alga", 6},
                      GroupCase{false, 8, 8, "Mushroom", 5}, GroupCase{false, 9, 9, "Unknown", 0},
                      GroupCase{false, 10, 10, "Unknown", 0}, GroupCase{false, 0, 0, "Unknown", 0},
                      // An id above 10 keeps the code it came with.
                      GroupCase{false, 12, 2, "Stonewort", 2}, GroupCase{true, 0, 0, "", 0},
                      GroupCase{true, 3, 3, "Mos", 3}, GroupCase{true, 2, 4, "Korstmos", 4},
                      GroupCase{true, 5, 5, "Paddestoel", 5}, GroupCase{true, 6, 6, "Wier", 6},
                      GroupCase{true, 1, 1, "Hogere plant", 1},
                      GroupCase{true, 2, 2, "Kranswier", 2}));

TEST(TaxonGroupName, ACodeAboveSixIsARangeError)
{
    // The Dutch branch reads the code directly, so 7 is out of range. Internationally an id above
    // 10 leaves the code alone, so id 11 with code 9 fails in the same way.
    quint8 code = 7;
    EXPECT_THROW(TformExportBase::GetTaxonGroupName(true, 7, code), std::range_error);
    code = 9;
    EXPECT_THROW(TformExportBase::GetTaxonGroupName(false, 11, code), std::range_error);
}

TEST(MyStringList, SearchesExactlyFromTheStartPosition)
{
    TMyStringList list;
    // "12" is in the list twice, at 1 and 3, so the start position decides which one is found:
    // from 0 it is 1, from 2 it is 3.
    for (const char* item : {"10", "12", "Abc", "12", "30"}) list.Add(QString::fromUtf8(item));
    ASSERT_EQ(list.Count(), 5);
    const struct {
        const char* Arg;
        int Start;
        int Index;
    } cases[] = {{"10", 0, 0},  {"12", 0, 1},   {"12", 2, 3},   {"10", 1, -1}, {"30", 4, 4},
                 {"30", 5, -1}, {"30", 99, -1}, {"abc", 0, -1}, {"Abc", 0, 2}, {"1", 0, -1}};
    // A start at or past the end, such as 5 or 99 here, is allowed and finds nothing. "abc" and
    // "1" show that letter case counts and that part of an item is no match.
    for (const auto& c : cases)
        EXPECT_EQ(list.IndexOf(QString::fromUtf8(c.Arg), c.Start), c.Index)
            << c.Arg << " from " << c.Start;
    // The exception is caught by hand because its text is checked as well as its type.
    try {
        list.IndexOf(QStringLiteral("10"), -1);
        ADD_FAILURE() << "a negative start was accepted";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "start value < 0");
    }
}

class ExportFrameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Form.SaveDialog.DefaultExt = QStringLiteral(".xlsx");
        // The form has to be shown, since the tests send it mouse clicks and compare the laid-out
        // positions of its buttons.
        Form.show();
    }
    // A click into the box, as the user makes it.
    void ClickIntoBox() { QTest::mouseClick(Form.edtFileName, Qt::LeftButton); }

    testsupport::FakeMainWindow Main;
    testsupport::ScopedDialogs Dlg;
    // The form is built on Main, so it is declared after Main and destroyed before it.
    TformExportBase Form{Main};
};

TEST_F(ExportFrameTest, StartsEmptyWithExportDisabled)
{
    EXPECT_EQ(Form.RzLabel1->objectName(), "RzLabel1");
    EXPECT_EQ(Form.edtFileName->text(), "");
    EXPECT_EQ(Form.edtFileName->placeholderText(), "Enter full file name");
    EXPECT_EQ(Form.actExport->text(), "Export");
    EXPECT_EQ(Form.lblMessage->text(), "");
    EXPECT_FALSE(Form.actExport->isEnabled());
    // "Export" sits at the left of the bottom bar, "Close" at its right.
    EXPECT_LT(Form.btnExport->x(), Form.btnClose->x());
}

TEST_F(ExportFrameTest, AClickIntoTheEmptyBoxOpensTheSaveDialog)
{
    Dlg->FileNames.enqueue(QStringLiteral("/data/table"));
    ClickIntoBox();
    // An empty queue proves that the dialog was really opened and took the answer.
    EXPECT_TRUE(Dlg->FileNames.isEmpty());
    // The default extension is added to a name without one.
    EXPECT_EQ(Form.edtFileName->text(), "/data/table.xlsx");
    EXPECT_TRUE(Form.actExport->isEnabled());

    // With a name in the box a click opens nothing (the dialogs fail the test when asked).
    ClickIntoBox();
    EXPECT_EQ(Form.edtFileName->text(), "/data/table.xlsx");
}

TEST_F(ExportFrameTest, TheBoxButtonOpensTheDialogAndACancelChangesNothing)
{
    Form.edtFileName->setText(QStringLiteral("/data/old.csv"));
    Dlg->FileNames.enqueue(QString());
    // SelectFileName asks even when the box already holds a name, unlike a click into the box. The
    // null answer is a cancel and must leave the old name in place.
    Form.SelectFileName();
    EXPECT_EQ(Form.edtFileName->text(), "/data/old.csv");

    Dlg->FileNames.enqueue(QStringLiteral("/data/new.csv"));
    // The button inside the box is the first action of the line edit.
    Form.edtFileName->actions().first()->trigger();
    EXPECT_EQ(Form.edtFileName->text(), "/data/new.csv");
    EXPECT_TRUE(Dlg->FileNames.isEmpty());
}

TEST_F(ExportFrameTest, TypingANameEnablesExportAndEmptyingTheBoxDisablesIt)
{
    // The focus is set in code because a click into the empty box would open the save dialog, for
    // which no answer is queued.
    Form.edtFileName->setFocus();
    QTest::keyClicks(Form.edtFileName, QStringLiteral("/tmp/a.xlsx"));
    EXPECT_EQ(Form.edtFileName->text(), "/tmp/a.xlsx");
    EXPECT_TRUE(Form.actExport->isEnabled());
    // clear() changes the text without any typing, so the state of the action has to follow every
    // change of the text and not just key presses.
    Form.edtFileName->clear();
    EXPECT_FALSE(Form.actExport->isEnabled());
}

TEST_F(ExportFrameTest, ShowStatusWritesTheMessageLine)
{
    Form.ShowStatus(QStringLiteral("Retrieving header data..."));
    EXPECT_EQ(Form.lblMessage->text(), "Retrieving header data...");
}

}  // namespace
