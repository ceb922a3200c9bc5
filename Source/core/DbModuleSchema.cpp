// Creation and upgrade of project and selections databases.
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <map>

#include "DbModule.h"
#include "StatusScope.h"
#include "GeneralFunctions.h"
#include "MainWindowServices.h"
#include "platform/crypt/EncryptedFile.h"
#include "platform/settings/IniStore.h"
#include "platform/sqlite/SqlHelpers.h"
#include "platform/ui/UserDialogs.h"

namespace {

// Reference tables copied from the administration database, in this order; the last
// one (the custodians) only in the maintainer mode.
const QStringList InternationalMasterTables = {QStringLiteral("units"),
                                               QStringLiteral("taxongroups"),
                                               QStringLiteral("taxonranks"),
                                               QStringLiteral("datatypes"),
                                               QStringLiteral("projects"),
                                               QStringLiteral("fielddomains"),
                                               QStringLiteral("fieldgroups"),
                                               QStringLiteral("fields"),
                                               QStringLiteral("profiles"),
                                               QStringLiteral("profiledata"),
                                               QStringLiteral("vegetationlayers"),
                                               QStringLiteral("lookuptables"),
                                               QStringLiteral("lookupcaptions"),
                                               QStringLiteral("lookupdata"),
                                               QStringLiteral("covercodes"),
                                               QStringLiteral("custodians")};

// Position matters: CopyMasterTables treats the last entry as the one reserved for the maintainer
// mode, so a new table has to go before the custodians. The suffix _nl is removed to get the
// target table; names without it are read from the same source as in the international list.
const QStringList DutchMasterTables = {
    QStringLiteral("units_nl"),        QStringLiteral("taxongroups_nl"),
    QStringLiteral("taxonranks"),      QStringLiteral("datatypes"),
    QStringLiteral("fielddomains_nl"), QStringLiteral("fieldgroups_nl"),
    QStringLiteral("fields_nl"),       QStringLiteral("vegetationlayers_nl"),
    QStringLiteral("lookuptables_nl"), QStringLiteral("lookupcaptions_nl"),
    QStringLiteral("custodians_nl")};

// Settings key of the base address of the outside code list of estimated-cover scales.
const QString CodeListSection = QStringLiteral("General");
const QString CodeListKey = QStringLiteral("NdffCodeListBase");

// Table names cannot be bound as parameters and are joined into the SQL text, so only letters,
// digits and underscores are let through, with no digit in first place. An empty name fails as
// well.
bool IsPlainName(const QString& name)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return re.match(name).hasMatch();
}

// Ignores case as SQLite does for column names, since files may spell a column differently. An
// empty column list counts as missing.
bool ColumnMissing(TDISQLite3Database& db, const QString& table, const QString& column)
{
    const QStringList columns = sqlite::TableColumns(db, table);
    for (const QString& c : columns)
        if (c.compare(column, Qt::CaseInsensitive) == 0) return false;
    return true;
}


}  // namespace

// ---------------------------------------------------------------- creation

