// Custodians of datasets and of the current selection, literature references and the
// vegetation-map layers (mapping files) of a mapping project.
#include <algorithm>
#include <stdexcept>
#include <vector>

#include "CustodianImport.h"
#include "DbModule.h"
#include "GeneralFunctions.h"
#include "MainWindowServices.h"
#include "platform/sqlite/SqlHelpers.h"
#include "platform/ui/UserDialogs.h"

namespace {

using Statement = std::unique_ptr<TDISQLite3Statement>;
// Result of Step() while a row is available. The read loops in these methods run until Step()
// returns something else, and the single-row look-ups treat anything else as not found.
constexpr int CustodianRow = TDISQLite3Statement::StepRow;

// Removes the dataset's mapping file of the type and inserts the new one.
void ReplaceMappingFile(TDISQLite3Database& db, const TMappingFile& aMappingFile)
{
    // The delete goes by dataset and type, not by layer, so storing a second layer of the same
    // type replaces the first. Deleting nothing is no error, which makes this serve for a first
    // registration too. The two statements are not atomic by themselves; StoreMappingFile puts the
    // savepoint around them.
    Statement del = db.Prepare(
        QStringLiteral("DELETE FROM VegetationMaps WHERE DatasetID = ? AND MappingType = ?"));
    del->Bind_Int(1, aMappingFile.DatasetID);
    del->Bind_Int(2, int(aMappingFile.MappingType));
    del->Step();
    Statement st = db.Prepare(QStringLiteral(
        "INSERT INTO VegetationMaps (DatasetID, GeoDatabase, Layer, LocalVegType, MappingType, "
        "Description, Metadata) VALUES (?, ?, ?, ?, ?, ?, ?)"));
    st->Bind_Int(1, aMappingFile.DatasetID);
    st->Bind_Str(2, aMappingFile.GeoDatabase);
    st->Bind_Str(3, aMappingFile.Layer);
    // The column LocalVegType takes the value of FieldLocalVegCode; the two names differ, but they
    // belong together.
    st->Bind_Str(4, aMappingFile.FieldLocalVegCode);
    st->Bind_Int(5, int(aMappingFile.MappingType));
    st->Bind_Str(6, aMappingFile.Description);
    st->Bind_Str(7, aMappingFile.Metadata);
    st->Step();
}

}  // namespace

