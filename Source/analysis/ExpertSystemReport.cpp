// Classifying one plot observation in priority order, and the HTML explanation of
// single-plot mode.

#include <algorithm>

#include "ExpertSystem.h"
#include "ExpertSystemError.h"
#include "ExpertSystemText.h"

using namespace ExpertSystemText;

namespace {

// Classifies one plot by trying the formulas from the highest priority down and stopping after the
// first level that yields a code. For each formula EvalPlot has the conditions turned into
// fragments, puts them into the formula text, translates the operators and runs the result. In
// single-plot mode the Write methods build an HTML report in FHtml as the evaluation proceeds.
// They append to one another's open tables, so the head comes first, then the formula rows, the
// plot data and the tail.
const QString StopCode = QStringLiteral("*****");

// Takes finished markup, so callers can pass rules and entities; plain text has to be escaped by
// the caller.
QString Row(const QString& text)
{
    return QStringLiteral("<tr><td>%1</td></tr>").arg(text);
}

// A row of a name and a value from the plot data, shown as plain text.
QString Row2(const QString& a, const QString& b)
{
    return QStringLiteral("<tr><td>%1</td><td>%2</td></tr>").arg(a.toHtmlEscaped(),
                                                                 b.toHtmlEscaped());
}

const QString RuleRow = QStringLiteral("<tr><td colspan=\"2\"><hr /></td></tr>");

// The comparison words as operators, NOT between conditions as AND NOT, and a zero cover
// never meeting a comparison with 0 by GE.
QString TranslateOperators(QString expression)
{
    // The order counts: the words become signs first, and only then can the zero forms match. "0
    // GE0" turns into "0 >= 0" and then "0 > 0", which is false. "10 >= 0" changes too, with the
    // same outcome. Commas in numbers become decimal points.
    static const std::pair<QString, QString> replacements[] = {
        {QStringLiteral(" EQ"), QStringLiteral(" = ")},
        {QStringLiteral(" GR"), QStringLiteral(" > ")},
        {QStringLiteral(" GE"), QStringLiteral(" >= ")},
        {QStringLiteral(" NOT "), QStringLiteral(" AND NOT ")},
        {QStringLiteral("0 >=0"), QStringLiteral("0 > 0")},
        {QStringLiteral("0 >= 0"), QStringLiteral("0 > 0")},
        {QStringLiteral(","), QStringLiteral(".")}};
    for (const auto& [from, to] : replacements) expression.replace(from, to);
    return expression;
}

}  // namespace

// Returns whether a formula matched, and adds one result in either case, with "~" for an
// unclassified plot. An expression that does not run throws after _errorMsg is filled; an unknown
// group throws while _errorMsg is still empty. After a throw no result is added.
bool TExpertSystem::EvalPlot(QString& _errorMsg)
{
    _errorMsg.clear();
    if (FSinglePlot) WriteReportHead();
    // The codes found, each once, compared as whole codes ("2A" is kept after "12A").
    QStringList codes;
    bool result = false;
    LoadHeaderData();
    FTotalCover = GetTotalCover();
    int highest = 0;
    for (const TFormulaES& f : std::as_const(FFormulas))
        highest = std::max<int>(highest, f.Priority);

    bool stopped = false;
    // Levels end at 1, so a formula with a lower priority is never tried.
    for (int level = highest; level >= 1 && !stopped; --level) {
        for (qsizetype i = 0; i < FFormulas.size(); ++i) {
            if (FFormulas[i].Priority != level) continue;
            TFormulaES& f = FFormulas[i];
            QString expression = f.PartsStr;
            FCode = f.Code;
            // Set before the conditions are evaluated, because group errors name the formula.
            FFormulaName = f.Name;
            FHasORoperator = f.PartsStr.contains(QStringLiteral(" OR "));
            QStringList fragments;
            for (const QString& part : std::as_const(f.PartsLst)) fragments << EvaluatePart(part);
            // Placeholders count from 00 with two digits, so the third fragment replaces
            // "[PART02]".
            for (qsizetype k = 0; k < fragments.size(); ++k)
                ReplaceFirst(expression, QStringLiteral("[PART%1]").arg(k, 2, 10, QLatin1Char('0')),
                             fragments[k]);
            // Must follow the insertion, since the fragments bring comparison words of their own.
            expression = TranslateOperators(expression);

            QString value, error;
            if (!RunStatement(expression, value, error)) {
                _errorMsg = QStringLiteral("Error in formula: ") + f.Name + QLatin1Char('\n') +
                            expression + QLatin1Char('\n') + QStringLiteral(" Plot observation: ") +
                            QString::number(FPlotObsID) + QStringLiteral("\n\n") + f.Formula;
                throw EExpertSystemError(_errorMsg);
            }
            if (value.toLower() != QLatin1String("true")) {
                // Formulas that fail are reported only if their index in FFormulas was selected.
                if (FSelectedFormulaIdx.contains(QString::number(i))) {
                    f.Eval = expression;
                    WriteFormulaRow(f);
                }
                continue;
            }
            // The loop goes on within the level, so several formulas of equal priority can each
            // add a code.
            if (!codes.contains(f.Code)) codes << f.Code;
            result = true;
            f.Eval = expression;
            WriteFormulaRow(f);
            // The stop code ends the search at once, skipping even the remaining formulas of this
            // level.
            if (f.Code == StopCode) {
                stopped = true;
                break;
            }
        }
        if (!codes.isEmpty()) break;
    }
    if (codes.isEmpty()) {
        codes << QStringLiteral("~");
        WriteUnclassifiedRow();
    }
    FResults.append(TResultES{FPlotObsID, codes.join(QLatin1Char(','))});
    if (FSinglePlot) {
        WritePlotHeader();
        WriteReportTail();
    }
    return result;
}

