// Loading a rule file: the three sections, the formulas and the groups they need.

#include "ExpertSystem.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>
#include <algorithm>

#include "ExpertMapper.h"
#include "ExpertSystemError.h"
#include "ExpertSystemText.h"
#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "platform/sqlite/SqlHelpers.h"

using namespace ExpertSystemText;

namespace {

// A formula with 256 conditions still loads; one with 257 makes the whole file fail at the line
// where that formula begins.
constexpr int MaxConditions = 256;
// Aggregate names keep two characters less than the longest taxon name; names are
// compared on five characters less.
constexpr int AggregateNameWidth = ExpertTaxonNameWidth - 2;
constexpr int MatchNameWidth = ExpertTaxonNameWidth - 5;

[[noreturn]] void RaiseLineError(const QString& fileName, int line, const QString& message)
{
    throw EExpertSystemError(
        QStringLiteral("%1, line %2: %3").arg(fileName).arg(line).arg(message));
}

// The text before the first " GR", or else before the first " GE"; the whole text when it
// has neither.
QString CutBeforeComparison(const QString& text)
{
    qsizetype p = text.indexOf(QStringLiteral(" GR"));
    if (p < 0) p = text.indexOf(QStringLiteral(" GE"));
    return p < 0 ? text : text.left(p);
}

}  // namespace

TExpertSystem::TExpertSystem(TmodDb& db) : FDb(db)
{
    FResults.clear();
}

TExpertSystem::~TExpertSystem() = default;

// Empties what loading builds. FResults, FPlot and the header values stay, so results already
// gathered survive a load until ResetResults is called.
void TExpertSystem::Clear()
{
    FFormulas.clear();
    FFormulaLines.clear();
    FSynonyms.clear();
    FSpeciesGroups.clear();
    FDiagnosticGroups.clear();
    FHeaderFieldNames.clear();
    FHeaderDataIDs.clear();
}

void TExpertSystem::ResetResults()
{
    FResults.clear();
}

// The order matters: ReadFile delivers the raw formula texts and the groups, ProcessFormulas cuts
// the texts into conditions and collects field names, and the three Resolve steps work on those. A
// failure in any step empties the instance before the exception goes on, so a half-loaded rule set
// is never left behind.
void TExpertSystem::LoadExpertSystem(const QString& _expertSystemFile)
{
    Clear();
    try {
        ReadFile(_expertSystemFile);
        ProcessFormulas(_expertSystemFile);
        ResolveHeaderFieldIDs();
        ResolveExceptTaxa();
        ResolveGroupExpressions(_expertSystemFile);
    } catch (...) {
        Clear();
        throw;
    }
}

