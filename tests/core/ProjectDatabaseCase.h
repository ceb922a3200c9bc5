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
        auto st = Db().DBMain.Prepare(sql);
        Bind(*st, args);
        st->Step();
    }
    // The first row, each column as a variant (NULL as a null QVariant); empty when no row.
    static QVariantList Row(const QString& sql, const QVariantList& args = {})
    {
        const auto rows = Rows(sql, args);
        return rows.isEmpty() ? QVariantList() : rows.first();
    }
    static QList<QVariantList> Rows(const QString& sql, const QVariantList& args = {})
    {
        auto st = Db().DBMain.Prepare(sql);
        Bind(*st, args);
        QList<QVariantList> rows;
        while (st->Step() == TDISQLite3Statement::StepRow) {
            QVariantList row;
            for (int c = 0; c < st->Column_Count(); ++c) {
                switch (st->Column_Type(c)) {
                    case TDISQLite3Statement::ColumnNull:
                        row << QVariant();
                        break;
                    case TDISQLite3Statement::ColumnInteger:
                        row << st->Column_Int64(c);
                        break;
                    case TDISQLite3Statement::ColumnFloat:
                        row << st->Column_Double(c);
                        break;
                    default:
                        row << st->Column_Str(c);
                }
            }
            rows << row;
        }
        return rows;
    }
    static qint64 Count(const QString& sql, const QVariantList& args = {})
    {
        return Row(sql, args).value(0).toLongLong();
    }
    // Today's date as the database stores it.
    static double TodayJulianDay()
    {
        return DateToJulianDay(DateTimeFromQDate(QDate::currentDate()));
    }

    testsupport::ScopedDialogs Dialogs;

private:
    static void Bind(TDISQLite3Statement& st, const QVariantList& args)
    {
        for (int i = 0; i < args.size(); ++i) {
            const QVariant& v = args[i];
            if (v.isNull())
                st.Bind_Null(i + 1);
            else if (v.typeId() == QMetaType::Double)
                st.Bind_Double(i + 1, v.toDouble());
            else if (v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong)
                st.Bind_Int64(i + 1, v.toLongLong());
            else
                st.Bind_Str(i + 1, v.toString());
        }
    }

    static inline testsupport::DatabaseFixture* FFixture = nullptr;
    static inline QString FInternational;
    static inline QString FDutch;
};

}  // namespace projectdb
