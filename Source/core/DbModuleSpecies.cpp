// Species records of plot observations with their species-level values, trait values of
// taxa, and syntaxa.
#include <climits>
#include <cmath>
#include <stdexcept>

#include "DbModule.h"
#include "platform/sqlite/SqlHelpers.h"

namespace {

// Keeps species records, their extra field values, trait values and syntaxa by running
// parameterised SQL on the shared connection DBMain. A species record is created first, and the
// row id returned then keys the later updates, deletions and field values. Removing a single
// record merely sets its Deleted mark, which can be taken back, whereas clearing a whole plot
// erases the rows. Error handling differs by method: some turn an exception into -1 or drop it,
// others let it reach the caller, so check this before relying on a write.
constexpr int SpeciesRow = TDISQLite3Statement::StepRow;

}  // namespace

// ---------------------------------------------------------------- species records

qint64 TmodDb::StoreSpeciesObservation(qint64 aPlotObservationID, int aTaxonID, int aLayerID,
                                       int aCovervalueID, const QString& aOrigTaxonConcept)
{
    // A failed insert does not throw: the caller gets -1 and has to test for it before using the
    // result as a record id.
    try {
        // Imports store species records by the hundred thousand: the statement is kept.
        TDISQLite3Statement& st = DBMain.PrepareKept(QStringLiteral(
            "INSERT INTO SpeciesObservations (PlotObservationID, TaxonID, VegetationLayerID, "
            "CovercodeID, OriginalTaxonConcept, Deleted) VALUES (?, ?, ?, ?, ?, NULL)"));
        st.Bind_Int64(1, aPlotObservationID);
        st.Bind_Int(2, aTaxonID);
        st.Bind_Int(3, aLayerID);
        st.Bind_Int(4, aCovervalueID);
        st.Bind_Str(5, aOrigTaxonConcept);
        st.Step();
        // Read straight after the insert, because a later insert on the same connection would
        // change the value.
        return DBMain.LastInsertRowID();
    } catch (const std::exception&) {
        return -1;
    }
}

// Changes the cover code alone. An id with no matching row updates nothing and raises no error,
// while a failing statement throws to the caller.
void TmodDb::UpdateSpeciesObservation(qint64 _speciesObservationID, int _coverID)
{
    auto st = DBMain.Prepare(
        QStringLiteral("UPDATE SpeciesObservations SET CovercodeID = ? WHERE ID = ?"));
    st->Bind_Int(1, _coverID);
    st->Bind_Int64(2, _speciesObservationID);
    st->Step();
}

void TmodDb::StoreOriginalTaxonConcept(qint64 _speciesObsID, const QString& _speciesName)
{
    auto st = DBMain.Prepare(
        QStringLiteral("UPDATE SpeciesObservations SET OriginalTaxonConcept = ? WHERE ID = ?"));
    st->Bind_Str(1, _speciesName);
    st->Bind_Int64(2, _speciesObsID);
    st->Step();
}

void TmodDb::UpdateOriginalTaxonConcept(qint64 _speciesObservationID,
                                        const QString& _originalTaxonConcept)
{
    StoreOriginalTaxonConcept(_speciesObservationID, _originalTaxonConcept);
}

// Marks the record and leaves its row in place, so UndeleteSpeciesObservation can bring it back.
// Queries that want live records must test Deleted IS NULL themselves.
void TmodDb::DeleteSpeciesObservation(qint64 aSpeciesObservationID)
{
    auto st =
        DBMain.Prepare(QStringLiteral("UPDATE SpeciesObservations SET Deleted = 1 WHERE ID = ?"));
    st->Bind_Int64(1, aSpeciesObservationID);
    st->Step();
}

void TmodDb::UndeleteSpeciesObservation(qint64 aSpeciesObservationID)
{
    try {
        // Shared by both branches below, so the update is the same with or without the foreign key
        // switch.
        const auto undelete = [&] {
            auto st = DBMain.Prepare(
                QStringLiteral("UPDATE SpeciesObservations SET Deleted = NULL WHERE ID = ?"));
            st->Bind_Int64(1, aSpeciesObservationID);
            st->Step();
        };
        // Foreign keys can be switched only outside a transaction; inside one the record is
        // restored under the enforcement that holds.
        if (DBMain.InTransaction()) {
            undelete();
        } else {
            // The guard lives until the end of this block and so covers just the one update.
            sqlite::ForeignKeysGuard foreignKeys(DBMain);
            undelete();
        }
    } catch (const std::exception&) {
        // A record that cannot be restored stays deleted.
    }
}

