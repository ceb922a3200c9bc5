/*
 * Exercises four independent helpers through their public calls: a binary search on 64-bit lists,
 * a stop watch, a filter that hands files dropped on a widget to a callback, and a database module
 * that is given unusable paths. The tests share no state. The drop test sends its events directly
 * to the window, so the callback has run by the time the results are compared.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

#include "core/ADOModule.h"
#include "core/BinSearch.h"
#include "core/FileDropFilter.h"
#include "core/StopWatch.h"
#include "support/ScriptedDialogs.h"
#include "support/TempFolder.h"

using testsupport::TempFolder;

TEST(BinSearch, FindsTheIndexOrMinusOne)
{
    const QList<qint64> values{1, 3, 5, 9007199254740993LL};
    // 9007199254740993 is 2^53 + 1, which a double cannot hold: it would round to ...992. The last
    // two rows therefore pass only if the comparison stays in 64-bit integers.
    const struct {
        QList<qint64> Values;
        qint64 Value;
        int Index;
    } cases[] = {
        {{}, 5, -1},
        {{1, 3, 5}, 5, 2},
        {{1, 3, 5}, 4, -1},
        {{1, 3, 5}, 1, 0},
        {{1, 3, 5}, 0, -1},
        {{1, 3, 5}, 6, -1},
        {values, 9007199254740993LL, 3},
        {values, 9007199254740992LL, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BinSearch::BinarySearchInt64(c.Values, c.Value), c.Index) << c.Value;
    // Any of several equal elements.
    const int i = BinSearch::BinarySearchInt64({2, 2, 2, 2, 7}, 2);
    EXPECT_TRUE(i >= 0 && i <= 3) << i;
}

TEST(StopWatch, MeasuresBetweenStartAndStop)
{
    TStopWatch idle;
    EXPECT_FALSE(idle.IsRunning());
    EXPECT_EQ(idle.ElapsedMiliseconds(), 0);
    EXPECT_EQ(idle.ElapsedTicks(), 0);
    EXPECT_TRUE(idle.IsHighResolution());

    TStopWatch watch(true);
    EXPECT_TRUE(watch.IsRunning());
    // volatile keeps the compiler from removing the loop, so some time passes before Stop.
    volatile double sink = 0;
    for (int i = 0; i < 100000; ++i) sink = sink + i;
    watch.Stop();
    EXPECT_FALSE(watch.IsRunning());
    EXPECT_GT(watch.ElapsedTicks(), 0);
    // Ticks are nanoseconds and the division truncates: 2500000 ticks read as 2 ms.
    EXPECT_EQ(watch.ElapsedMiliseconds(), watch.ElapsedTicks() / 1000000);
    const qint64 ticks = watch.ElapsedTicks();
    EXPECT_EQ(watch.ElapsedTicks(), ticks);  // stopped: the reading stays
}

TEST(FileCatcher, HandsTheDroppedLocalFilesToTheWindow)
{
    TempFolder tmp;
    tmp.WriteFile("a b.shp", "x");
    tmp.WriteFile("c.txt", "y");
    QWidget window;
    QStringList files;
    QPoint point;
    new TFileDropFilter(&window, [&](const TFileCatcher& catcher) {
        for (int i = 0; i < catcher.FileCount(); ++i) files << catcher.GetFile(i);
        point = catcher.DropPoint();
        // Valid indexes run from 0 to FileCount() - 1; with the two local files below, -1 and 2
        // must throw.
        EXPECT_THROW(catcher.GetFile(-1), std::out_of_range);
        EXPECT_THROW(catcher.GetFile(catcher.FileCount()), std::out_of_range);
    });
    EXPECT_TRUE(window.acceptDrops());

    QMimeData data;
    // The web address sits between the local files to show that it is skipped without leaving a
    // gap or changing the order.
    data.setUrls({QUrl::fromLocalFile(tmp.File("a b.shp")), QUrl("https://example.org/x.zip"),
                  QUrl::fromLocalFile(tmp.File("c.txt"))});
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(12, 34), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_EQ(files, (QStringList{tmp.File("a b.shp"), tmp.File("c.txt")}));
    EXPECT_EQ(point, QPoint(12, 34));

    // Only web addresses: not taken.
    QMimeData web;
    web.setUrls({QUrl("https://example.org/x.zip")});
    QDragEnterEvent webEnter(QPoint(5, 5), Qt::CopyAction, &web, Qt::LeftButton, Qt::NoModifier);
    // Starts from the refused state, so the check fails only if handling the event accepts it.
    webEnter.setAccepted(false);
    QApplication::sendEvent(&window, &webEnter);
    EXPECT_FALSE(webEnter.isAccepted());

    try {
        TFileCatcher(data, QPoint()).GetFile(-1);
        FAIL();
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "List index out of bounds (-1)");
    }
}

TEST(AccessDatabase, FilesThatAreNoAccessDatabaseLeaveItUnconnected)
{
    TempFolder tmp;
    tmp.WriteFile("plain.mdb", "not an Access database");
    TmodADO ado;
    for (const QString& file : {tmp.File("plain.mdb"), tmp.File("missing.mdb"), tmp.Path()}) {
        ado.Open(file);
        EXPECT_FALSE(ado.IsConnected()) << file.toStdString();
        EXPECT_TRUE(ado.TableNames().isEmpty());
    }
    try {
        ado.ReadTable("custodians");
        FAIL();
    } catch (const std::runtime_error& e) {
        // The message names the path of the latest Open, which is the folder, the last entry of
        // the loop.
        EXPECT_EQ(
            std::string(e.what()),
            QStringLiteral("Cannot read table \"custodians\" of \"%1\": the database is not open")
                .arg(tmp.Path())
                .toStdString());
    }
}
