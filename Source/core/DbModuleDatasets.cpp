// Datasets, dataset groups and projects: storing with their natural keys, renaming, look-ups,
// deletes under foreign keys, project links and the PDF document a dataset may carry.
#include <QComboBox>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryFile>
#include <stdexcept>

#include "DbModule.h"
#include "GeneralFunctions.h"
#include "PhotoFolders.h"
#include "platform/sqlite/SqlHelpers.h"
#include "platform/ui/UserDialogs.h"

namespace {

using Statement = std::unique_ptr<TDISQLite3Statement>;
// Result of Step() while a row is available; anything else ends a loop or means not found.
constexpr int DatasetRow = TDISQLite3Statement::StepRow;

// Translates the callers' -1 for no custodian into NULL. A stored -1 would refer to a custodian
// that does not exist, and queries that test CustodianID for NULL would miss the dataset.
void BindCustodian(TDISQLite3Statement& st, int index, int id)
{
    if (id == -1)
        st.Bind_Null(index);
    else
        st.Bind_Int(index, id);
}

// The id of the row found by the bound look-up statement, -1 when none.
int FoundID(TDISQLite3Statement& st)
{
    // The parameters have to be bound beforehand. Only the first row is read, so the look-up
    // should be by a key.
    return st.Step() == DatasetRow ? st.Column_Int(0) : -1;
}

// Dataset groups and projects are named rows with metadata (table: a fixed table name). A new
// row's id, or that of the row that has the name already; -1 when neither.
int StoreNamedRecord(TDISQLite3Database& db, const QString& table, const QString& name,
                     const QString& metadata)
{
    try {
        // The table name is put into the text because SQLite cannot bind identifiers. It must
        // remain a constant of the program and never come from input; name and metadata are bound.
        Statement st =
            db.Prepare(QStringLiteral("INSERT INTO %1 (Name, Metadata) VALUES (?, ?)").arg(table));
        st->Bind_Str(1, name);
        sqlite::BindTextOrNull(*st, 2, metadata);
        st->Step();
        return int(db.LastInsertRowID());
    } catch (const std::exception&) {
        // Reached after any failure of the insert, not only a duplicate name. A row found here
        // keeps its own metadata; the new text is not written to it.
        Statement st = db.Prepare(QStringLiteral("SELECT ID FROM %1 WHERE Name = ?").arg(table));
        st->Bind_Str(1, name);
        return FoundID(*st);
    }
}

// Unlike StoreNamedRecord this lets errors through, so renaming to a name that a unique index
// refuses raises an exception. An unknown id changes nothing and is not reported.
void UpdateNamedRecord(TDISQLite3Database& db, const QString& table, int id, const QString& name,
                       const QString& metadata)
{
    Statement st =
        db.Prepare(QStringLiteral("UPDATE %1 SET Name = ?, Metadata = ? WHERE ID = ?").arg(table));
    st->Bind_Str(1, name);
    sqlite::BindTextOrNull(*st, 2, metadata);
    st->Bind_Int(3, id);
    st->Step();
}

// Largest file stored as a dataset's document.
constexpr qint64 MaxDocumentSize = PhotoFolders::MaxPhotoSize;

// Common way out for the document methods. It never returns, so the code after a failed check can
// rely on the check having passed.
[[noreturn]] void FileError(const char* what, const QString& fileName, const QString& reason)
{
    // The three texts are filled in with a single call, which replaces all markers in one pass.
    // With chained calls, a file name containing "%3" would have the reason inserted into it.
    throw std::runtime_error(
        QStringLiteral("Cannot %1 \"%2\": %3").arg(what, fileName, reason).toStdString());
}

// The stored document; empty when there is none.
QByteArray DocumentBytes(TDISQLite3Database& db, int datasetID)
{
    // An unknown dataset gives the same empty result as one without a document.
    Statement st = db.Prepare(QStringLiteral("SELECT Document FROM Datasets WHERE ID = ?"));
    st->Bind_Int(1, datasetID);
    return st->Step() == DatasetRow ? st->Column_Blob(0) : QByteArray();
}

void WriteAll(QFileDevice& file, const QByteArray& bytes)
{
    // A short write counts as a failure too. The data may still be in the file's buffer after
    // this, so callers have to flush or commit to learn of later errors.
    if (file.write(bytes) != bytes.size()) FileError("write", file.fileName(), file.errorString());
}

}  // namespace

