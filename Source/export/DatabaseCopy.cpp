#include "DatabaseCopy.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "core/DbModule.h"
#include "platform/fs/TemporaryFiles.h"
#include "platform/sqlite/DISQLite3.h"
#include "platform/sqlite/SqlHelpers.h"

namespace dbcopy {

namespace {

// The rows that belong to the selection: the selection itself is the in-memory table of the
// current selection; its plots, datasets and taxon lists are gathered once into temporary
// tables of the open connection (TSelectionSets) before the copy statements run.
const QString Sel = QStringLiteral("(SELECT id FROM mem._plotobservations)");
const QString SelPlots = QStringLiteral("(SELECT ID FROM temp._copy_plots)");
const QString SelDatasets = QStringLiteral("(SELECT ID FROM temp._copy_datasets)");
const QString SelProfiles =
    QStringLiteral("(SELECT ProfileID FROM main.Datasets WHERE ID IN %1)").arg(SelDatasets);
const QString SelTaxonLists = QStringLiteral("(SELECT ID FROM temp._copy_taxonlists)");

// The temporary tables of the selection's plots, datasets and taxon lists, dropped again when
// the copy is done.
class TSelectionSets {
public:
    explicit TSelectionSets(TDISQLite3Database& db) : FDb(db)
    {
        Drop();
        FDb.Execute(QStringLiteral(
            "CREATE TEMP TABLE _copy_plots (ID INTEGER PRIMARY KEY);"
            "CREATE TEMP TABLE _copy_datasets (ID INTEGER PRIMARY KEY);"
            "CREATE TEMP TABLE _copy_taxonlists (ID INTEGER PRIMARY KEY);"
            "INSERT OR IGNORE INTO temp._copy_plots SELECT o.PlotID FROM mem._plotobservations s "
            "JOIN main.PlotObservations o ON o.ID = s.id WHERE o.PlotID NOTNULL;"
            "INSERT OR IGNORE INTO temp._copy_datasets SELECT p.DatasetID FROM temp._copy_plots c "
            "JOIN main.Plots p ON p.ID = c.ID WHERE p.DatasetID NOTNULL;"
            "INSERT OR IGNORE INTO temp._copy_taxonlists SELECT d.TaxonListID FROM "
            "temp._copy_datasets c JOIN main.Datasets d ON d.ID = c.ID WHERE d.TaxonListID "
            "NOTNULL"));
    }
    // The taxon lists of the taxa of the selection's species records, read from the copy of
    // those records in the attached target: read there one after the other, rather than
    // looked up in the source record by record. Nothing to look for when the datasets already
    // use every list there is, as they mostly do.
    void AddSpeciesTaxonLists()
    {
        auto missing = FDb.Prepare(QStringLiteral(
            "SELECT EXISTS (SELECT 1 FROM main.TaxonLists WHERE ID NOT IN (SELECT ID FROM "
            "temp._copy_taxonlists))"));
        missing->Step();
        if (missing->Column_Int(0) == 0) return;
        FDb.Execute(QStringLiteral(
            "INSERT OR IGNORE INTO temp._copy_taxonlists SELECT TaxonListID FROM main.Taxa "
            "WHERE ID IN (SELECT TaxonID FROM targetdb.SpeciesObservations) AND +TaxonListID "
            "NOTNULL"));
    }
    ~TSelectionSets()
    {
        try {
            Drop();
        } catch (...) {
        }
    }

private:
    void Drop()
    {
        FDb.Execute(QStringLiteral("DROP TABLE IF EXISTS temp._copy_plots;"
                                   "DROP TABLE IF EXISTS temp._copy_datasets;"
                                   "DROP TABLE IF EXISTS temp._copy_taxonlists"));
    }
    TDISQLite3Database& FDb;
};

// While the copy reads tables through, the SQL function "_copy_selected(id)" of the open
// connection tells whether a plot observation is selected: a look-up of one bit per id in the
// span of the selection's ids (a search in their sorted list when that span is too wide), where
// "IN (SELECT ...)" costs a search of a temporary b-tree for every row read. A value that is no
// whole number is not selected, as the IN would not find it either. The function can be called
// from the copy's own statements only, not from a view or trigger of the database.
class TSelectedFunction {
public:
    explicit TSelectedFunction(TDISQLite3Database& db) : FDb(db)
    {
        auto st = db.Prepare(QStringLiteral("SELECT DISTINCT id FROM mem._plotobservations "
                                            "WHERE typeof(id) = 'integer' ORDER BY id"));
        std::vector<qint64> ids;
        while (st->Step() == TDISQLite3Statement::StepRow) ids.push_back(st->Column_Int64(0));
        if (!ids.empty() && quint64(ids.back()) - quint64(ids.front()) < MaxSpan) {
            FFirst = ids.front();
            FBits.assign(size_t(ids.back() - ids.front()) + 1, false);
            for (const qint64 id : ids) FBits[size_t(id - FFirst)] = true;
        } else {
            FSorted = std::move(ids);
        }
        Register(this, &Call);
    }
    ~TSelectedFunction() { Register(nullptr, nullptr); }
    TSelectedFunction(const TSelectedFunction&) = delete;
    TSelectedFunction& operator=(const TSelectedFunction&) = delete;

private:
    static constexpr quint64 MaxSpan = quint64(1) << 28;  // a bit vector of at most 32 MB

