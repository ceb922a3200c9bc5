// The operations of the reference-data windows that change several tables at once (merging
// lookup items and fields, deleting a field with its data, replacing project links) and the
// look-ups those windows need for their checks.
#include <stdexcept>

#include "DbModule.h"
#include "GeneralFunctions.h"
#include "KSFields.h"
#include "platform/sqlite/SqlHelpers.h"

namespace {

using Statement = std::unique_ptr<TDISQLite3Statement>;
constexpr int ReferenceRow = TDISQLite3Statement::StepRow;

// Binds the arguments as integers to parameters 1, 2 and so on, so a query that repeats ?1 takes a
// single entry in the list. A query without a result row gives 0, which callers cannot tell from a
// stored 0.
qint64 Scalar(TDISQLite3Database& db, const QString& sql, const QVariantList& args)
{
    Statement st = db.Prepare(sql);
    for (int i = 0; i < args.size(); ++i) st->Bind_Int64(i + 1, args[i].toLongLong());
    return st->Step() == ReferenceRow ? st->Column_Int64(0) : 0;
}

// The counterpart of Scalar for statements that return no rows: one step carries out the whole
// UPDATE or DELETE. Only values can be bound, which is why callers put table names into the text
// themselves, from fixed lists.
void Run(TDISQLite3Database& db, const QString& sql, const QVariantList& args)
{
    Statement st = db.Prepare(sql);
    for (int i = 0; i < args.size(); ++i) st->Bind_Int64(i + 1, args[i].toLongLong());
    st->Step();
}

}  // namespace

void TmodDb::SetFieldFlags(int aFieldID, bool aMandatory, bool aReadOnly)
{
    Statement st = DBMain.Prepare(
        QStringLiteral("UPDATE Fields SET Mandatory = ?, ReadOnly = ? WHERE ID = ?"));
    st->Bind_Int(1, aMandatory ? 1 : 0);
    st->Bind_Int(2, aReadOnly ? 1 : 0);
    st->Bind_Int(3, aFieldID);
    st->Step();
}

// Adds up the rows of the three tables that hold values for a field. ?1 stands for the same ID in
// all three subqueries. Entries in ProfileData are not part of the sum, although
// DeleteFieldAndData removes them too.
qint64 TmodDb::FieldDataCount(int aFieldID)
{
    return Scalar(DBMain,
                  QStringLiteral("SELECT (SELECT count(*) FROM PlotObservationHeaderData WHERE "
                                 "FieldID = ?1) + (SELECT count(*) FROM SpeciesObservationData "
                                 "WHERE FieldID = ?1) + (SELECT count(*) FROM TraitData WHERE "
                                 "FieldID = ?1)"),
                  {aFieldID});
}

// Removes the rows that refer to the field before the field itself, all in one transaction, so
// that either everything goes or nothing does.
void TmodDb::DeleteFieldAndData(int aFieldID)
{
    sqlite::Transaction transaction(DBMain);
    for (const char* table :
         {"PlotObservationHeaderData", "SpeciesObservationData", "TraitData", "ProfileData"})
        Run(DBMain, QStringLiteral("DELETE FROM %1 WHERE FieldID = ?").arg(QLatin1String(table)),
            {aFieldID});
    Run(DBMain, QStringLiteral("DELETE FROM Fields WHERE ID = ?"), {aFieldID});
    // Changes() reports on the latest statement, so this test must directly follow the delete from
    // Fields. An unknown ID throws before the commit.
    if (DBMain.Changes() == 0)
        throw std::invalid_argument(
            QStringLiteral("Field %1 does not exist").arg(aFieldID).toStdString());
    transaction.Commit();
}

