// The main window on a small screen and across a day's work: the size it asks for once a
// dataset is open, splitters that stay where they were across tab switches, the progress pane
// shown only while a job runs, menus reached by their letters, and the table windows placed
// beside their owner where the user left them.
#include <gtest/gtest.h>

#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QScreen>
#include <QSet>
#include <QSplitter>
#include <QTabWidget>
#include <algorithm>
#include <cstdlib>

#include "DatabaseWindowCase.h"
#include "core/DbModule.h"
#include "dataset/Forms/DatasetFrame.h"
#include "dataset/Forms/ExportSynopticTableForm.h"
#include "platform/settings/IniStore.h"
#include "platform/ui/Mnemonics.h"
#include "platform/ui/WindowFit.h"
#include "shell/Forms/IndexTreeModel.h"

namespace {

class WindowFitTest : public shelltest::DatabaseWindowCase {
protected:
    std::unique_ptr<TformMain> OpenHeathlands()
    {
        Put(shelltest::Samples().Alps, "Alps.db");
        auto window = Show({"forcenointernet"});
        window->FocusIndexNode(Top("ALPS"));
        window->OpenDatabase();
        for (const QModelIndex& index : Tree->Model().NodesInOrder())
            if (Tree->NodeData(index)->Level == itDataset &&
                Tree->NodeData(index)->Name == "Heathlands") {
                window->FocusIndexNode(index);
                window->OpenDataset(Tree->NodeData(index));
            }
        EXPECT_NE(window->ActiveDatasetFrame(), nullptr);
        QCoreApplication::processEvents();
        return window;
    }
};

TEST_F(WindowFitTest, WithADatasetOpenTheWindowFitsASmallScreen)
{
    auto window = OpenHeathlands();
    const QSize before = window->size();
    TframeDataset* frame = window->ActiveDatasetFrame();
    ASSERT_NE(frame, nullptr);
    // Long texts in the status panes are cut, not make room for themselves.
    window->StatusMessage("Base map not available (" + QString(200, 'x') + ")");
    auto* mapStatus = frame->findChild<QLabel*>("lblStatus");
    ASSERT_NE(mapStatus, nullptr);
    mapStatus->setText("Cannot fetch https://" + QString(200, 'y'));
    for (int tab : {int(TframeDataset::tsLocation), int(TframeDataset::tsPlotObservations)}) {
        frame->PageControl->setCurrentIndex(tab);
        QCoreApplication::processEvents();
        // A 1366 x 768 screen with a task bar and the window's title bar.
        const QSize least = window->minimumSizeHint().expandedTo(window->minimumSize());
        EXPECT_LE(least.width(), 1366) << tab;
        EXPECT_LE(least.height(), 700) << tab;
        EXPECT_EQ(window->size(), before) << tab;
    }
}

TEST_F(WindowFitTest, TheFirstSizeIsCutToTheScreen)
{
    Put(shelltest::Samples().Alps, "Alps.db");
    auto window = Show({"forcenointernet"});
    // The test screen is smaller than the window's first size, as a 1366 x 768 screen is.
    const QSize space = ui::AvailableSpace(window.get());
    ASSERT_GT(window->height(), space.height());
    ui::FitIntoScreen(window.get());
    EXPECT_LE(window->width(), space.width());
    EXPECT_LE(window->height(), space.height());
    EXPECT_GE(window->height(), window->minimumHeight());
    const QRect free = window->screen()->availableGeometry();
    EXPECT_TRUE(free.contains(window->geometry().topLeft()));
}

TEST_F(WindowFitTest, TabSwitchesLeaveTheSplittersWhereTheyWere)
{
    auto window = OpenHeathlands();
    TframeDataset* frame = window->ActiveDatasetFrame();
    ASSERT_NE(frame, nullptr);
    auto* mainSplitter = window->findChild<QSplitter*>("Splitter");
    ASSERT_NE(mainSplitter, nullptr);
    // The species pane as the user left it last time.
    const QString name = frame->objectName();
    window->Registry().WriteInteger(TframeDataset::SectionSplitter, name, 330);
    frame->resize(frame->width() - 1, frame->height());
    QCoreApplication::processEvents();
    ASSERT_EQ(frame->SplitterSpecies->sizes().value(1), 330);
    const QList<int> index = mainSplitter->sizes();
    const QList<int> species = frame->SplitterSpecies->sizes();
    frame->PageControl->setCurrentIndex(TframeDataset::tsLocation);
    QCoreApplication::processEvents();
    frame->PageControl->setCurrentIndex(TframeDataset::tsPlotObservations);
    QCoreApplication::processEvents();
    EXPECT_EQ(mainSplitter->sizes(), index);
    EXPECT_EQ(frame->SplitterSpecies->sizes(), species);
    // The position stored is still the one the user had, also after the view closes.
    window->CloseDataWindow(false);
    EXPECT_EQ(window->Registry().ReadInteger(TframeDataset::SectionSplitter, name, 0), 330);
}

TEST_F(WindowFitTest, TheProgressPaneIsShownOnlyWhileAJobRuns)
{
    auto window = OpenHeathlands();
    auto* progress = window->findChild<QProgressBar*>("StatusProgress");
    ASSERT_NE(progress, nullptr);
    EXPECT_TRUE(progress->isHidden());
    // A backup shows it while it packs and hides it again.
    struct ShowWatch : QObject {
        bool Shown = false;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Show) Shown = true;
            return false;
        }
    } watch;
    Dlg->FileNames.enqueue(Tmp.File("backups") + "/Alps.7z");
    progress->installEventFilter(&watch);
    window->BackupDatabase(DbFolder + "Alps.db");
    progress->removeEventFilter(&watch);
    EXPECT_TRUE(watch.Shown);
    EXPECT_TRUE(progress->isHidden());
}

