/*
 * Copies the taxonomy of the companion server into "_Qmr_" tables of the main database, links the
 * local taxa to it, and exports observed taxa as a text file. Both update functions first check
 * the connection, then download and write inside one transaction, so that a failed request or
 * insert brings the former tables back. UpdateQMRSpecieslist loads the tables first, because the
 * linking and renaming of Taxa afterwards join on them. ExportToSPlot reads the links made there.
 * Progress goes to the status line of the main window, and the updates report failures in dialogs
 * instead of throwing.
 */
#include "CompanionTaxonomy.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTextStream>
#include <stdexcept>

#include "CompanionServer.h"
#include "DbModule.h"
#include "platform/sqlite/DISQLite3.h"
#include "platform/sqlite/SqlHelpers.h"
#include "GeneralFunctions.h"
#include "HttpResponseModule.h"
#include "MainWindowServices.h"
#include "platform/dbf/TextCodec.h"
#include "platform/ui/UserDialogs.h"

namespace {

const QString OfflineWarning = QStringLiteral("Not connected to the internet; operation aborted");

// The queries of the companion data endpoint.
const QString TaxaQuery = QStringLiteral(
    "SELECT qmr_species_nr AS nr, name AS na, full_name AS fn, group_nr AS gn, rank AS tr, "
    "parent AS pa FROM quillmere_eu.species_list WHERE flora_list NOT IN (5,27) AND "
    "qmr_species_nr > 0 AND ks_synonym= 0 AND ABS(type_record) = 1 ORDER BY 2");
// The short aliases become the member names of the answer rows and are read under those names in
// UpdateQMRSpecieslist, so a change here needs the same change there. A row is identified by list
// (fl) and species number within the list (tn), and sr leads to the companion species.
const QString CrosswalkQuery = QStringLiteral(
    "SELECT qmr_species_nr AS sr, flora_list AS fl, ks_species_nr AS tn, genus_name || ' ' || "
    "species_name AS sn, group_nr AS gn, family_nr AS fi, rank AS ri FROM "
    "quillmere_eu.species_list WHERE flora_list NOT IN (5,27) AND ks_synonym = 0 AND "
    "ks_species_nr > 0");
// Leaves out the same two list ids as the taxon queries, so that the table of floras matches the
// taxa that are loaded.
const QString FlorasQuery = QStringLiteral(
    "SELECT id, short_name AS sn FROM quillmere_eu.species_floras WHERE id NOT IN (5, 27)");
const QString FamiliesQuery =
    QStringLiteral("SELECT ID AS id, scientific_name AS sn FROM quillmere_eu.species_families");
const QString GroupsQuery = QStringLiteral(
    "SELECT ID AS id, name AS sn, kingdom AS kd FROM quillmere_eu.species_groups");
// The six value names recur in the list in UpdateQMRSpecieslist that maps them to the columns L,
// M, R, N, S and T.
const QString IndicatorValuesQuery = QStringLiteral(
    "SELECT qmrspeciesid AS id, taxon, light, moisture, reaction, nutrients, salinity, "
    "temperature FROM quillmere_eu.species_indicatorvalues_orvek");
const QString IndicatorClassesQuery = QStringLiteral(
    "SELECT indicator, value, description FROM quillmere_eu.species_indicatorvalues_classes "
    "ORDER BY 1,2");
// The left joins keep a species without a family or group; its members then arrive as null and are
// stored as NULL.
const QString DutchTaxaQuery = QStringLiteral(
    "SELECT a.ks_species_nr, b.scientific_name AS family, c.name AS group, c.kingdom FROM "
    "quillmere_eu.species_list AS a LEFT JOIN quillmere_eu.species_families AS b ON "
    "a.family_nr = b.id LEFT JOIN quillmere_eu.species_groups AS c ON a.group_nr = c.id WHERE "
    "a.flora_list = 2 AND a.ks_synonym = 0");

// Each table is dropped before it is created, so a rebuild starts empty whatever layout was there.
// The statements run in list order, since an index needs its table. Only _Qmr_Taxa, _Qmr_Floras,
// _Qmr_TaxonFamilies and _Qmr_TaxonGroups have a primary key and thus reject a repeated id.
const QStringList CompanionTableDefinitions = {
    QStringLiteral("DROP TABLE IF EXISTS _Qmr_Taxa"),
    QStringLiteral("CREATE TABLE _Qmr_Taxa (qmrSpeciesID INTEGER NOT NULL, qmrSpeciesName TEXT, "
                   "qmrSpeciesFullName TEXT, taxonGroupID INTEGER, taxonRankID INTEGER, parentID "
                   "INTEGER, used INTEGER, PRIMARY KEY (qmrSpeciesID))"),
    QStringLiteral("CREATE INDEX _Qmr_Taxa_index01 ON _Qmr_Taxa (qmrSpeciesID ASC)"),
    QStringLiteral("DROP TABLE IF EXISTS _Qmr_TaxaCrosswalk"),
    QStringLiteral("CREATE TABLE _Qmr_TaxaCrosswalk (qmrSpeciesID INTEGER, qmrTaxonlistID "
                   "INTEGER, KS2SpeciesID INTEGER, KS2SpeciesName TEXT, taxonGroupID INTEGER, "
                   "taxonFamilyID INTEGER, taxonRankID INTEGER)"),
    QStringLiteral("CREATE INDEX _Qmr_TaxaCrosswalk_index01 ON _Qmr_TaxaCrosswalk (qmrSpeciesID ASC)"),
    QStringLiteral(
        "CREATE INDEX _Qmr_TaxaCrosswalk_index02 ON _Qmr_TaxaCrosswalk (qmrTaxonlistID ASC)"),
    QStringLiteral("CREATE INDEX _Qmr_TaxaCrosswalk_index03 ON _Qmr_TaxaCrosswalk (KS2SpeciesID ASC)"),
    QStringLiteral("DROP TABLE IF EXISTS _Qmr_Floras"),
    QStringLiteral("CREATE TABLE _Qmr_Floras (ID INTEGER NOT NULL, Short_name TEXT, PRIMARY KEY (ID))"),
    QStringLiteral("DROP TABLE IF EXISTS _Qmr_TaxonFamilies"),
    QStringLiteral("CREATE TABLE _Qmr_TaxonFamilies (ID INTEGER NOT NULL, Name TEXT, PRIMARY KEY (ID))"),
    QStringLiteral("DROP TABLE IF EXISTS _Qmr_TaxonGroups"),
    QStringLiteral("CREATE TABLE _Qmr_TaxonGroups (ID INTEGER NOT NULL, Name TEXT, Kingdom TEXT, "
                   "PRIMARY KEY (ID))"),
    QStringLiteral("DROP TABLE IF EXISTS _Qmr_IndicatorClasses"),
    QStringLiteral("CREATE TABLE _Qmr_IndicatorClasses (Indicator TEXT, Value INTEGER, Description TEXT)"),
    QStringLiteral("DROP TABLE IF EXISTS _Qmr_IndicatorValues"),
    QStringLiteral("CREATE TABLE _Qmr_IndicatorValues (qmrSpeciesID INTEGER, Taxon TEXT, L REAL, M "
                   "REAL, R REAL, N REAL, S REAL, T REAL)"),
    QStringLiteral(
        "CREATE INDEX _Qmr_IndicatorValues_index01 ON _Qmr_IndicatorValues (qmrSpeciesID ASC)"),
};

// TAnswerRow::Int gives 0 for null or unreadable numbers, and 0 is treated as no reference. Stored
// as NULL it matches nothing in a join.
void BindIntOrNull(TDISQLite3Statement& st, int index, int value)
{
    if (value == 0)
        st.Bind_Null(index);
    else
        st.Bind_Int(index, value);
}

// Sends the queries of one update through a single HTTP helper. It keeps a reference to the
// window, which must outlive it.
class TCompanionClient {
public:
    explicit TCompanionClient(MainWindowServices& window) : FWindow(window) {}
    std::vector<companion::TAnswerRow> Query(const QString& sql)
    {
        const QString url = companion::DataUrl(GeneralFunctions::ServerBaseUrl(), sql);
        // Developers get the full address on the clipboard before the request goes out, so it is
        // there even when the request fails.
        if (FWindow.IsDeveloper()) {
            try {
                GeneralFunctions::SetClipboardText(url, true);
            } catch (const std::exception&) {
                // The address on the clipboard is a help only.
            }
        }
        return companion::Fetch(FHttp, url);
    }
    // Only puts up the status text; the request itself is made by Query.
    void Retrieving()
    {
        FWindow.StatusMessage(QStringLiteral("Retrieving data from ") +
                              GeneralFunctions::ServerHost() + QStringLiteral("..."));
    }

private:
    MainWindowServices& FWindow;
    TModHttpResponse FHttp;
};

}  // namespace

