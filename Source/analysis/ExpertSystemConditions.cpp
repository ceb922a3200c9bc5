// Evaluating the conditions of a formula for the current plot: each condition becomes a
// small expression fragment of numbers, comparison words and truth values.

#include <algorithm>
#include <cmath>

#include "ExpertSystem.h"
#include "ExpertSystemError.h"
#include "ExpertSystemText.h"
#include "core/DbModule.h"
#include "core/GeneralFunctions.h"

using namespace ExpertSystemText;

namespace {

// Turns the conditions of a formula into text that the caller puts in place of the conditions and
// then runs through the interpreter. EvaluatePart picks the evaluator by the form of the
// condition. The evaluators work on shared plot state: FPlot with the cover of each taxon,
// FHeaderData, FTotalCover and the species groups. LoadHeaderData and GetTotalCover therefore have
// to run for the current plot before conditions are evaluated. Combined groups are built on first
// use and kept in FSpeciesGroups, so an evaluation can add groups that later formulas find ready.
const QString True = QStringLiteral("true");
const QString False = QStringLiteral("false");

// With squareRoot the roots are summed, so covers 4 and 9 give 2 + 3 = 5. Otherwise the running
// total and the new cover go through CombineCover. Callers start from 0.
double AddCover(double total, double cover, bool squareRoot)
{
    return squareRoot ? total + std::sqrt(cover) : GeneralFunctions::CombineCover(cover, total);
}

}  // namespace

// ------------------------------------------------------------------------------ plot data

void TExpertSystem::LoadHeaderData()
{
    // Cleared even when no header fields are wanted, so that values of the previous plot cannot
    // answer conditions for this one.
    FHeaderData.clear();
    if (!FHeaderDataIDs.isEmpty()) {
        const QString sql =
            QStringLiteral(
                "SELECT DISTINCT Fields.Description, PlotObservationHeaderData.ValueString, "
                "PlotObservationHeaderData.ValueInteger, LookupData.Description1 FROM "
                "PlotObservationHeaderData LEFT JOIN Fields ON "
                "PlotObservationHeaderData.FieldID = Fields.ID LEFT JOIN LookupData ON "
                "LookupData.ID = PlotObservationHeaderData.LookupDataID WHERE "
                "PlotObservationHeaderData.PlotObservationID = %1 AND "
                "PlotObservationHeaderData.FieldID IN (%2) AND "
                "PlotObservationHeaderData.Deleted ISNULL")
                .arg(FPlotObsID)
                .arg(FHeaderDataIDs);
        auto st = FDb.DBMain.Prepare(sql);
        while (st->Step() == TDISQLite3Statement::StepRow) {
            const QString description = st->Column_Str(0);
            // The first row for a description wins; later rows for the same field are ignored.
            if (FHeaderData.contains(description)) continue;
            QString value;
            // The text value goes before the integer, and the integer before the lookup
            // description. A row with a null text and the integer 12 is stored as "12".
            if (!st->Column_IsNull(1))
                value = st->Column_Str(1);
            else if (!st->Column_IsNull(2))
                value = QString::number(st->Column_Int64(2));
            else
                value = st->Column_Str(3);
            FHeaderData.insert(description, value);
        }
    }
    // For the Dutch system the data set name and the coordinates are not added, and their queries
    // are not run.
    if (FIsDutchES) return;

    auto dataset = FDb.DBMain.Prepare(
        QStringLiteral("SELECT Datasets.Name FROM PlotObservations INNER JOIN Plots ON "
                       "PlotObservations.PlotID = Plots.ID INNER JOIN Datasets ON "
                       "Plots.DatasetID = Datasets.ID WHERE PlotObservations.ID = %1")
            .arg(FPlotObsID));
    // The insert replaces a header field that is also called "Dataset".
    if (dataset->Step() == TDISQLite3Statement::StepRow)
        FHeaderData.insert(QStringLiteral("Dataset"), dataset->Column_Str(0));
    auto location = FDb.DBMain.Prepare(
        QStringLiteral("SELECT Locations.Xmin, Locations.Ymin FROM PlotObservations INNER JOIN "
                       "Plots ON PlotObservations.PlotID = Plots.ID INNER JOIN Locations ON "
                       "Plots.LocationID = Locations.ID WHERE PlotObservations.id = %1")
            .arg(FPlotObsID));
    // Both coordinates must be present, otherwise neither is stored. They are kept as text with
    // five decimals, so 5.1 becomes "5.10000", which a "$$N" condition can place in its fragment.
    if (location->Step() == TDISQLite3Statement::StepRow && !location->Column_IsNull(0) &&
        !location->Column_IsNull(1)) {
        FHeaderData.insert(QStringLiteral("DEG_LON"),
                           QString::asprintf("%.5f", location->Column_Double(0)));
        FHeaderData.insert(QStringLiteral("DEG_LAT"),
                           QString::asprintf("%.5f", location->Column_Double(1)));
    }
}