// Stores a custodian under an id chosen by the caller. Any failure, such as an id that is already
// taken, is reported as false and leaves the existing row as it was; the reason is not passed on.
bool TmodDb::StoreCustodianRecord(int aID, const QString& aName, const QString& aInstitution,
                                  const QString& aEmail, const QString& aMetadata)
{
    try {
        Statement st = DBMain.Prepare(QStringLiteral(
            "INSERT INTO Custodians (ID, Name, Institution, Email, Metadata) VALUES (?, ?, ?, ?, ?)"));
        st->Bind_Int(1, aID);
        st->Bind_Str(2, aName);
        sqlite::BindTextOrNull(*st, 3, aInstitution);
        sqlite::BindTextOrNull(*st, 4, aEmail);
        sqlite::BindTextOrNull(*st, 5, aMetadata);
        st->Step();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Lets SQLite assign the id and returns it. When the insert fails, the custodian is looked up by
// name, so storing a known name gives the id of the existing row, whose institution, email and
// metadata stay unchanged. The result is -1 when the insert failed and nobody has that name.
int TmodDb::StoreCustodianRecord(const QString& aName, const QString& aInstitution,
                                 const QString& aEmail, const QString& aMetadata)
{
    try {
        Statement st = DBMain.Prepare(QStringLiteral(
            "INSERT INTO Custodians (Name, Institution, Email, Metadata) VALUES (?, ?, ?, ?)"));
        st->Bind_Str(1, aName);
        sqlite::BindTextOrNull(*st, 2, aInstitution);
        sqlite::BindTextOrNull(*st, 3, aEmail);
        sqlite::BindTextOrNull(*st, 4, aMetadata);
        st->Step();
        // Must follow the insert directly, because a later insert on the same connection would
        // change the value.
        return int(DBMain.LastInsertRowID());
    } catch (const std::exception&) {
        // This look-up is outside the try block, so an error here reaches the caller as an
        // exception and not as -1.
        Statement st = DBMain.Prepare(QStringLiteral("SELECT ID FROM Custodians WHERE Name = ?"));
        st->Bind_Str(1, aName);
        return st->Step() == CustodianRow ? st->Column_Int(0) : -1;
    }
}

QString TmodDb::GetCustodian(quint16 aCustodianID)
{
    Statement st = DBMain.Prepare(QStringLiteral("SELECT Name FROM Custodians WHERE ID = ?"));
    st->Bind_Int(1, aCustodianID);
    // An unknown id gives a null string, not an error.
    return st->Step() == CustodianRow ? st->Column_Str(0) : QString();
}

// Appends to the list without clearing it, so a caller that reuses a list gets the old entries as
// well. The metadata is not read here.
void TmodDb::GetCustodians(TOwnedList<TCustodian>& aList)
{
    Statement st = DBMain.Prepare(
        QStringLiteral("SELECT ID, Name, Institution, Email FROM Custodians ORDER BY Name"));
    while (st->Step() == CustodianRow) {
        auto c = std::make_unique<TCustodian>();
        c->ID = st->Column_Int(0);
        c->NameCustodian = st->Column_Str(1);
        c->Institution = st->Column_Str(2);
        c->Email = st->Column_Str(3);
        aList.push_back(std::move(c));
    }
}

// Counts the plot observations of the current selection per custodian, in total and by access
// regime. The custodians are joined three times, as custodian, deputy and associated custodian,
// with left joins, so that datasets lacking one of them still count. Because the grouping includes
// the emails of deputy and associated custodian, one custodian can appear in several entries.
void TmodDb::GetCustodiansForSelection(TOwnedList<TCustodian>& aList)
{
    const int project = MainWindow().Project();
    // The sums count only the regimes 1, 2 and 3, while COUNT takes every observation. Five
    // observations with the regimes 1, 1, 2, 3 and NULL give 5 in total, 2 free, 1 semi-restricted
    // and 1 restricted.
    QString sql = QStringLiteral(
        "SELECT c.ID, c.Name, cd.Email, ca.Email, c.Institution, c.Email, cd.Name, ca.Name, "
        "COUNT(po.ID), "
        "SUM(CASE WHEN po.AccessRegime = 1 THEN 1 ELSE 0 END), "
        "SUM(CASE WHEN po.AccessRegime = 2 THEN 1 ELSE 0 END), "
        "SUM(CASE WHEN po.AccessRegime = 3 THEN 1 ELSE 0 END) "
        "FROM mem._plotobservations s "
        "INNER JOIN PlotObservations po ON po.ID = s.id "
        "INNER JOIN Plots p ON p.ID = po.PlotID "
        "INNER JOIN Datasets d ON d.ID = p.DatasetID "
        "LEFT JOIN Custodians c ON c.ID = d.CustodianID "
        "LEFT JOIN Custodians cd ON cd.ID = d.DeputyCustodianID "
        "LEFT JOIN Custodians ca ON ca.ID = d.AssociatedCustodianID ");
    // A project number of 0 or less means no restriction to a project. The same condition decides
    // about the binding below, since the parameter exists only when this clause was added.
    if (project > 0)
        sql += QStringLiteral(
            "WHERE d.ID IN (SELECT DatasetID FROM ProjectDatasets WHERE ProjectID = ?) ");
    sql += QStringLiteral(
        "GROUP BY c.ID, c.Name, cd.Email, ca.Email, c.Institution "
        "ORDER BY c.Name");
    Statement st = DBMain.Prepare(sql);
    if (project > 0) st->Bind_Int(1, project);
    while (st->Step() == CustodianRow) {
        auto c = std::make_unique<TCustodian>();
        // The columns are read by position, so a change in the order of the SELECT list has to be
        // repeated here.
        c->ID = st->Column_Int(0);
        c->NameCustodian = st->Column_Str(1);
        c->EmailDeputy = st->Column_Str(2);
        c->EmailAssociated = st->Column_Str(3);
        c->Institution = st->Column_Str(4);
        c->Email = st->Column_Str(5);
        c->NameDeputy = st->Column_Str(6);
        c->NameAssociated = st->Column_Str(7);
        c->NrOfPlotObs = quint32(st->Column_Int64(8));
        c->Free = quint32(st->Column_Int64(9));
        c->SemiRestricted = quint32(st->Column_Int64(10));
        c->Restricted = quint32(st->Column_Int64(11));
        aList.push_back(std::move(c));
    }
}

// Appends one tab-separated line per number row: dataset name, number and, on request, the GUID.
// An observation without a row for field 1 gives no line, because the header data is joined with
// an inner join; one with two such rows gives two lines.
void TmodDb::GetCustodianData(quint16 aCustodianID, TAccessRegime aAccessRegime, QStringList& aData,
                              bool aIncludeGUID)
{
    // Every relevé-number row, current and replaced, of deleted plot observations too.
    Statement st = DBMain.Prepare(QStringLiteral(
        "SELECT d.Name, h.ValueInteger, po.GUID FROM mem._plotobservations s "
        "INNER JOIN PlotObservations po ON po.ID = s.id "
        "INNER JOIN Plots p ON p.ID = po.PlotID "
        "INNER JOIN Datasets d ON d.ID = p.DatasetID "
        "INNER JOIN PlotObservationHeaderData h ON h.PlotObservationID = po.ID AND h.FieldID = 1 "
        "WHERE d.CustodianID = ? AND po.AccessRegime = ? "
        "ORDER BY d.Name, h.ValueInteger"));
    st->Bind_Int(1, aCustodianID);
    st->Bind_Int(2, int(aAccessRegime));
    while (st->Step() == CustodianRow) {
        // A NULL number becomes an empty cell, so that it cannot be mistaken for a real number 0.
        // The tab before it is written all the same, which keeps the columns aligned.
        const QString number =
            st->Column_IsNull(1) ? QString() : QString::number(st->Column_Int64(1));
        QString line = st->Column_Str(0) + QLatin1Char('\t') + number;
        if (aIncludeGUID) line += QLatin1Char('\t') + st->Column_Str(2);
        aData << line;
    }
}

// Searches for a counterexample and stops at the first one. A database without datasets therefore
// gives true.
bool TmodDb::AreAllDatasetAssignedToACustodian()
{
    Statement st =
        DBMain.Prepare(QStringLiteral("SELECT 1 FROM Datasets WHERE CustodianID IS NULL LIMIT 1"));
    return st->Step() != CustodianRow;
}

namespace custodianimport {

// Finds the table whatever the case of its name, for example "Custodians", and passes on the
// spelling used in the file. When no name matches, the lower-case default goes to ReadTable, which
// then has to deal with the absent table.
TAccessTable ReadCustodiansFromMDB(const QString& aFileName)
{
    TmodADO ado;
    ado.Open(aFileName);
    QString table = QStringLiteral("custodians");
    for (const QString& name : ado.TableNames())
        if (name.compare(table, Qt::CaseInsensitive) == 0) table = name;
    return ado.ReadTable(table);
}

// The reader is a parameter, so the source of the table can be exchanged without touching the
// import. Exceptions from reading or applying pass through, and the closing message then does not
// appear.
void ImportCustodiansFromMDB(TmodDb& db, const QString& aFileName, const TReader& aReader)
{
    {
        // The inner block ends the wait cursor before the message opens, so that the user does not
        // answer a dialog under a busy cursor.
        ui::WaitCursor wait;
        ApplyCustodians(db, aReader(aFileName));
    }
    GeneralFunctions::ShowInfo(QStringLiteral("Ready"));
}

}  // namespace custodianimport

namespace {

// One checked row of the Access table, with its texts already trimmed.
struct TAccessCustodian {
    int ID = 0;
    QString Name, Institution, Email;
};

// The rows of the Access table without custodian 999, by id; throws on a row that cannot be
// stored.
std::vector<TAccessCustodian> CustodianRows(const TAccessTable& aTable)
{
    // The cells are read by position as id, name, institution and email. Only the number of
    // columns is checked, not their names, so the order in the Access table matters.
    if (aTable.FieldNames.size() < 4)
        throw std::runtime_error(
            "The table 'custodians' of the Access file needs the columns id, name, institution "
            "and email");
    // Checked before any row is parsed. A file with exactly the maximum number passes.
    if (aTable.Rows.size() > custodianimport::MaxCustodians)
        throw std::runtime_error(QStringLiteral("The file holds more than %1 custodians")
                                     .arg(custodianimport::MaxCustodians)
                                     .toStdString());
    std::vector<TAccessCustodian> rows;
    for (const QStringList& cells : aTable.Rows) {
        // A row may have fewer cells than the header; the absent ones read as empty text. A row of
        // two cells thus has an empty institution and email.
        auto cell = [&](int c) { return c < cells.size() ? cells[c].trimmed() : QString(); };
        bool ok = false;
        TAccessCustodian c;
        c.ID = cell(0).toInt(&ok);
        // An empty id cell fails here too, because empty text is not a number. One bad row rejects
        // the whole file.
        if (!ok) throw std::runtime_error("ID should be an integer number");
        // Skipped before the name is checked, so this row may have an empty name.
        if (c.ID == 999) continue;
        c.Name = cell(1);
        // The cell was trimmed, so a name of nothing but spaces is refused as well.
        if (c.Name.isEmpty()) throw std::runtime_error("Column 'Name' may not be empty");
        c.Institution = cell(2);
        c.Email = cell(3);
        rows.push_back(std::move(c));
    }
    // Rows with equal ids stay next to each other in file order. They are not removed here; the
    // insert into the emptied administration table is what reports them.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const auto& a, const auto& b) { return a.ID < b.ID; });
    return rows;
}

}  // namespace

// Applies the imported list to both databases. The rows are checked first, then the administration
// list is replaced, then the project's custodians are merged. Both transactions stay open until
// the last row has succeeded, so an exception on the way leaves before either commit.
void custodianimport::ApplyCustodians(TmodDb& db, const TAccessTable& aTable)
{
    // Done before any database is opened or changed, so a faulty file costs nothing.
    const std::vector<TAccessCustodian> rows = CustodianRows(aTable);
    const QString insertSql = QStringLiteral(
        "INSERT INTO custodians (ID, Name, Institution, Email) VALUES (?, ?, ?, ?)");
    // Shared by both inserts; the positions match the placeholders of insertSql.
    auto bindInsert = [](TDISQLite3Statement& st, const TAccessCustodian& c) {
        st.Bind_Int(1, c.ID);
        st.Bind_Str(2, c.Name);
        sqlite::BindTextOrNull(st, 3, c.Institution);
        sqlite::BindTextOrNull(st, 4, c.Email);
    };

    // Remembers whether the administration database was already in use, because only a connection
    // opened here may be closed here.
    const bool adminWasOpen = db.IsAdminOpen() && db.DBAdmin.Connected();
    if (!adminWasOpen) db.OpenAdmin(true);
    // Declared before the transactions, so it is destroyed after them: the administration
    // transaction has ended by the time its database is closed. This holds on the exception path
    // too.
    struct CloseAdminOnExit {
        TmodDb& Db;
        bool Keep;
        ~CloseAdminOnExit()
        {
            if (!Keep) Db.CloseAdmin();
        }
    } closeAdmin{db, adminWasOpen};

    // The administration database's list is replaced.
    sqlite::Transaction adminTransaction(db.DBAdmin);
    db.DBAdmin.Execute(QStringLiteral("DELETE FROM custodians"));
    {
        // The inner block finalizes the statement before the commit at the end.
        Statement st = db.DBAdmin.Prepare(insertSql);
        for (const TAccessCustodian& c : rows) {
            // SQLite accepts new bindings only on a statement that has been reset after its last
            // step.
            st->Reset();
            bindInsert(*st, c);
            try {
                st->Step();
            } catch (const std::exception&) {
                // The table was emptied just before, so a clash can only come from two rows of the
                // file. With id 7 twice, the second one fails and is named in the message.
                throw std::runtime_error(
                    QStringLiteral("ID and/or Name are not unique (custodian %1)")
                        .arg(c.ID)
                        .toStdString());
            }
        }
    }

    // The project database's custodians are added or updated, never deleted; a name that
    // another custodian holds is refused rather than skipped.
    sqlite::Transaction mainTransaction(db.DBMain);
    {
        // The three statements are prepared once and reset for each row.
        Statement exists = db.DBMain.Prepare(QStringLiteral("SELECT 1 FROM custodians WHERE ID = ?"));
        Statement insert = db.DBMain.Prepare(insertSql);
        Statement update = db.DBMain.Prepare(
            QStringLiteral("UPDATE custodians SET Institution = ?, Email = ? WHERE ID = ?"));
        for (const TAccessCustodian& c : rows) {
            exists->Reset();
            exists->Bind_Int(1, c.ID);
            if (exists->Step() == CustodianRow) {
                // The name is not part of the update, so an id known to the project keeps the name
                // it has there, even when the file gives another.
                update->Reset();
                sqlite::BindTextOrNull(*update, 1, c.Institution);
                sqlite::BindTextOrNull(*update, 2, c.Email);
                update->Bind_Int(3, c.ID);
                update->Step();
                continue;
            }
            insert->Reset();
            bindInsert(*insert, c);
            try {
                insert->Step();
            } catch (const std::exception&) {
                throw std::runtime_error(
                    QStringLiteral("Custodian %1: the name '%2' is used by another custodian")
                        .arg(c.ID)
                        .arg(c.Name)
                        .toStdString());
            }
        }
    }
    // Nothing is committed until both lists have been processed completely; a name clash in the
    // project database thus also stops the replacement of the administration list.
    adminTransaction.Commit();
    mainTransaction.Commit();
}

// Returns the id of the new reference, or that of an existing one when the insert fails. The
// existing one is found by author, year, title and published, not by code, so a row that shares
// only the code is not taken for the same reference.
qint64 TmodDb::StoreReferenceRecord(const QString& aCode, const QString& aAuthor,
                                    const QString& aYear, const QString& aTitle,
                                    const QString& aPublished)
{
    try {
        // The table name is quoted because REFERENCES is an SQL keyword.
        Statement st = DBMain.Prepare(QStringLiteral(
            "INSERT INTO \"references\" (Code, Author, Year, Title, Published) "
            "VALUES (?, ?, ?, ?, ?)"));
        st->Bind_Str(1, aCode);
        st->Bind_Str(2, aAuthor);
        st->Bind_Str(3, aYear);
        st->Bind_Str(4, aTitle);
        st->Bind_Str(5, aPublished);
        st->Step();
        return DBMain.LastInsertRowID();
    } catch (const std::exception&) {
        Statement st = DBMain.Prepare(QStringLiteral(
            "SELECT ID FROM \"references\" WHERE Author = ? AND Year = ? AND Title = ? AND "
            "Published = ?"));
        st->Bind_Str(1, aAuthor);
        st->Bind_Str(2, aYear);
        st->Bind_Str(3, aTitle);
        st->Bind_Str(4, aPublished);
        // An error while stepping the look-up is turned into -1, the same answer as for a
        // reference that was not found.
        try {
            return st->Step() == CustodianRow ? st->Column_Int64(0) : -1;
        } catch (const std::exception&) {
            return -1;
        }
    }
}

void TmodDb::StoreMappingFile(const TMappingFile& aMappingFile)
{
    // The former registration goes only together with the new one being stored; a savepoint,
    // so that this also holds inside a caller's transaction.
    DBMain.Execute(QStringLiteral("SAVEPOINT mapping_file"));
    try {
        ReplaceMappingFile(DBMain, aMappingFile);
        // Inside the try block, so that a failing release is undone as well. Outside any
        // transaction the release of this outermost savepoint commits; inside one, the caller's
        // commit decides.
        DBMain.Execute(QStringLiteral("RELEASE mapping_file"));
    } catch (...) {
        try {
            // ROLLBACK TO undoes the changes but leaves the savepoint open, so the release after
            // it is needed to remove it.
            DBMain.Execute(QStringLiteral("ROLLBACK TO mapping_file"));
            DBMain.Execute(QStringLiteral("RELEASE mapping_file"));
        } catch (...) {
            // SQLite's own rollback of a failed statement is then in charge.
        }
        // Passes on the original error, not one raised by the clean-up.
        throw;
    }
}

// Goes by layer and not by type, unlike the replacement in StoreMappingFile: every registration of
// the layer in this dataset is removed. An unknown layer is no error.
void TmodDb::DeleteMappingFile(int aDatasetID, const QString& aLayer)
{
    Statement st =
        DBMain.Prepare(QStringLiteral("DELETE FROM VegetationMaps WHERE DatasetID = ? AND Layer = ?"));
    st->Bind_Int(1, aDatasetID);
    st->Bind_Str(2, aLayer);
    st->Step();
}

// Appends the dataset's mapping files in no particular order. The fields DatasetID and
// FieldLocalVegCode of the new objects are not filled here.
void TmodDb::GetMappingFiles(int aDatasetID, TOwnedList<TMappingFile>& aList)
{
    Statement st = DBMain.Prepare(QStringLiteral(
        "SELECT ID, GeoDatabase, Layer, MappingType, Description, Metadata FROM VegetationMaps "
        "WHERE DatasetID = ?"));
    st->Bind_Int(1, aDatasetID);
    while (st->Step() == CustodianRow) {
        auto m = std::make_unique<TMappingFile>();
        m->ID = st->Column_Int(0);
        m->GeoDatabase = st->Column_Str(1);
        m->Layer = st->Column_Str(2);
        const int type = st->Column_Int(3);
        // A stored number outside the range of the enumeration becomes mtUndefined, so later code
        // never meets a value without an enumerator name at either end of the range.
        m->MappingType = type >= mtPolygons && type <= mtUndefined ? TMappingType(type)
                                                                    : mtUndefined;
        m->Description = st->Column_Str(4);
        m->Metadata = st->Column_Str(5);
        aList.push_back(std::move(m));
    }
}

// Returns the number as stored, without the range check of GetMappingFiles, and -1 when the layer
// is not registered.
int TmodDb::GetMappingType(int aDatasetID, const QString& aLayer)
{
    Statement st = DBMain.Prepare(QStringLiteral(
        "SELECT MappingType FROM VegetationMaps WHERE DatasetID = ? AND Layer = ?"));
    st->Bind_Int(1, aDatasetID);
    st->Bind_Str(2, aLayer);
    return st->Step() == CustodianRow ? st->Column_Int(0) : -1;
}

quint8 TmodDb::MappingFilesCount(int aDatasetID)
{
    Statement st =
        DBMain.Prepare(QStringLiteral("SELECT COUNT(*) FROM VegetationMaps WHERE DatasetID = ?"));
    st->Bind_Int(1, aDatasetID);
    // COUNT gives a row even for an empty table, so the result of the step needs no test.
    st->Step();
    const qint64 n = st->Column_Int64(0);
    // The return type holds at most 255. Without this check 256 files would be reported as 0.
    if (n > 255) throw std::range_error("More than 255 mapping files in dataset");
    return quint8(n);
}
