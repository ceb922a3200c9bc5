#pragma once
// Tests on a fresh copy of the international (or Dutch) fixture project database (made once per
// suite and opened for each test), with plain SQL helpers for setting up and checking. Suites
// that need more set-up derive from it and call its SetUp first.

#include <gtest/gtest.h>

#include <QFile>
#include <QVariant>

#include "core/DbModule.h"
#include "support/Fixtures.h"
#include "support/SqlRows.h"
#include "support/ScriptedDialogs.h"

namespace plotdata {

// Dutch: the Dutch fixture database in place of the international one.
template <bool Dutch>
class PlotDataCaseOf : public ::testing::Test {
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
    }
    void TearDown() override { Db().Close(); }

    static TmodDb& Db() { return FFixture->Db(); }
    // The main window the module serves (ticked datasets, project, focused index node).
    static testsupport::FakeMainWindow& Main() { return FFixture->Main; }

    static void Exec(const QString& sql, const QVariantList& args = {})
    {
        testsupport::Exec(Db().DBMain, sql, args);
    }
    // Every row, each column as a variant (NULL as a null QVariant).
    static QList<QVariantList> Rows(const QString& sql, const QVariantList& args = {})
    {
        return testsupport::Rows(Db().DBMain, sql, args);
    }
    static QVariantList Row(const QString& sql, const QVariantList& args = {})
    {
        return testsupport::Row(Db().DBMain, sql, args);
    }
    static qint64 Count(const QString& sql, const QVariantList& args = {})
    {
        return testsupport::Count(Db().DBMain, sql, args);
    }

    testsupport::ScopedDialogs Dialogs;

private:
    static inline testsupport::DatabaseFixture* FFixture = nullptr;
    static inline QString FTemplate;
};

using PlotDataCase = PlotDataCaseOf<false>;

}  // namespace plotdata
