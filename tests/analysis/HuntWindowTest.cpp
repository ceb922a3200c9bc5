// The duplicate hunt window: planted duplicates found and shown as exact result lines, a
// stopped run showing only whole lines, the result file kept under one name between uses, the
// comparison of a pair, and deleting a partner with its question and remark.

#include <QLabel>
#include <QTableWidget>
#include <QTextBrowser>
#include <QToolButton>

#include "HeaderValuesCase.h"
#include "analysis/Forms/HuntDuplicatesFormPPL.h"

namespace headervalues {
namespace {

// Plants two pairs that share neither taxa nor dates, so a run gives exactly two lines, A1 with A2
// and B1 with B2.
class HuntWindow : public HeaderValuesCase {
protected:
    void SetUp() override
    {
        HeaderValuesCase::SetUp();
        // A fatal assertion in the base SetUp only leaves that function. Without this check the
        // planting would go on with a fixture that is half set up.
        if (HasFatalFailure()) return;
        Main().MessageWindowTexts.clear();
        // A new window loads the result file it finds in this folder. Emptying it keeps the
        // results of an earlier test from showing up as rows.
        QDir(Main().GetFolder(ftHuntDuplicates)).removeRecursively();
        QDir().mkpath(Main().GetFolder(ftHuntDuplicates));
        const QDate day(2021, 5, 1);
        const QList<std::pair<int, double>> a{{101, 50}, {102, 30}, {103, 20}};
        const QList<std::pair<int, double>> b{{104, 60}, {105, 10}, {106, 5}};
        A1 = Plant({.Releve = 101, .Date = day, .Species = a});
        A2 = Plant({.Releve = 102, .Date = day, .Species = a});
        B1 = Plant({.Releve = 103, .Date = day.addDays(3), .Species = b});
        B2 = Plant({.Releve = 104, .Date = day.addDays(3), .Species = b});
        Plant({.Releve = 105, .Date = day.addDays(9), .Species = a});  // another day
    }