// The result goes into FTotalCover, the base of the relative conditions. It is rounded with
// Round5, so a cover compared with a share of it is rounded in the same way.
double TExpertSystem::GetTotalCover() const
{
    double total = 0;
    for (const double cover : FPlot) total = AddCover(total, cover, false);
    return Round5(total);
}

// Walks the plot rather than the group, so group taxa missing from the plot add nothing and a
// group without present taxa gives 0. The sum is not rounded; callers that need it apply Round5.
double TExpertSystem::GroupCover(const QSet<QString>& group, bool squareRoot) const
{
    double total = 0;
    for (auto it = FPlot.cbegin(); it != FPlot.cend(); ++it)
        if (group.contains(it.key())) total = AddCover(total, it.value(), squareRoot);
    return total;
}

// The complement of GroupCover: the combined cover of the plot taxa outside the group, also
// unrounded.
double TExpertSystem::OtherCover(const QSet<QString>& group) const
{
    double total = 0;
    for (auto it = FPlot.cbegin(); it != FPlot.cend(); ++it)
        if (!group.contains(it.key())) total = AddCover(total, it.value(), false);
    return total;
}

// Counts taxa by their entry in the plot, whatever their cover is.
int TExpertSystem::PresentCount(const QSet<QString>& group) const
{
    int n = 0;
    for (auto it = FPlot.cbegin(); it != FPlot.cend(); ++it)
        if (group.contains(it.key())) ++n;
    return n;
}

// The pointer refers to the set stored in FSpeciesGroups and is not owned by the caller. An
// unknown name gives nullptr, which each caller turns into an error or a zero.
const QSet<QString>* TExpertSystem::FindGroup(const QString& name) const
{
    const auto it = FSpeciesGroups.find(name);
    return it == FSpeciesGroups.end() ? nullptr : &it->second;
}

// A combined expression is parsed once and found by its full text afterwards. The result is still
// nullptr for a plain unknown name, while an unknown member inside a combined expression raises an
// error in BuildCombinedGroup.
const QSet<QString>* TExpertSystem::PreparedGroup(const QString& name)
{
    if (const QSet<QString>* group = FindGroup(name)) return group;
    BuildCombinedGroup(name);
    return FindGroup(name);
}

// Leaves out the taxon itself, since it could otherwise never be greater than the highest cover.
// Gives 0 when the plot has no other taxon.
double TExpertSystem::GetMaxCover(const QString& taxon) const
{
    double highest = 0;
    for (auto it = FPlot.cbegin(); it != FPlot.cend(); ++it)
        if (it.key() != taxon) highest = std::max(highest, it.value());
    return highest;
}

// ------------------------------------------------------------------------------ groups