// Returns the id of the new dataset. If the insert fails, the id of the dataset with the same
// group, taxon list and name is returned and that row stays unchanged. When there is none, for
// example because another constraint refused the row, the result is -1.
int TmodDb::StoreDatasetRecord(int aDatasetGroupID, int aTaxonListID, int aProfileID,
                               int aCustodianID, int aDeputyCustodianID, int aAssociatedCustodianID,
                               const QString& aGIVDID, const QString& aName, const QString& aGUID,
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
        sqlite::BindTextOrNull(*st, 7, aGIVDID);
        st->Bind_Str(8, aName);
        sqlite::BindTextOrNull(*st, 9, aGUID);
        sqlite::BindTextOrNull(*st, 10, aMetadata);
        st->Step();
        // Read directly after the insert, before another insert on this connection can change it.
        return int(DBMain.LastInsertRowID());
    } catch (const std::exception&) {
        // The name alone would not do as a key, since it may occur again in another group or with
        // another taxon list.
        Statement st = DBMain.Prepare(QStringLiteral(
            "SELECT ID FROM Datasets WHERE DatasetGroupID = ? AND TaxonListID = ? AND Name = ?"));
        st->Bind_Int(1, aDatasetGroupID);
        st->Bind_Int(2, aTaxonListID);
        st->Bind_Str(3, aName);
        return FoundID(*st);
    }
}

// Overwrites every listed column, so callers must pass the present values of those they do not
// want to change. The GUID and the document are not touched.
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
    sqlite::BindTextOrNull(*st, 7, aGIVDID);
    st->Bind_Str(8, aName);
    sqlite::BindTextOrNull(*st, 9, aMetadata);
    st->Bind_Int(10, aDatasetID);
    st->Step();
}

// Changes the metadata only, for callers that do not have the other values at hand.
void TmodDb::UpdateDatasetRecord(int aDatasetID, const QString& aMetadata)
{
    Statement st = DBMain.Prepare(QStringLiteral("UPDATE Datasets SET Metadata = ? WHERE ID = ?"));
    sqlite::BindTextOrNull(*st, 1, aMetadata);
    st->Bind_Int(2, aDatasetID);
    st->Step();
}

