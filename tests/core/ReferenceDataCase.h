#pragma once
// Tests of lookups, taxa and species records on fresh copies of the fixture project
// databases: the international and the Dutch sample are made once per suite, and each test
// opens its own copy. Plain SQL helpers set up and check independently of the operations.

#include <gtest/gtest.h>

#include <QFile>
#include <QVariant>

#include "core/DbModule.h"
#include "support/Fixtures.h"
#include "support/ScriptedDialogs.h"

// Readable failure output.
static void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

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
        auto st = Db().DBMain.Prepare(sql);
        Bind(*st, args);
        st->Step();
    }
    // Every row, each column as a variant (NULL as a null QVariant).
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
    static QVariantList Row(const QString& sql, const QVariantList& args = {})
    {
        const auto rows = Rows(sql, args);
        return rows.isEmpty() ? QVariantList() : rows.first();
    }
    static qint64 Count(const QString& sql, const QVariantList& args = {})
    {
        return Row(sql, args).value(0).toLongLong();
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
    QString FPath;
};

}  // namespace referencedata
