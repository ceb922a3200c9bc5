#pragma once
// One loaded expert-system rule file that classifies one plot observation at a time.

#include <QHash>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <unordered_map>
#include <vector>

#include "ExpressionEvaluator.h"
#include "core/ConstantsAndTypes.h"

class TmodDb;

// A rule file has three sections: taxon aggregation (member to aggregate name), species
// groups, and formulas whose conditions are written between angle brackets. The window
// fills FPlot and FPlotObsID for each plot observation and calls EvalPlot, which appends one
// result; in single-plot mode it also writes an HTML explanation into FHtml.
class TExpertSystem {
public:
    // Group name to the taxon names in it (exact, case-sensitive). Elements keep their
    // address while the map grows, so a group built once stays the same object.
    using TSpeciesGroups = std::unordered_map<QString, QSet<QString>>;

    // Header fields are looked up in, and header values read from, the project database
    // that the module has open.
    explicit TExpertSystem(TmodDb& db);
    ~TExpertSystem();
    TExpertSystem(const TExpertSystem&) = delete;
    TExpertSystem& operator=(const TExpertSystem&) = delete;

    // Reads the rule file and prepares every formula. Called once per instance. A file that
    // cannot be read or is malformed raises EExpertSystemError naming the file and the line;
    // nothing of it is kept then. Files, and lines before section 2, beyond the bounds of
    // TExpertMapper are refused the same way, naming the file.
    void LoadExpertSystem(const QString& _expertSystemFile);
    void ResetResults();
    bool ValidPlot() const { return true; }
    // Diagnostic aid: "group;taxon" lines of every group, sorted, in UTF-8.
    void SaveSpeciesGroups(const QString& fileName) const;

    // Classifies the plot in FPlot: the codes of the formulas that hold at the highest
    // priority level where any holds, or "~". True when a formula held. A formula whose
    // expression cannot be evaluated fills _errorMsg and raises EExpertSystemError with the
    // same text; group errors raise EExpertSystemError as well. No result is appended then.
    bool EvalPlot(QString& _errorMsg);

    // The expression fragment of one condition for the current plot; may register groups.
    QString EvaluatePart(const QString& condition);
    // "true" when the group beats every rival of its three-character family, else "False".
    QString TestDiagnosticGroup(const QString& group, bool byCover, bool squareRoot) const;

    // Read access for callers that inspect a loaded file.
    const TSpeciesGroups& SpeciesGroups() const { return FSpeciesGroups; }
    const QStringList& DiagnosticGroups() const { return FDiagnosticGroups; }
    const QString& HeaderDataIDs() const { return FHeaderDataIDs; }
    const QMap<QString, QString>& HeaderData() const { return FHeaderData; }

    // Set and read by the window.
    QList<TFormulaES> FFormulas;
    QList<TResultES> FResults;
    // Member taxon name to aggregate name.
    QHash<QString, QString> FSynonyms;
    // Taxon name (after aggregation) to cover percentage; ordered by name.
    QMap<QString, double> FPlot;
    // Indexes (decimal text) of formulas whose failures are reported in single-plot mode.
    QStringList FSelectedFormulaIdx;
    qint32 FPlotObsID = 0;
    bool FIsDutchES = false;
    bool FSinglePlot = false;
    QString FHtml;

private:
    // Loading
    void ReadFile(const QString& fileName);
    void ProcessFormulas(const QString& fileName);
    void ResolveHeaderFieldIDs();
    void ResolveExceptTaxa();
    void ResolveGroupExpressions(const QString& fileName);
    void BuildUnionGroup(const QString& expression);
    void AddDiagnosticGroup(const QString& name);
    void Clear();

    // Plot data
    void LoadHeaderData();
    double GetTotalCover() const;
    double GroupCover(const QSet<QString>& group, bool squareRoot = false) const;
    double OtherCover(const QSet<QString>& group) const;
    int PresentCount(const QSet<QString>& group) const;
    const QSet<QString>* FindGroup(const QString& name) const;
    // The group, built from its expression when it is not registered yet; null when it
    // stays unknown.
    const QSet<QString>* PreparedGroup(const QString& name);

    // Conditions
    void BuildCombinedGroup(const QString& expression);
    [[noreturn]] void RaiseGroupError(const QString& prefix, const QString& name) const;
    // The operator word ("GR", "GE" or "EQ") and the position of the blank before it (-1
    // when the condition has none); a number after the word is joined to it.
    QString GetComparisonOperator(QString& condition, qsizetype& position) const;
    // The field and the value of a header condition and the position of its operator word.
    void GetHeaderCondition(const QString& condition, QString& field, QString& value,
                            qsizetype& position) const;
    double GetMaxCover(const QString& taxon) const;
    double GetGroupCoverExcept(const QString& term);
    QString TestRelativeCover(const QString& condition, double cover, bool& valid) const;
    QString EvaluateSpeciesCover(QString condition);
    QString EvaluateHeaderText(const QString& condition) const;
    QString EvaluateHeaderNumber(const QString& condition) const;
    QString EvaluateRelativeCover(const QString& condition) const;
    QString EvaluateTaxon(QString condition);
    QString EvaluateGroupTerm(const QString& condition);
    QString EvaluateSpeciesCount(const QString& condition) const;
    QString EvaluateGroupCover(QString condition);
    bool RunStatement(const QString& expression, QString& result, QString& error) const;

    // Report
    void WriteReportHead();
    void WriteFormulaRow(const TFormulaES& formula);
    void WriteUnclassifiedRow();
    void WritePlotHeader();
    void WriteReportTail();

    TmodDb& FDb;
    TExpressionEvaluator FInterpreter;
    TSpeciesGroups FSpeciesGroups;
    // Sorted without regard to case, each name once.
    QStringList FDiagnosticGroups;
    // The line in the file where each formula begins, for messages.
    std::vector<int> FFormulaLines;
    // Header field names that the formulas use, each once, in order of appearance.
    QStringList FHeaderFieldNames;
    QMap<QString, QString> FHeaderData;
    QString FHeaderDataIDs;
    double FTotalCover = 0;
    // Whether the formula being evaluated contains " OR ", and its code. Every condition is
    // evaluated in full, so that an unknown group is reported whatever the other covers.
    bool FHasORoperator = false;
    QString FCode;
    // Name of the formula being evaluated, for the messages of group errors.
    QString FFormulaName;
};
