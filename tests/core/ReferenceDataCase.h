#pragma once
// Tests of lookups, taxa and species records on fresh copies of the fixture project
// databases: the international and the Dutch sample are made once per suite, and each test
// opens its own copy. Plain SQL helpers set up and check independently of the operations.

#include <gtest/gtest.h>

#include <QFile>
#include <QVariant>

#include "core/DbModule.h"
#include "support/Fixtures.h"
#include "support/SqlRows.h"
#include "support/ScriptedDialogs.h"

// Readable failure output.

namespace referencedata {

class ReferenceDataCase : public ::testing::Test {
public:
    static void SetUpTestSuite()
    {
        FFixture = new testsupport::DatabaseFixture;
        FInternational = FFixture->NewDatabase(QStringLiteral("International.db"), false);
        FDutch = FFixture->NewDatabase(QStringLiteral("Dutch.db"), true);
    }
    static void TearDownTestSuite()
    {
        delete FFixture;
        FFixture = nullptr;
    }

protected:
    void SetUp() override { OpenCopy(false); }
    void TearDown() override
    {
        Db().Close();
        Main().SelectedObservations().Clear();
    }

    // Closes what is open and opens a new copy of the international or Dutch sample.
    void OpenCopy(bool dutch)
    {
        Db().Close();
        FPath = FFixture->Folder + QStringLiteral("Copy.db");
        QFile::remove(FPath);
        ASSERT_TRUE(QFile::copy(dutch ? FDutch : FInternational, FPath));
        QFile::setPermissions(FPath, QFile::ReadOwner | QFile::WriteOwner);
        ASSERT_TRUE(Db().Open(FPath));
    }
    const QString& Path() const { return FPath; }

    static TmodDb& Db() { return FFixture->Db(); }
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
    static inline QString FInternational;
    static inline QString FDutch;
    QString FPath;
};

}  // namespace referencedata
