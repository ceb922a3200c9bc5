// The dialog bases: the bottom bar, F1 help, the kept position and size, the Save button
// that turns into "Stop", and disabling the controls around a long job.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSettings>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QVBoxLayout>
#include <memory>
#include <ostream>

#include "dialogs/Forms/BaseForm.h"
#include "dialogs/Forms/BaseSaveForm.h"
#include "support/FakeMainWindow.h"
#include "support/ScriptedDialogs.h"

namespace {

// The fake main window, recording what the dialogs ask of its help.
class HelpRecordingMain : public testsupport::FakeMainWindow {
public:
    // Topics are stored as they come, empty ones included, so a list holding one empty string
    // means the help topic was cleared once, while an empty list means nobody called this.
    void SetHelpTopic(const QString& topic) override { HelpTopics << topic; }
    void LaunchHelp(bool isVUDA, const QString& topic) override
    {
        // The + binds tighter than <<, so prefix and topic are joined first and one string is
        // appended for each call. A topic recorded without "VUDA:" therefore also proves that
        // isVUDA was false.
        Launched << (isVUDA ? "VUDA:" : "") + topic;
    }
    QStringList HelpTopics;
    QStringList Launched;
};

class BaseFormsTest : public ::testing::Test {
protected:
    // Reads the settings back through a second QSettings on the same file, so the tests check what
    // was really stored and not what the registry object holds in memory.
    QSettings Written()
    {
        // Must come before the file is opened below, or values not yet written out could be
        // missing from the result.
        Main.Registry().Sync();
        // QSettings cannot be copied; returning the temporary directly works because it is built
        // in the caller's variable.
        return QSettings(Main.Registry().FileName(), QSettings::IniFormat);
    }