void TExpertSystem::RaiseGroupError(const QString& prefix, const QString& name) const
{
    // Control does not come back from here, and callers rely on that by using the group pointer
    // right after the call. FFormulaName must already hold the formula being evaluated.
    throw EExpertSystemError(prefix + name + QLatin1Char('\n') + QStringLiteral("in formula: ") +
                             FFormulaName);
}

// Registers a group expression under its full text: a union of groups ("A|#TC B"), a group
// without the taxa of another ("A EXCEPT #TC B"), or both. A plain name registers nothing.
void TExpertSystem::BuildCombinedGroup(const QString& expression)
{
    if (FindGroup(expression)) return;
    static const QString except = QStringLiteral(" EXCEPT ");
    // The text is split at the first EXCEPT: "A|#TC B EXCEPT #TC C" has the base "A|#TC B" and
    // excludes C.
    const qsizetype e = expression.indexOf(except);
    const QString base = e >= 0 ? expression.left(e) : expression;
    QSet<QString> taxa;
    if (base.contains(QLatin1Char('|'))) {
        for (QString name : base.split(QLatin1Char('|'))) {
            // The caller has already cut the prefix of the first member, but later members still
            // carry it. Removing it where present makes both kinds match the stored names.
            ReplaceFirst(name, QStringLiteral("#TC "), QString());
            const QSet<QString>* group = FindGroup(name);
            if (!group) RaiseGroupError(QStringLiteral("Unknown group 1: "), name);
            taxa.unite(*group);
        }
        if (e < 0) {
            FSpeciesGroups[expression] = taxa;
            return;
        }
    } else {
        if (e < 0) return;
        const QSet<QString>* group = FindGroup(base);
        if (!group) RaiseGroupError(QStringLiteral("Unknown group 1: "), base);
        // A copy, so that the subtraction below leaves the stored base group as it was.
        taxa = *group;
    }
    // The second mid skips the four characters "#TC ". Everything after them is taken as one group
    // name.
    const QString excludedName = expression.mid(e + except.size()).mid(4);
    const QSet<QString>* excluded = FindGroup(excludedName);
    if (!excluded) RaiseGroupError(QStringLiteral("Not found: "), excludedName);
    taxa.subtract(*excluded);
    FSpeciesGroups[expression] = taxa;
}

// Here EXCEPT names a single taxon, not a group as in BuildCombinedGroup: "#TC A EXCEPT x" is the
// cover of A without x. The part before EXCEPT may itself be a union. A plain unknown group gives
// 0 instead of an error.
double TExpertSystem::GetGroupCoverExcept(const QString& term)
{
    const QString rest = TrimText(term.mid(4));
    static const QString except = QStringLiteral(" EXCEPT ");
    const qsizetype e = rest.indexOf(except);
    const QString name = e >= 0 ? rest.left(e) : rest;
    const QString taxon = e >= 0 ? rest.mid(e + except.size()) : QString();
    const QSet<QString>* group = PreparedGroup(name);
    if (!group) return 0;
    double total = 0;
    for (auto it = FPlot.cbegin(); it != FPlot.cend(); ++it)
        if (group->contains(it.key()) && (e < 0 || it.key() != taxon))
            total = AddCover(total, it.value(), false);
    return total;
}

// A group wins only when it is strictly ahead of each rival, so a tie loses: with 3 taxa present
// against a rival's 3, the count test fails. By cover, the rounded covers are compared in the same
// strict way.
QString TExpertSystem::TestDiagnosticGroup(const QString& group, bool byCover,
                                           bool squareRoot) const
{
    static const QString lost = QStringLiteral("False");
    const QSet<QString>* taxa = FindGroup(group);
    const int n = taxa ? PresentCount(*taxa) : 0;
    const double c = taxa ? Round5(GroupCover(*taxa, squareRoot)) : 0;
    // A group that is unknown, absent from the plot or without cover cannot win, even if it has no
    // rivals.
    if (n == 0 || c == 0) return lost;
    const QString family = group.left(3);
    for (const QString& rival : FDiagnosticGroups) {
        // Only diagnostic groups that share the first three characters of the name compete with
        // each other.
        if (rival.left(3) != family || rival == group) continue;
        const QSet<QString>* rivalTaxa = FindGroup(rival);
        const int nRival = rivalTaxa ? PresentCount(*rivalTaxa) : 0;
        const double cRival = rivalTaxa ? Round5(GroupCover(*rivalTaxa, squareRoot)) : 0;
        if (byCover ? c <= cRival : nRival >= n) return lost;
    }
    return True;
}