bool TmodDb::New(const QString& aDatabase, bool _dutchDb, bool _mappingProject, bool _share)
{
    // A file with content is never overwritten: the method returns false at once, without a
    // message and before the current database is closed.
    const QFileInfo info(aDatabase);
    if (info.exists() && info.size() > 0) return false;

    // Tells the handler at the end whether the file was made here. Until it is set, a failure must
    // not delete what lies at that path.
    bool created = false;
    try {
        Close();
        // An existing empty file is taken over.
        if (info.exists() && !QFile::remove(aDatabase))
            throw ESQLite3Error(
                14, QStringLiteral("unable to replace the empty file %1").arg(aDatabase));
        {
            // This connection serves only to create the file. It is closed before OpenFile opens
            // the same file for DBMain.
            TDISQLite3Database db(aDatabase);
            db.CreateDatabase();
            created = true;
            db.Execute(QStringLiteral("PRAGMA auto_vacuum = 1"));
            // The file already has its header, so the mode takes effect with a vacuum.
            db.Execute(QStringLiteral("VACUUM"));
            db.Close();
        }

        if (!OpenFile(aDatabase, false)) {
            // Open has told the user why.
            Close();
            QFile::remove(aDatabase);
            return false;
        }
        OpenAdmin(false);
        try {
            // The definitions first, so that a failure leaves the transaction unapplied.
            std::vector<QString> definitions;
            // Tables come first because indexes and views refer to them; within one kind the
            // column "order" decides. Entries whose table name starts with _Qmr_ are left out.
            for (const QString& kind :
                 {QStringLiteral("table"), QStringLiteral("index"), QStringLiteral("view")}) {
                auto stmt = DBAdmin.Prepare(
                    QStringLiteral("SELECT sql FROM master WHERE type = ? AND sql NOTNULL "
                                   "AND SUBSTR(tbl_name, 1, 5) <> '_Qmr_' ORDER BY \"order\""));
                stmt->Bind_Str(1, kind);
                while (stmt->Step() == TDISQLite3Statement::StepRow)
                    definitions.push_back(stmt->Column_Str(0));
            }
            // The definitions are in memory now, so this connection is no longer needed.
            // CopyMasterTables reaches the same file later by attaching it to DBMain.
            CloseAdmin();
            sqlite::Transaction transaction(DBMain);
            for (const QString& sql : definitions) DBMain.Execute(sql);
            // The reference set the database is built on decides its flavour at every open.
            auto version =
                DBMain.Prepare(QStringLiteral("INSERT OR REPLACE INTO Metadata VALUES (?, ?)"));
            version->Bind_Str(1, QStringLiteral("_VERSION"));
            version->Bind_Str(2, _dutchDb ? QStringLiteral("Dutch")
                                          : QStringLiteral("International"));
            version->Step();
            // Releases the statement before the commit. The transaction has to be finished before
            // CopyMasterTables attaches the administration file and starts one of its own.
            version.reset();
            transaction.Commit();
        } catch (...) {
            CloseAdmin();
            throw;
        }

        if (_dutchDb) {
            CopyMasterTables(DutchMasterTables);
            StoreDefaultDatasetGroup(QStringLiteral("Kern datasets"));
        } else {
            CopyMasterTables(InternationalMasterTables);
            StoreDefaultDatasetGroup(QStringLiteral("Core datasets"));
        }

        // Has to wait until the reference tables are copied: the copy uses SELECT *, which needs
        // the same number of columns on both sides, and an extra column in the target would make
        // it fail.
        if (ColumnMissing(DBMain, QStringLiteral("Fields"), QStringLiteral("Metadata")))
            TryExecute(QStringLiteral("ALTER TABLE Fields ADD COLUMN 'Metadata' TEXT"));

        AddDummyTaxon(1);
        FIsOpen = true;

        if (_share) SetMetadataValue(QStringLiteral("_SHARED"), QStringLiteral("TRUE"));

        if (_mappingProject) {
            // The script is cut at every semicolon, so none of its statements may contain one, not
            // even inside a quoted text. The blank piece after the last semicolon is skipped
            // below.
            const QStringList pieces =
                GeneralFunctions::ResourceText(QStringLiteral("V_VEGETATIONMAPS"))
                    .split(QLatin1Char(';'));
            for (const QString& piece : pieces)
                if (!piece.trimmed().isEmpty()) DBMain.Execute(piece);
            // A mapping project takes this branch whether or not it is Dutch. An international
            // database that is no mapping project imports no catalogues here.
            ImportCatalogues(true);
        } else if (_dutchDb) {
            ImportCatalogues(false);
        }

        // Opening the finished file the regular way shows that it can be used before success is
        // reported. It is closed again afterwards, so after true the caller has to open it.
        Close();
        if (!Open(aDatabase))
            throw ESQLite3Error(14, QStringLiteral("unable to reopen %1").arg(aDatabase));
        Close();
        return true;
    } catch (const std::exception& e) {
        // Both connections are closed before the files are deleted, as Windows does not remove a
        // file that is still open.
        CloseAdmin();
        Close();
        // A database that was not built completely would later pass for a project database.
        if (created) {
            QFile::remove(aDatabase);
            // In write-ahead mode SQLite keeps two companion files beside the database; left
            // behind, they would be found next to a new database of the same name.
            QFile::remove(aDatabase + QStringLiteral("-wal"));
            QFile::remove(aDatabase + QStringLiteral("-shm"));
        }
        GeneralFunctions::ShowWarning(
            QStringLiteral("Unable to create the database '%1'").arg(aDatabase) + QLatin1Char('\n') +
            QString::fromUtf8(e.what()));
        return false;
    }
}