TEST_F(WindowFitTest, EveryMenuAndItsCommandsHaveLettersOfTheirOwn)
{
    Put(shelltest::Samples().Alps, "Alps.db");
    auto window = Show();
    QSet<QChar> titles;
    const QList<QAction*> menus = window->menuBar()->actions();
    ASSERT_EQ(menus.size(), 9);
    for (QAction* title : menus) {
        const QChar letter = ui::MnemonicOf(title->text());
        EXPECT_FALSE(letter.isNull()) << title->text().toStdString();
        EXPECT_FALSE(titles.contains(letter)) << title->text().toStdString();
        titles.insert(letter);
        // No letter twice; a command goes without only when every letter of its caption is
        // another command's.
        QSet<QChar> items;
        QStringList without;
        for (QAction* item : title->menu()->actions()) {
            if (item->isSeparator()) continue;
            const QChar mark = ui::MnemonicOf(item->text());
            if (mark.isNull()) {
                without << item->text();
                continue;
            }
            EXPECT_FALSE(items.contains(mark))
                << title->text().toStdString() << ": " << item->text().toStdString();
            items.insert(mark);
        }
        for (const QString& caption : without)
            for (const QChar c : caption)
                if (c.isLetterOrNumber())
                    EXPECT_TRUE(items.contains(c.toUpper()))
                        << title->text().toStdString() << ": " << caption.toStdString();
    }
    // Alt+D opens DATA: its title carries the letter, the caption is otherwise as it was.
    EXPECT_EQ(menus[0]->text(), "&DATA");
    EXPECT_EQ(ui::WithoutMnemonic(window->Action("actDatabaseOpen")->text()), "Open database");

    // A caption that changes while the program runs has a free letter again when its menu opens.
    QAction* switchMode = window->Action("actEditSwitchMode");
    switchMode->setText("Switch to form edit mode");
    QMenu* edit = menus[1]->menu();
    emit edit->aboutToShow();
    const QChar mark = ui::MnemonicOf(switchMode->text());
    EXPECT_FALSE(mark.isNull()) << switchMode->text().toStdString();
    EXPECT_EQ(ui::WithoutMnemonic(switchMode->text()), "Switch to form edit mode");
    for (QAction* item : edit->actions())
        if (item != switchMode && !item->isSeparator())
            EXPECT_NE(ui::MnemonicOf(item->text()), mark) << item->text().toStdString();
}

TEST_F(WindowFitTest, TheSynopticTableOpensOverItsOwnerAndWhereItWasLeft)
{
    Put(shelltest::Samples().Alps, "Alps.db");
    auto window = Show({"forcenointernet"});
    window->FocusIndexNode(Top("ALPS"));
    window->OpenDatabase();
    window->Db().SelectAll(true);
    window->FocusIndexNode(Top("ALPS"));
    window->resize(600, 400);
    window->move(100, 80);
    window->UpdateActions();
    window->Action("actExportSynopticTable")->trigger();
    auto* synoptic = window->findChild<TformExportSynopticTable*>(TformExportSynopticTable::ComponentName);
    ASSERT_NE(synoptic, nullptr);
    // Centred on the main window, inside the screen.
    const QPoint centre = window->frameGeometry().center();
    EXPECT_NE(synoptic->pos(), QPoint(0, 0));
    EXPECT_LE(std::abs(synoptic->frameGeometry().center().x() - centre.x()), 60);
    EXPECT_LE(std::abs(synoptic->frameGeometry().center().y() - centre.y()), 60);
    // Moved by the user and closed, it opens there again.
    synoptic->move(40, 30);
    QCoreApplication::processEvents();
    synoptic->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    window->Action("actExportSynopticTable")->trigger();
    synoptic = window->findChild<TformExportSynopticTable*>(TformExportSynopticTable::ComponentName);
    ASSERT_NE(synoptic, nullptr);
    EXPECT_EQ(synoptic->pos(), QPoint(40, 30));
    synoptic->close();
}

}  // namespace