// ------------------------------------------------------------------------------ helpers

QString TExpertSystem::GetComparisonOperator(QString& condition, qsizetype& position) const
{
    // The words are tried in this order, not by their place in the text, so a GR anywhere is taken
    // before a GE or EQ.
    static const QStringList words{QStringLiteral("GR"), QStringLiteral("GE"),
                                   QStringLiteral("EQ")};
    for (const QString& word : words) {
        const qsizetype p = condition.indexOf(QLatin1Char(' ') + word);
        if (p < 0) continue;
        const QString after = TrimText(condition.mid(p + 3));
        // Blanks before a number are dropped: "Poa GR  5" becomes "Poa GR5". The position is that
        // of the blank before the word, so the right side starts at position + 3 in either form.
        if (IsNumberText(after)) condition = condition.left(p + 3) + after;
        position = p;
        return word;
    }
    // EQ is also the answer when there is no operator; only the position -1 tells the two apart.
    position = -1;
    return QStringLiteral("EQ");
}

// For "$$C Dataset EQ abc" the field is "Dataset", the value "abc" and the position 12. Unlike in
// GetComparisonOperator, the position points at the word itself and not at the blank before it.
void TExpertSystem::GetHeaderCondition(const QString& condition, QString& field, QString& value,
                                       qsizetype& position) const
{
    position = -1;
    for (const char* word : {"EQ", "GR", "GE"}) {
        position = condition.indexOf(QLatin1String(word));
        if (position >= 0) break;
    }
    // Without an operator the whole rest after the prefix is the field and the value is empty.
    if (position < 0) {
        field = TrimText(condition.mid(4));
        value.clear();
        return;
    }
    field = TrimText(position > 4 ? condition.mid(4, position - 4) : QString());
    value = TrimText(condition.mid(position + 2));
}

// Makes a one-line script of the expression, such as "begin result := 5 > 3; end;". False means
// that the script did not run, which is different from a script that ran and yielded false.
bool TExpertSystem::RunStatement(const QString& expression, QString& result, QString& error) const
{
    return FInterpreter.Run(
        QStringLiteral("begin result := ") + expression + QStringLiteral("; end;"), result, error);
}

// ------------------------------------------------------------------------------ conditions

QString TExpertSystem::EvaluatePart(const QString& condition)
{
    // The order of these tests matters. "#SC" can follow a taxon or another prefix, so it is
    // looked for anywhere and first. A dollar sign third from the end, as in "$50", marks a share
    // for taxa and groups alike and must be caught before the two general cases.
    if (condition.contains(QStringLiteral("#SC"))) return EvaluateSpeciesCover(condition);
    if (condition.startsWith(QStringLiteral("$$C"))) return EvaluateHeaderText(condition);
    if (condition.startsWith(QStringLiteral("$$N"))) return EvaluateHeaderNumber(condition);
    if (condition.size() >= 3 && condition[condition.size() - 3] == QLatin1Char('$'))
        return EvaluateRelativeCover(condition);
    if (!condition.startsWith(QLatin1Char('#'))) return EvaluateTaxon(condition);
    return EvaluateGroupTerm(condition);
}