// Assigns instead of appending, which drops the report of an earlier plot. The table stays open
// for the formula rows.
void TExpertSystem::WriteReportHead()
{
    if (!FSinglePlot) return;
    FHtml = QStringLiteral(
        "<html><header><style>body {border:none;margin:1;font-family:Arial;font-size:10pt;"
        "overflow-y:auto}table {border-collapse:collapse;margin-bottom:10px; margin-top:1px}td, "
        "th{padding:2px; font-size:10pt}hr {border: 1px solid #AFCFF0;}</style></head><body>"
        "<table>");
}

void TExpertSystem::WriteFormulaRow(const TFormulaES& formula)
{
    if (!FSinglePlot) return;
    QString text = formula.Formula;
    // Comparison signs in the formula would otherwise be read as the start or end of a tag.
    text.replace(QLatin1Char('<'), QStringLiteral("&lt"));
    text.replace(QLatin1Char('>'), QStringLiteral("&gt"));
    FHtml += Row(QStringLiteral("&nbsp;"));
    FHtml += QStringLiteral("<tr><td><strong>%1</strong></td></tr>").arg(formula.Name.toHtmlEscaped());
    FHtml += Row(QStringLiteral("<hr />"));
    FHtml += QStringLiteral("<tr><td>&nbsp%1</td></tr>").arg(text);
    FHtml += Row(QStringLiteral("&nbsp;"));
    FHtml += Row(formula.Eval);
    FHtml += Row(QStringLiteral("<hr />"));
}

void TExpertSystem::WriteUnclassifiedRow()
{
    if (!FSinglePlot) return;
    FHtml += Row(QStringLiteral("Unclassified"));
}

// Closes the table left open by the head and starts one with two columns, for header fields and
// then taxa with their covers.
void TExpertSystem::WritePlotHeader()
{
    if (!FSinglePlot) return;
    FHtml += QStringLiteral(
                 "</table><table><tr><td colspan=\"2\">Plot observation: <strong>%1 (%2 "
                 "taxa)</strong></td></tr>")
                 .arg(FPlotObsID)
                 .arg(FPlot.size());
    FHtml += RuleRow;
    if (!FHeaderData.isEmpty()) {
        for (auto it = FHeaderData.cbegin(); it != FHeaderData.cend(); ++it)
            FHtml += Row2(it.key(), it.value());
        FHtml += RuleRow;
    }
    for (auto it = FPlot.cbegin(); it != FPlot.cend(); ++it)
        FHtml += Row2(it.key(), FormatCover(it.value()));
    FHtml += QStringLiteral("</table>");
}

void TExpertSystem::WriteReportTail()
{
    if (!FSinglePlot) return;
    FHtml += QStringLiteral("</body></html>");
}
