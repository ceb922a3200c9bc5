/*
 * Keeps a memory cache of name assignments in front of the database. Lookups read only the cache
 * and saving writes only to the database, so LoadData must run before stored pairs can be found.
 * Without a database, loading and saving do nothing.
 */
#include "OriginalTaxonConcepts.h"

#include "core/DbModule.h"

void TOriginalTaxonConcepts::LoadData()
{
    if (!FDb) return;
    QHash<QString, QString> stored;
    FDb->GetTaxonConcepts(FTaxonListID, stored);
    for (auto it = stored.constBegin(); it != stored.constEnd(); ++it)
        if (!FDictionary.contains(it.key())) FDictionary.insert(it.key(), it.value());
}

QString TOriginalTaxonConcepts::GetAcceptedTaxon(const QString& _originalConcept) const
{
    return FDictionary.value(_originalConcept);
}

void TOriginalTaxonConcepts::SaveConcept(const QString& _originalConcept,
                                         const QString& _acceptedConcept)
{
    if (!FDb) return;
    try {
        FDb->StoreOriginalTaxonConcept(FTaxonListID, _originalConcept, _acceptedConcept);
    } catch (const std::exception&) {
        // The list holds that original concept already: the older assignment stays.
    }
}