// "#SC": the single covers of a group's taxa.
QString TExpertSystem::EvaluateSpeciesCover(QString condition)
{
    // Without the leading "#TC " the next character decides below whether a group or a taxon
    // stands on the left.
    if (condition.startsWith(QStringLiteral("#TC"))) condition = condition.mid(4);
    qsizetype pos = -1;
    const QString op = GetComparisonOperator(condition, pos);
    const bool greater = op == QLatin1String("GR");

    if (condition.startsWith(QLatin1Char('#'))) {
        const QString name = pos >= 4 ? condition.mid(4, pos - 4) : QString();
        const bool againstRest = condition.contains(QStringLiteral("#$$"));
        double limit = 0;
        if (!againstRest) {
            bool ok = false;
            // The limit is read from the last two characters; if they are no number the condition
            // is simply false.
            limit = StrToIntStrict(condition.right(2), ok);
            if (!ok) return False;
        }
        const QSet<QString>* group = FindGroup(name);
        if (!group) RaiseGroupError(QStringLiteral("Unknown group 7: "), name);
        // Against the rest: the highest cover outside the group.
        if (againstRest)
            for (auto it = FPlot.cbegin(); it != FPlot.cend(); ++it)
                if (!group->contains(it.key())) limit = std::max(limit, it.value());
        if (op == QLatin1String("EQ")) return False;
        // One taxon of the group is enough. With limit 25 and group covers of 10 and 30 the 30
        // decides; a cover of exactly 25 meets GE but not GR.
        for (auto it = FPlot.cbegin(); it != FPlot.cend(); ++it)
            if (group->contains(it.key()) && (greater ? it.value() > limit : it.value() >= limit))
                return True;
        return False;
    }

    // A taxon that beats every other taxon of the group (the group follows " GR #SC ").
    const QString taxon = TrimText(pos >= 0 ? condition.left(pos) : QString());
    const QString name = pos >= 0 ? condition.mid(pos + 8) : QString();
    // This comes before the group lookup, so an unknown group is reported only for plots that
    // contain the taxon.
    if (!FPlot.contains(taxon)) return False;
    const QSet<QString>* group = FindGroup(name);
    if (!group) RaiseGroupError(QStringLiteral("Unknown group 7: "), name);
    if (op == QLatin1String("EQ")) return True;
    const double x = FPlot.value(taxon);
    for (auto it = FPlot.cbegin(); it != FPlot.cend(); ++it) {
        if (it.key() == taxon || !group->contains(it.key())) continue;
        // A tie defeats GR but not GE: a taxon with cover 20 next to another with 20 passes only
        // GE. Group taxa missing from the plot do not compete.
        if (greater ? it.value() >= x : it.value() > x) return False;
    }
    return True;
}

// "$$C field EQ text": equality whatever the operator word.
QString TExpertSystem::EvaluateHeaderText(const QString& condition) const
{
    QString field, value;
    qsizetype pos = -1;
    GetHeaderCondition(condition, field, value, pos);
    // "XXX" stands for a field the plot has no value for, so it differs from an ordinary value and
    // the condition is false.
    const QString header = FHeaderData.value(field, QStringLiteral("XXX"));
    return header == value ? True : False;
}

// "$$N field GR number": the header value in place of the field.
QString TExpertSystem::EvaluateHeaderNumber(const QString& condition) const
{
    QString field, value;
    qsizetype pos = -1;
    GetHeaderCondition(condition, field, value, pos);
    const QString header = FHeaderData.value(field, QStringLiteral("XXX"));
    // Covers a missing field as well, since "XXX" is no number. The interpreter then gets a plain
    // false instead of text it cannot compare.
    if (!IsNumberText(header)) return False;
    // With a stored value of 120, "$$N Altitude GR 100" becomes "120 GR 100". Without an operator
    // the number alone is the fragment.
    return pos >= 0 ? header + QLatin1Char(' ') + condition.mid(pos) : header;
}