// Renames every dataset with the old name, in whichever group it is. Because it is one statement,
// a clash on one row undoes the others too. The result is true even when no dataset had the old
// name; false means the statement failed.
bool TmodDb::ChangeDatasetName(const QString& aOldName, const QString& aNewName)
{
    try {
        Statement st =
            DBMain.Prepare(QStringLiteral("UPDATE Datasets SET Name = ? WHERE Name = ?"));
        st->Bind_Str(1, aNewName);
        st->Bind_Str(2, aOldName);
        st->Step();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Errors go to the caller, unlike in DeleteDatasetgroup and DeleteProject, so a delete that is
// refused because of dependent rows arrives as an exception.
void TmodDb::DeleteDataset(int aDatasetID)
{
    // Declared before the statement, so it is in force when the delete runs and is destroyed only
    // after the statement.
    sqlite::ForeignKeysGuard foreignKeys(DBMain);
    Statement st = DBMain.Prepare(QStringLiteral("DELETE FROM Datasets WHERE ID = ?"));
    st->Bind_Int(1, aDatasetID);
    st->Step();
}

// The names are compared here and not in SQL, because SQLite's own case folding covers only ASCII
// letters. Qt also treats "É" and "é" as equal.
bool TmodDb::DatasetExists(const QString& aName)
{
    Statement st = DBMain.Prepare(QStringLiteral("SELECT ID, Name FROM Datasets"));
    while (st->Step() == DatasetRow)
        if (st->Column_Str(1).compare(aName, Qt::CaseInsensitive) == 0) return true;
    return false;
}

// Exact comparison, unlike DatasetExists, so a name can exist there and still not be found here.
int TmodDb::GetDatasetID(const QString& aName)
{
    Statement st = DBMain.Prepare(QStringLiteral("SELECT ID FROM Datasets WHERE Name = ?"));
    st->Bind_Str(1, aName);
    int id = -1;
    int found = 0;
    while (st->Step() == DatasetRow) {
        id = st->Column_Int(0);
        ++found;
    }
    // A name shared by several datasets is ambiguous and gives -1, the same as an unknown one.
    // With the ids 4 and 9 under one name, found is 2 and neither is returned.
    return found == 1 ? id : -1;
}

QString TmodDb::GetDatasetName(int aDatasetID)
{
    Statement st = DBMain.Prepare(QStringLiteral("SELECT Name FROM Datasets WHERE ID = ?"));
    st->Bind_Int(1, aDatasetID);
    return st->Step() == DatasetRow ? st->Column_Str(0) : QString();
}

QString TmodDb::GetDatasetGUID(int aDatasetID)
{
    Statement st = DBMain.Prepare(QStringLiteral("SELECT GUID FROM Datasets WHERE ID = ?"));
    st->Bind_Int(1, aDatasetID);
    // The question marks stand for an unknown dataset id, so this result must not be taken for a
    // GUID.
    return st->Step() == DatasetRow ? st->Column_Str(0) : QStringLiteral("??");
}

// Storing a name that exists already returns the id of that group and leaves its metadata alone.
int TmodDb::StoreDatasetGroupRecord(const QString& aName, const QString& aMetadata)
{
    return StoreNamedRecord(DBMain, QStringLiteral("DatasetGroups"), aName, aMetadata);
}

void TmodDb::UpdateDatasetGroupRecord(int aDatasetGroupID, const QString& aName,
                                      const QString& aMetadata)
{
    UpdateNamedRecord(DBMain, QStringLiteral("DatasetGroups"), aDatasetGroupID, aName, aMetadata);
}

// A group that still has datasets is kept and the user is told. Only database errors are caught,
// and the method returns normally after the warning, so the caller cannot tell from it whether the
// group is gone.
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

// Follows the same rule as for dataset groups: the name is the key, and an existing project is
// returned unchanged.
int TmodDb::StoreProjectRecord(const QString& aName, const QString& aMetadata)
{
    return StoreNamedRecord(DBMain, QStringLiteral("Projects"), aName, aMetadata);
}

void TmodDb::UpdateProjectRecord(int aProjectID, const QString& aName, const QString& aMetadata)
{
    UpdateNamedRecord(DBMain, QStringLiteral("Projects"), aProjectID, aName, aMetadata);
}

// Leaves the message to the caller: false means that the database refused the delete. An unknown
// id deletes nothing and still gives true.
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

// Adds one link. Database errors are dropped, so repeating a link that a unique index refuses does
// no harm, but the caller is not told whether a row was written.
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

// Appends the names of one group and taxon list. The group -1 means all datasets, and the taxon
// list is then ignored too.
void TmodDb::GetDatasets(int aTaxonListID, int aDatasetGroupID, QStringList& aList)
{
    Statement st;
    if (aDatasetGroupID == -1) {
        st = DBMain.Prepare(QStringLiteral("SELECT Name FROM Datasets ORDER BY Name"));
    } else {
        st =
            DBMain.Prepare(QStringLiteral("SELECT Name FROM Datasets WHERE DatasetGroupID = ? "
                                          "AND TaxonListID = ? ORDER BY Name"));
        st->Bind_Int(1, aDatasetGroupID);
        st->Bind_Int(2, aTaxonListID);
    }
    while (st->Step() == DatasetRow) aList.append(st->Column_Str(0));
}

// ORDER BY 1 sorts by the first column, the id. The list is appended to, not cleared.
void TmodDb::GetAllDatasets(TOwnedList<TDataset_>& aList)
{
    Statement st = DBMain.Prepare(QStringLiteral("SELECT ID, Name FROM Datasets ORDER BY 1"));
    while (st->Step() == DatasetRow) {
        auto dataset = std::make_unique<TDataset_>();
        dataset->ID = st->Column_Int(0);
        dataset->Name = st->Column_Str(1);
        aList.push_back(std::move(dataset));
    }
}

// Gives the smallest and largest observation id of the dataset, or 0 and 0 when it has none. Ids
// between the two may belong to other datasets, so the range alone does not select the dataset's
// observations.
void TmodDb::GetMinMaxDataset(int aDatasetID, qint64& aMinPlotObsID, qint64& aMaxPlotObsID)
{
    Statement st = DBMain.Prepare(
        QStringLiteral("SELECT MIN(po.ID), MAX(po.ID) FROM PlotObservations po "
                       "INNER JOIN Plots p ON p.ID = po.PlotID WHERE p.DatasetID = ?"));
    st->Bind_Int(1, aDatasetID);
    aMinPlotObsID = 0;
    aMaxPlotObsID = 0;
    // MIN and MAX of no rows are NULL, read as 0.
    if (st->Step() == DatasetRow) {
        aMinPlotObsID = st->Column_Int64(0);
        aMaxPlotObsID = st->Column_Int64(1);
    }
}

void TmodDb::GetMetadataDataset(int aDatasetID, qint64 aPlotObsID, QString& aGroupName,
                                QString& aProfileName, QString& aTaxonListName, QString& aName,
                                QString& aMetadata, QString& aProjects, QString& aCustodianName,
                                QString& aCustodianInstitution, QString& aCustodianEmail,
                                QString& aDeputyName, QString& aDeputyInstitution,
                                QString& aDeputyEmail)
{
    // All outputs are emptied first, so that an unknown dataset leaves no text of an earlier call
    // in the caller's variables.
    for (QString* text : {&aGroupName, &aProfileName, &aTaxonListName, &aName, &aMetadata,
                          &aProjects, &aCustodianName, &aCustodianInstitution, &aCustodianEmail,
                          &aDeputyName, &aDeputyInstitution, &aDeputyEmail})
        text->clear();

    // The query text comes from a resource and has the id inserted as text wherever %d stands.
    // This is sound only because the value is an integer.
    Statement st =
        DBMain.Prepare(GeneralFunctions::ResourceText(QStringLiteral("V_DATASETMETADATA"))
                           .replace(QStringLiteral("%d"), QString::number(aDatasetID)));
    if (st->Step() == DatasetRow) {
        // The positions depend on the column order of the resource query. Columns 0, 3, 5 and 7
        // are passed over, so a change in that query has to be followed here.
        aName = st->Column_Str(1);
        aMetadata = st->Column_Str(2);
        aGroupName = st->Column_Str(4);
        aProfileName = st->Column_Str(6);
        aTaxonListName = st->Column_Str(8);
        aCustodianName = st->Column_Str(9);
        aCustodianInstitution = st->Column_Str(10);
        aCustodianEmail = st->Column_Str(11);
        aDeputyName = st->Column_Str(12);
        aDeputyInstitution = st->Column_Str(13);
        aDeputyEmail = st->Column_Str(14);
    }

    // A separate query, because a dataset can belong to several projects and joining them would
    // repeat the row above.
    Statement projects = DBMain.Prepare(QStringLiteral(
        "SELECT p.Name FROM Projects p INNER JOIN ProjectDatasets pd ON pd.ProjectID = p.ID "
        "WHERE pd.DatasetID = ? ORDER BY p.Name"));
    projects->Bind_Int(1, aDatasetID);
    QStringList names;
    while (projects->Step() == DatasetRow) names.append(projects->Column_Str(0));
    // Projects A and B give "A, B"; no projects give an empty text.
    aProjects = names.join(QStringLiteral(", "));
}

// Both outputs are cleared first, so an unknown group gives two empty texts.
void TmodDb::GetDatasetGroup(int aDatasetGroupID, QString& aName, QString& aMetadata)
{
    aName.clear();
    aMetadata.clear();
    Statement st =
        DBMain.Prepare(QStringLiteral("SELECT Name, Metadata FROM DatasetGroups WHERE ID = ?"));
    st->Bind_Int(1, aDatasetGroupID);
    if (st->Step() == DatasetRow) {
        aName = st->Column_Str(0);
        aMetadata = st->Column_Str(1);
    }
}

void TmodDb::GetDatasetGroups(QComboBox* aCombobox)
{
    // A missing combo box is accepted and nothing is done. Otherwise the names are added after the
    // items already there.
    if (aCombobox == nullptr) return;
    Statement st = DBMain.Prepare(QStringLiteral("SELECT Name FROM DatasetGroups ORDER BY Name"));
    while (st->Step() == DatasetRow) aCombobox->addItem(st->Column_Str(0));
}

void TmodDb::GetProjects(TOwnedList<TProject>& aList)
{
    // A file without this table counts as having no projects; preparing the query would fail on
    // it.
    if (!TableExists(QStringLiteral("Projects"))) return;
    Statement st =
        DBMain.Prepare(QStringLiteral("SELECT ID, Name, Metadata FROM Projects ORDER BY 1"));
    while (st->Step() == DatasetRow) {
        auto project = std::make_unique<TProject>();
        project->ID = st->Column_Int(0);
        project->Name = st->Column_Str(1);
        project->MetaData = st->Column_Str(2);
        aList.push_back(std::move(project));
    }
}

// Adds links and removes none, so projects absent from the array stay linked.
void TmodDb::StoreProjects(int aDatasetID, const TArrayOfInteger& aProjects)
{
    // The existence test keeps a link single also in a file without the unique index.
    Statement st = DBMain.Prepare(QStringLiteral(
        "INSERT INTO ProjectDatasets (ProjectID, DatasetID) SELECT ?1, ?2 WHERE NOT EXISTS "
        "(SELECT 1 FROM ProjectDatasets WHERE ProjectID = ?1 AND DatasetID = ?2)"));
    // Each link is inserted and visible before the next test runs. For the array 2, 2 the first
    // round adds the link and the second finds it and adds nothing.
    for (const int project : aProjects) {
        st->Bind_Int(1, project);
        st->Bind_Int(2, aDatasetID);
        // The reset allows the parameters to be bound again in the next round.
        st->StepAndReset();
    }
}

// Removes the links only; the project and its datasets remain.
void TmodDb::DeleteProjectDatasets(int aProjectID)
{
    Statement st =
        DBMain.Prepare(QStringLiteral("DELETE FROM ProjectDatasets WHERE ProjectID = ?"));
    st->Bind_Int(1, aProjectID);
    st->Step();
}

// Reads the datasets through the link table, so a link to a dataset that does not exist gives no
// entry.
void TmodDb::GetProjectDatasets(TOwnedList<TDataset_>& aList, int aProjectID)
{
    Statement st = DBMain.Prepare(QStringLiteral(
        "SELECT d.ID, d.Name FROM Datasets d INNER JOIN ProjectDatasets pd ON pd.DatasetID = d.ID "
        "WHERE pd.ProjectID = ? ORDER BY 1"));
    st->Bind_Int(1, aProjectID);
    while (st->Step() == DatasetRow) {
        auto dataset = std::make_unique<TDataset_>();
        dataset->ID = st->Column_Int(0);
        dataset->Name = st->Column_Str(1);
        aList.push_back(std::move(dataset));
    }
}

// Returns the ids in ascending order and each only once. Apart from project 1, the result depends
// only on the links, so a dataset without plot observations is included.
TArrayOfWord TmodDb::GetDatasetIDsByProjectID(quint16 aProjectID)
{
    ui::WaitCursor wait;
    Statement st;
    if (aProjectID == 1) {
        // Project 1 stands for the datasets of every project that have plot observations
        // with an access regime 1 to 3.
        st = DBMain.Prepare(QStringLiteral(
            "SELECT DISTINCT p.DatasetID FROM Plots p "
            "INNER JOIN PlotObservations po ON po.PlotID = p.ID "
            "WHERE po.AccessRegime IN (1, 2, 3) "
            "AND p.DatasetID IN (SELECT DatasetID FROM ProjectDatasets) ORDER BY 1"));
    } else {
        st = DBMain.Prepare(QStringLiteral(
            "SELECT DISTINCT DatasetID FROM ProjectDatasets WHERE ProjectID = ? ORDER BY 1"));
        st->Bind_Int(1, aProjectID);
    }
    TArrayOfWord ids;
    while (st->Step() == DatasetRow) {
        const qint64 id = st->Column_Int64(0);
        // The array holds 16-bit values. Without this check the id 65536 would become 0 and point
        // to a different dataset.
        if (id < 0 || id > 0xFFFF)
            throw std::range_error(
                QStringLiteral("Dataset id %1 exceeds 65535").arg(id).toStdString());
        ids.append(quint16(id));
    }
    return ids;
}

void TmodDb::StoreDatasetDocument(int aDatasetID, const QString& aFileName)
{
    // An empty name or a file that does not exist is passed over silently, and the document stored
    // before stays.
    if (aFileName.isEmpty() || !QFile::exists(aFileName)) return;
    QFile file(aFileName);
    if (!file.open(QIODevice::ReadOnly)) FileError("read", aFileName, file.errorString());
    // Bounded as photographs stored in the database are; read one byte beyond the bound for a
    // file whose size is not known beforehand (a device, a pipe).
    const QString tooLarge =
        QStringLiteral("the file is larger than %1 MiB").arg(MaxDocumentSize >> 20);
    // The size known in advance is tested first, so that a huge regular file is refused without
    // being read. The shift by 20 turns bytes into MiB for the message: 5242880 bytes would show
    // as 5.
    if (file.size() > MaxDocumentSize) FileError("store", aFileName, tooLarge);
    const QByteArray bytes = file.read(MaxDocumentSize + 1);
    // A failed read can return part of the data. Tested before storing, so that a truncated
    // document does not replace a complete one.
    if (file.error() != QFileDevice::NoError) FileError("read", aFileName, file.errorString());
    // Only the extra byte makes this test possible: a read limited to the bound itself could not
    // tell a file of just that size from a larger one.
    if (bytes.size() > MaxDocumentSize) FileError("store", aFileName, tooLarge);
    Statement st = DBMain.Prepare(QStringLiteral("UPDATE Datasets SET Document = ? WHERE ID = ?"));
    st->Bind_Blob(1, bytes);
    st->Bind_Int(2, aDatasetID);
    st->Step();
}

// Tests for NULL in the query and returns the id, so the document itself does not have to be
// loaded.
bool TmodDb::DatasetHasDocument(int aDatasetID)
{
    Statement st = DBMain.Prepare(
        QStringLiteral("SELECT ID FROM Datasets WHERE ID = ? AND Document IS NOT NULL"));
    st->Bind_Int(1, aDatasetID);
    return st->Step() == DatasetRow;
}

// Writes the document to a temporary file and returns its path, or an empty string when there is
// no document. The file outlives this call and is not removed here on success.
QString TmodDb::GetDatasetDocument(int aDatasetID)
{
    const QByteArray bytes = DocumentBytes(DBMain, aDatasetID);
    if (bytes.isEmpty()) return {};
    // A new file of its own: an existing one is never overwritten.
    QTemporaryFile file(GeneralFunctions::GetTempFolder() + QStringLiteral("docXXXXXX.pdf"));
    // Otherwise the file would be deleted when this object goes out of scope, before the caller
    // could open the path.
    file.setAutoRemove(false);
    if (!file.open()) FileError("create", file.fileTemplate(), file.errorString());
    try {
        WriteAll(file, bytes);
        // Forces buffered data out, so that an error such as a full disk shows up while the file
        // can still be removed below.
        if (!file.flush()) FileError("write", file.fileName(), file.errorString());
    } catch (...) {
        // Needed because automatic removal is off; an incomplete file would otherwise stay in the
        // temporary folder.
        file.remove();
        throw;
    }
    const QString name = file.fileName();
    file.close();
    return name;
}

void TmodDb::SaveDatasetDocument(int aDatasetID, const QString& aFileName)
{
    const QByteArray bytes = DocumentBytes(DBMain, aDatasetID);
    // Written beside the target and renamed over it, so that no half-written file stays.
    QSaveFile file(aFileName);
    if (!file.open(QIODevice::WriteOnly)) FileError("create", aFileName, file.errorString());
    // If this throws, the commit is not reached and QSaveFile discards its temporary file, so a
    // file already present under the name keeps its content.
    WriteAll(file, bytes);
    // Only here does the target change. Errors in writing the rest of the data or in renaming are
    // reported by this call, so its result has to be checked.
    if (!file.commit()) FileError("write", aFileName, file.errorString());
}

// Sets the column to NULL, the state that DatasetHasDocument tests for; the dataset itself
// remains.
void TmodDb::RemoveDatasetDocument(int aDatasetID)
{
    Statement st =
        DBMain.Prepare(QStringLiteral("UPDATE Datasets SET Document = NULL WHERE ID = ?"));
    st->Bind_Int(1, aDatasetID);
    st->Step();
}
