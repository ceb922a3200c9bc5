#pragma once
// Downloads one of the companion server's taxonomies ("floras") through its data endpoint and
// stores it as a taxon list of the project database, with generated letter codes.

#include <QString>
#include <QStringList>

class TmodDb;

namespace quillmere {

inline const QString FlorasSql =
    QStringLiteral("SELECT id, short_name, description FROM quillmere_eu.species_floras");
inline const QString SpeciesSql = QStringLiteral(
    "SELECT qmr_species_nr, ks_species_nr, genus_name, species_name, full_name, group_nr, "
    "ks_synonym FROM quillmere_eu.species_list WHERE flora_list=%1 and ks_synonym=0");

// The entries "<id padded to two digits> - <short name> [<description>]" of the server's
// taxonomies. Throws net::HttpError or std::runtime_error.
QStringList FetchTaxonomies();

// The parts of an entry; false when it does not have the form above.
bool SplitEntry(const QString& entry, int& id, QString& name, QString& description);

// What a download stored: the taxon list (stored first, outside the transaction of the taxa,
// so it stays when they fail) and whether the taxa were committed.
struct TTaxonomyImport {
    int ListID = 0;
    bool TaxaStored = false;
};

// Stores the taxonomy of the entry as a taxon list (found by name, else new with the companion
// list id), then asks the server for its accepted taxa and stores them in one transaction; a
// species number the list holds keeps its taxon. A failure to store the list throws; a failed
// request, an unreadable answer or a refused taxon rolls the taxa back without a message and
// gives TaxaStored false.
TTaxonomyImport ImportTaxonomy(TmodDb& db, const QString& entry);

}  // namespace quillmere
