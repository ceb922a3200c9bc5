// The imports into the shown dataset ask first: answering No asks for no file, opens no window
// and stores nothing. The PostgreSQL export sets its help page while its window is open.
#include <QAction>

#include "ImportCommandsCase.h"
#include "export/Forms/ExportPGServerForm.h"
#include "import/Forms/ImportGBIFForm.h"
#include "import/Forms/ImportXMLStandardForm.h"

namespace {

using shelltest::WhenModal;

using ImportConfirmTest = shelltest::ImportCommandsCase;

TEST_F(ImportConfirmTest, NoToTheQuestionImportsNothing)
{
    auto window = ShowHeathlands();
    const qint64 before = Rows("SELECT count(*) FROM PlotObservations")[0][0].toLongLong();
    testsupport::RejectModal<TformImportXMLStandard> xml;
    testsupport::RejectModal<TformImportGBIF> gbif;
    for (const char* action : {"actImportXMLStandard", "actImportReridureXMLSD", "actImportGBIFdata"}) {
        SCOPED_TRACE(action);
        Dlg->Questions.clear();
        Dlg->Answers.enqueue(ui::Answer::No);
        Run(*window, action);  // an open dialog asked for here fails the test
        EXPECT_EQ(Dlg->Questions, QStringList{"Import the data in the dataset 'Heathlands'?"});
    }
    EXPECT_EQ(xml.Count, 0);
    EXPECT_EQ(gbif.Count, 0);
    EXPECT_EQ(Rows("SELECT count(*) FROM PlotObservations")[0][0].toLongLong(), before);
    EXPECT_TRUE(Dlg->Texts().isEmpty()) << Dlg->Texts().join("; ").toStdString();
}

TEST_F(ImportConfirmTest, ThePostgreSqlExportHasItsHelpPage)
{
    auto window = ShowHeathlands();
    QString topic;
    WhenModal<TformExportPGServer>([&](TformExportPGServer&) { topic = window->HelpTopic(); });
    Run(*window, "actDatabaseToServer");
    EXPECT_EQ(topic, "Export_to_PostgreSQL_database");
    // Closing the window gives the help back to the main window.
    EXPECT_EQ(window->HelpTopic(), "");
}

}  // namespace