// Replaces the companion tables by empty ones and then runs the view definitions kept in the
// administration database. It opens no transaction itself: the caller's transaction is what
// restores the old tables when something here throws.
void CreateQMRTables(TmodDb& db)
{
    TDISQLite3Database& DBMain = db.DBMain;
    for (const QString& sql : CompanionTableDefinitions) DBMain.Execute(sql);
    QString views;
    bool found = false;
    db.OpenAdmin(true);
    try {
        // The statement lives inside the try block, so it is gone before CloseAdmin runs on either
        // path.
        auto st = db.DBAdmin.Prepare(QStringLiteral("SELECT sql FROM QmrViews"));
        while (st->Step() == TDISQLite3Statement::StepRow) {
            // With several rows the last one read is used.
            views = st->Column_Str(0);
            found = true;
        }
    } catch (...) {
        db.CloseAdmin();
        throw;
    }
    db.CloseAdmin();
    // Checked after the administration database is closed, so this exception needs no cleanup of
    // its own.
    if (!found || views.trimmed().isEmpty())
        throw std::runtime_error("The administration database holds no companion views (QmrViews)");
    DBMain.Execute(views);
}

// The result tells whether the new taxonomy is in the database, not whether all went well: false
// when offline or rolled back, true after the commit, even if the Euro+Med import that follows
// fails.
bool UpdateQMRSpecieslist(TmodDb& db)
{
    TDISQLite3Database& DBMain = db.DBMain;
    MainWindowServices& FMainWindow = db.MainWindow();
    if (!FMainWindow.ConnectedToInternet()) {
        GeneralFunctions::ShowWarning(OfflineWarning);
        return false;
    }
    ui::WaitCursor cursor;
    QStringList duplicates;
    // Tells the outer handler on which side of the commit an exception arose.
    bool committed = false;
    try {
        TCompanionClient server(FMainWindow);
        // The downloads take place inside the transaction too, so a request that fails halfway
        // undoes the tables already filled.
        db.BeginTransaction();
        try {
            CreateQMRTables(db);

            FMainWindow.StatusMessage(QStringLiteral("Building Quillmere taxonomy..."));
            {
                const auto rows = server.Query(TaxaQuery);
                auto st = DBMain.Prepare(QStringLiteral(
                    "INSERT INTO _Qmr_Taxa (qmrSpeciesID, qmrSpeciesName, qmrSpeciesFullName, "
                    "taxonGroupID, taxonRankID, parentID) VALUES (?, ?, ?, ?, ?, ?)"));
                for (const auto& row : rows) {
                    QString name = GeneralFunctions::NormaliseTaxonName(row.TextOrEmpty(QStringLiteral("na")));
                    // A name of one word gets a second: "Quercus" is stored as "Quercus species".
                    // This comes before the full name is filled in, which then takes the completed
                    // form.
                    if (!name.contains(QLatin1Char(' '))) name += QStringLiteral(" species");
                    QString fullName = row.TextOrEmpty(QStringLiteral("fn"));
                    if (fullName.isEmpty()) fullName = name;
                    // An unreadable number is entered as -1, so a second one of that kind collides
                    // on the primary key and is listed as a double entry.
                    st->Bind_Int(1, row.Int(QStringLiteral("nr"), -1));
                    st->Bind_Str(2, name);
                    st->Bind_Str(3, fullName);
                    BindIntOrNull(*st, 4, row.Int(QStringLiteral("gn")));
                    BindIntOrNull(*st, 5, row.Int(QStringLiteral("tr")));
                    BindIntOrNull(*st, 6, row.Int(QStringLiteral("pa")));
                    try {
                        // A rejected insert costs only its own row: the name is noted for the
                        // closing message and the loop goes on within the same transaction.
                        st->Step();
                    } catch (const ESQLite3Error&) {
                        duplicates << QStringLiteral("Error: Double entry for '") + name +
                                          QLatin1Char('\'');
                    }
                    // Needed after success and failure alike, before the next row can be bound.
                    st->Reset();
                }
            }

            server.Retrieving();
            {
                const auto rows = server.Query(CrosswalkQuery);
                FMainWindow.StatusMessage(QStringLiteral("Building taxon crosswalk..."));
                auto st = DBMain.Prepare(QStringLiteral(
                    "INSERT INTO _Qmr_TaxaCrosswalk (qmrSpeciesID, qmrTaxonlistID, KS2SpeciesID, "
                    "KS2SpeciesName, taxonGroupID, taxonFamilyID, taxonRankID) VALUES (?, ?, ?, "
                    "?, ?, ?, ?)"));
                for (const auto& row : rows) {
                    // A crosswalk row without a companion species is kept with NULL; the linking
                    // below then gives its taxon no companion id.
                    BindIntOrNull(*st, 1, row.Int(QStringLiteral("sr")));
                    st->Bind_Int(2, row.Int(QStringLiteral("fl")));
                    st->Bind_Int(3, row.Int(QStringLiteral("tn")));
                    st->Bind_Str(4, GeneralFunctions::NormaliseTaxonName(row.TextOrEmpty(QStringLiteral("sn"))));
                    BindIntOrNull(*st, 5, row.Int(QStringLiteral("gn")));
                    BindIntOrNull(*st, 6, row.Int(QStringLiteral("fi")));
                    BindIntOrNull(*st, 7, row.Int(QStringLiteral("ri")));
                    // Not caught per row as above: an error here ends the update and rolls it
                    // back.
                    st->StepAndReset();
                }
            }

            // Describes one of the plain lists that differ only in query, message and columns. The
            // first member is the integer id, the others are texts, in the order of the
            // placeholders in Insert.
            struct TSimpleList {
                QString Query, Status, Insert;
                QStringList Members;
            };
            const TSimpleList lists[] = {
                {FlorasQuery, QStringLiteral("Building Quillmere floras list..."),
                 QStringLiteral("INSERT INTO _Qmr_Floras (ID, Short_name) VALUES (?, ?)"),
                 {QStringLiteral("id"), QStringLiteral("sn")}},
                {FamiliesQuery, QStringLiteral("Building Quillmere taxon families list..."),
                 QStringLiteral("INSERT INTO _Qmr_TaxonFamilies (ID, Name) VALUES (?, ?)"),
                 {QStringLiteral("id"), QStringLiteral("sn")}},
                {GroupsQuery, QStringLiteral("Building Quillmere taxon groups list..."),
                 QStringLiteral("INSERT INTO _Qmr_TaxonGroups (ID, Name, Kingdom) VALUES (?, ?, ?)"),
                 {QStringLiteral("id"), QStringLiteral("sn"), QStringLiteral("kd")}},
            };
            for (const TSimpleList& list : lists) {
                server.Retrieving();
                const auto rows = server.Query(list.Query);
                FMainWindow.StatusMessage(list.Status);
                auto st = DBMain.Prepare(list.Insert);
                for (const auto& row : rows) {
                    st->Bind_Int(1, row.Int(list.Members[0]));
                    // Member i belongs to placeholder i + 1, as placeholders count from 1: for the
                    // groups, "sn" at index 1 goes to 2 and "kd" at index 2 goes to 3.
                    for (int i = 1; i < list.Members.size(); ++i)
                        sqlite::BindTextOrNull(*st, i + 1, row.TextOrEmpty(list.Members[i]));
                    st->StepAndReset();
                }
            }

            server.Retrieving();
            {
                const auto rows = server.Query(IndicatorValuesQuery);
                FMainWindow.StatusMessage(QStringLiteral("Building Quillmere indicator list..."));
                auto st = DBMain.Prepare(QStringLiteral(
                    "INSERT INTO _Qmr_IndicatorValues (qmrSpeciesID, taxon, L, M, R, N, S, T) "
                    "VALUES (?, ?, ?, ?, ?, ?, ?, ?)"));
                // The order must follow the columns L, M, R, N, S, T of the insert, because the
                // loop below binds by position from placeholder 3.
                const QStringList values{QStringLiteral("light"),     QStringLiteral("moisture"),
                                         QStringLiteral("reaction"),  QStringLiteral("nutrients"),
                                         QStringLiteral("salinity"),  QStringLiteral("temperature")};
                for (const auto& row : rows) {
                    bool any = false;
                    for (const QString& v : values)
                        if (row.Text(v) != QLatin1String("null")) any = true;
                    // A species whose six values are all null gets no row.
                    if (!any) continue;
                    BindIntOrNull(*st, 1, row.Int(QStringLiteral("id")));
                    st->Bind_Str(2, row.Text(QStringLiteral("taxon")));
                    for (int i = 0; i < values.size(); ++i) {
                        bool ok = false;
                        const double d = row.Text(values[i]).trimmed().toDouble(&ok);
                        // A value of -1 is treated as missing, like a text that is no number: "7"
                        // is stored as 7.0 and "-1" as NULL. A row of six times -1 passes the test
                        // above and is stored with six NULLs.
                        if (!ok || d == -1.0)
                            st->Bind_Null(3 + i);
                        else
                            st->Bind_Double(3 + i, d);
                    }
                    st->StepAndReset();
                }
            }

            server.Retrieving();
            {
                const auto rows = server.Query(IndicatorClassesQuery);
                auto st = DBMain.Prepare(QStringLiteral(
                    "INSERT INTO _Qmr_IndicatorClasses (Indicator, Value, Description) VALUES (?, "
                    "?, ?)"));
                for (const auto& row : rows) {
                    st->Bind_Str(1, row.Text(QStringLiteral("indicator")));
                    // An unreadable class value becomes 0 here, not NULL.
                    st->Bind_Int(2, row.Int(QStringLiteral("value")));
                    st->Bind_Str(3, row.Text(QStringLiteral("description")));
                    st->StepAndReset();
                }
            }

            FMainWindow.StatusMessage(QStringLiteral("Optimising taxonomy..."));
            // Clears the old links first, so that a taxon no longer found in the crosswalk does
            // not keep its former companion id.
            DBMain.Execute(QStringLiteral("UPDATE Taxa SET QmrSpeciesID = NULL;"));
            DBMain.Execute(QStringLiteral("DROP TABLE IF EXISTS mem.temp;"));
            // Collects the link of each accepted taxon once, for the update and the renaming
            // below. A species number is unique only together with its list, hence the join
            // through TaxonLists on both. The left join keeps a link whose species is absent from
            // _Qmr_Taxa; its companion name is then NULL.
            DBMain.Execute(QStringLiteral(
                "CREATE TABLE mem.temp AS SELECT t.ID AS taxonID, c.qmrSpeciesID AS qmrSpeciesID, "
                "c.taxonGroupID AS taxonGroupID, c.KS2SpeciesName AS KS2SpeciesName, "
                "q.qmrSpeciesName AS qmrSpeciesName, t.TaxonListID AS taxonlistID FROM Taxa t "
                "JOIN TaxonLists l ON l.ID = t.TaxonListID JOIN _Qmr_TaxaCrosswalk c ON "
                "c.qmrTaxonlistID = l.QmrTaxonlistID AND c.KS2SpeciesID = t.KS2SpeciesID LEFT "
                "JOIN _Qmr_Taxa q ON q.qmrSpeciesID = c.qmrSpeciesID WHERE t.IsSynonym = 0"));
            // The update below looks up mem.temp by taxon twice for each linked row of Taxa.
            DBMain.Execute(QStringLiteral("CREATE INDEX mem.temp_idx ON temp(taxonID);"));
            // Only the linked taxa take the companion's id and group; the others keep their group.
            DBMain.Execute(QStringLiteral(
                "UPDATE Taxa SET QmrSpeciesID = (SELECT m.qmrSpeciesID FROM mem.temp m WHERE "
                "m.taxonID = Taxa.ID LIMIT 1), TaxonGroupID = (SELECT m.taxonGroupID FROM "
                "mem.temp m WHERE m.taxonID = Taxa.ID LIMIT 1) WHERE ID IN (SELECT taxonID FROM "
                "mem.temp)"));
            {
                // One linked taxon with the name it should get (Wanted, from the crosswalk) and
                // the companion's own name, which serves only to decide whether a refused renaming
                // is worth reporting.
                struct TRename {
                    int TaxonID;
                    QString Wanted, Companion, ListID;
                };
                // Read completely before the first update, so that no open SELECT on mem.temp is
                // left when names change and when the table is dropped; SQLite refuses to drop a
                // table that is still being read.
                std::vector<TRename> renames;
                {
                    auto st = DBMain.Prepare(QStringLiteral(
                        "SELECT taxonID, ks2speciesname, qmrSpeciesName, taxonlistID FROM mem.temp"));
                    while (st->Step() == TDISQLite3Statement::StepRow)
                        renames.push_back({st->Column_Int(0), st->Column_Str(1), st->Column_Str(2),
                                           st->Column_Str(3)});
                }
                QStringList diagnostics;
                auto update =
                    DBMain.Prepare(QStringLiteral("UPDATE taxa SET scientificname=? WHERE id=?"));
                for (const TRename& r : renames) {
                    update->Bind_Str(1, r.Wanted);
                    update->Bind_Int(2, r.TaxonID);
                    try {
                        // The table may refuse a name. The taxon then keeps its current one and
                        // the loop continues with the next.
                        update->Step();
                    } catch (const ESQLite3Error&) {
                        const QString current = db.GetTaxonName(r.TaxonID).trimmed();
                        const QString wanted = r.Wanted.trimmed();
                        const int uses = db.TaxonUseCount(r.TaxonID);
                        // Reported only when it matters: the current name is neither the wanted
                        // one nor the companion's, and the taxon is in use. A refused renaming of
                        // a taxon with a use count of 0 passes silently.
                        if (current != r.Companion.trimmed() && wanted != current && uses > 0)
                            diagnostics << QStringLiteral("ERROR: %1 cannot be translated to %2 (%3) [%4]")
                                               .arg(current, wanted)
                                               .arg(uses)
                                               .arg(r.ListID.trimmed());
                    }
                    update->Reset();
                }
                if (!diagnostics.isEmpty() && FMainWindow.IsDeveloper()) {
                    // The file is rewritten on each run that has something to report; a run
                    // without diagnostics leaves the earlier one in place. Failing to open it does
                    // not disturb the update.
                    QFile file(QDir(FMainWindow.ApplicationFolder()).filePath(QStringLiteral("errors.txt")));
                    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
                        file.write(diagnostics.join(QLatin1Char('\n')).toUtf8());
                }
            }
            DBMain.Execute(QStringLiteral("DROP TABLE IF EXISTS mem.temp"));
            // The inserts above leave this column NULL; from here on all loaded taxa are marked as
            // used.
            DBMain.Execute(QStringLiteral("UPDATE _Qmr_Taxa SET used = 1"));

            FMainWindow.StatusMessage(QStringLiteral("Optimising table with indicator values..."));
            // Replaces the id sent by the server with the one found by name, also when the names
            // differ only by " aggr.": "Rubus fruticosus aggr." finds "Rubus fruticosus". Without
            // a match the id becomes NULL; with several, one of them is taken.
            DBMain.Execute(QStringLiteral(
                "UPDATE _Qmr_IndicatorValues SET qmrspeciesid = (SELECT qmrspeciesid FROM "
                "_qmr_taxa WHERE qmrspeciesname= _Qmr_IndicatorValues.taxon OR "
                "REPLACE(qmrspeciesname, ' aggr.', '') = REPLACE(_Qmr_IndicatorValues.taxon, ' "
                "aggr.', ''))"));
            db.CommitTransaction();
            // Set after the commit has returned, so a commit that throws still counts as not done.
            committed = true;
        } catch (...) {
            // Undoes the tables, the links and the new names together; the exception then goes on
            // to the outer handler, which shows it.
            db.TryExecute(QStringLiteral("ROLLBACK"));
            db.TryExecute(QStringLiteral("DROP TABLE IF EXISTS mem.temp"));
            throw;
        }
        FMainWindow.StatusMessage(QStringLiteral("Importing Euro+Med crosslink..."));
        // Runs after the commit, so a failure here leaves the new taxonomy in place.
        db.ImportEuroMedCrosswalk();
    } catch (const std::exception& e) {
        FMainWindow.StatusMessage(QString());
        // After a rollback the double entries would describe rows that are not in the database, so
        // they are shown only when it was committed.
        if (!duplicates.isEmpty() && committed)
            GeneralFunctions::ShowWarning(duplicates.join(QLatin1Char('\n')));
        GeneralFunctions::ShowWarning(QStringLiteral("Update has failed.") + QLatin1Char('\n') +
                                      QString::fromUtf8(e.what()));
        return committed;
    }
    FMainWindow.StatusMessage(QString());
    if (!duplicates.isEmpty()) GeneralFunctions::ShowWarning(duplicates.join(QLatin1Char('\n')));
    return true;
}

