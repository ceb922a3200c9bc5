#pragma once
// The Euro+Med name crosswalk of the open project database, read once into memory: the
// Euro+Med name that belongs to a taxon name as the project knows it.

#include <QHash>
#include <QString>

class TmodDb;

// One crosswalk entry.
struct TName {
    QString KSName;             // the key: a name, or a taxon list name, "$" and a name
    QString EMName;             // the name to report
    QString EMFullName;         // the name with its authority
    bool ExtraConcept = false;  // taken from an alternative name column
};

// The crosswalk of one export or classification run; created, used read-only and freed.
class TEuroPlusMedMapper {
public:
    // Loads the table _EM_TaxaCrosswalk of the open database; without the table the mapper is
    // empty. Errors of the database layer pass to the caller.
    explicit TEuroPlusMedMapper(TmodDb& db);

    // Exact look-up. Not found: false, both out-values unchanged. Found: _mappedSpecies is the
    // full name when asked for and present, else the name; true only when that is not empty.
    bool TryGetMappedTaxon(const QString& _speciesToMap, QString& _mappedSpecies,
                           bool& _extraConcept, bool _fullName) const;

    // The species that a subspecies stands for where it is the single nominate subspecies;
    // the argument itself when none is stored. Nothing in the program fills the map: a caller
    // adds its own mappings through SingleNominateSubsp().
    QString MapSingleNominateSubsp(const QString& _subsp) const;

    const QHash<QString, TName>& Dictionary() const { return FDictionary; }
    QHash<QString, QString>& SingleNominateSubsp() { return FSingleNominateSubsp; }
    const QHash<QString, QString>& SingleNominateSubsp() const { return FSingleNominateSubsp; }

private:
    QHash<QString, TName> FDictionary;
    QHash<QString, QString> FSingleNominateSubsp;
};
