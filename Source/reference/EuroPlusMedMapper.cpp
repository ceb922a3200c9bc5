/*
 * Reads a crosswalk of taxon names into memory once, at construction, and answers the later
 * look-ups from there. Without the table the dictionary stays empty and TryGetMappedTaxon returns
 * false.
 */
#include "EuroPlusMedMapper.h"

#include "core/DbModule.h"

TEuroPlusMedMapper::TEuroPlusMedMapper(TmodDb& db)
{
    if (!db.TableExists(QStringLiteral("_EM_TaxaCrosswalk"))) return;
    auto st = db.DBMain.Prepare(QStringLiteral(
        "SELECT ksName, emName, jdNameEM, jdNameCorrect, emFullName FROM _EM_TaxaCrosswalk"));
    while (st->Step() == TDISQLite3Statement::StepRow) {
        const QString key = st->Column_Str(0);
        // The first row of a key wins.
        if (FDictionary.contains(key)) continue;
        TName entry;
        entry.KSName = key;
        entry.EMName = st->Column_Str(1);
        // A row without emName is marked as an extra concept and borrows jdNameEM, or
        // jdNameCorrect if that is empty too.
        if (entry.EMName.isEmpty()) {
            entry.ExtraConcept = true;
            entry.EMName = st->Column_Str(2);
            if (entry.EMName.isEmpty()) entry.EMName = st->Column_Str(3);
        }
        entry.EMFullName = st->Column_Str(4);
        FDictionary.insert(key, entry);
    }
}

bool TEuroPlusMedMapper::TryGetMappedTaxon(const QString& _speciesToMap, QString& _mappedSpecies,
                                           bool& _extraConcept, bool _fullName) const
{
    const auto it = FDictionary.constFind(_speciesToMap);
    if (it == FDictionary.constEnd()) return false;
    // An empty full name falls back to the short one. An unknown key leaves both outputs
    // untouched, while a known key without a name sets them and still returns false.
    _mappedSpecies = _fullName && !it->EMFullName.isEmpty() ? it->EMFullName : it->EMName;
    _extraConcept = it->ExtraConcept;
    return !_mappedSpecies.isEmpty();
}

QString TEuroPlusMedMapper::MapSingleNominateSubsp(const QString& _subsp) const
{
    return FSingleNominateSubsp.value(_subsp, _subsp);
}