// Erases the plot's rows for good, including those merely marked as deleted;
// UndeleteSpeciesObservation cannot restore them.
void TmodDb::DeleteSpeciesObservations(qint64 _plotObservationID)
{
    // The id is bound as a 32-bit integer below, so a larger one must be refused first. Without
    // this test 4294967297 would typically be cut to 1, and the records of plot 1 would be erased
    // instead.
    if (_plotObservationID < INT_MIN || _plotObservationID > INT_MAX)
        throw std::out_of_range(QStringLiteral("Plot observation id %1 is out of range")
                                    .arg(_plotObservationID)
                                    .toStdString());
    auto st = DBMain.Prepare(
        QStringLiteral("DELETE FROM SpeciesObservations WHERE PlotObservationID = ?"));
    st->Bind_Int(1, static_cast<int>(_plotObservationID));
    st->Step();
}

// One row is enough for the answer, hence LIMIT 1. There is no test on Deleted, so a plot whose
// records are all marked as deleted still gives true.
bool TmodDb::PlotHasSpecies(qint64 _plotObsID)
{
    auto st = DBMain.Prepare(
        QStringLiteral("SELECT 1 FROM SpeciesObservations WHERE PlotObservationID = ? LIMIT 1"));
    st->Bind_Int64(1, _plotObsID);
    return st->Step() == SpeciesRow;
}

// Appends the original names of live records whose TaxonID is -1, limited to the plots listed in
// mem._plotobservations, which must be filled beforehand. The list is not emptied first, names of
// blanks are left out, and a name used by several records appears several times.
void TmodDb::GetNonMatchingTaxa(QStringList& _sl)
{
    auto st = DBMain.Prepare(QStringLiteral(
        "SELECT so.OriginalTaxonConcept FROM SpeciesObservations so "
        "JOIN mem._plotobservations s ON s.id = so.PlotObservationID "
        "WHERE so.Deleted IS NULL AND so.TaxonID = -1 AND trim(so.OriginalTaxonConcept) <> '' "
        "ORDER BY so.ID"));
    while (st->Step() == SpeciesRow) _sl << st->Column_Str(0);
}

// ---------------------------------------------------------------- species-level values

void TmodDb::StoreSpeciesObservationDataRecord(qint64 aSpeciesObservationID, int aFieldID,
                                               int aLookupDataID, const QString& aValueString,
                                               int aValueInteger, double aValueFloat)
{
    // Callers that must know whether the value was written should use
    // WriteSpeciesObservationDataRecord, which lets the exception through.
    try {
        WriteSpeciesObservationDataRecord(aSpeciesObservationID, aFieldID, aLookupDataID,
                                          aValueString, aValueInteger, aValueFloat);
    } catch (const std::exception&) {
        // The value is not stored.
    }
}

void TmodDb::WriteSpeciesObservationDataRecord(qint64 aSpeciesObservationID, int aFieldID,
                                               int aLookupDataID, const QString& aValueString,
                                               int aValueInteger, double aValueFloat)
{
    // The statement is reused between calls, so all six parameters are bound each time, with NULL
    // where there is no value; otherwise one from an earlier call could remain. REPLACE swaps the
    // whole conflicting row, so columns not supplied now lose their former content.
    TDISQLite3Statement& st = DBMain.PrepareKept(QStringLiteral(
        "INSERT OR REPLACE INTO SpeciesObservationData (SpeciesObservationID, FieldID, "
        "LookupDataID, ValueString, ValueInteger, ValueFloat) VALUES (?, ?, ?, ?, ?, ?)"));
    st.Bind_Int64(1, aSpeciesObservationID);
    st.Bind_Int(2, aFieldID);
    if (aLookupDataID <= 0 || aLookupDataID == INT_MAX)
        st.Bind_Null(3);
    else
        st.Bind_Int(3, aLookupDataID);
    sqlite::BindTextOrNull(st, 4, aValueString);
    // INT_MAX stands for "no value", which keeps 0 and negative numbers storable: 0 is written as
    // 0, not as NULL.
    if (aValueInteger == INT_MAX)
        st.Bind_Null(5);
    else
        st.Bind_Int(5, aValueInteger);
    // Positive infinity is the "no value" mark for the real column.
    if (std::isinf(aValueFloat) && aValueFloat > 0)
        st.Bind_Null(6);
    else
        st.Bind_Double(6, aValueFloat);
    st.Step();
}

void TmodDb::ClearSpeciesObservationDataRecord(qint64 aSpeciesObservationID, int aFieldID)
{
    TDISQLite3Statement& st = DBMain.PrepareKept(QStringLiteral(
        "DELETE FROM SpeciesObservationData WHERE SpeciesObservationID = ? AND FieldID = ?"));
    st.Bind_Int64(1, aSpeciesObservationID);
    st.Bind_Int(2, aFieldID);
    st.Step();
}

