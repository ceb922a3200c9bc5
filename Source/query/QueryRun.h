#pragma once
// One run of the query builder: the statements built from the criteria, run on the project
// database into the current selection, then the ReSurvey filter, the spatial constraints, the
// geo-referencing option, the extend/restrict choice and the species-per-plot limit, in that
// order. Messages go through the dialogs seam; the window only shows the label texts.

#include <QString>
#include <functional>
#include <vector>

#include "QueryCriteria.h"
#include "QuerySqlBuilder.h"

class MainWindowServices;
class TmodDb;

namespace gis {
class VectorLayer;
}

namespace query {

class TQueryRun {
public:
    static inline const QString NoCriteria = QStringLiteral("No criteria have been defined");
    static inline const QString ExecutionFailed = QStringLiteral("Execution of query failed.");
    static inline const QString CopiedToClipboard =
        QStringLiteral("The SQL statement is copied to clipboard");
    static inline const QString Wait = QStringLiteral("Wait...");
    static inline const QString Updating = QStringLiteral("Updating selection...");
    static inline const QString SelectedPrefix = QStringLiteral("Selected plot observations: ");

    TQueryRun(MainWindowServices& mainWindow, TmodDb& db);

    // The result label's text.
    std::function<void(const QString&)> Label;
    // Progress of the spatial steps in percent.
    std::function<void(int)> Progress;

    // The datasets the window works on (a comma list of ids, taken when it was created).
    QString SelectedDatasets;
    // Vector layers of the GIS map.
    std::vector<gis::VectorLayer*> Layers;

    // Runs the criteria; false when the run ended early (no criteria, a failure). The taxon ids
    // of the taken include rows are left in IncludeTaxa.
    bool Execute(const TQueryCriteria& criteria);

    const TQueryStatements& Statements() const { return FStatements; }
    QList<int> IncludeTaxa() const { return FStatements.IncludeTaxa; }

    // The statement with its parameter values, as the clipboard gets it.
    static QString StatementText(const TSqlText& sql);

private:
    void SetLabel(const QString& text);
    void RunStatement();
    void ExcludeReSurveyPlots();
    // selected: the selection holds what the statement found (it may be nothing).
    void SpatialSteps(const TQueryCriteria& criteria, bool selected);

    MainWindowServices& FMainWindow;
    TmodDb& FDb;
    TQueryStatements FStatements;
};

}  // namespace query