// "taxon GR $50", "#TC group GE$25": a share of the total cover.
QString TExpertSystem::EvaluateRelativeCover(const QString& condition) const
{
    bool ok = false;
    const int threshold = StrToIntStrict(condition.right(2), ok);
    // A threshold that is no number stays in the text, which then does not evaluate.
    if (!ok) return condition;
    const bool strict = condition.contains(QStringLiteral(" GR "));
    // The share is turned into a cover: 50 percent of a total of 80 gives a limit of 40. GR needs
    // more than 40, while 40 itself is enough otherwise.
    const double limit = threshold * FTotalCover / 100;
    const qsizetype g = condition.indexOf(QStringLiteral(" G"));
    double cover = 0;
    if (!condition.startsWith(QLatin1Char('#'))) {
        const QString taxon = TrimText(g >= 0 ? condition.left(g) : QString());
        // An absent taxon fails outright, even where its zero cover would reach the limit.
        if (!FPlot.contains(taxon)) return False;
        cover = FPlot.value(taxon);
    } else {
        const QString name = g >= 4 ? condition.mid(4, g - 4) : QString();
        const QSet<QString>* group = FindGroup(name);
        if (!group) RaiseGroupError(QStringLiteral("Unknown group 7: "), name);
        cover = Round5(GroupCover(*group));
    }
    return (strict ? cover > limit : cover >= limit) ? True : False;
}

// valid tells whether the characters after the dollar sign, two at most, are a number. When it is
// false the returned text is empty and must not be used.
QString TExpertSystem::TestRelativeCover(const QString& condition, double cover, bool& valid) const
{
    const qsizetype d = condition.indexOf(QLatin1Char('$'));
    const int threshold = StrToIntStrict(condition.mid(d + 1, 2), valid);
    if (!valid) return {};
    // Without any cover in the plot no share can be met.
    if (FTotalCover <= 0) return QStringLiteral("101");
    // A cover of 20 in a total of 80 is a share of 25, which meets GE 25 but not GR 25.
    const double share = cover * 100 / FTotalCover;
    const bool met =
        condition.contains(QStringLiteral(" GE")) ? share >= threshold : share > threshold;
    return met ? QStringLiteral("0") : QStringLiteral("101");
}

// A taxon on the left: compared with a number, a taxon, a group, the highest other cover or
// a share of the total cover.
QString TExpertSystem::EvaluateTaxon(QString condition)
{
    qsizetype pos = -1;
    // Called for the position and for the tidied number; the word itself stays in the text and is
    // translated later.
    GetComparisonOperator(condition, pos);
    // Without an operator word the text stays as it is and does not evaluate.
    if (pos < 0) return condition;
    const QString taxon = TrimText(condition.left(pos));
    // A taxon missing from the plot takes part with cover 0, whereas EvaluateRelativeCover rejects
    // it.
    const double x = FPlot.value(taxon, 0);

    if (condition.contains(QStringLiteral("#$$"))) {
        // "#$$" has to be handled before the test for a single dollar sign, which would match it
        // too.
        condition.replace(QStringLiteral("#$$"), FormatNumber(GetMaxCover(taxon)));
    } else if (condition.contains(QLatin1Char('$'))) {
        bool valid = false;
        const QString share = TestRelativeCover(condition, x, valid);
        if (!valid) return condition;
        ReplaceFirst(condition, QStringLiteral("$"), share);
    } else if (!IsNumberText(TrimText(condition.mid(pos + 3, 2)))) {
        // The right side is a group term or another taxon; a taxon not in the plot counts as 0.
        const QString term = TrimText(condition.mid(pos + 3));
        const double value = term.startsWith(QStringLiteral("#TC")) ? GetGroupCoverExcept(term)
                                                                    : FPlot.value(term, 0);
        // The term is the text after the operator word.
        QString tail = condition.mid(pos + 3);
        // Replacing in the tail alone keeps the left taxon intact when it contains the same text.
        ReplaceFirst(tail, term, FormatNumber(value));
        condition = condition.left(pos + 3) + tail;
    }
    // Done last, because the steps above rely on positions in the unchanged left side. With covers
    // 20 and 5, "Poa GR Carex" first becomes "Poa GR 5" and then "20 GR 5".
    ReplaceFirst(condition, taxon, FormatNumber(x));
    return condition;
}

