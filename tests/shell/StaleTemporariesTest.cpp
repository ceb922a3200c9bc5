// The main window's start removes the temporary files that killed jobs left in the database and
// backup folders, and nothing else: not a foreign file of a similar name, not the file of a job
// that still runs.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <unistd.h>

#include "DatabaseWindowCase.h"
#include "core/DbModule.h"
#include "platform/fs/TemporaryFiles.h"
#include "support/ChildJob.h"

namespace {

void HoldTemporaryFile(const QString& target)
{
    fs::TemporaryFile file(target);
    if (!file.IsValid()) throw std::runtime_error(file.ErrorString().toStdString());
    testsupport::WaitToBeKilled();
}
const testsupport::ChildJobRegistration HoldJob("ShellTemporaryFileHeld", HoldTemporaryFile);

QStringList Entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

QStringList Ours(const QString& folder)
{
    QStringList result;
    for (const QString& name : Entries(folder))
        if (fs::ParseTemporaryName(name)) result << name;
    return result;
}

class StaleTemporariesTest : public shelltest::DatabaseWindowCase {};

TEST_F(StaleTemporariesTest, TheStartRemovesWhatKilledJobsLeftAndNothingElse)
{
    Put(shelltest::Samples().Alps, "Alps.db");
    const QString backups = Tmp.MakeDir("backups");
    Set("BackupDatabaseFolder", backups);
    for (const QString& target : {DbFolder + "Copy of Alps.db", backups + "Alps.7z"}) {
        const QString folder = QFileInfo(target).path();
        ASSERT_TRUE(testsupport::KillChildJobWhen("ShellTemporaryFileHeld", target,
                                                  [&] { return !Ours(folder).isEmpty(); }));
    }
    ASSERT_EQ(Ours(DbFolder).size(), 1);
    ASSERT_EQ(Ours(backups).size(), 1);
    // A file of a job of this (running) process, and foreign files of similar names.
    fs::TemporaryFile running(DbFolder + "Alps.db");
    ASSERT_TRUE(running.IsValid());
    const QStringList foreign = {".Alps.db.AbC123", "Alps.db.tmp", "Alps.db-journal.bak"};
    for (const QString& name : foreign) {
        QFile file(DbFolder + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }

    auto window = Show();
    QStringList expected = foreign;
    expected << "Alps.db" << QFileInfo(running.Path()).fileName();
    expected.sort();
    EXPECT_EQ(Entries(DbFolder), expected);
    EXPECT_EQ(Entries(backups), QStringList{});
}

}  // namespace