    bool Contains(qint64 id) const
    {
        if (!FBits.empty())
            return id >= FFirst && quint64(id - FFirst) < FBits.size() &&
                   FBits[size_t(id - FFirst)];
        return std::binary_search(FSorted.begin(), FSorted.end(), id);
    }
    static void Call(sqlite3_context* context, int, sqlite3_value** argv)
    {
        const auto* self = static_cast<const TSelectedFunction*>(sqlite3_user_data(context));
        sqlite3_result_int(context, sqlite3_value_type(argv[0]) == SQLITE_INTEGER &&
                                        self->Contains(sqlite3_value_int64(argv[0])));
    }
    // Registers the function, or with a null call removes it again.
    void Register(void* self, void (*call)(sqlite3_context*, int, sqlite3_value**))
    {
        const int rc = sqlite3_create_function_v2(
            FDb.Handle(), "_copy_selected", 1,
            SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_DIRECTONLY, self, call, nullptr, nullptr,
            nullptr);
        if (rc != SQLITE_OK && call)
            throw std::runtime_error(sqlite3_errmsg(FDb.Handle()));
    }

    TDISQLite3Database& FDb;
    qint64 FFirst = 0;
    std::vector<bool> FBits;
    std::vector<qint64> FSorted;
};

QString Whole(const QString& table)
{
    return QStringLiteral("INSERT INTO targetdb.%1 SELECT * FROM main.%1").arg(table);
}

QString Where(const QString& table, const QString& condition)
{
    return Whole(table) + QStringLiteral(" WHERE ") + condition;
}

QHash<QString, QString> MakeStatements(TRowSearch search)
{
    // Through the index of plot observations, or reading the table through with each row's
    // plot observation looked up in the selection.
    const auto selected = [search](const QString& column) {
        return search == TRowSearch::Scan ? QStringLiteral("_copy_selected(%1)").arg(column)
                                          : column + QStringLiteral(" IN ") + Sel;
    };
    const QString byObservation = selected(QStringLiteral("PlotObservationID"));
    QHash<QString, QString> s;
    // Catalogues: what every dataset may refer to, copied whole.
    for (const char* table :
         {"Metadata", "fielddomains", "DataTypes", "Units", "FieldGroups", "LookupTables",
          "LookupCaptions", "LookupData", "CoverCodes", "coverscales", "VegetationLayers",
          "Fields", "TaxonGroups", "TaxonRanks", "TaxonFamilies", "\"references\"",
          "syntaxa", "Traits", "TraitDescriptions", "_Qmr_Taxa", "_Qmr_TaxaCrosswalk",
          "_Qmr_Floras", "_Qmr_TaxonFamilies", "_Qmr_TaxonGroups", "_Qmr_IndicatorClasses",
          "_Qmr_IndicatorValues", "_EM_TaxaCrosswalk"}) {
        const QString name = QString::fromLatin1(table);
        s.insert(QString(name).remove(QLatin1Char('"')).toLower(), Whole(name));
    }
    // The taxon lists that the selection's datasets and species use.
    s.insert("taxonlists", Where("TaxonLists", "ID IN " + SelTaxonLists));
    s.insert("taxa", Where("Taxa", "TaxonListID IN " + SelTaxonLists));
    s.insert("_originaltaxonconcepts",
             Where("_OriginalTaxonConcepts", "TaxonListID IN " + SelTaxonLists));
    s.insert("traitdata",
             Where("TraitData", "TaxonID IN (SELECT ID FROM main.Taxa WHERE TaxonListID IN " +
                                    SelTaxonLists + ")"));
    // The datasets of the selection and what they name.
    s.insert("datasets", Where("Datasets", "ID IN " + SelDatasets));
    s.insert("datasetgroups",
             Where("DatasetGroups", "ID IN (SELECT DatasetGroupID FROM main.Datasets WHERE "
                                    "ID IN " + SelDatasets + ")"));
    s.insert("custodians",
             Where("Custodians",
                   "ID IN (SELECT CustodianID FROM main.Datasets WHERE ID IN " + SelDatasets +
                       " UNION SELECT DeputyCustodianID FROM main.Datasets WHERE ID IN " +
                       SelDatasets +
                       " UNION SELECT AssociatedCustodianID FROM main.Datasets WHERE ID IN " +
                       SelDatasets + ")"));
    s.insert("profiles", Where("Profiles", "ID IN " + SelProfiles));
    s.insert("profiledata", Where("ProfileData", "ProfileID IN " + SelProfiles));
    s.insert("projectdatasets", Where("ProjectDatasets", "DatasetID IN " + SelDatasets));
    s.insert("projects",
             Where("Projects", "ID IN (SELECT ProjectID FROM main.ProjectDatasets WHERE "
                               "DatasetID IN " + SelDatasets + ")"));
    // The plot observations of the selection and everything recorded for them.
    s.insert("plots", Where("Plots", "ID IN " + SelPlots));
    s.insert("locations", Where("Locations", "ID IN (SELECT LocationID FROM main.Plots "
                                             "WHERE ID IN " + SelPlots + ")"));
    s.insert("plotobservations", Where("PlotObservations", "ID IN " + Sel));
    for (const char* table : {"PlotObservationHeaderData", "SpeciesObservations", "Pictures",
                              "corvane", "_EUNIS_Forest_Plots"}) {
        const QString name = QString::fromLatin1(table);
        s.insert(name.toLower(), Where(name, byObservation));
    }
    // Looked up per data row, so that a database without species data pays nothing.
    s.insert("speciesobservationdata",
             Where("SpeciesObservationData",
                   "EXISTS (SELECT 1 FROM main.SpeciesObservations o WHERE o.ID = "
                   "SpeciesObservationData.SpeciesObservationID AND " +
                       selected(QStringLiteral("o.PlotObservationID")) + ")"));
    return s;
}

const QHash<QString, QString>& Statements(TRowSearch search)
{
    static const QHash<QString, QString> byIndex = MakeStatements(TRowSearch::Index);
    static const QHash<QString, QString> byScan = MakeStatements(TRowSearch::Scan);
    return search == TRowSearch::Scan ? byScan : byIndex;
}

// The statements that make the tables and indexes of the open database.
struct TSchemaRow {
    QString Sql;
    QString Table;
};

QList<TSchemaRow> Schema(TDISQLite3Database& db, const QString& type)
{
    auto st = db.Prepare(QStringLiteral(
        "SELECT sql, tbl_name FROM main.sqlite_master WHERE type = ? AND sql NOTNULL AND "
        "INSTR(sql, 'sqlite_') = 0 ORDER BY rootpage"));
    st->Bind_Str(1, type);
    QList<TSchemaRow> rows;
    while (st->Step() == TDISQLite3Statement::StepRow)
        rows.append({st->Column_Str(0), st->Column_Str(1)});
    return rows;
}

void Exec(TDISQLite3Database& db, const QString& sql, const QVariantList& args = {})
{
    auto st = db.Prepare(sql);
    for (int i = 0; i < args.size(); ++i) sqlite::BindVariant(*st, i + 1, args[i]);
    st->Step();
}

// Removes the file and the journals SQLite may have left beside it.
void RemoveDatabaseFile(const QString& path)
{
    for (const char* suffix : {"", "-journal", "-wal", "-shm"})
        QFile::remove(path + QString::fromLatin1(suffix));
}

// Detaches "targetdb" from the connection when it goes out of scope.
class Attachment {
public:
    Attachment(TDISQLite3Database& db, const QString& path) : FDb(db)
    {
        auto st = db.Prepare(QStringLiteral("ATTACH DATABASE ? AS targetdb"));
        st->Bind_Str(1, path);
        st->Step();
    }
    ~Attachment()
    {
        if (!FDetached) {
            try {
                Detach();
            } catch (...) {
            }
        }
    }
    void Detach()
    {
        FDetached = true;
        FDb.Execute(QStringLiteral("DETACH DATABASE targetdb"));
    }

private:
    TDISQLite3Database& FDb;
    bool FDetached = false;
};

void Report(const TFeedback& feedback, const QString& text)
{
    if (feedback.Status) feedback.Status(text);
}

}  // namespace

QString TargetPath(const QString& folder, const QString& name)
{
    const QString trimmed = name.trimmed();
    bool valid = !trimmed.isEmpty() && trimmed != QLatin1String(".") &&
                 trimmed != QLatin1String("..");
    for (const QChar c : trimmed)
        if (c.unicode() < 32 || QStringLiteral("/\\:*?\"<>|").contains(c)) valid = false;
    if (!valid)
        throw std::invalid_argument(
            QStringLiteral("The database name '%1' is not a valid file name").arg(name)
                .toStdString());
    return QDir(folder).filePath(trimmed + QStringLiteral(".db"));
}

bool SameFile(const QString& a, const QString& b)
{
    const auto canonical = [](const QString& path) {
        const QFileInfo info(path);
        if (info.exists()) return info.canonicalFilePath();
        const QString folder = info.absoluteDir().canonicalPath();
        return folder.isEmpty() ? QDir::cleanPath(info.absoluteFilePath())
                                : QDir(folder).filePath(info.fileName());
    };
    return canonical(a) == canonical(b);
}

TRowSearch RowSearchFor(qint64 selected, qint64 all)
{
    return selected * 8 >= all ? TRowSearch::Scan : TRowSearch::Index;
}

QString CopyStatement(const QString& table, TRowSearch search)
{
    const QString key = table.trimmed().toLower();
    if (key.endsWith(QLatin1String("log"))) return QString();
    return Statements(search).value(key);
}

void CopySelection(TmodDb& db, const TOptions& options, const TFeedback& feedback)
{
    TDISQLite3Database& main = db.DBMain;
    if (SameFile(options.Target, main.DatabaseName()))
        throw std::runtime_error(SameFileMessage.toStdString());
    const qint64 selected = db.TempPlotObsCount();
    if (selected <= 0) throw std::runtime_error(NoSelectionMessage.toStdString());
    const TRowSearch search = [&] {
        auto count = main.Prepare(QStringLiteral("SELECT COUNT(*) FROM main.PlotObservations"));
        count->Step();
        return RowSearchFor(selected, count->Column_Int64(0));
    }();

    Report(feedback, QStringLiteral("Preparing database..."));
    // The new file: an empty file of our own beside the target, filled and then renamed.
    fs::TemporaryFile file(options.Target);
    if (!file.IsValid())
        throw std::runtime_error(
            QStringLiteral("Unable to write %1: %2").arg(options.Target, file.ErrorString())
                .toStdString());
    const QString temporary = file.Path();
    try {
        QStringList tables;
        {
            TDISQLite3Database target;
            target.SetDatabaseName(temporary);
            target.Open();
            // The file is new and private until it is renamed: a failure removes it whole, so
            // none of its writes needs a journal, and it is synced once, at the last commit.
            target.Execute(QStringLiteral(
                "PRAGMA auto_vacuum = 1; PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF"));
            const QList<TSchemaRow> tableRows = Schema(main, QStringLiteral("table"));
            sqlite::Transaction transaction(target);
            for (const TSchemaRow& row : tableRows) {
                target.Execute(row.Sql);
                tables << row.Table;
            }
            transaction.Commit();
            target.Close();
        }

        {
            TSelectionSets sets(main);
            const TSelectedFunction selectedFunction(main);
            Attachment attachment(main, temporary);
            main.Execute(QStringLiteral(
                "PRAGMA targetdb.journal_mode = OFF; PRAGMA targetdb.synchronous = OFF; "
                "PRAGMA targetdb.cache_size = -262144"));
            sqlite::Transaction transaction(main);
            // The tables of the taxon lists come last, once the species records are copied
            // and the lists their taxa belong to are known.
            QStringList order, last;
            for (const QString& table : tables)
                (CopyStatement(table, search).contains(SelTaxonLists) ? last : order) << table;
            const int firstTaxonTable = int(order.size());
            order << last;
            for (int i = 0; i < order.size(); ++i) {
                if (i == firstTaxonTable && tables.contains(QStringLiteral("SpeciesObservations"),
                                                       Qt::CaseInsensitive))
                    sets.AddSpeciesTaxonLists();
                if (feedback.Progress) feedback.Progress(int((i + 1) * 100 / order.size()));
                const QString sql = CopyStatement(order[i], search);
                if (sql.isEmpty()) continue;
                Report(feedback, QStringLiteral("Copying table '%1'...").arg(order[i]));
                main.Execute(sql);
            }
            // The copy is never a shared database.
            main.Execute(QStringLiteral(
                "INSERT OR REPLACE INTO targetdb.Metadata (Key, Value) VALUES ('_SHARED', "
                "'FALSE')"));
            if (!options.DatasetName.isEmpty()) {
                main.Execute(QStringLiteral(
                    "DELETE FROM targetdb.ProjectDatasets; DELETE FROM targetdb.Projects; "
                    "DELETE FROM targetdb.DatasetGroups; DELETE FROM targetdb.Datasets; "
                    "DELETE FROM targetdb.Profiles; "
                    "INSERT INTO targetdb.Profiles (ID, Name) VALUES (1, 'Default'); "
                    "DELETE FROM targetdb.ProfileData"));
                // The default profile shows the standard header fields up to the remarks.
                const int remarks = db.GetFieldID(QStringLiteral("REMARKS"), 0);
                if (remarks >= 1)
                    Exec(main,
                         QStringLiteral("INSERT INTO targetdb.ProfileData (ID, ProfileID, "
                                        "FieldID, \"Order\", \"Show\", Mandatory, ReadOnly) "
                                        "SELECT ID, 1, ID, ID, 1, 0, ID = 1 FROM targetdb.Fields "
                                        "WHERE ID BETWEEN 1 AND ?"),
                         {remarks});
                Exec(main,
                     QStringLiteral("INSERT INTO targetdb.DatasetGroups (ID, Name) VALUES (1, ?)"),
                     {db.IsDutchDb() ? QStringLiteral("Algemeen") : QStringLiteral("General")});
                Exec(main,
                     QStringLiteral("INSERT INTO targetdb.Datasets (ID, Name, TaxonListID, "
                                    "DatasetGroupID, ProfileID) VALUES (1, ?, ?, 1, 1)"),
                     {options.DatasetName, options.TaxonListID});
                main.Execute(QStringLiteral("UPDATE targetdb.Plots SET DatasetID = 1"));
            }
            // Only the custodians that the datasets of the copy name.
            main.Execute(QStringLiteral(
                "DELETE FROM targetdb.Custodians WHERE ID NOT IN (SELECT CustodianID FROM "
                "targetdb.Datasets WHERE CustodianID NOTNULL UNION SELECT DeputyCustodianID FROM "
                "targetdb.Datasets WHERE DeputyCustodianID NOTNULL UNION SELECT "
                "AssociatedCustodianID FROM targetdb.Datasets WHERE AssociatedCustodianID "
                "NOTNULL)"));
            transaction.Commit();
            attachment.Detach();
        }

        Report(feedback, QStringLiteral("Optimising target database..."));
        {
            TDISQLite3Database target;
            target.SetDatabaseName(temporary);
            target.Open();
            // The indexes are built once the rows are there: one sort each, rather than an
            // insertion into every index for every row copied. The file is compact as it
            // stands (auto_vacuum gives back the pages of the rows deleted above, each table and
            // index is written in one run), so it needs no VACUUM. Indexes and statistics are
            // one transaction, whose commit syncs the file to disk before the rename. The rows
            // are read for each index through a mapping of the file rather than page by page.
            // The sorter keeps its records in memory as long as the cache allows either way; with
            // temporary storage in files (the default) it packs them into blocks, where a
            // temporary store in memory makes it allocate every record on its own, which made the
            // indexes a quarter slower to build.
            target.Execute(QStringLiteral(
                "PRAGMA journal_mode = OFF; PRAGMA synchronous = FULL; PRAGMA cache_size = "
                "-262144; PRAGMA mmap_size = 1073741824"));
            sqlite::Transaction transaction(target);
            for (const TSchemaRow& row : Schema(main, QStringLiteral("index")))
                target.Execute(row.Sql);
            // Statistics from a sample of each index: a new database needs them to plan its
            // queries, not to the last row.
            target.Execute(QStringLiteral("PRAGMA analysis_limit = 1000; ANALYZE"));
            transaction.Commit();
            target.Close();
        }
        if (std::rename(QFile::encodeName(temporary).constData(),
                        QFile::encodeName(options.Target).constData()) != 0)
            throw std::runtime_error(QStringLiteral("Unable to write %1: %2")
                                         .arg(options.Target,
                                              QString::fromLocal8Bit(std::strerror(errno)))
                                         .toStdString());
        file.Release();
    } catch (...) {
        RemoveDatabaseFile(temporary);
        throw;
    }
}

}  // namespace dbcopy
