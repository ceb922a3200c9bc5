/*
 * Proposes a taxon of the target list for a name from an imported file, by running look-ups in a
 * fixed order and stopping at the first hit. An id of -1 means no hit and sends control on to the
 * next stage. MatchFileTaxon asks the remembered concepts before the other look-ups,
 * MatchTableName after them. TMatchCounts tallies the resulting kinds, and CandidateSearchFor
 * decides separately when typed text starts a search.
 */
#include "ImportMatcher.h"

#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "reference/OriginalTaxonConcepts.h"

namespace ImportMatcher {

TNameMatch MatchFileTaxon(TmodDb& db, const TOriginalTaxonConcepts* concepts, int taxonListID,
                          const QString& fileName, int speciesNumber,
                          const TFileTaxonStages& stages)
{
    const auto prepared = [&] {
        return stages.Normalise ? GeneralFunctions::NormaliseTaxonName(fileName) : fileName;
    };
    TNameMatch match;
    if (stages.ManualMapping && concepts) {
        QString accepted = concepts->GetAcceptedTaxon(prepared());
        if (!accepted.isEmpty()) {
            QString name = accepted;
            const int id = db.GetTaxonID(name, taxonListID, false);
            // A remembered name that the target list does not hold is no failure: the later stages
            // still run.
            if (id != -1) return {id, accepted, mkManual};
        }
    }
    QString name = prepared();
    int id = db.GetTaxonID(name, taxonListID, false);
    if (id != -1) return {id, name, mkCertain};
    if (stages.SpeciesNumber && db.IsDutchDb()) {
        name.clear();
        id = db.GetTaxonID(name, speciesNumber, taxonListID);
        if (id != -1) return {id, QStringLiteral("~") + name, mkUncertainAuto};
    }
    // The number look-up worked on the same variable, so the name is built again before the
    // tolerant look-up.
    name = prepared();
    id = db.GetTaxonID(name, taxonListID, true);
    if (id != -1) return {id, QStringLiteral("~") + name, mkUncertainAuto};
    return match;
}

void TMatchCounts::Add(TMatchKind kind)
{
    switch (kind) {
        case mkCertain: ++Certain; break;
        case mkManual:
            ++Certain;
            ++UncertainManual;
            break;
        case mkUncertainAuto: ++UncertainAuto; break;
        case mkUnmapped: ++Unmapped; break;
    }
}

QString CollapseDoubleBlanks(const QString& text)
{
    // Replaced text is not scanned again: three blanks become two, and so do four.
    return QString(text).replace(QStringLiteral("  "), QStringLiteral(" "));
}

QString ApplyDutchPlusRule(const QString& name)
{
    const QString plus = QStringLiteral(" + ");
    const qsizetype p = name.indexOf(plus);
    if (p < 0) return name;
    // In "Rubus fruticosus + R. caesius" p is 16; after the replacement the "/" stands at 16 and
    // the "." at 18, so left(17) and mid(20) join to "Rubus fruticosus/caesius".
    QString s = QString(name).replace(plus, QStringLiteral("/"));
    // After "/" comes an abbreviated genus ("R. caesius"): it is dropped.
    if (p + 2 < s.size() && s.at(p + 2) == QLatin1Char('.')) s = s.left(p + 1) + s.mid(p + 4);
    return s;
}

std::optional<TNameMatch> MatchTableName(TmodDb& db, const TOriginalTaxonConcepts& concepts,
                                         int taxonListID, const QString& cell)
{
    const QString trimmed = cell.trimmed();
    QString name = CollapseDoubleBlanks(trimmed);
    if (name.isEmpty()) return std::nullopt;
    if (name.contains(QStringLiteral("cf."))) return TNameMatch{CfTaxonID, {}, mkUnmapped};
    name = GeneralFunctions::NormaliseTaxonName(name);
    if (db.IsDutchDb()) name = ApplyDutchPlusRule(name);
    int id = db.GetTaxonID(name, taxonListID, false);
    if (id != -1) return TNameMatch{id, name, mkCertain};
    // Starts again from the trimmed cell, so the plus rule does not affect the tolerant look-up.
    name = GeneralFunctions::NormaliseTaxonName(trimmed);
    id = db.GetTaxonID(name, taxonListID, true);
    if (id != -1) return TNameMatch{id, QStringLiteral("~") + name, mkUncertainAuto};
    name = concepts.GetAcceptedTaxon(trimmed);
    if (name.isEmpty()) return TNameMatch{};
    id = db.GetTaxonID(name, taxonListID, false);
    return TNameMatch{id, name, id == -1 ? mkUnmapped : mkManual};
}

TCandidateSearch CandidateSearchFor(const QString& text, bool sevenOnly)
{
    TCandidateSearch search;
    if (text.isEmpty()) {
        search.Action = TCandidateSearch::caClear;
        return search;
    }
    bool run = false;
    QString s = text;
    if (sevenOnly) {
        run = text.size() == 7;
    } else if (text.size() >= 2) {
        const QChar last = text.back();
        if (last == QLatin1Char('/') || last == QLatin1Char('*')) {
            run = true;
            search.RemoveLast = true;
            s.chop(1);
        } else if (text.size() == 7) {
            run = true;
        } else {
            const qsizetype blank = text.indexOf(QLatin1Char(' '));
            // Exactly one character may follow the first blank: "Rub f" has its blank at 3 and
            // size 5, so it searches; "Rub fr" does not.
            run = blank >= 0 && text.size() == blank + 2;
        }
    }
    if (!run) return search;
    search.Action = TCandidateSearch::caSearch;
    search.Text = s.trimmed();
    return search;
}

}  // namespace ImportMatcher