void TmodDb::AttachAdminDatabase()
{
    // The one place that attaches the administration file to the project connection: an
    // encrypted file through the layer with the database key, a plain one by name.
    const QString path = FDbAdminFolder + AdminDatabaseFileName;
    // The content of the file decides, not its name or a setting. Either way the schema is called
    // Admin, the name that CopyMasterTables uses to read and to detach it.
    if (crypto::EncryptedFile::HasEncryptedHeader(path)) {
        DBMain.AttachEncrypted(path, QStringLiteral("Admin"), DatabaseKey(FDbAdminFolder, false));
        return;
    }
    // Binding the path keeps a quote character in a folder name from breaking the statement.
    auto stmt = DBMain.Prepare(QStringLiteral("ATTACH DATABASE ? AS Admin"));
    stmt->Bind_Str(1, path);
    stmt->Step();
}

// Fills the empty reference tables of a new database from the attached administration file. All
// names are checked before anything is attached, and the rows go in under one transaction, so a
// failing table leaves none of the others filled.
void TmodDb::CopyMasterTables(const QStringList& tables)
{
    for (const QString& table : tables)
        if (!IsPlainName(table))
            throw ESQLite3Error(1, QStringLiteral("not a reference table name: %1").arg(table));

    AttachAdminDatabase();
    try {
        sqlite::Transaction transaction(DBMain);
        for (int i = 0; i < tables.size(); ++i) {
            // Outside the maintainer mode the last table is skipped. In the Dutch list of 11
            // entries that is index 10, custodians_nl.
            if (i == tables.size() - 1 && !FMainWindow.IsDeveloper()) break;
            const QString source = tables[i];
            // 'fields_nl' becomes 'fields', while 'datatypes' stays as it is. The text is removed
            // wherever it occurs, so a table name must not contain _nl in another place.
            const QString target =
                QString(source).remove(QStringLiteral("_nl"), Qt::CaseInsensitive);
            // SELECT * matches columns by position, not by name, so source and target must have
            // the same number of columns in the same order.
            DBMain.Execute(QStringLiteral("INSERT INTO ") + target +
                           QStringLiteral(" SELECT * FROM Admin.") + source);
        }
        transaction.Commit();
    } catch (...) {
        // The transaction was declared inside the try block and has already ended here. That
        // matters because SQLite does not detach a database that an open transaction is using.
        TryExecute(QStringLiteral("DETACH DATABASE 'Admin'"));
        throw;
    }
    DBMain.Execute(QStringLiteral("DETACH DATABASE 'Admin'"));
}

// OR IGNORE passes over a row that would break a uniqueness rule, without raising an error.
void TmodDb::StoreDefaultDatasetGroup(const QString& name)
{
    auto stmt =
        DBMain.Prepare(QStringLiteral("INSERT OR IGNORE INTO DatasetGroups (Name) VALUES (?)"));
    stmt->Bind_Str(1, name);
    stmt->Step();
}

// Adds a taxon with the fixed ID -1 and an empty name, apart from the positive IDs that SQLite
// hands out by itself. A repeated call is harmless, as the refused insert is swallowed.
void TmodDb::AddDummyTaxon(int taxonListID)
{
    try {
        auto stmt = DBMain.Prepare(QStringLiteral(
            "INSERT INTO Taxa (ID, TaxonListID, ScientificName) VALUES (-1, ?, '')"));
        stmt->Bind_Int(1, taxonListID);
        stmt->Step();
    } catch (const ESQLite3Error&) {
        // It exists already.
    }
}