    // The button's text changes during a run and returns to Execute at the end. Processing events
    // lets the results reach the window; after 20 seconds the wait gives up, so a stuck run fails
    // the checks that follow instead of hanging.
    static void Run(TformHuntDuplicatesPPL& form)
    {
        QTest::mouseClick(form.btnExecute, Qt::LeftButton);
        QElapsedTimer guard;
        guard.start();
        while (form.btnExecute->text() != "Execute" && guard.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }

    // The partner is padded to seven characters, as in the hunt's own lines: Line(5, 6) gives 5, a
    // tab, six spaces, 6 and (1.00).
    static QString Line(qint64 a, qint64 b) { return QString("%1\t%2 (1.00)").arg(a).arg(b, 7); }

    qint64 A1 = 0, A2 = 0, B1 = 0, B2 = 0;
};

TEST_F(HuntWindow, FindsThePlantedDuplicatesAndKeepsThemBetweenUses)
{
    {
        TformHuntDuplicatesPPL form(Main());
        form.show();
        EXPECT_EQ(form.lblResults->text(), "Results (0)");
        Run(form);
        // Either pair may be found first, so the lines are sorted here, and the comparison below
        // looks up which one is in row 0.
        QStringList lines = form.ResultLines();
        lines.sort();
        EXPECT_EQ(lines, (QStringList{Line(A1, A2), Line(B1, B2)}));
        EXPECT_EQ(form.lblResults->text(), "Results (2)");
        EXPECT_TRUE(form.lblProgress->text().isEmpty());
        // The first result's comparison is shown: the same species on both sides, in black.
        const bool first = form.GridResults->item(0, 0)->text().toLongLong() == A1;
        const QString taxon = first ? "Taxon 101" : "Taxon 104";
        EXPECT_TRUE(form.WebbrowserA->toPlainText().contains(taxon))
            << form.WebbrowserA->toPlainText().toStdString();
        EXPECT_TRUE(form.WebbrowserB->toPlainText().contains(taxon));
        EXPECT_FALSE(form.WebbrowserA->toHtml().contains("#ff0000"));
        EXPECT_EQ(Main().MessageWindowTexts.size(), 1);
        EXPECT_TRUE(Main().MessageWindowTexts[0].startsWith("Elapsed time: "));
        // Closing is what writes the result file. The block then destroys the window, so the
        // second one can get its rows only from that file.
        form.close();
        EXPECT_TRUE(QFileInfo::exists(form.AutomaticResultFile()));
        EXPECT_EQ(QFileInfo(form.AutomaticResultFile()).fileName(), "copy.xlsx");
    }
    TformHuntDuplicatesPPL again(Main());
    again.show();
    QStringList restored = again.ResultLines();
    restored.sort();
    EXPECT_EQ(restored, (QStringList{Line(A1, A2), Line(B1, B2)}));
    EXPECT_EQ(again.lblResults->text(), "Results (2)");
    EXPECT_TRUE(Dialogs->Messages.isEmpty()) << Dialogs->Texts().join('|').toStdString();
}

TEST_F(HuntWindow, StoppedRunShowsWholeLinesOnly)
{
    TformHuntDuplicatesPPL form(Main());
    form.show();
    form.Hunt().SetThreadCount(1);
    // Iteration 5 is A1's (after the fixture's four); the stop comes as iteration 6 starts.
    THuntDuplicates& hunt = form.Hunt();
    // Set before the run and kept by the window's hunt, which the Execute button uses. Iteration 6
    // is A2's, so A1's line is complete while B1's iteration is never reached.
    hunt.SetIterationHook([&hunt](int counter) {
        if (counter == 6) hunt.Stop();
    });
    Run(form);
    EXPECT_EQ(form.ResultLines(), QStringList{Line(A1, A2)});
    EXPECT_EQ(form.lblResults->text(), "Results (1)");
}

TEST_F(HuntWindow, DeletingAPartnerAsksAndLeavesARemark)
{
    TformHuntDuplicatesPPL form(Main());
    form.show();
    Run(form);
    ASSERT_EQ(form.GridResults->rowCount(), 2);
    // The order of the rows depends on the threads, so the row is looked up by its first id.
    const int row = form.GridResults->item(0, 0)->text().toLongLong() == A1 ? 0 : 1;
    form.GridResults->setCurrentCell(row, 1);
    // Answers are queued before the call, because the question is asked and answered inside it.
    Dialogs->Answers.enqueue(ui::Answer::No);
    form.DeleteDuplicatePlots("B", true);
    EXPECT_EQ(Dialogs->Questions, QStringList{QString("Are you sure to delete plot %1 ?").arg(A2)});
    EXPECT_EQ(form.GridResults->rowCount(), 2);
    // Declining must leave both the grid and the database as they were; the query gives 1 while
    // Deleted is still null.
    EXPECT_TRUE(Count("SELECT Deleted IS NULL FROM PlotObservations WHERE ID = ?", {A2}));

    Main().Developer = true;  // the maintainer mode asks as well
    Dialogs->Answers.enqueue(ui::Answer::Yes);
    form.GridResults->setCurrentCell(row, 1);
    form.DeleteDuplicatePlots("B", true);
    Main().Developer = false;
    EXPECT_EQ(Dialogs->Questions.size(), 2);
    // A2 was the only partner in its row, so the row goes with it. The questions above are counted
    // over both attempts.
    EXPECT_EQ(form.GridResults->rowCount(), 1);
    EXPECT_EQ(form.lblResults->text(), "Results (1)");
    EXPECT_EQ(Count("SELECT Deleted FROM PlotObservations WHERE ID = ?", {A2}), 1);
    EXPECT_EQ(Values("REMARKS").value(A2), QString("Duplicate of plot observation %1").arg(A1));
}

// With the grid sorted by the partners' column, rewriting a row's partners moved the row, and
// the rows selected were no longer the rows changed.
TEST_F(HuntWindow, DeletingPartnersOfAGridSortedByThemDeletesTheSelectedOnes)
{
    TformHuntDuplicatesPPL form(Main());
    form.show();
    Run(form);
    ASSERT_EQ(form.GridResults->rowCount(), 2);
    form.GridResults->sortItems(1, Qt::AscendingOrder);
    form.GridResults->setCurrentCell(0, 1);
    // Selects the partner cells of both rows, so the deletion has to work through two rows while
    // it changes the column the grid is sorted by.
    form.GridResults->setRangeSelected(QTableWidgetSelectionRange(0, 1, 1, 1), true);
    Dialogs->Answers.enqueue(ui::Answer::Yes);
    form.DeleteDuplicatePlots("B", true);
    EXPECT_EQ(Dialogs->Questions, QStringList{"Are you sure to delete 2 plots?"});
    // The two counts belong together: exactly two observations are deleted, and both are the
    // selected partners, so no other plot was hit.
    EXPECT_EQ(Count("SELECT count(*) FROM PlotObservations WHERE Deleted = 1"), 2);
    EXPECT_EQ(Count("SELECT count(*) FROM PlotObservations WHERE Deleted = 1 AND ID IN (?, ?)",
                    {A2, B2}),
              2);
    EXPECT_EQ(form.GridResults->rowCount(), 0);
}

TEST_F(HuntWindow, HarmonisingKeepsOneWithTheMergedHeaderData)
{
    const int area = Db().GetFieldID("SURF_AREA", 0);
    ASSERT_GT(area, 0);
    // Only A2 gets a surface area. Finding 25 at A1 later proves that the value was merged and did
    // not exist there before.
    Exec("INSERT INTO PlotObservationHeaderData (PlotObservationID, FieldID, ValueFloat) VALUES "
         "(?, ?, 25)",
         {A2, area});
    TformHuntDuplicatesPPL form(Main());
    form.show();
    Run(form);
    const int row = form.GridResults->item(0, 0)->text().toLongLong() == A1 ? 0 : 1;
    form.GridResults->setCurrentCell(row, 1);
    const QString question = QString("Accept changes?\nNote that plot observation %1 will be "
                                     "deleted automatically")
                                 .arg(A2);
    Dialogs->Answers.enqueue(ui::Answer::No);
    // The side named is the one kept: harmonising to A merges into A1 and deletes A2. After No
    // neither has happened, so A1 has no area and both rows remain.
    form.HarmonisePlots("A");
    EXPECT_EQ(Dialogs->Questions, QStringList{question});
    EXPECT_EQ(Count("SELECT COUNT(*) FROM PlotObservationHeaderData WHERE PlotObservationID = ? "
                    "AND FieldID = ?",
                    {A1, area}),
              0);
    EXPECT_EQ(form.GridResults->rowCount(), 2);

    Dialogs->Answers.enqueue(ui::Answer::Yes);
    form.GridResults->setCurrentCell(row, 1);
    form.HarmonisePlots("A");
    EXPECT_EQ(Dialogs->Questions.size(), 2);  // the delete that follows asks nothing more
    EXPECT_EQ(Count("SELECT ValueFloat FROM PlotObservationHeaderData WHERE PlotObservationID = ? "
                    "AND FieldID = ?",
                    {A1, area}),
              25);
    EXPECT_EQ(Count("SELECT Deleted FROM PlotObservations WHERE ID = ?", {A2}), 1);
    EXPECT_EQ(Values("REMARKS").value(A2), QString("Duplicate of plot observation %1").arg(A1));
    EXPECT_EQ(form.GridResults->rowCount(), 1);
    // The merge and the deletion must leave no transaction open, or later writes on this
    // connection would stay uncommitted.
    EXPECT_FALSE(Db().DBMain.InTransaction());
}

}  // namespace
}  // namespace headervalues