    // The forms keep calling this object up to their destruction. They are locals of the test
    // bodies, so they are gone before the fixture and this member are.
    HelpRecordingMain Main;
    testsupport::ScopedDialogs Dlg;
};

TEST_F(BaseFormsTest, BottomBarHoldsCloseAtTheRightAndSaveAtTheLeft)
{
    TformBaseSave form(Main);
    form.resize(400, 200);
    form.show();
    EXPECT_EQ(form.windowTitle(), "formBase");
    ASSERT_EQ(form.btnClose->parentWidget(), form.RzPanel2);
    EXPECT_EQ(form.btnClose->text(), "Close");
    EXPECT_EQ(form.btnSave->text(), "Save");
    EXPECT_EQ(form.btnSave->parentWidget(), form.RzPanel2);
    // The bar lies below the client panel; Close at its right edge, Save 4 from its left.
    EXPECT_EQ(form.RzPanel2->geometry().bottom(), form.height() - 1);
    EXPECT_GE(form.RzPanel2->y(), form.RzPanel1->geometry().bottom());
    // QRect::right() is the last pixel column inside the rectangle, x + width - 1. In a bar 400
    // wide the last column is 399, and a margin of 4 puts the right edge of Close at 395.
    EXPECT_EQ(form.btnClose->geometry().right(), form.RzPanel2->width() - 1 - 4);
    EXPECT_EQ(form.btnSave->x(), 4);

    form.btnClose->click();
    EXPECT_FALSE(form.isVisible());
    // Closing through the button has to count as Rejected, so a caller that used exec() does not
    // take it for a confirmed dialog.
    EXPECT_EQ(form.result(), QDialog::Rejected);
}

TEST_F(BaseFormsTest, PositionAndSizeAreKeptUnderTheWindowName)
{
    {
        TformBase form(Main, "formProbe");
        form.resize(300, 200);
        form.show();
        // Moved and resized after show(), so the values expected in the file differ from the
        // designed 300 x 200 and must have been taken when the form closed.
        form.move(130, 90);
        form.resize(520, 340);
        form.close();
    }
    // Read after the block has ended, when the form is both closed and destroyed.
    QSettings written = Written();
    // Compared as text because the INI format hands plain values back as strings.
    EXPECT_EQ(written.value("formProbe/Left").toString(), "130");
    EXPECT_EQ(written.value("formProbe/Top").toString(), "90");
    EXPECT_EQ(written.value("formProbe/Width").toString(), "520");
    EXPECT_EQ(written.value("formProbe/Height").toString(), "340");
    EXPECT_EQ(written.value("formProbe/WindowState").toString(), "0");

    TformBase again(Main, "formProbe");
    // The designed size is set again before show(). A result of 520 x 340 can then come only from
    // the stored values, applied when the form is shown.
    again.resize(300, 200);
    again.show();
    EXPECT_EQ(again.pos(), QPoint(130, 90));
    EXPECT_EQ(again.size(), QSize(520, 340));
    // Another window has its own section.
    TformBase other(Main, "formOther");
    other.resize(300, 200);
    other.show();
    EXPECT_EQ(other.size(), QSize(300, 200));
}

TEST_F(BaseFormsTest, ADialogTakesTheSizeItsContentNeedsAndScrollsBeyondTheScreen)
{
    // The oversized cases are derived from the real screen, so they overflow on whatever display
    // runs the test: with 800 x 600 available, "formTooHigh" asks for 400 x 800 and "formTooWide"
    // for 1000 x 100.
    const QSize screen = QGuiApplication::primaryScreen()->availableGeometry().size();
    const struct {
        const char* Name;
        QSize Content;
        bool Scrolls;
    } cases[] = {
        {"formFits", {500, 300}, false},
        {"formTooHigh", {400, screen.height() + 200}, true},
        {"formTooWide", {screen.width() + 200, 100}, true},
    };
    for (const auto& c : cases) {
        TformBase form(Main, c.Name);
        auto* layout = new QVBoxLayout(form.RzPanel1);
        auto* content = new QWidget;
        content->setMinimumSize(c.Content);
        layout->addWidget(content);
        form.setFixedSize(300, 200);  // designed smaller than its content
        form.show();
        // Layout changes are delivered as posted events. They are processed here and the layout is
        // then activated, so the sizes read below are final.
        QApplication::processEvents();
        form.layout()->activate();
        // findChild gives null when no scroll area of this name exists, which is the expected
        // answer for content that fits.
        auto* scroll = form.findChild<QScrollArea*>("RzPanel1Scroll");
        // The client panel always gets its content's size; the dialog stays a fixed-size one.
        EXPECT_GE(form.RzPanel1->width(), c.Content.width()) << c.Name;
        EXPECT_GE(form.RzPanel1->height(), c.Content.height()) << c.Name;
        // Equal minimum and maximum sizes are what setFixedSize() leaves behind. The form must fix
        // itself again at the new size and not become resizable when it grows.
        EXPECT_EQ(form.minimumSize(), form.maximumSize()) << c.Name;
        EXPECT_LE(form.width(), screen.width()) << c.Name;
        EXPECT_LE(form.height(), screen.height()) << c.Name;
        if (c.Scrolls) {
            // An ASSERT and not an EXPECT, because the next line dereferences the pointer.
            ASSERT_NE(scroll, nullptr) << c.Name;
            EXPECT_EQ(form.RzPanel1->parentWidget(), scroll->viewport());
            EXPECT_TRUE(scroll->isVisible());
            EXPECT_TRUE(form.btnClose->isVisible());
        } else {
            EXPECT_EQ(scroll, nullptr) << c.Name;
            EXPECT_GE(form.width(), form.layout()->sizeHint().width());
            EXPECT_GE(form.height(), form.layout()->sizeHint().height());
        }
        form.hide();
    }
}

TEST_F(BaseFormsTest, UnreadableStoredGeometryKeepsTheDesignedSizeAndPosition)
{
    struct Case {
        QVariant Width;
        QVariant Height;
        QVariant Left;
        QSize ExpectedSize;
        // True when the stored Left and Top are expected to be used; otherwise the form stays
        // where the test put it.
        bool Moved;
    };
    // Size and position are judged separately, each as a pair. In the first row "abc" spoils the
    // width, so the good height 340 is dropped too and 300 x 200 stays, yet Left 10 with Top 12
    // still moves the form. Zero and negative sizes count as unreadable. The last row is the
    // control in which both pairs are used.
    const Case cases[] = {
        {"abc", "340", "10", {300, 200}, true},
        {"520", QRect(1, 2, 3, 4), QRect(1, 2, 3, 4), {300, 200}, false},
        {"0", "340", QStringList{"1", "2"}, {300, 200}, false},
        {"-5", "-5", "", {300, 200}, false},
        {QSize(5, 6), "340", "x", {300, 200}, false},
        {"520", "340", "10", {520, 340}, true},
    };
    for (const Case& c : cases) {
        {
            // Values of other types, as a hand-edited or damaged settings file holds them.
            QSettings raw(Main.Registry().FileName(), QSettings::IniFormat);
            // Removes what the previous case left in the file, so each row starts from its own
            // values alone.
            raw.clear();
            raw.setValue("formProbe/Width", c.Width);
            raw.setValue("formProbe/Height", c.Height);
            raw.setValue("formProbe/Left", c.Left);
            raw.setValue("formProbe/Top", "12");
            raw.setValue("formProbe/WindowState", QRect(0, 0, 2, 2));
        }
        // Runs after the block, because the destructor of raw writes the file; the registry can
        // then take up the new values before a form asks for them.
        Main.Registry().Sync();
        TformBase form(Main, "formProbe");
        form.resize(300, 200);
        // A start position different from the stored (10, 12), so the check below can tell a
        // restored position from an untouched one.
        form.move(40, 50);
        form.show();
        const std::string name =
            c.Width.toString().toStdString() + " " + c.Height.toString().toStdString();
        EXPECT_EQ(form.size(), c.ExpectedSize) << name;
        EXPECT_EQ(form.pos(), c.Moved ? QPoint(10, 12) : QPoint(40, 50)) << name;
        EXPECT_FALSE(form.isMaximized()) << name;
        form.hide();
    }
}

TEST_F(BaseFormsTest, F1OpensTheHelpKeywordAndDestructionClearsTheTopic)
{
    struct Case {
        QString Keyword;
        QString Launched;
    };
    // An empty keyword still launches the help, with an empty topic: the expected list has one
    // empty string and is not an empty list.
    const Case cases[] = {{"Export_Full_Table", "Export_Full_Table"}, {"", ""}};
    for (const Case& c : cases) {
        Main.Launched.clear();
        Main.HelpTopics.clear();
        {
            TformBase form(Main);
            form.SetHelpKeyword(c.Keyword);
            auto* edit = new QLineEdit(form.RzPanel1);
            new QVBoxLayout(form.RzPanel1);
            form.RzPanel1->layout()->addWidget(edit);
            form.show();
            form.activateWindow();
            // Keyboard focus needs an active window, so the test stops here if the form does not
            // become active.
            ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
            edit->setFocus();
            // The key goes to the focused child and not to the form, which has to react to F1
            // wherever the focus is inside it.
            QTest::keyClick(edit, Qt::Key_F1);
            EXPECT_EQ(Main.Launched, QStringList{c.Launched});
            EXPECT_TRUE(Main.HelpTopics.isEmpty());
        }
        // The form was destroyed at the end of the block. Its destructor must clear the topic
        // exactly once.
        EXPECT_EQ(Main.HelpTopics, QStringList{""});
    }
}

// A dialog with a save action and a long job of ten steps that stops when "Stop" is pressed.
class SavingForm : public TformBaseSave {
public:
    explicit SavingForm(MainWindowServices& main) : TformBaseSave(main, "formSaving")
    {
        actSave = new QAction("Save", this);
        connect(actSave, &QAction::triggered, this, [this] { ++Saves; });
        SetSaveAction(actSave);
        Edit = new QLineEdit(RzPanel1);
    }