// ---------------------------------------------------------------- upgrade

void TmodDb::UpgradeSchema()
{
    // Brings an older project file up to the current structure. Each step first looks whether its
    // table or column is there, so the method can run again on a file that is already up to date.
    // Without a Taxa table there is nothing to upgrade and the method leaves at once.
    if (!TableExists(QStringLiteral("Taxa"))) return;

    DBMain.Execute(
        QStringLiteral("CREATE VIEW IF NOT EXISTS v_Pickup_LookupTables AS SELECT Lookuptables.ID, "
                       "Lookuptables.Description AS Name FROM Lookuptables"));

    // The selections database is a separate connection that may be closed or still lack its table,
    // so both are tested before its columns are looked at.
    if (DBSelections.Connected() && TableExists(DBSelections, QStringLiteral("SelectionSets")) &&
        ColumnMissing(DBSelections, QStringLiteral("SelectionSets"), QStringLiteral("TaxonList")))
        DBSelections.Execute(
            QStringLiteral("ALTER TABLE SelectionSets ADD COLUMN 'TaxonList' INTEGER DEFAULT 0"));

    if (ColumnMissing(DBMain, QStringLiteral("Datasets"), QStringLiteral("Document")))
        DBMain.Execute(QStringLiteral("ALTER TABLE Datasets ADD COLUMN 'Document' BLOB"));

    if (ColumnMissing(DBMain, QStringLiteral("PlotObservations"), QStringLiteral("CreatedWhen")))
        DBMain.Execute(
            QStringLiteral("ALTER TABLE PlotObservations ADD COLUMN 'CreatedWhen' REAL"));

    if (ColumnMissing(DBMain, QStringLiteral("Fields"), QStringLiteral("Metadata")))
        DBMain.Execute(QStringLiteral("ALTER TABLE Fields ADD COLUMN 'Metadata' TEXT"));

    const QString profileData = QStringLiteral("ProfileData");
    // When both columns are missing they are added together, and the two single checks that follow
    // then find them. Those checks serve files that have just one of the two.
    if (ColumnMissing(DBMain, profileData, QStringLiteral("Mandatory")) &&
        ColumnMissing(DBMain, profileData, QStringLiteral("ReadOnly"))) {
        DBMain.Execute(
            QStringLiteral("ALTER TABLE ProfileData ADD COLUMN 'Mandatory' INTEGER DEFAULT 0"));
        DBMain.Execute(
            QStringLiteral("ALTER TABLE ProfileData ADD COLUMN 'ReadOnly' INTEGER DEFAULT 0"));
    }
    if (ColumnMissing(DBMain, profileData, QStringLiteral("ReadOnly")))
        DBMain.Execute(
            QStringLiteral("ALTER TABLE ProfileData ADD COLUMN 'ReadOnly' INTEGER DEFAULT 0"));
    if (ColumnMissing(DBMain, profileData, QStringLiteral("Mandatory")))
        DBMain.Execute(
            QStringLiteral("ALTER TABLE ProfileData ADD COLUMN 'Mandatory' INTEGER DEFAULT 0"));

    if (ColumnMissing(DBMain, QStringLiteral("Datasets"),
                      QStringLiteral("AssociatedCustodianID"))) {
        DBMain.Execute(QStringLiteral(
            "ALTER TABLE Datasets ADD COLUMN 'AssociatedCustodianID' INTEGER DEFAULT 0"));
        // Adding the column gives existing datasets the default 0, which would read as a custodian
        // with ID 0. NULL is what GetAssociatedCustodianID and CustodianIDsInUse take as no
        // custodian.
        DBMain.Execute(QStringLiteral("UPDATE Datasets SET 'AssociatedCustodianID' = NULL"));
    }

    if (ColumnMissing(DBMain, QStringLiteral("Taxa"), QStringLiteral("TaxonFamilyID")))
        DBMain.Execute(QStringLiteral("ALTER TABLE Taxa ADD COLUMN 'TaxonFamilyID' INTEGER"));

    if (!TableExists(QStringLiteral("Metadata")))
        DBMain.Execute(QStringLiteral(
            "CREATE TABLE Metadata (Key TEXT NOT NULL, Value TEXT NOT NULL, PRIMARY KEY (Key))"));

    if (!TableExists(QStringLiteral("TaxonFamilies")))
        DBMain.Execute(
            QStringLiteral("CREATE TABLE TaxonFamilies (ID INTEGER NOT NULL PRIMARY KEY "
                           "AUTOINCREMENT, Name TEXT)"));

    if (!TableExists(QStringLiteral("_OriginalTaxonConcepts")))
        DBMain.Execute(
            QStringLiteral("CREATE TABLE _OriginalTaxonConcepts (TaxonListID INTEGER NOT NULL, "
                           "OriginalConcept TEXT "
                           "NOT NULL, AcceptedConcept TEXT NOT NULL, PRIMARY KEY (TaxonListID, "
                           "OriginalConcept))"));

    // The traits are imported only while their table is absent, so a later run does not import
    // them again.
    if (FIsDutchDb && !TableExists(QStringLiteral("Traits"))) ImportTraits();

    if (FIsDutchDb) UpgradeCoverCodeUris();

    // Description4 is the last column that CopyLookupDataDescriptions adds, so it serves as the
    // mark that the columns are complete. Once it exists the copy is not repeated, and
    // descriptions edited since then are not overwritten.
    if (TableExists(QStringLiteral("LookupDataDescriptions")) &&
        ColumnMissing(DBMain, QStringLiteral("LookupData"), QStringLiteral("Description4")))
        CopyLookupDataDescriptions();
}