// Streams the result of one query into a comma-separated text with CR LF line ends. The target is
// replaced at the end, so an exception on the way leaves an existing file as it was.
void ExportToSPlot(TmodDb& db, const QString& fileName)
{
    // One row per taxon (the layer is not grouped on; "Stratum" names one layer it was
    // recorded in); ordered by list name, then layer.
    static const QString query = QStringLiteral(
        "SELECT q.qmrSpeciesID AS qmrSpeciesID, t.KS2SpeciesID AS KS2SpeciesID, "
        "t.TaxonListID AS TaxonListID, tl.Name AS \"Taxonomy\", "
        "t.ScientificName AS \"Reridure name (original)\", "
        "q.qmrSpeciesName AS \"Quillmere name (matched)\", vl.Abbreviation AS \"Stratum\", "
        "count(*) AS \"Frequency\", CAST(avg(c.Percentage_Mean) AS TEXT) AS \"Mean cover\" "
        "FROM SpeciesObservations so "
        "JOIN PlotObservations po ON po.ID = so.PlotObservationID "
        "JOIN Taxa t ON t.ID = so.TaxonID "
        "JOIN TaxonLists tl ON tl.ID = t.TaxonListID "
        "JOIN VegetationLayers vl ON vl.ID = so.VegetationLayerID "
        "JOIN CoverCodes c ON c.ID = so.CovercodeID "
        "LEFT JOIN _Qmr_Taxa q ON q.qmrSpeciesID = t.QmrSpeciesID "
        "WHERE po.Synoptic = 0 "
        "GROUP BY 1, 2, 3, 4, 5, 6 ORDER BY tl.Name, vl.ID");
    // The numbers in GROUP BY are positions in the SELECT list, so a column added or moved among
    // the first six changes the grouping.
    auto st = db.DBMain.Prepare(query);
    const dbf::TextCodec ansi;
    // QSaveFile collects the output in a temporary file and puts it in place only on commit.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error(
            QStringLiteral("Unable to create file '%1'").arg(fileName).toStdString());
    const auto line = [&](QStringList values) {
        // Apostrophes are taken out of the heading and the values alike: "d'Urv." becomes "dUrv.".
        for (QString& v : values) v.remove(QLatin1Char('\''));
        file.write(ansi.Encode(values.join(QLatin1Char(','))) + "\r\n");
    };
    bool first = true;
    while (st->Step() == TDISQLite3Statement::StepRow) {
        QStringList values;
        // The heading comes with the first row, from the column names of the statement; a query
        // without rows therefore yields an empty file.
        if (first) {
            for (int i = 0; i < st->Column_Count(); ++i) values << st->Column_Name(i);
            line(values);
            values.clear();
            first = false;
        }
        // A taxon without a companion link has NULL in the companion columns, which is written as
        // nothing between the commas.
        for (int i = 0; i < st->Column_Count(); ++i)
            values << (st->Column_IsNull(i) ? QString() : st->Column_Text(i));
        // Index 4 is the fifth column, the original scientific name; it has to move along when the
        // SELECT list changes.
        values[4] = GeneralFunctions::NormaliseTaxonName(values[4]);
        line(values);
    }
    // The writes above are not checked one by one, because QSaveFile remembers a failed write and
    // then refuses the commit.
    if (!file.commit())
        throw std::runtime_error(
            QStringLiteral("Unable to create file '%1'").arg(fileName).toStdString());
}