// Moves the values first, then converts them, then settles the profiles, and deletes the source
// field last, when nothing in these tables refers to it any more. The caller supplies both data
// types; they are not read from Fields here.
void TmodDb::MergeFields(int aSourceID, int aTargetID, TKSDataType aSourceType,
                         TKSDataType aTargetType, int aLastStandardFieldID)
{
    if (aSourceID == aTargetID) throw std::invalid_argument("A field cannot be merged into itself");
    // Only fields of one domain can stand for each other.
    {
        // A field without a domain counts as domain 0. Domains 4 and 4 give a count of 1 and pass;
        // 4 and NULL give 2 and are refused.
        Statement st = DBMain.Prepare(QStringLiteral(
            "SELECT COUNT(DISTINCT IFNULL(FieldDomainID, 0)) FROM Fields WHERE ID IN (?, ?)"));
        st->Bind_Int(1, aSourceID);
        st->Bind_Int(2, aTargetID);
        if (st->Step() == TDISQLite3Statement::StepRow && st->Column_Int(0) > 1)
            throw std::invalid_argument("Fields of different domains cannot be merged");
    }
    sqlite::Transaction transaction(DBMain);
    // Every value of the source, in whichever table its domain keeps it, goes to the target;
    // replaced values go along, so that the history of a value stays with it.
    for (const char* table : {"PlotObservationHeaderData", "SpeciesObservationData", "TraitData"})
        Run(DBMain,
            QStringLiteral("UPDATE %1 SET FieldID = ? WHERE FieldID = ?").arg(QLatin1String(table)),
            {aTargetID, aSourceID});
    for (const char* table : {"PlotObservationHeaderData", "SpeciesObservationData"}) {
        const QString t = QLatin1String(table);
        // The moved values already carry the target's ID, so the conversion selects by that ID and
        // has to come after the move. The text is written before the number column is cleared; the
        // other way round the value would be lost. An integer 12 ends as the text '12' with
        // ValueInteger NULL.
        if (aTargetType == dtText && aSourceType == dtInteger) {
            Run(DBMain,
                QStringLiteral("UPDATE %1 SET ValueString = CAST(ValueInteger AS TEXT) "
                               "WHERE FieldID = ? AND ValueInteger NOTNULL")
                    .arg(t),
                {aTargetID});
            Run(DBMain,
                QStringLiteral("UPDATE %1 SET ValueInteger = NULL WHERE FieldID = ?").arg(t),
                {aTargetID});
        } else if (aTargetType == dtText && aSourceType == dtReal) {
            Run(DBMain,
                QStringLiteral("UPDATE %1 SET ValueString = CAST(ValueFloat AS TEXT) "
                               "WHERE FieldID = ? AND ValueFloat NOTNULL")
                    .arg(t),
                {aTargetID});
            Run(DBMain, QStringLiteral("UPDATE %1 SET ValueFloat = NULL WHERE FieldID = ?").arg(t),
                {aTargetID});
        }
    }
    // A profile that holds the target already loses the source's entry.
    Run(DBMain,
        QStringLiteral("DELETE FROM ProfileData WHERE FieldID = ? AND ProfileID IN (SELECT "
                       "ProfileID FROM ProfileData WHERE FieldID = ?)"),
        {aSourceID, aTargetID});
    // After the delete above, the source's remaining entries are in profiles that lack the target,
    // so this change cannot list the target twice in one profile.
    Run(DBMain, QStringLiteral("UPDATE ProfileData SET FieldID = ? WHERE FieldID = ?"),
        {aTargetID, aSourceID});
    // A source whose ID is not above aLastStandardFieldID keeps its definition; only its values
    // and profile entries have moved. With a limit of 500, field 500 stays and field 501 is
    // deleted.
    Run(DBMain, QStringLiteral("DELETE FROM Fields WHERE ID = ? AND ID > ?"),
        {aSourceID, aLastStandardFieldID});
    transaction.Commit();
}