void TExpertSystem::ReadFile(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EExpertSystemError(
            QStringLiteral("Cannot open file \"%1\": %2").arg(fileName, file.errorString()));
    // The whole file is held and copied while it is decoded, so it is bounded as the taxon
    // mapper bounds the same file.
    if (file.size() > TExpertMapper::MaxFileSize)
        throw EExpertSystemError(QStringLiteral("The rule file '%1' is too large").arg(fileName));
    const QByteArray bytes = file.readAll();
    // readAll returns whatever it got and does not report a failure itself, so the error state has
    // to be asked for; otherwise a partly read file would pass as a shorter one.
    if (file.error() != QFileDevice::NoError)
        throw EExpertSystemError(
            QStringLiteral("Cannot read file \"%1\": %2").arg(fileName, file.errorString()));
    const QStringList lines = ExpertSystemText::DecodeRuleFile(bytes).split(QLatin1Char('\n'));

    // Section 0 is the text before the first SECTION line, which is skipped.
    int section = 0;
    QString aggregate;
    // Points into FSpeciesGroups or at the discarded set. It stays valid while groups are added,
    // because the elements of an unordered_map do not move when it grows; a container that moves
    // its elements would leave it dangling.
    QSet<QString>* group = nullptr;  // the set that member lines go to
    QSet<QString> discarded;         // members of a repeated group name
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const int lineNo = int(i) + 1;
        QString line = lines[i];
        // The text was split at line feeds, so a file with Windows line ends still has a carriage
        // return on each line.
        if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
        // The lines up to section 2 are those the taxon mapper reads, and bounded as it bounds
        // them; a formula may be written on one line longer than that.
        if (section < 2 && line.size() > TExpertMapper::MaxLineLength)
            throw EExpertSystemError(
                QStringLiteral("The rule file '%1' has a line that is too long").arg(fileName));
        // Blank lines must be dropped before the tests on line[0] further down, which need at
        // least one character.
        if (TrimText(line).isEmpty()) continue;
        // A line that starts with a hyphen is skipped in every section, so a formula cannot be
        // continued on one.
        if (line.startsWith(QLatin1Char('-'))) continue;
        if (line.startsWith(QStringLiteral("SECTION"))) {
            // Takes the two characters behind the word, so "SECTION 2" yields " 2" and a number of
            // three digits would be cut.
            const QString number = line.mid(7, 2);
            bool ok = false;
            const int value = StrToIntStrict(number, ok);
            if (!ok)
                RaiseLineError(fileName, lineNo,
                               QStringLiteral("'%1' is not a valid integer value").arg(number));
            if (value < 0 || value > 255)
                RaiseLineError(fileName, lineNo,
                               QStringLiteral("Section number %1 is out of range").arg(value));
            section = value;
            continue;
        }
        // Sections with other numbers are allowed in the file, but their lines are ignored.
        if (section < 1 || section > 3) continue;
        line = ProtectLayerCodes(line);

        if (section == 1) {
            // In section 1 the first character decides: a line without a leading blank names the
            // aggregate for the indented member lines below it.
            if (line[0] != QLatin1Char(' ')) {
                ReplaceFirst(line, QStringLiteral("-  0"), QString());
                aggregate = TrimText(line.left(AggregateNameWidth));
                continue;
            }
            QString member = TrimText(line);
            // The final "0" is a column of the file, not part of the name.
            if (member.endsWith(QLatin1Char('0'))) {
                member.chop(1);
                member = TrimText(member);
            }
            // The first aggregate of a member wins, and a member equal to its aggregate needs no
            // synonym.
            if (member == aggregate || FSynonyms.contains(member)) continue;
            FSynonyms.insert(member, aggregate);
            // A long name is entered under its shortened form as well, so that a name cut to
            // MatchNameWidth finds the same aggregate.
            if (member.size() > MatchNameWidth)
                FSynonyms.insert(member.left(MatchNameWidth), aggregate);
        } else if (section == 2) {
            if (line.startsWith(QStringLiteral("#TC")) || line.startsWith(QStringLiteral("#SC")) ||
                line.startsWith(QStringLiteral("##"))) {
                // The tag and its blank take four characters: "#TC Trees" gives the name "Trees".
                // The kind of tag is not part of the key, so the same name under two tags counts
                // as repeated.
                const QString name = line.mid(4);
                if (FSpeciesGroups.count(name) != 0) {
                    GeneralFunctions::ShowWarning(
                        QStringLiteral("Group name '%1' exists more than once in Section 2")
                            .arg(name));
                    // The members below a repeated name go to a throwaway set. The first group
                    // keeps just its own members and reading continues, where adding them to it
                    // would silently merge the two.
                    discarded.clear();
                    group = &discarded;
                } else {
                    group = &FSpeciesGroups[name];
                }
                if (line.startsWith(QStringLiteral("##D"))) AddDiagnosticGroup(name);
            } else {
                if (group == nullptr)
                    RaiseLineError(fileName, lineNo,
                                   QStringLiteral("Group member before the first group line"));
                group->insert(TrimText(line));
            }
        } else {
            line = NormaliseComparisons(line);
            const QChar first = line[0];
            // A leading digit starts a new formula; any other line continues the last one.
            if (first >= QLatin1Char('0') && first <= QLatin1Char('9')) {
                TFormulaES formula;
                // The added "=" closes the header, so ProcessFormulas finds a place to cut even if
                // the line had none.
                formula.Formula = TrimText(line) + QLatin1Char('=');
                FFormulas.append(formula);
                // FFormulaLines grows with FFormulas and shares its index, which the later error
                // messages rely on to give the right line.
                FFormulaLines.push_back(lineNo);
            } else {
                if (FFormulas.isEmpty())
                    RaiseLineError(fileName, lineNo,
                                   QStringLiteral("Formula text before the first formula line"));
                // The blank keeps the last word of one line apart from the first word of the next.
                FFormulas.last().Formula += QLatin1Char(' ') + line;
            }
        }
    }
}

