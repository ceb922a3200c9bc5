// The expert-system window on the fixture plots: a rule file made in the test classifies the
// current selection and the codes are stored and read back; two runs leave one row per plot;
// a storing failure leaves the old codes; results to a CSV file; a plot whose species rows are
// not together is classified once; the rule-file folder in another letter case; the suspend
// request; single-plot mode; and the code formats as tables.

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTableWidget>
#include <QTextBrowser>

#include "HeaderValuesCase.h"
#include "analysis/ExpertSystemRun.h"
#include "analysis/Forms/ExpertsystemForm.h"
#include "analysis/SystemSuspend.h"
#include "platform/ui/RadioGroup.h"

namespace headervalues {
namespace {

const char* const Rules = "Rules of the window tests\n"
                          "SECTION 2\n"
                          "#TC Heath\n"
                          " Calluna vulgaris\n"
                          " Molinia caerulea\n"
                          "SECTION 3\n"
                          "2          F11_b Beech forest\n"
                          " <Fagus sylvatica GR 50>\n"
                          "2          H20  Heath\n"
                          " <#TC Heath GR 60>\n"
                          "2          H2   Some heath\n"
                          " <Calluna vulgaris GR 30>\n";

class RecordingSuspender final : public power::Suspender {
public:
    explicit RecordingSuspender(int& calls) : FCalls(calls) {}
    bool Suspend(QString&) override
    {
        ++FCalls;
        return true;
    }

private:
    int& FCalls;
};

class ExpertWindow : public HeaderValuesCase {
protected:
    void SetUp() override
    {
        HeaderValuesCase::SetUp();
        if (HasFatalFailure()) return;
        QDir(Main().AppFolder + "ExpertSYSTEM").removeRecursively();
        Folder = Main().GetFolder(ftEXPERT);
        QDir(Folder).removeRecursively();
        QDir().mkpath(Folder);
        WriteRules(Folder + "Test rules.txt");
        Main().Registry().WriteString("ExpertSystem", "Definitions", "Test rules");
        Select({1, 2, 3, 4});
        FPrevious = power::InstallSuspender(std::make_unique<RecordingSuspender>(Suspends));
    }
    void TearDown() override
    {
        power::InstallSuspender(std::move(FPrevious));
        HeaderValuesCase::TearDown();
    }

    static void WriteRules(const QString& file)
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(Rules).replace("\n", "\r\n"));
    }

    // Runs the classification of the selection to its end; the window closes itself after.
    void Run(TformExpertSystem& form, int save)
    {
        form.show();
        QCoreApplication::processEvents();
        ASSERT_NE(form.ExpertSystem(), nullptr);
        form.radGrpSave->SetItemIndex(save);
        QTest::mouseClick(form.btnExecute, Qt::LeftButton);
        EXPECT_FALSE(form.IsRunning());
        QTest::qWait(600);
        EXPECT_FALSE(form.isVisible());
    }

    QString Folder;
    int Suspends = 0;

private:
    std::unique_ptr<power::Suspender> FPrevious;
};

TEST_F(ExpertWindow, ClassifiesTheSelectionAndStoresTheCodes)
{
    for (int run = 0; run < 2; ++run) {
        TformExpertSystem form(Main());
        form.SetTaxonListID(1);
        Run(form, 1);
        EXPECT_TRUE(form.ReOpen());
    }
    // Plot 1: Fagus 62.5; 2: Fagus 87.5; 3: Calluna 62.5; 4: Calluna and Molinia 37.5 each
    // (combined 60.9). "H2" is a code of its own beside "H20"; the general format.
    EXPECT_EQ(Values("_EXPERT_"), (QMap<qint64, QVariant>{{1, "F11-b"},
                                                           {2, "F11-b"},
                                                           {3, "H20,H2"},
                                                           {4, "H20,H2"}}));
    const QVariantList field = testsupport::Row(
        Db().DBMain, "SELECT Description, FieldType, Width FROM Fields WHERE FieldName = '_EXPERT_'");
    EXPECT_EQ(field, (QVariantList{"Expert classification", "C", 20}));
    EXPECT_TRUE(Dialogs->Messages.isEmpty()) << Dialogs->Texts().join('|').toStdString();
    EXPECT_EQ(Suspends, 0);
}

