#pragma once
// Tests on a fresh copy of a fixture project database: the international and (when a test asks
// for it) the Dutch sample are made once per suite (the encrypted administration files make a
// fixture slow), and each test opens its own copy.

#include <gtest/gtest.h>

#include <QFile>
#include <QVariant>
#include <cmath>

#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "core/KSFields.h"
#include "support/Fixtures.h"
#include "support/SqlRows.h"
#include "support/ScriptedDialogs.h"

namespace projectdb {

class ProjectDatabaseCase : public ::testing::Test {
public:
    static void SetUpTestSuite()
    {
        FFixture = new testsupport::DatabaseFixture;
        FInternational = FFixture->NewDatabase(QStringLiteral("International.db"), false);
        FDutch.clear();
    }
    static void TearDownTestSuite()
    {
        delete FFixture;
        FFixture = nullptr;
    }

protected:
    void SetUp() override
    {
        GeneralFunctions::testing::SetUserNameOverride(QStringLiteral("tester"));
        OpenCopy(false);
    }
    void TearDown() override
    {
        Db().Close();
        Main().SelectedObservations().Clear();
        Main().ProfileValue = QStringLiteral("0");
        GeneralFunctions::testing::SetUserNameOverride(std::nullopt);
    }

    // Closes what is open and opens a new copy of the international or Dutch sample.
    void OpenCopy(bool dutch)
    {
        Db().Close();
        if (dutch && FDutch.isEmpty())
            FDutch = FFixture->NewDatabase(QStringLiteral("Dutch.db"), true);
        const QString path = FFixture->Folder + QStringLiteral("Copy.db");
        QFile::remove(path);
        ASSERT_TRUE(QFile::copy(dutch ? FDutch : FInternational, path));
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        ASSERT_TRUE(Db().Open(path));
    }

    static TmodDb& Db() { return FFixture->Db(); }
    static testsupport::FakeMainWindow& Main() { return FFixture->Main; }

    // Plain SQL on the open database, for setting up and checking independently of the
    // operations under test.
    static void Exec(const QString& sql, const QVariantList& args = {})
    {
        testsupport::Exec(Db().DBMain, sql, args);
    }
    // The first row, each column as a variant (NULL as a null QVariant); empty when no row.
    static QVariantList Row(const QString& sql, const QVariantList& args = {})
    {
        return testsupport::Row(Db().DBMain, sql, args);
    }
    static QList<QVariantList> Rows(const QString& sql, const QVariantList& args = {})
    {
        return testsupport::Rows(Db().DBMain, sql, args);
    }
    static qint64 Count(const QString& sql, const QVariantList& args = {})
    {
        return testsupport::Count(Db().DBMain, sql, args);
    }
    // Today's date as the database stores it.
    static double TodayJulianDay()
    {
        return DateToJulianDay(DateTimeFromQDate(QDate::currentDate()));
    }

    testsupport::ScopedDialogs Dialogs;

private:
    static inline testsupport::DatabaseFixture* FFixture = nullptr;
    static inline QString FInternational;
    static inline QString FDutch;
};

}  // namespace projectdb