// Cuts each formula text into header and body and prepares its conditions.
void TExpertSystem::ProcessFormulas(const QString& fileName)
{
    for (qsizetype i = 0; i < FFormulas.size(); ++i) {
        TFormulaES& f = FFormulas[i];
        const QString text = f.Formula;
        const qsizetype eq = text.indexOf(QLatin1Char('='));
        const QString header = text.left(eq);
        // The name is the whole header, with the priority digit and the code still in it.
        f.Name = header;
        f.Formula = TrimText(CollapseBlankPairs(text.mid(eq + 1)));
        // ReadFile starts a formula only at a digit, so this gives 0 to 9; a header that begins
        // with "3" has priority 3.
        f.Priority = quint8(header[0].unicode() - '0');
        // The code stands at a fixed place in the header, the six characters from index 11, and
        // ends at the first blank. A header too short for it gives an empty code.
        QString code = TrimText(header.mid(11, 6));
        const qsizetype blank = code.indexOf(QLatin1Char(' '));
        if (blank >= 0) code = code.left(blank);
        f.Code = code;
        // The split also fills PartsLst, which the loop below and the later Resolve steps read.
        if (SplitFormulaParts(f.Formula, f.PartsStr, f.PartsLst) > MaxConditions)
            RaiseLineError(fileName, FFormulaLines[size_t(i)],
                           QStringLiteral("More than %1 conditions in formula: %2")
                               .arg(MaxConditions)
                               .arg(f.Name));

        // Collects the header fields the conditions use. In "$$N Altitude GR 100" the tag takes
        // four characters and " G" is found at 12, so the eight characters from 4 give "Altitude".
        // A condition without an operator word adds no field.
        for (const QString& part : f.PartsLst) {
            QString name;
            qsizetype p = part.indexOf(QStringLiteral("$$N "));
            if (p >= 0) {
                const qsizetype end = part.indexOf(QStringLiteral(" G"), p + 4);
                if (end >= 0) name = TrimText(part.mid(p + 4, end - p - 4));
            } else if ((p = part.indexOf(QStringLiteral("$$C "))) >= 0) {
                // A text condition tests equality whatever its operator word, so a field
                // written with GR or GE is read as well.
                qsizetype end = -1;
                // The order of the words decides, not their place in the text: GR is tried only
                // when there is no EQ, and GE only when there is neither.
                for (const char* word : {" EQ", " GR", " GE"}) {
                    end = part.indexOf(QLatin1String(word), p + 4);
                    if (end >= 0) break;
                }
                if (end >= 0) name = TrimText(part.mid(p + 4, end - p - 4));
            }
            if (!name.isEmpty() && !FHeaderFieldNames.contains(name)) FHeaderFieldNames << name;
        }
    }
}

// Turns the collected field names into a list of field ids. A description can match several rows
// and all their ids are kept; a name that matches none is passed over without an error.
void TExpertSystem::ResolveHeaderFieldIDs()
{
    FHeaderDataIDs.clear();
    std::vector<qint64> ids;
    std::unique_ptr<TDISQLite3Statement> st;
    for (const QString& name : FHeaderFieldNames) {
        // DEG_ names are the plot's coordinates, not header fields.
        if (name.startsWith(QStringLiteral("DEG_"))) continue;
        // Prepared at the first real field name, so a rule file without header fields does not
        // query the database. The statement is then reset and bound again for each further name.
        if (!st)
            st = FDb.DBMain.Prepare(QStringLiteral("SELECT ID FROM Fields WHERE Description = ?"));
        st->Bind_Str(1, name);
        while (st->Step() == TDISQLite3Statement::StepRow) ids.push_back(st->Column_Int64(0));
        st->Reset();
    }
    FHeaderDataIDs = sqlite::IdList(ids);
}

void TExpertSystem::ResolveExceptTaxa()
{
    static const QString except = QStringLiteral("EXCEPT ");
    for (const TFormulaES& f : std::as_const(FFormulas)) {
        for (const QString& part : f.PartsLst) {
            const qsizetype p = part.indexOf(except);
            // The second test makes sure that a character follows "EXCEPT ", since the next line
            // reads it.
            if (p < 0 || p + except.size() >= part.size()) continue;
            // A "#" refers to a group and not to a taxon, so nothing is registered for it.
            if (part[p + except.size()] == QLatin1Char('#')) continue;
            const QString taxon = part.mid(p + except.size());
            // Makes the taxon usable where a group name is expected: "#TC Trees EXCEPT Salix alba"
            // adds a group "Salix alba" that holds just that name. A group already called so is
            // left alone.
            if (FSpeciesGroups.count(taxon) == 0) FSpeciesGroups[taxon] = QSet<QString>{taxon};
        }
    }
}