// Gives the cover codes of lookup item 1 an address made of the configured base, a fixed path and
// the mean percentage. Only codes with an empty uri are selected, so existing addresses stay and a
// repeated run finds nothing left to do.
void TmodDb::UpgradeCoverCodeUris()
{
    QString base = FMainWindow.Registry().ReadString(CodeListSection, CodeListKey).trimmed();
    // Without a configured code list there is no address to give.
    if (base.isEmpty()) return;
    while (base.endsWith(QLatin1Char('/'))) base.chop(1);
    // The path starts with a slash, which is why those at the end of the base are cut off first: a
    // base with one, two or no trailing slashes gives the same prefix.
    const QString prefix = base + QStringLiteral("/codes/scales/estimated_cover/");

    // The mean percentage is read by its name: older files do not all keep it in the same
    // place of the table's definition.
    if (ColumnMissing(DBMain, QStringLiteral("covercodes"), QStringLiteral("Percentage_mean")) ||
        ColumnMissing(DBMain, QStringLiteral("covercodes"), QStringLiteral("uri")))
        return;
    // The rows are collected first and the query is finished before any update, so the loop does
    // not read a table while changing the very column it selects by.
    std::vector<std::pair<qint64, QString>> rows;
    {
        auto stmt = DBMain.Prepare(
            QStringLiteral("SELECT ID, Percentage_mean FROM covercodes WHERE LookupDataID = 1 "
                           "AND (uri ISNULL OR uri = '')"));
        while (stmt->Step() == TDISQLite3Statement::StepRow)
            rows.emplace_back(stmt->Column_Int64(0), stmt->Column_Str(1));
    }
    if (rows.empty()) return;
    DBMain.Execute(QStringLiteral("BEGIN"));
    try {
        // One statement is reused for all rows. It lives inside the try block and is therefore
        // released before the COMMIT below. A mean stored as the text 12 gives an address ending
        // in estimated_cover/12.
        auto update = DBMain.Prepare(QStringLiteral("UPDATE covercodes SET uri = ? WHERE id = ?"));
        for (const auto& [id, mean] : rows) {
            update->Bind_Str(1, prefix + mean);
            update->Bind_Int64(2, id);
            update->StepAndReset();
        }
    } catch (const ESQLite3Error&) {
        // What was changed so far is kept.
    }
    DBMain.Execute(QStringLiteral("COMMIT"));
}