// The values are bound by position, so their order must be that of the column list in the INSERT.
// A wrong number of values throws, whereas a database error is reported as false.
bool TmodDb::InsertFieldDefinition(const QVariantList& aValues)
{
    if (aValues.size() != 17) throw std::invalid_argument("A field definition has 17 values");
    try {
        Statement st = DBMain.Prepare(QStringLiteral(
            "INSERT INTO \"fields\" (fielddomainid, fieldgroupid, lookuptableid, fieldname, "
            "fieldtype, width, decimals, description, datatypeid,  unitid, mandatory, readonly, "
            "valMin, valMax, valIn, hint, metadata) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
            "?, ?, ?, ?)"));
        for (int i = 0; i < aValues.size(); ++i) sqlite::BindVariant(*st, i + 1, aValues[i]);
        st->Step();
        return true;
    } catch (const ESQLite3Error&) {
        return false;
    }
}

// Repoints everything that names the item aFromID to aToID and then deletes aFromID. Both items
// must exist: Scalar gives 0 for an unknown ID, which fails the check on the tables below.
void TmodDb::MergeLookupItems(qint64 aFromID, qint64 aToID)
{
    if (aFromID == aToID) throw std::invalid_argument("An item cannot be merged into itself");
    const qint64 fromTable = Scalar(
        DBMain, QStringLiteral("SELECT LookupTableID FROM LookupData WHERE ID = ?"), {aFromID});
    const qint64 toTable = Scalar(
        DBMain, QStringLiteral("SELECT LookupTableID FROM LookupData WHERE ID = ?"), {aToID});
    if (fromTable == 0 || fromTable != toTable)
        throw std::invalid_argument("Both items must belong to the same lookup table");

    // Enforcement refuses the final delete when anything else still names the item.
    sqlite::ForeignKeysGuard keys(DBMain);
    // The guard has to come before the transaction, because SQLite ignores a change of the foreign
    // key setting while a transaction is open. Destruction runs in reverse, so the transaction has
    // ended before the guard goes.
    sqlite::Transaction transaction(DBMain);
    for (const char* table : {"PlotObservationHeaderData", "SpeciesObservationData", "corvane"})
        Run(DBMain,
            QStringLiteral("UPDATE %1 SET LookupDataID = ? WHERE LookupDataID = ?")
                .arg(QLatin1String(table)),
            {aToID, aFromID});
    // Cover codes of a merged cover scale: a code the target scale has too hands its species
    // records over and goes; the others move to the target scale.
    Run(DBMain,
        QStringLiteral("UPDATE SpeciesObservations SET CovercodeID = (SELECT t.ID FROM CoverCodes "
                       "f JOIN CoverCodes t ON t.Code = f.Code AND t.LookupDataID = ?1 WHERE f.ID "
                       "= SpeciesObservations.CovercodeID) WHERE CovercodeID IN (SELECT f.ID FROM "
                       "CoverCodes f JOIN CoverCodes t ON t.Code = f.Code AND t.LookupDataID = ?1 "
                       "WHERE f.LookupDataID = ?2)"),
        {aToID, aFromID});
    // Must follow the repointing of the species records, which finds the matching code through
    // these rows. If the source scale has codes a and b and the target b and c, the records of the
    // source's b go to the target's b, the source's b is deleted here, and a moves over next,
    // leaving a, b and c.
    Run(DBMain,
        QStringLiteral("DELETE FROM CoverCodes WHERE LookupDataID = ?2 AND Code IN (SELECT Code "
                       "FROM CoverCodes WHERE LookupDataID = ?1)"),
        {aToID, aFromID});
    Run(DBMain, QStringLiteral("UPDATE CoverCodes SET LookupDataID = ? WHERE LookupDataID = ?"),
        {aToID, aFromID});
    Run(DBMain, QStringLiteral("DELETE FROM LookupData WHERE ID = ?"), {aFromID});
    transaction.Commit();
}

// The column names come from the prepared statement, so they are filled in even when the query
// yields no rows. Each row holds its values in the same order as aColumns.
void TmodDb::GetCoverValuesExport(QStringList& aColumns, QList<QVariantList>& aRows)
{
    Statement st = DBMain.Prepare(GeneralFunctions::ResourceText(QStringLiteral("V_COVERVALUES")));
    aColumns.clear();
    for (int c = 0; c < st->Column_Count(); ++c) aColumns << st->Column_Name(c);
    while (st->Step() == ReferenceRow) {
        QVariantList row;
        for (int c = 0; c < st->Column_Count(); ++c) row << sqlite::ColumnVariant(*st, c);
        aRows << row;
    }
}

