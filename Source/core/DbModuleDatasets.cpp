// Datasets, dataset groups and projects: storing with their natural keys, renaming, look-ups
// and deletes under foreign keys.
#include <stdexcept>

#include "DbModule.h"
#include "GeneralFunctions.h"
#include "platform/sqlite/SqlHelpers.h"

namespace {

using Statement = std::unique_ptr<TDISQLite3Statement>;
constexpr int Row = TDISQLite3Statement::StepRow;

void BindCustodian(TDISQLite3Statement& st, int index, int id)
{
    if (id == -1) st.Bind_Null(index);
    else st.Bind_Int(index, id);
}

void BindText(TDISQLite3Statement& st, int index, const QString& text)
{
    if (text.isEmpty()) st.Bind_Null(index);
    else st.Bind_Str(index, text);
}

// The id of the row found by the bound look-up statement, -1 when none.
int FoundID(TDISQLite3Statement& st) { return st.Step() == Row ? st.Column_Int(0) : -1; }

}  // namespace

int TmodDb::StoreDatasetRecord(int aDatasetGroupID, int aTaxonListID, int aProfileID,
                               int aCustodianID, int aDeputyCustodianID,
                               int aAssociatedCustodianID, const QString& aGIVDID,
                               const QString& aName, const QString& aGUID,
                               const QString& aMetadata)
{
    try {
        Statement st = DBMain.Prepare(QStringLiteral(
            "INSERT INTO Datasets (DatasetGroupID, TaxonListID, ProfileID, CustodianID, "
            "DeputyCustodianID, AssociatedCustodianID, GIVDID, Name, GUID, Metadata) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
        st->Bind_Int(1, aDatasetGroupID);
        st->Bind_Int(2, aTaxonListID);
        st->Bind_Int(3, aProfileID);
        BindCustodian(*st, 4, aCustodianID);
        BindCustodian(*st, 5, aDeputyCustodianID);
        BindCustodian(*st, 6, aAssociatedCustodianID);
        BindText(*st, 7, aGIVDID);
        st->Bind_Str(8, aName);
        BindText(*st, 9, aGUID);
        BindText(*st, 10, aMetadata);
        st->Step();
        return int(DBMain.LastInsertRowID());
    } catch (const std::exception&) {
        Statement st = DBMain.Prepare(QStringLiteral(
            "SELECT ID FROM Datasets WHERE DatasetGroupID = ? AND TaxonListID = ? AND Name = ?"));
        st->Bind_Int(1, aDatasetGroupID);
        st->Bind_Int(2, aTaxonListID);
        st->Bind_Str(3, aName);
        return FoundID(*st);
    }
}

void TmodDb::UpdateDatasetRecord(int aDatasetID, int aDatasetGroupID, int aTaxonListID,
                                 int aProfileID, int aCustodianID, int aDeputyCustodianID,
                                 int aAssociatedCustodianID, const QString& aGIVDID,
                                 const QString& aName, const QString& aMetadata)
{
    Statement st = DBMain.Prepare(QStringLiteral(
        "UPDATE Datasets SET DatasetGroupID = ?, TaxonListID = ?, ProfileID = ?, CustodianID = ?, "
        "DeputyCustodianID = ?, AssociatedCustodianID = ?, GIVDID = ?, Name = ?, Metadata = ? "
        "WHERE ID = ?"));
    st->Bind_Int(1, aDatasetGroupID);
    st->Bind_Int(2, aTaxonListID);
    st->Bind_Int(3, aProfileID);
    BindCustodian(*st, 4, aCustodianID);
    BindCustodian(*st, 5, aDeputyCustodianID);
    BindCustodian(*st, 6, aAssociatedCustodianID);
    BindText(*st, 7, aGIVDID);
    st->Bind_Str(8, aName);
    BindText(*st, 9, aMetadata);
    st->Bind_Int(10, aDatasetID);
    st->Step();
}

void TmodDb::UpdateDatasetRecord(int aDatasetID, const QString& aMetadata)
{
    Statement st = DBMain.Prepare(QStringLiteral("UPDATE Datasets SET Metadata = ? WHERE ID = ?"));
    BindText(*st, 1, aMetadata);
    st->Bind_Int(2, aDatasetID);
    st->Step();
}

bool TmodDb::ChangeDatasetName(const QString& aOldName, const QString& aNewName)
{
    try {
        Statement st = DBMain.Prepare(QStringLiteral("UPDATE Datasets SET Name = ? WHERE Name = ?"));
        st->Bind_Str(1, aNewName);
        st->Bind_Str(2, aOldName);
        st->Step();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void TmodDb::DeleteDataset(int aDatasetID)
{
    sqlite::ForeignKeysGuard foreignKeys(DBMain);
    Statement st = DBMain.Prepare(QStringLiteral("DELETE FROM Datasets WHERE ID = ?"));
    st->Bind_Int(1, aDatasetID);
    st->Step();
}

bool TmodDb::DatasetExists(const QString& aName)
{
    Statement st = DBMain.Prepare(QStringLiteral("SELECT ID, Name FROM Datasets"));
    while (st->Step() == Row)
        if (st->Column_Str(1).compare(aName, Qt::CaseInsensitive) == 0) return true;
    return false;
}

int TmodDb::GetDatasetID(const QString& aName)
{
    Statement st = DBMain.Prepare(QStringLiteral("SELECT ID FROM Datasets WHERE Name = ?"));
    st->Bind_Str(1, aName);
    int id = -1;
    int found = 0;
    while (st->Step() == Row) {
        id = st->Column_Int(0);
        ++found;
    }
    return found == 1 ? id : -1;
}

QString TmodDb::GetDatasetName(int aDatasetID)
{
    Statement st = DBMain.Prepare(QStringLiteral("SELECT Name FROM Datasets WHERE ID = ?"));
    st->Bind_Int(1, aDatasetID);
    return st->Step() == Row ? st->Column_Str(0) : QString();
}

QString TmodDb::GetDatasetGUID(int aDatasetID)
{
    Statement st = DBMain.Prepare(QStringLiteral("SELECT GUID FROM Datasets WHERE ID = ?"));
    st->Bind_Int(1, aDatasetID);
    return st->Step() == Row ? st->Column_Str(0) : QStringLiteral("??");
}

int TmodDb::StoreDatasetGroupRecord(const QString& aName, const QString& aMetadata)
{
    try {
        Statement st = DBMain.Prepare(
            QStringLiteral("INSERT INTO DatasetGroups (Name, Metadata) VALUES (?, ?)"));
        st->Bind_Str(1, aName);
        BindText(*st, 2, aMetadata);
        st->Step();
        return int(DBMain.LastInsertRowID());
    } catch (const std::exception&) {
        Statement st = DBMain.Prepare(QStringLiteral("SELECT ID FROM DatasetGroups WHERE Name = ?"));
        st->Bind_Str(1, aName);
        return FoundID(*st);
    }
}

void TmodDb::UpdateDatasetGroupRecord(int aDatasetGroupID, const QString& aName,
                                      const QString& aMetadata)
{
    Statement st = DBMain.Prepare(
        QStringLiteral("UPDATE DatasetGroups SET Name = ?, Metadata = ? WHERE ID = ?"));
    st->Bind_Str(1, aName);
    BindText(*st, 2, aMetadata);
    st->Bind_Int(3, aDatasetGroupID);
    st->Step();
}

void TmodDb::DeleteDatasetgroup(int aDatasetGroupID)
{
    try {
        sqlite::ForeignKeysGuard foreignKeys(DBMain);
        Statement st = DBMain.Prepare(QStringLiteral("DELETE FROM DatasetGroups WHERE ID = ?"));
        st->Bind_Int(1, aDatasetGroupID);
        st->Step();
    } catch (const ESQLite3Error&) {
        GeneralFunctions::ShowWarning(QStringLiteral(
            "Unable to delete the dataset group, one or more datasets are related to it"));
    }
}

int TmodDb::StoreProjectRecord(const QString& aName, const QString& aMetadata)
{
    try {
        Statement st =
            DBMain.Prepare(QStringLiteral("INSERT INTO Projects (Name, Metadata) VALUES (?, ?)"));
        st->Bind_Str(1, aName);
        BindText(*st, 2, aMetadata);
        st->Step();
        return int(DBMain.LastInsertRowID());
    } catch (const std::exception&) {
        Statement st = DBMain.Prepare(QStringLiteral("SELECT ID FROM Projects WHERE Name = ?"));
        st->Bind_Str(1, aName);
        return FoundID(*st);
    }
}

void TmodDb::UpdateProjectRecord(int aProjectID, const QString& aName, const QString& aMetadata)
{
    Statement st =
        DBMain.Prepare(QStringLiteral("UPDATE Projects SET Name = ?, Metadata = ? WHERE ID = ?"));
    st->Bind_Str(1, aName);
    BindText(*st, 2, aMetadata);
    st->Bind_Int(3, aProjectID);
    st->Step();
}

bool TmodDb::DeleteProject(int aProjectID)
{
    try {
        sqlite::ForeignKeysGuard foreignKeys(DBMain);
        Statement st = DBMain.Prepare(QStringLiteral("DELETE FROM Projects WHERE ID = ?"));
        st->Bind_Int(1, aProjectID);
        st->Step();
        return true;
    } catch (const ESQLite3Error&) {
        return false;
    }
}

void TmodDb::StoreProjectDataset(int aProjectID, int aDatasetID)
{
    try {
        Statement st = DBMain.Prepare(
            QStringLiteral("INSERT INTO ProjectDatasets (ProjectID, DatasetID) VALUES (?, ?)"));
        st->Bind_Int(1, aProjectID);
        st->Bind_Int(2, aDatasetID);
        st->Step();
    } catch (const ESQLite3Error&) {
    }
}
