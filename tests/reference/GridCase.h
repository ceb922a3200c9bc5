#pragma once
// A fixture project database opened by the database module, a second connection on the same
// file to see what the windows stored, scripted dialogs, and helpers to drive a grid window.

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QTest>
#include <ostream>

#include "core/DbModule.h"
#include "platform/sqlite/DISQLite3.h"
#include "platform/ui/DataGrid.h"
#include "platform/ui/SqlTableModel.h"
#include "reference/Forms/ManageBaseForm.h"
#include "support/Fixtures.h"
#include "support/ScriptedDialogs.h"
#include "support/SqlRows.h"

namespace reftest {

class GridCase : public ::testing::Test {
protected:
    void SetUp() override
    {
        Path = Fixture.NewDatabase(QStringLiteral("grids.db"), false);
        ASSERT_TRUE(Fixture.Db().Open(Path));
        Other.SetDatabaseName(Path);
        Other.Open();
    }

    TmodDb& Db() { return Fixture.Db(); }
    qint64 Count(const QString& sql, const QVariantList& args = {})
    {
        return testsupport::Count(Other, sql, args);
    }
    QVariantList Row(const QString& sql, const QVariantList& args = {})
    {
        return testsupport::Row(Other, sql, args);
    }

    // Shows the window and waits until it is on screen (its tables are then open).
    static void Show(QWidget& form)
    {
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    }
    // The values of one field in the rows as the grid lists them.
    static QStringList Column(const ui::SqlTableModel& set, const QString& field)
    {
        QStringList values;
        const int f = set.FieldIndex(field);
        for (int r = 0; r < set.RecordCount(); ++r) values << set.Value(r, f).toString();
        return values;
    }
    // The row of the set whose field holds the value; -1 when none does.
    static int RowOf(const ui::SqlTableModel& set, const QString& field, const QVariant& value)
    {
        const int f = set.FieldIndex(field);
        for (int r = 0; r < set.RecordCount(); ++r)
            if (set.Value(r, f) == value) return r;
        return -1;
    }
    static void ClickTitle(ui::DataGrid* grid, int column)
    {
        QHeaderView* header = grid->horizontalHeader();
        QTest::mouseClick(
            header->viewport(), Qt::LeftButton, Qt::NoModifier,
            QPoint(header->sectionViewportPosition(column) + 5, header->height() / 2));
    }
    QStringList Messages() { return Dlg->Texts(); }

    testsupport::DatabaseFixture Fixture;
    testsupport::ScopedDialogs Dlg;
    TDISQLite3Database Other;
    QString Path;
};

}  // namespace reftest