// Conditions that begin with "#" and are not "#SC" conditions.
QString TExpertSystem::EvaluateGroupTerm(const QString& condition)
{
    const QString prefix = condition.left(3);
    // "##D" compares the numbers of present taxa, "##C" the combined covers and "##Q" the sums of
    // the square roots of the covers.
    if (QStringLiteral("##C ##D ##Q").contains(prefix))
        return TestDiagnosticGroup(condition.mid(4), prefix != QLatin1String("##D"),
                                   prefix == QLatin1String("##Q"));

    if (condition.startsWith(QStringLiteral("#T$ G"))) {
        QString fragment = condition;
        // With a total cover of 80, "#T$ GR 50" becomes "80 GR 50".
        ReplaceFirst(fragment, QStringLiteral("#T$"), FormatNumber(FTotalCover));
        return fragment;
    }

    if (condition.startsWith(QStringLiteral("#T$ EXCEPT"))) {
        const qsizetype tc = condition.indexOf(QStringLiteral("#TC "));
        QString name = tc >= 0 ? condition.mid(tc + 4) : QString();
        const qsizetype blank = name.indexOf(QLatin1Char(' '));
        // The group name ends at the first blank, which cuts off the comparison. If the taxa
        // outside A cover 35, "#T$ EXCEPT #TC A GR 20" becomes "35 GR 20".
        if (blank >= 0) name = name.left(blank);
        const QSet<QString>* group = FindGroup(name);
        if (!group) RaiseGroupError(QStringLiteral("Unknown group 10: "), name);
        const qsizetype gr = condition.indexOf(QStringLiteral("GR"));
        return FormatNumber(OtherCover(*group)) + QLatin1Char(' ') +
               (gr >= 0 ? condition.mid(gr) : QString());
    }

    bool isCount = false;
    const int wanted = StrToIntStrict(condition.mid(1, 2), isCount);
    // Two digits after "#" ask for a minimum number of taxa: "#03 A" with two taxa of A present
    // becomes "2 GE 3". The size test keeps shorter texts out. An unknown group counts as 0 here
    // and raises no error.
    if (isCount && condition.mid(1, 2).size() == 2) {
        const QSet<QString>* group = FindGroup(condition.mid(4));
        return QStringLiteral("%1 GE %2").arg(group ? PresentCount(*group) : 0).arg(wanted);
    }

    if (condition.contains(QStringLiteral("###"))) return EvaluateSpeciesCount(condition);
    return EvaluateGroupCover(condition);
}

// "### group": at least half of the group present; "### a GR ### b": the counts compared.
QString TExpertSystem::EvaluateSpeciesCount(const QString& condition) const
{
    if (!condition.contains(QStringLiteral(" GE ")) &&
        !condition.contains(QStringLiteral(" GR ")) &&
        !condition.contains(QStringLiteral(" EQ "))) {
        const QString name = TrimText(condition.mid(4));
        const QSet<QString>* group = FindGroup(name);
        if (!group) RaiseGroupError(QStringLiteral("Unknown group 6: "), name);
        // Dividing by 2.0 keeps the half: a group of 5 needs 3 present taxa, where integer
        // division would accept 2. An empty group is met.
        return PresentCount(*group) >= group->size() / 2.0 ? True : False;
    }
    QString op = QStringLiteral(" GR ");
    qsizetype p = condition.indexOf(QStringLiteral("GR ###"));
    if (p < 0) {
        op = QStringLiteral(" GE ");
        p = condition.indexOf(QStringLiteral("GE ###"));
    }
    if (p < 0) {
        op = QStringLiteral(" EQ ");
        p = condition.indexOf(QStringLiteral("EQ ###"));
    }
    const QString leftName = p >= 0 ? TrimText(condition.left(p)).mid(4) : QString();
    // The search starts behind the leading "###", so it finds the second one. "### A GR ### B"
    // with 4 and 2 taxa present becomes "4 GR 2".
    const qsizetype r = condition.indexOf(QStringLiteral("###"), 3);
    const QString rightName = r >= 0 ? condition.mid(r + 4) : QString();
    const QSet<QString>* left = FindGroup(leftName);
    if (!left) RaiseGroupError(QStringLiteral("Unknown group 2: "), leftName);
    const QSet<QString>* right = FindGroup(rightName);
    if (!right) RaiseGroupError(QStringLiteral("Unknown group 3: "), rightName);
    return QString::number(PresentCount(*left)) + op + QString::number(PresentCount(*right));
}