// Moves all field values from the old record to the new one; the old record itself is not touched.
void TmodDb::UpdateSpeciesObservationDataRecord(qint64 _speciesObservationOldID,
                                                qint64 _speciesObservationNewID)
{
    auto st =
        DBMain.Prepare(QStringLiteral("UPDATE SpeciesObservationData SET SpeciesObservationID = ? "
                                      "WHERE SpeciesObservationID = ?"));
    // The new id comes first, following the order of the placeholders and not that of the
    // parameters.
    st->Bind_Int64(1, _speciesObservationNewID);
    st->Bind_Int64(2, _speciesObservationOldID);
    st->Step();
}

// ---------------------------------------------------------------- traits

int TmodDb::StoreTraitDataRecord(int aTaxonID, int aFieldID, const QString& aValue)
{
    // An empty value means removal: the trait's row is deleted and -1 returned.
    if (aValue.isEmpty()) {
        auto st = DBMain.Prepare(
            QStringLiteral("DELETE FROM TraitData WHERE TaxonID = ? AND FieldID = ?"));
        st->Bind_Int(1, aTaxonID);
        st->Bind_Int(2, aFieldID);
        st->Step();
        return -1;
    }
    // Tries an insert first and falls back to an update when the database refuses it. Only a new
    // row yields an id; -1 after the update does not signal failure.
    try {
        auto st = DBMain.Prepare(
            QStringLiteral("INSERT INTO TraitData (TaxonID, FieldID, Value) VALUES (?, ?, ?)"));
        st->Bind_Int(1, aTaxonID);
        st->Bind_Int(2, aFieldID);
        st->Bind_Str(3, aValue);
        st->Step();
        return static_cast<int>(DBMain.LastInsertRowID());
    } catch (const ESQLite3Error&) {
        auto st = DBMain.Prepare(
            QStringLiteral("UPDATE TraitData SET Value = ? WHERE TaxonID = ? AND FieldID = ?"));
        st->Bind_Str(1, aValue);
        st->Bind_Int(2, aTaxonID);
        st->Bind_Int(3, aFieldID);
        st->Step();
        return -1;
    }
}

// ---------------------------------------------------------------- syntaxa

void TmodDb::GetSyntaxa(QHash<QString, QString>& syntaxa)
{
    // Without a SYNTAXON lookup table the caller's hash stays as it was.
    const int table = GetLookupTableID(QStringLiteral("SYNTAXON"));
    if (table <= 0) return;
    auto st = DBMain.Prepare(QStringLiteral(
        "SELECT Code, Description1 FROM LookupData WHERE LookupTableID = ? ORDER BY Code"));
    st->Bind_Int(1, table);
    while (st->Step() == SpeciesRow) {
        const QString code = st->Column_Str(0);
        // The first entry for a code wins, including one the caller had already put in the hash.
        if (!syntaxa.contains(code)) syntaxa.insert(code, st->Column_Str(1));
    }
}

// Works like the overload above, but maps each code to its LookupData ID instead of its
// description.
void TmodDb::GetSyntaxa(QHash<QString, int>& syntaxa)
{
    const int table = GetLookupTableID(QStringLiteral("SYNTAXON"));
    if (table <= 0) return;
    auto st = DBMain.Prepare(
        QStringLiteral("SELECT Code, ID FROM LookupData WHERE LookupTableID = ? ORDER BY Code"));
    st->Bind_Int(1, table);
    while (st->Step() == SpeciesRow) {
        const QString code = st->Column_Str(0);
        if (!syntaxa.contains(code)) syntaxa.insert(code, st->Column_Int(1));
    }
}

// Returns the id of the new row or, if the insert is refused, that of a row already holding these
// values.
qint64 TmodDb::StoreSyntaxonRecord(const QString& aCode, const QString& aScientificName,
                                   const QString& aVernacularName)
{
    try {
        auto st = DBMain.Prepare(QStringLiteral(
            "INSERT INTO syntaxa (Code, ScientificName, VernacularName) VALUES (?, ?, ?)"));
        st->Bind_Str(1, aCode);
        st->Bind_Str(2, aScientificName);
        sqlite::BindTextOrNull(*st, 3, aVernacularName);
        st->Step();
        return DBMain.LastInsertRowID();
    } catch (const ESQLite3Error&) {
        auto st = DBMain.Prepare(QStringLiteral(
            "SELECT ID FROM syntaxa WHERE Code = ? AND ScientificName = ? AND VernacularName = ?"));
        st->Bind_Str(1, aCode);
        st->Bind_Str(2, aScientificName);
        sqlite::BindTextOrNull(*st, 3, aVernacularName);
        // A row with the same code but another scientific name does not count as a match, and the
        // result is then -1.
        return st->Step() == SpeciesRow ? st->Column_Int64(0) : -1;
    }
}
