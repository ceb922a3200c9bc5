// "Build query" of the main window: one modeless query builder, raised again by a second
// command; the index tree is disabled while it is open; a run updates the main window.
#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>

#include "DatabaseWindowCase.h"
#include "core/DbModule.h"
#include "query/Forms/BuildQueryForm.h"

namespace {

class QueryBuilderCommandTest : public shelltest::DatabaseWindowCase {
protected:
    void SetUp() override
    {
        DatabaseWindowCase::SetUp();
        Put(shelltest::Samples().Alps, "Alps.db");
    }
    static QList<TformBuildQuery*> Open(TformMain& window)
    {
        return window.findChildren<TformBuildQuery*>(QString(), Qt::FindDirectChildrenOnly);
    }
};

TEST_F(QueryBuilderCommandTest, OneModelessWindowWhileTheIndexTreeWaits)
{
    auto window = Show();
    window->FocusIndexNode(Top("ALPS"));
    window->OpenDatabase();
    ASSERT_TRUE(window->Db().IsOpen());
    window->UpdateActions();
    QAction* action = window->Action("actSelectQuery");
    ASSERT_TRUE(action->isEnabled());
    EXPECT_NE(action->toolTip(), "Not built yet");

    action->trigger();
    ASSERT_EQ(Open(*window).size(), 1);
    QPointer<TformBuildQuery> form = Open(*window).first();
    EXPECT_EQ(form->objectName(), "formBuildQuery");
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(form->isModal());
    EXPECT_FALSE(Tree->isEnabled());

    action->trigger();
    ASSERT_EQ(Open(*window).size(), 1);
    EXPECT_EQ(Open(*window).first(), form.data());

    // A run of a relevé-number criterion fills the current selection.
    TKSField releve;
    releve.ID = 1;
    releve.DataType = dtInteger;
    releve.Description = "Relevé number";
    form->SetHeaderField(0, releve);
    form->HeaderGrid->item(0, TformBuildQuery::hcOperator)->setText(">=");
    form->HeaderGrid->item(0, TformBuildQuery::hcValue)->setText("1");
    form->btnExecute->click();
    EXPECT_GT(window->Db().TempCount(), 0);
    EXPECT_TRUE(form->lblSelectedObservations->text().startsWith("Selected plot observations: "));
    EXPECT_TRUE(Dlg->Messages.isEmpty()) << Dlg->Texts().join("\n").toStdString();

    form->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(form.isNull());
    EXPECT_TRUE(Tree->isEnabled());
}

}  // namespace
