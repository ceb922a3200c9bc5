#pragma once
// The remembered manual taxon assignments of the file imports, per taxon list: the name as a
// source wrote it (original concept) and the name of the taxon of the list it was given.

#include <QHash>
#include <QString>

class TmodDb;

class TOriginalTaxonConcepts {
public:
    void SetDb(TmodDb* db) { FDb = db; }
    void SetTaxonListID(int id) { FTaxonListID = id; }
    int TaxonListID() const { return FTaxonListID; }

    // Adds the stored pairs of the list whose original concept is not cached yet; earlier
    // entries stay. Errors of the database layer pass to the caller.
    void LoadData();
    // The accepted concept of exactly that text (case and blanks count); "" when none.
    QString GetAcceptedTaxon(const QString& _originalConcept) const;
    // Stores the pair for the list; an original concept the list holds already keeps its older
    // assignment and nothing is reported. The cache is not changed (LoadData brings it in).
    void SaveConcept(const QString& _originalConcept, const QString& _acceptedConcept);

private:
    QHash<QString, QString> FDictionary;
    int FTaxonListID = 0;
    TmodDb* FDb = nullptr;
};