TEST_F(ExpertWindow, StoringFailureLeavesTheOldCodes)
{
    {
        TformExpertSystem form(Main());
        Run(form, 1);
    }
    // Plot 3 would be unclassified now; storing fails at plot 4.
    Exec("UPDATE SpeciesObservations SET Deleted = 1 WHERE PlotObservationID = 3 AND TaxonID = 4");
    PlantFailure(4);
    {
        TformExpertSystem form(Main());
        Run(form, 1);
    }
    RemoveFailure();
    ASSERT_EQ(Dialogs->Messages.size(), 1);
    EXPECT_TRUE(Dialogs->Messages[0].Text.contains("planted failure"));
    EXPECT_EQ(Values("_EXPERT_").value(3), "H20,H2");
    EXPECT_EQ(Count("SELECT COUNT(*) FROM PlotObservationHeaderData h JOIN Fields f ON f.ID = "
                    "h.FieldID WHERE f.FieldName = '_EXPERT_'"),
              4);
    EXPECT_FALSE(Db().DBMain.InTransaction());
}

TEST_F(ExpertWindow, ResultsToAFileAndSuspendWhenReady)
{
    // Plot 1's species rows are not together: a record added after plot 2's.
    Exec("INSERT INTO SpeciesObservations (PlotObservationID, TaxonID, VegetationLayerID, "
         "CovercodeID) SELECT 1, 5, 6, CovercodeID FROM SpeciesObservations WHERE ID = 1");
    const QString file = Folder + "result.csv";
    TformExpertSystem form(Main());
    form.show();
    QCoreApplication::processEvents();
    form.edtFilename->setText(file);
    form.chkSuspend->setChecked(true);
    form.radGrpSave->SetItemIndex(0);
    QTest::mouseClick(form.btnExecute, Qt::LeftButton);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(f.readAll()),
              "PlotObsID\tCode\r\n1\tF11-b,H20\r\n2\tF11-b\r\n3\tH20,H2\r\n4\tH20,H2\r\n");
    ASSERT_EQ(form.ExpertSystem()->FResults.size(), 4);
    EXPECT_EQ(Suspends, 1);
}

TEST_F(ExpertWindow, FindsTheRuleFolderInAnyLetterCaseAndExplainsOnePlot)
{
    QDir(Folder).removeRecursively();
    QDir().mkpath(Folder);
    const QString other = Main().AppFolder + "ExpertSYSTEM/";
    QDir().mkpath(other);
    WriteRules(other + "Test rules.txt");
    TformExpertSystem form(Main());
    form.SetPlotObsID(3);
    form.show();
    QCoreApplication::processEvents();
    ASSERT_NE(form.ExpertSystem(), nullptr);
    EXPECT_EQ(form.cmxEXPERT->currentText(), "Test rules");
    EXPECT_EQ(form.windowTitle(), "Classify plot observations based on expert rules [3 rules]");
    // Sorted by code; the code's first "_" shown as "-".
    EXPECT_EQ(form.Table->item(0, 3)->text(), "F11-b");
    EXPECT_EQ(form.Table->item(0, 4)->text(), "Beech forest");
    form.Execute();
    EXPECT_TRUE(form.Browser->toHtml().contains("Some heath"));
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(Values("_EXPERT_").size(), 0);
}

TEST_F(ExpertWindow, NoRuleFileClosesWithAWarning)
{
    QDir(Folder).removeRecursively();
    QDir().mkpath(Folder);
    TformExpertSystem form(Main());
    form.show();
    QTest::qWait(50);
    EXPECT_FALSE(form.isVisible());
    ASSERT_EQ(Dialogs->Messages.size(), 1);
    EXPECT_TRUE(Dialogs->Messages[0].Text.startsWith("No EXPERT file found in folder '"));
}

TEST(ExpertCodes, FormatsAsTables)
{
    const std::pair<const char*, const char*> national[] = {
        {"16RG2", "r16RG02"}, {"16R12", "r16RG12"}, {"16Ab1a", "r16AB01A"}, {"16xxx", "r16"},
        {"16-A1", "r16A1"},   {"*****", "*****"},   {"16A", "16A"},         {"16RG2,16R12", "r16RG02,r16RG12"}};
    for (const auto& [code, expected] : national)
        EXPECT_EQ(ExpertSystemRun::FormatCodeNational(code), expected) << code;
    const std::pair<const char*, const char*> general[] = {
        {"R22_", "R22"}, {"A1_2!x!y", "A1-2x"}, {"B1.", "B1"}, {"C3&", "C3"}, {" D4 ", "D4"}};
    for (const auto& [code, expected] : general)
        EXPECT_EQ(ExpertSystemRun::FormatCodeGeneral(code), expected) << code;
}

}  // namespace
}  // namespace headervalues