// Turns the rows of LookupDataDescriptions, one for each description, into the columns
// Description1 to Description4 of LookupData. Columns that exist already are kept. If one cannot
// be added the method returns before it copies anything.
void TmodDb::CopyLookupDataDescriptions()
{
    try {
        for (int i = 1; i <= 4; ++i)
            if (ColumnMissing(DBMain, QStringLiteral("LookupData"),
                              QStringLiteral("Description%1").arg(i)))
                DBMain.Execute(
                    QStringLiteral("ALTER TABLE LookupData ADD COLUMN 'Description%1' TEXT "
                                   "DEFAULT ''")
                        .arg(i));
    } catch (const ESQLite3Error&) {
        return;
    }
    // Remembers whether the BEGIN succeeded, so that the COMMIT at the end is not sent for a
    // transaction this method did not start.
    bool began = false;
    try {
        DBMain.Execute(QStringLiteral("BEGIN"));
        began = true;
        // Keeps one prepared update for each description number, four at most. The number is part
        // of a column name and cannot be bound, so a single statement would not do.
        std::map<int, std::unique_ptr<TDISQLite3Statement>> updates;
        auto rows = DBMain.Prepare(QStringLiteral("SELECT * FROM LookupDataDescriptions"));
        while (rows->Step() == TDISQLite3Statement::StepRow) {
            // The columns are read by position: 0 is the ID of the lookup item, 1 the description
            // number, 2 the text. A row (17, 2, 'x') sets Description2 of item 17 to 'x'; numbers
            // outside 1 to 4 have no column and are skipped.
            const int number = rows->Column_Int(1);
            if (number < 1 || number > 4) continue;
            auto& update = updates[number];
            if (!update)
                update = DBMain.Prepare(
                    QStringLiteral("UPDATE LookupData SET Description%1 = ? WHERE id=?")
                        .arg(number));
            update->Bind_Str(1, rows->Column_Str(2));
            update->Bind_Int64(2, rows->Column_Int64(0));
            update->StepAndReset();
        }
    } catch (const ESQLite3Error&) {
        // The step ends silently; what was copied stays.
    }
    if (began) TryExecute(QStringLiteral("COMMIT"));
}

void TmodDb::UpgradeSelectionsDatabase()
{
    // The index created last is the mark that the work is done. If a run breaks off before it, the
    // next one starts over, which IF NOT EXISTS and IF EXISTS allow for the earlier steps.
    if (IndexExists(DBSelections, QStringLiteral("PlotObservations_index02"))) return;
    const StatusScope status(FMainWindow, QStringLiteral("Modifying selection database..."));
    const ui::WaitCursor wait;
    DBSelections.Execute(QStringLiteral(
        "CREATE UNIQUE INDEX IF NOT EXISTS SelectionSets_index01 ON SelectionSets (DatabaseName, "
        "SelectionName)"));
    DBSelections.Execute(QStringLiteral("DROP INDEX IF EXISTS PlotObservations_index01"));
    // From here on a selection set can hold a plot observation only once. Creating the index fails
    // if duplicate pairs are already stored.
    DBSelections.Execute(
        QStringLiteral("CREATE UNIQUE INDEX PlotObservations_index02 ON "
                       "PlotObservations(SelectionSetID, PlotObservationID)"));
    // SQLite refuses VACUUM inside a transaction, so this method must not be called while one is
    // open on DBSelections.
    DBSelections.Execute(QStringLiteral("VACUUM"));
}

