#pragma once
// Expert-system tests: rule files written into a temporary folder and loaded, on the
// international fixture database (made once per suite, opened for each test), with the
// species of a fixture plot observation put into the expert system's plot as the window
// does it.

#include <gtest/gtest.h>

#include <QFile>
#include <memory>

#include "analysis/ExpertSystem.h"
#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "support/Fixtures.h"
#include "support/ScriptedDialogs.h"
#include "support/TempFolder.h"

namespace expert {

class ExpertSystemCase : public ::testing::Test {
public:
    static void SetUpTestSuite()
    {
        FFixture = new testsupport::DatabaseFixture;
        FDatabase = FFixture->NewDatabase(QStringLiteral("International.db"), false);
    }
    static void TearDownTestSuite()
    {
        delete FFixture;
        FFixture = nullptr;
    }

protected:
    void SetUp() override { ASSERT_TRUE(Db().Open(FDatabase)); }
    void TearDown() override { Db().Close(); }

    static TmodDb& Db() { return FFixture->Db(); }

    // The rule text with CR LF line ends in the Windows code page.
    QString WriteRules(const QString& text, const QString& name = QStringLiteral("rules.txt"))
    {
        QString crlf = text;
        crlf.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
        Folder.WriteFile(name, crlf.toLatin1());
        return Folder.File(name);
    }

    std::unique_ptr<TExpertSystem> Load(const QString& text)
    {
        auto es = std::make_unique<TExpertSystem>(Db());
        es->LoadExpertSystem(WriteRules(text));
        return es;
    }

    // The taxa of a fixture plot observation with their mean cover percentages, members
    // mapped to their aggregates, covers of a taxon combined.
    static void PutPlot(TExpertSystem& es, int plotObsID)
    {
        es.FPlot.clear();
        es.FPlotObsID = plotObsID;
        auto st = Db().DBMain.Prepare(QStringLiteral(
            "SELECT Taxa.ScientificName, CoverCodes.Percentage_mean FROM SpeciesObservations "
            "JOIN Taxa ON Taxa.ID = SpeciesObservations.TaxonID LEFT JOIN CoverCodes ON "
            "CoverCodes.ID = SpeciesObservations.CovercodeID WHERE "
            "SpeciesObservations.PlotObservationID = ?"));
        st->Bind_Int(1, plotObsID);
        while (st->Step() == TDISQLite3Statement::StepRow) {
            const QString name = es.FSynonyms.value(st->Column_Str(0), st->Column_Str(0));
            const double cover = st->Column_Double(1);
            es.FPlot[name] = es.FPlot.contains(name)
                                 ? GeneralFunctions::CombineCover(cover, es.FPlot[name])
                                 : cover;
        }
    }

    testsupport::TempFolder Folder;
    testsupport::ScopedDialogs Dialogs;

private:
    static inline testsupport::DatabaseFixture* FFixture = nullptr;
    static inline QString FDatabase;
};

}  // namespace expert