// Counts datasets, not roles: a dataset that names the custodian both as custodian and as deputy
// adds 1.
int TmodDb::CustodianUseCount(int aCustodianID)
{
    return static_cast<int>(
        Scalar(DBMain,
               QStringLiteral("SELECT count(*) FROM Datasets WHERE CustodianID = ?1 OR "
                              "DeputyCustodianID = ?1 OR AssociatedCustodianID = ?1"),
               {aCustodianID}));
}

// UNION drops duplicates across the three roles, so each ID appears once, in ascending order.
QList<int> TmodDb::CustodianIDsInUse()
{
    QList<int> ids;
    Statement st = DBMain.Prepare(QStringLiteral(
        "SELECT CustodianID FROM Datasets WHERE CustodianID NOTNULL UNION SELECT "
        "DeputyCustodianID FROM Datasets WHERE DeputyCustodianID NOTNULL UNION SELECT "
        "AssociatedCustodianID FROM Datasets WHERE AssociatedCustodianID NOTNULL ORDER BY 1"));
    while (st->Step() == ReferenceRow) ids << st->Column_Int(0);
    return ids;
}

void TmodDb::DeleteAllCustodians()
{
    DBMain.Execute(QStringLiteral("DELETE FROM Custodians"));
}

// Observations are linked to a dataset through their plot, hence the inner query. A dataset
// without plots gives 0.
qint64 TmodDb::DatasetPlotObservationCount(int aDatasetID)
{
    return Scalar(DBMain,
                  QStringLiteral("SELECT count(*) FROM PlotObservations WHERE PlotID IN (SELECT "
                                 "ID FROM Plots WHERE DatasetID = ?)"),
                  {aDatasetID});
}

// Returns -1 both for an unknown dataset and for one without an associated custodian.
int TmodDb::GetAssociatedCustodianID(int aDatasetID)
{
    Statement st =
        DBMain.Prepare(QStringLiteral("SELECT AssociatedCustodianID FROM Datasets WHERE ID = ?"));
    st->Bind_Int(1, aDatasetID);
    if (st->Step() != ReferenceRow || st->Column_IsNull(0)) return -1;
    return st->Column_Int(0);
}

// The names are compared in Qt because SQLite by itself ignores case only for ASCII letters, so
// 'É' and 'é' would count as different there. aExceptID keeps a dataset that is being edited from
// clashing with its own name.
bool TmodDb::DatasetNameInUse(const QString& aName, int aExceptID)
{
    Statement st = DBMain.Prepare(QStringLiteral("SELECT ID, Name FROM Datasets WHERE ID <> ?"));
    st->Bind_Int(1, aExceptID);
    while (st->Step() == ReferenceRow)
        if (st->Column_Str(1).compare(aName, Qt::CaseInsensitive) == 0) return true;
    return false;
}

// Replaces the whole set of links of the project; an empty list leaves it without datasets. Delete
// and inserts share one transaction, so a failed insert does not cost the project its old links.
void TmodDb::StoreProjectDatasets(int aProjectID, const std::vector<int>& aDatasetIDs)
{
    sqlite::Transaction transaction(DBMain);
    Run(DBMain, QStringLiteral("DELETE FROM ProjectDatasets WHERE ProjectID = ?"), {aProjectID});
    Statement st = DBMain.Prepare(
        QStringLiteral("INSERT INTO ProjectDatasets (ProjectID, DatasetID) VALUES (?, ?)"));
    for (int id : aDatasetIDs) {
        st->Bind_Int(1, aProjectID);
        st->Bind_Int(2, id);
        st->StepAndReset();
    }
    // The statement is released before the commit so that none is left open on the connection when
    // the transaction ends.
    st.reset();
    transaction.Commit();
}