// Fills _Qmr_Taxa with the family, group and kingdom of the species of one list. The table has the
// name used by CreateQMRTables but other columns, so whichever function ran last decides its
// layout, and queries on qmrSpeciesID do not work after this one.
void UpdateNLSpecieslist(TmodDb& db)
{
    TDISQLite3Database& DBMain = db.DBMain;
    MainWindowServices& FMainWindow = db.MainWindow();
    if (!FMainWindow.ConnectedToInternet()) {
        GeneralFunctions::ShowWarning(OfflineWarning);
        return;
    }
    ui::WaitCursor cursor;
    try {
        TCompanionClient server(FMainWindow);
        FMainWindow.StatusMessage(QStringLiteral("Importing data..."));
        db.BeginTransaction();
        try {
            server.Retrieving();
            // Inside the transaction, so that the former table returns when the download or an
            // insert fails.
            DBMain.Execute(QStringLiteral("DROP TABLE IF EXISTS _Qmr_Taxa"));
            DBMain.Execute(QStringLiteral(
                "CREATE TABLE _Qmr_Taxa (ks_species_nr INTEGER NOT NULL, family TEXT, \"group\" "
                "TEXT, kingdom TEXT, PRIMARY KEY (ks_species_nr))"));
            const auto rows = server.Query(DutchTaxaQuery);
            auto st = DBMain.Prepare(QStringLiteral(
                "INSERT INTO _Qmr_Taxa (ks_species_nr, family, \"group\", kingdom) VALUES (?, ?, "
                "?, ?)"));
            for (const auto& row : rows) {
                bool ok = false;
                const QString nrText = row.Text(QStringLiteral("ks_species_nr")).trimmed();
                const int nr = nrText.toInt(&ok);
                // Stricter than the species update: one unreadable number, null included, ends the
                // import and restores the old table, since the number is the key of the row.
                if (!ok)
                    throw std::runtime_error(
                        QStringLiteral("Invalid species number '%1'").arg(nrText).toStdString());
                st->Bind_Int(1, nr);
                sqlite::BindTextOrNull(*st, 2, row.TextOrEmpty(QStringLiteral("family")));
                sqlite::BindTextOrNull(*st, 3, row.TextOrEmpty(QStringLiteral("group")));
                sqlite::BindTextOrNull(*st, 4, row.TextOrEmpty(QStringLiteral("kingdom")));
                // A repeated species number violates the primary key and likewise ends the import.
                st->StepAndReset();
            }
            // Released before the commit, so that no insert statement is left on the connection
            // when the transaction ends.
            st.reset();
            db.CommitTransaction();
        } catch (...) {
            db.TryExecute(QStringLiteral("ROLLBACK"));
            throw;
        }
    } catch (const std::exception& e) {
        // Other users see no message, and nothing is returned, so a caller cannot tell a failed
        // import from a successful one.
        if (FMainWindow.IsDeveloper())
            GeneralFunctions::ShowWarning(QStringLiteral("Update from server failed.") +
                                          QLatin1Char('\n') + QString::fromUtf8(e.what()));
    }
    // Reached after success and failure alike, so the progress text does not stay on the status
    // line.
    FMainWindow.StatusMessage(QString());
}