// Registers the groups that exist only as expressions in the conditions, each under its expression
// text as key. It needs the parts cut by ProcessFormulas and the groups read from section 2.
void TExpertSystem::ResolveGroupExpressions(const QString& fileName)
{
    for (qsizetype i = 0; i < FFormulas.size(); ++i) {
        for (const QString& part : FFormulas[i].PartsLst) {
            if (part.contains(QStringLiteral("EXCEPT"))) {
                const qsizetype e = part.indexOf(QStringLiteral(" EXCEPT"));
                QString base = CutBeforeComparison(e >= 0 ? part.left(e) : QString());
                // Drops the four-character tag, as group keys are stored without it.
                if (base.startsWith(QLatin1Char('#'))) base = base.mid(4);
                // The union has to be registered first, because the search for the base group
                // below looks it up by this text.
                if (base.contains(QLatin1Char('|'))) BuildUnionGroup(base);

                const qsizetype x = part.indexOf(QStringLiteral("EXCEPT "));
                QString excluded = x >= 0 ? part.mid(x + 7) : QString();
                const qsizetype gr = excluded.indexOf(QStringLiteral(" GR"));
                if (gr >= 0) excluded = excluded.left(gr);
                // Only lists of plain taxon names are handled here. A single taxon already has its
                // group from ResolveExceptTaxa.
                if (!excluded.contains(QLatin1Char('|')) ||
                    excluded.contains(QStringLiteral("#TC")))
                    continue;
                // A list of taxon names taken out of the base group.
                const QString name = base + QStringLiteral(" EXCEPT ") + excluded;
                // Several conditions may use the same expression; the group is built for the first
                // and shared by the rest.
                if (FSpeciesGroups.count(name) != 0) continue;
                const auto baseGroup = FSpeciesGroups.find(base);
                // A missing base group ends the load with the line of the formula, whereas a
                // missing member of a union only gives a warning.
                if (baseGroup == FSpeciesGroups.end())
                    RaiseLineError(fileName, FFormulaLines[size_t(i)],
                                   QStringLiteral("Group '%1' not found").arg(base));
                // Works on a copy, so the base group keeps its taxa. With base "Trees" and the
                // list "Betula|Salix", the new group "Trees EXCEPT Betula|Salix" holds all of
                // Trees but those two names.
                QSet<QString> taxa = baseGroup->second;
                for (const QString& taxon : excluded.split(QLatin1Char('|'))) taxa.remove(taxon);
                FSpeciesGroups[name] = taxa;
                // A leading "+" marks a diagnostic group, so a group derived from one is listed
                // with them too.
                if (name.startsWith(QLatin1Char('+'))) AddDiagnosticGroup(name);
            } else if (part.contains(QLatin1Char('|'))) {
                // Only a group term of the left side names a union here; one on the right
                // side is built when it is first used.
                const QString expression = CutBeforeComparison(part).mid(4);
                if (expression.contains(QLatin1Char('|'))) BuildUnionGroup(expression);
            }
        }
    }
}

// Joins the groups named between the bars and stores the result under the full expression. An
// expression already registered is left as it is, so repeated calls cost one lookup.
void TExpertSystem::BuildUnionGroup(const QString& expression)
{
    if (FSpeciesGroups.count(expression) != 0) return;
    QSet<QString> taxa;
    for (QString name : expression.split(QLatin1Char('|'))) {
        // The caller cut the tag of the first name only; in "A|#TC B" the second still carries its
        // own.
        ReplaceFirst(name, QStringLiteral("#TC "), QString());
        const auto g = FSpeciesGroups.find(name);
        if (g == FSpeciesGroups.end())
            GeneralFunctions::ShowWarning(QStringLiteral("Group '%1' not found").arg(name));
        else
            taxa.unite(g->second);
    }
    // Registered even when names were unknown or the union is empty, so the same expression does
    // not warn again.
    FSpeciesGroups[expression] = taxa;
    if (expression.startsWith(QLatin1Char('+'))) AddDiagnosticGroup(expression);
}

void TExpertSystem::AddDiagnosticGroup(const QString& name)
{
    // The search and the test for duplicates must both ignore case. With a different order the
    // binary search could miss an existing name and insert it twice. Of two names that differ only
    // in case, the first one added stays.
    const auto less = [](const QString& a, const QString& b) {
        return QString::compare(a, b, Qt::CaseInsensitive) < 0;
    };
    const auto at =
        std::lower_bound(FDiagnosticGroups.begin(), FDiagnosticGroups.end(), name, less);
    if (at != FDiagnosticGroups.end() && QString::compare(*at, name, Qt::CaseInsensitive) == 0)
        return;
    FDiagnosticGroups.insert(at, name);
}

void TExpertSystem::SaveSpeciesGroups(const QString& fileName) const
{
    QStringList names;
    for (const auto& [name, taxa] : FSpeciesGroups) names << name;
    // Neither the map nor the sets have a fixed order, so both levels are sorted; equal groups
    // then give equal files that can be compared.
    names.sort();
    QString text;
    for (const QString& name : std::as_const(names)) {
        QStringList taxa = FSpeciesGroups.at(name).values();
        taxa.sort();
        // One line per taxon, so a group without taxa does not appear in the file.
        for (const QString& taxon : std::as_const(taxa))
            text += name + QLatin1Char(';') + taxon + LineBreak;
    }
    // QSaveFile writes to a temporary file and replaces the target only at commit, so a failed
    // write leaves an existing file as it was.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit())
        throw EExpertSystemError(
            QStringLiteral("Cannot write file \"%1\": %2").arg(fileName, file.errorString()));
}