// A group term on the left ("#TC group", or "#$$" for any single taxon).
QString TExpertSystem::EvaluateGroupCover(QString condition)
{
    if (condition.startsWith(QStringLiteral("#$$"))) {
        for (auto it = FPlot.cbegin(); it != FPlot.cend(); ++it) {
            QString test = condition;
            // This text goes straight to the interpreter, so the comparison words must become
            // operators here and not in the later translation of the whole formula.
            ReplaceFirst(test, QStringLiteral(" GE"), QStringLiteral(" >= "));
            ReplaceFirst(test, QStringLiteral(" GR"), QStringLiteral(" > "));
            test.replace(QStringLiteral("#$$"), FormatNumber(it.value()));
            QString result, error;
            // The first taxon that meets the comparison settles it. A test that does not run
            // counts as not met, and an empty plot gives false.
            if (RunStatement(test, result, error) && result.toLower() == True) return True;
        }
        return False;
    }

    qsizetype pos = -1;
    GetComparisonOperator(condition, pos);
    // Without an operator the whole condition is the group term.
    const QString leftTerm = pos >= 0 ? condition.left(pos) : condition;
    const QString name = leftTerm.mid(4);

    if (condition.contains(QStringLiteral("#T$"))) {
        const QSet<QString>* group = FindGroup(name);
        if (!group) RaiseGroupError(QStringLiteral("Unknown group 4: "), condition);
        QString rest = pos >= 0 ? condition.mid(pos) : QString();
        // In this place "#T$" is the cover of the taxa outside the group, not the total of the
        // plot. Both sides are rounded so that they compare on equal terms.
        ReplaceFirst(rest, QStringLiteral("#T$"), FormatNumber(Round5(OtherCover(*group))));
        return FormatNumber(Round5(GroupCover(*group))) + rest;
    }

    // Unions and exclusions are allowed on this path, as PreparedGroup builds them when needed.
    const QSet<QString>* group = PreparedGroup(name);
    if (!group) RaiseGroupError(QStringLiteral("Unknown group 5a: "), name);
    const QString left = FormatNumber(GroupCover(*group));
    if (pos < 0) return left;
    const QString head = left + condition.mid(pos, 3);  // the cover, a blank, the word
    const QString right = TrimText(condition.mid(pos + 3));
    if (IsNumberText(right)) return left + condition.mid(pos);
    // A group prefix shows as "#" within the first three characters; the name starts after four.
    if (right.left(3).contains(QLatin1Char('#'))) {
        const QSet<QString>* rightGroup = PreparedGroup(right.mid(4));
        if (!rightGroup) RaiseGroupError(QStringLiteral("Unknown group 5b: "), right.mid(4));
        return head + FormatNumber(GroupCover(*rightGroup));
    }
    // A right side that is neither a taxon of the plot nor a known group counts as 0.
    double value = 0;
    if (FPlot.contains(right))
        value = FPlot.value(right);
    else if (const QSet<QString>* rightGroup = PreparedGroup(right.mid(4)))
        value = GroupCover(*rightGroup);
    return head + FormatNumber(value);
}