    // Returns the number of steps done.
    int RunJob(int pressStopAtStep)
    {
        // Has to come before the loop: it resets Cancelled() from an earlier run, which would
        // otherwise end the loop before its first step, and it turns the button into "Stop".
        SetCancel(true);
        // Only the client panel is passed. The button that stops the job sits on the bottom bar,
        // RzPanel2, and so stays usable.
        DisableControls(RzPanel1, true);
        int done = 0;
        for (int step = 1; step <= 10 && !Cancelled(); ++step) {
            // The click is queued and runs inside processEvents() of the same step. With 3, the
            // third step is still counted, the loop condition then sees Cancelled(), and the
            // result is 3. With 0 no step matches and all ten are done.
            if (step == pressStopAtStep)
                QMetaObject::invokeMethod(btnSave, &QPushButton::click, Qt::QueuedConnection);
            ++done;
            EditEnabledDuringJob = Edit->isEnabled();
            CaptionDuringJob = btnSave->text();
            // Without this call the queued click would not be delivered during the job and the
            // loop could not notice it.
            QCoreApplication::processEvents();
        }
        DisableControls(RzPanel1, false);
        SetCancel(false);
        return done;
    }

    QAction* actSave = nullptr;
    QLineEdit* Edit = nullptr;
    int Saves = 0;
    // Starts as true, so a false after the job shows that the job really ran with the edit
    // disabled.
    bool EditEnabledDuringJob = true;
    QString CaptionDuringJob;
};

TEST_F(BaseFormsTest, SaveTurnsIntoStopAndBack)
{
    SavingForm form(Main);
    form.show();
    form.btnSave->click();
    EXPECT_EQ(form.Saves, 1);

    form.SetCancel(true);
    EXPECT_EQ(form.btnSave->text(), "Stop");
    EXPECT_FALSE(form.Cancelled());
    // While the button reads "Stop", a click sets the cancel flag and does not trigger the save
    // action, so Saves stays at 1.
    form.btnSave->click();
    EXPECT_TRUE(form.Cancelled());
    EXPECT_EQ(form.Saves, 1);

    form.SetCancel(false);
    EXPECT_EQ(form.btnSave->text(), "Save");
    EXPECT_TRUE(form.Cancelled());  // still readable after the job
    form.btnSave->click();
    EXPECT_EQ(form.Saves, 2);

    // A new job must not inherit the cancel flag of the one before.
    form.SetCancel(true);
    EXPECT_FALSE(form.Cancelled());
    form.SetCancel(false);

    // A disabled save action: "Stop" can still be pressed, and the button is disabled again
    // afterwards; enabling the action while the button is "Stop" shows once it is back.
    form.actSave->setEnabled(false);
    EXPECT_FALSE(form.btnSave->isEnabled());
    form.SetCancel(true);
    EXPECT_TRUE(form.btnSave->isEnabled());
    form.SetCancel(false);
    EXPECT_FALSE(form.btnSave->isEnabled());
    form.SetCancel(true);
    form.actSave->setEnabled(true);
    EXPECT_EQ(form.btnSave->text(), "Stop");
    form.SetCancel(false);
    EXPECT_TRUE(form.btnSave->isEnabled());
    EXPECT_EQ(form.btnSave->text(), "Save");
}

TEST_F(BaseFormsTest, StopEndsALongJobBetweenSteps)
{
    SavingForm form(Main);
    form.show();
    EXPECT_EQ(form.RunJob(3), 3);
    EXPECT_TRUE(form.Cancelled());
    EXPECT_FALSE(form.EditEnabledDuringJob);
    EXPECT_EQ(form.CaptionDuringJob, "Stop");
    EXPECT_TRUE(form.Edit->isEnabled());
    EXPECT_EQ(form.btnSave->text(), "Save");
    // The click that stopped the job must not have been passed on as a save.
    EXPECT_EQ(form.Saves, 0);

    // The form still has Cancelled() set from the first run, so ten steps here also prove that
    // starting a job resets it.
    EXPECT_EQ(form.RunJob(0), 10);
    EXPECT_FALSE(form.Cancelled());
}

TEST_F(BaseFormsTest, DisableControlsSparesProgressBarsLabelsAndListBoxes)
{
    TformBase form(Main);
    auto* layout = new QVBoxLayout(form.RzPanel1);
    auto* edit = new QLineEdit;
    auto* button = new QPushButton("Run");
    auto* grid = new QTableWidget(2, 2);
    auto* label = new QLabel("Status");
    auto* progress = new QProgressBar;
    auto* list = new QListWidget;
    auto* group = new QGroupBox("Options");
    auto* check = new QCheckBox("Option", group);
    auto* groupLabel = new QLabel("Caption", group);
    new QVBoxLayout(group);
    group->layout()->addWidget(check);
    group->layout()->addWidget(groupLabel);
    auto* tabs = new QTabWidget;
    auto* page = new QWidget;
    auto* pageEdit = new QLineEdit(page);
    tabs->addTab(page, "Page");
    // The layout gives the widgets made without a parent to the panel, which then owns them. The
    // casts give the braced list one common element type.
    for (QWidget* w :
         {static_cast<QWidget*>(edit), static_cast<QWidget*>(button), static_cast<QWidget*>(grid),
          static_cast<QWidget*>(label), static_cast<QWidget*>(progress),
          static_cast<QWidget*>(list), static_cast<QWidget*>(group), static_cast<QWidget*>(tabs)})
        layout->addWidget(w);
    form.show();

    struct Case {
        QWidget* Widget;
        const char* Name;
        bool EnabledWhileDisabled;
    };
    // isEnabled() is false when any ancestor is disabled. The label in the group can therefore
    // stay enabled only if the group itself is spared and its children are handled one by one; the
    // same holds for the tab bar, which keeps the pages reachable. Close is on the other panel and
    // is not touched.
    const Case cases[] = {
        {edit, "edit", false},
        {button, "button", false},
        {grid, "grid", false},
        {check, "check box in a group", false},
        {pageEdit, "edit on a tab", false},
        {label, "label", true},
        {progress, "progress bar", true},
        {list, "list box", true},
        {groupLabel, "label in a group", true},
        {group, "group", true},
        {tabs->tabBar(), "tab bar", true},
        {form.btnClose, "Close", true},
    };
    TformBase::DisableControls(form.RzPanel1, true);
    for (const Case& c : cases) EXPECT_EQ(c.Widget->isEnabled(), c.EnabledWhileDisabled) << c.Name;
    TformBase::DisableControls(form.RzPanel1, false);
    // Enabling again must bring back each widget, those that were spared included.
    for (const Case& c : cases) EXPECT_TRUE(c.Widget->isEnabled()) << c.Name;
}

}  // namespace