// Restarts the numbering of a project database that holds no data. A single row in any of the six
// tables listed below ends the method before it changes anything.
void TmodDb::ResetEmptyDatabase()
{
    if (!TableExists(QStringLiteral("datasets"))) return;
    for (const QString& table :
         {QStringLiteral("datasets"), QStringLiteral("Plots"),
          QStringLiteral("plotobservationheaderdata"), QStringLiteral("plotobservations"),
          QStringLiteral("speciesobservationdata"), QStringLiteral("speciesobservations")}) {
        // LIMIT 1 lets SQLite stop at the first row, where a count would go through the whole
        // table.
        auto stmt =
            DBMain.Prepare(QStringLiteral("SELECT 1 FROM ") + table + QStringLiteral(" LIMIT 1"));
        if (stmt->Step() == TDISQLite3Statement::StepRow) return;
    }
    // Locations are not among the tables checked: rows left there do not stop the reset but are
    // deleted by it.
    DBMain.Execute(QStringLiteral("DELETE FROM locations"));
    // SQLite keeps the highest number given out for each AUTOINCREMENT table here; with 0 and an
    // empty table the next row gets ID 1. The names are stored as spelled when the table was
    // created, hence LOWER.
    DBMain.Execute(QStringLiteral(
        "UPDATE sqlite_sequence SET [seq]=0 WHERE LOWER([name]) IN ('plots', 'datasets', "
        "'plotobservationheaderdata', 'plotobservations', 'speciesobservationdata',  "
        "'speciesobservations', 'locations')"));
}

// ---------------------------------------------------------------- server export

void TmodDb::GetMasterList(TOwnedList<TMaster>& theMasterList)
{
    // ANALYZE fills sqlite_stat1, from which the row counts are read. This spares a separate count
    // for each table but writes to the project database.
    DBMain.Execute(QStringLiteral("ANALYZE"));
    std::map<QString, quint32> counts;
    {
        auto stmt =
            DBMain.Prepare(QStringLiteral("SELECT tbl, stat FROM sqlite_stat1 ORDER BY tbl"));
        while (stmt->Step() == TDISQLite3Statement::StepRow) {
            const QString table = stmt->Column_Str(0).toLower();
            // A table can have several rows here, one for each index. The first one met is used.
            if (counts.count(table)) continue;
            // The statistics text starts with the number of rows: '1200 30 1' gives 1200.
            counts[table] = stmt->Column_Str(1).section(QLatin1Char(' '), 0, 0).toUInt();
        }
    }

    OpenAdmin(true);
    try {
        auto stmt = DBAdmin.Prepare(
            QStringLiteral("SELECT type, LOWER(name), LOWER(sqlpgcreate), sqlpginsert FROM master "
                           "WHERE sqlpgcreate NOTNULL ORDER BY \"order\""));
        while (stmt->Step() == TDISQLite3Statement::StepRow) {
            const QString type = stmt->Column_Str(0);
            const QString name = stmt->Column_Str(1);
            // Functions are always taken along. Other entries need a table or index of that name
            // in the project database, so an entry for a view is left out.
            if (type != QLatin1String("function") &&
                !sqlite::SchemaObjectExists(DBMain, QStringLiteral("table"), name) &&
                !sqlite::SchemaObjectExists(DBMain, QStringLiteral("index"), name))
                continue;
            auto item = std::make_unique<TMaster>();
            item->_Type = type;
            item->TableName = name;
            // The create statement arrives in lower case from the query, quoted texts included,
            // while the insert statement keeps its spelling.
            item->PQSqlCreate = stmt->Column_Str(2);
            item->PQSqlInsert = stmt->Column_Str(3);
            if (type == QLatin1String("table")) {
                // Both sides use lower-case names, otherwise the lookup would miss. ANALYZE
                // records nothing for an empty table, so a name that is not found counts as 0
                // rows.
                const auto found = counts.find(name);
                item->Count = found == counts.end() ? 0 : found->second;
            }
            // The list takes over ownership of the item. Entries are appended in the order of the
            // master table, and those added before an error remain in the list.
            theMasterList.push_back(std::move(item));
        }
    } catch (...) {
        CloseAdmin();
        throw;
    }
    CloseAdmin();
}
