#pragma once
// The export tests' database: a fresh copy of the international (or Dutch) fixture database
// (made once per suite), opened, with all its plot observations in the current selection.

#include <gtest/gtest.h>

#include <QFile>
#include <QVariant>

#include "core/DbModule.h"
#include "support/Fixtures.h"
#include "support/ScriptedDialogs.h"
#include "support/SqlRows.h"
#include "support/TempFolder.h"

namespace exporttest {

template <bool Dutch>
class ExportCaseOf : public ::testing::Test {
public:
    static void SetUpTestSuite()
    {
        FFixture = new testsupport::DatabaseFixture;
        FTemplate = FFixture->NewDatabase(
            Dutch ? QStringLiteral("Dutch.db") : QStringLiteral("International.db"), Dutch);
    }
    static void TearDownTestSuite()
    {
        delete FFixture;
        FFixture = nullptr;
    }

protected:
    void SetUp() override
    {
        const QString path = FFixture->Folder + QStringLiteral("Copy.db");
        QFile::remove(path);
        ASSERT_TRUE(QFile::copy(FTemplate, path));
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        ASSERT_TRUE(Db().Open(path));
        for (qint64 id = 1; id <= 4; ++id) Db().TempAddPlotObservationID(id, false);
        ASSERT_EQ(Db().TempPlotObsCount(), 4);
    }
    void TearDown() override { Db().Close(); }

    static TmodDb& Db() { return FFixture->Db(); }
    static testsupport::FakeMainWindow& Main() { return FFixture->Main; }
    static void Exec(const QString& sql, const QVariantList& args = {})
    {
        testsupport::Exec(Db().DBMain, sql, args);
    }

    testsupport::ScopedDialogs Dialogs;
    testsupport::TempFolder Temp;

private:
    static inline testsupport::DatabaseFixture* FFixture = nullptr;
    static inline QString FTemplate;
};

}  // namespace exporttest
