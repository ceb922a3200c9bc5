/*
 * Reads the first sheet of a workbook and writes its rows into the taxa table for one taxon list.
 * The whole sheet is checked for repeated ids and species numbers and for values that are no whole
 * number before the database is touched. After that the column titles are checked and the rows are
 * handled one by one inside a single transaction. A lookup of the list that holds the row's id
 * decides between an update, an insert under the same id and an insert under a new one. Checks
 * that concern added rows only run in that loop, so they can still stop the import after earlier
 * rows were written, and the commit comes last.
 */
#include "TaxonListImport.h"

#include <QHash>
#include <QSet>
#include <optional>

#include "core/DbModule.h"
#include "platform/sqlite/DISQLite3.h"
#include "platform/sqlite/SqlHelpers.h"
#include "platform/workbook/Workbook.h"

namespace taxonlistimport {

namespace {

// The insert statement in Import names the same sixteen columns in the same order, so parameter 1
// is ID and parameter 16 is Metadata. A TaxonListID column is accepted in the workbook, but its
// cells are not read: the list comes from the argument.
const char* const ColumnNames[] = {
    "ID",           "TaxonListID",    "TaxonGroupID", "TaxonFamilyID", "TaxonRankID", "Parent",
    "ScientificName", "VernacularName", "Author",     "KS2SpeciesID", "KS2ValidID",  "QmrSpeciesID",
    "Lettercode",   "IsSynonym",      "Uri",          "Metadata"};

std::runtime_error TaxonListError(const QString& text)
{
    return std::runtime_error(text.toStdString());
}

// Header names to column numbers, found by the names as the export writes them in any letter
// case, as the check of the titles accepts them.
struct Columns {
    QHash<QString, int> Index;
    // Gives -1 for a title the sheet does not have; the cell lambda in Import turns that into an
    // empty cell.
    int Of(const char* name) const { return Index.value(QString::fromLatin1(name).toLower(), -1); }
};

}  // namespace

Counts Import(TmodDb& db, int taxonListID, const QString& fileName,
              const std::function<void(int)>& progress)
{
    const workbook::Workbook book = workbook::Workbook::Load(fileName);
    if (book.SheetCount() == 0) throw TaxonListError(WrongFormat);
    const workbook::Sheet& sheet = book.SheetAt(0);
    // Includes the title row, so the taxa are in rows 1 to rows - 1 and an error message adds 1 to
    // give the row as a spreadsheet numbers it.
    const int rows = sheet.RowCount();
    if (sheet.ColCount() > 255) throw TaxonListError(TooManyColumns.arg(fileName));

    Columns columns;
    // When a title occurs twice, the leftmost column is the one read.
    for (int c = 0; c < sheet.ColCount(); ++c)
        if (!columns.Index.contains(sheet.Text(0, c).toLower()))
            columns.Index.insert(sheet.Text(0, c).toLower(), c);
    // The id of each row is read from the ID column, wherever it stands.
    const int idColumn = columns.Of("ID");
    if (idColumn < 0) throw TaxonListError(WrongFormat);
    // Lets a column the workbook leaves out read like one with blank cells, so the row code needs
    // no test of its own for it.
    auto cell = [&](int row, int c) -> workbook::Cell {
        return c < 0 ? workbook::Cell() : sheet.At(row, c);
    };
    // Integer percent: row 50 of 200 gives 25. An empty progress function is skipped.
    auto report = [&](int row) {
        if (progress && rows > 0) progress(row * 100 / rows);
    };

    // Repeated ids or species numbers stop the import before anything is stored, and so does
    // an id that is given but no whole number the taxa table holds (5e9, "x"): an empty one
    // leaves its row out.
    for (const char* name : {"ID", "KS2SpeciesID"}) {
        const int c = columns.Of(name);
        if (c < 0) continue;
        // A fresh set for each column, so the same number may stand once as an ID and once as a
        // KS2SpeciesID.
        QSet<qint64> seen;
        for (int r = 1; r < rows; ++r) {
            const std::optional<qint64> v = sheet.At(r, c).Integer();
            // Only the ID column is refused here for text that is no number. A bad species number
            // is caught when its row is added, with the message for that column.
            if (!v && c == idColumn && !sheet.At(r, c).Display().trimmed().isEmpty())
                throw TaxonListError(WrongInteger.arg(QString::fromLatin1(name)).arg(r + 1));
            if (!v) continue;
            if (seen.contains(*v))
                throw DuplicateError(
                    DuplicatedValue.arg(r + 1).arg(QString::fromLatin1(name)).toStdString());
            seen.insert(*v);
        }
    }
    // So does a family, rank or parent of a row with an id that is given but no whole number
    // (5e9, "x"): it would be stored as NULL.
    for (const char* name : {"TaxonFamilyID", "TaxonRankID", "Parent"}) {
        const int c = columns.Of(name);
        if (c < 0) continue;
        for (int r = 1; r < rows; ++r) {
            const workbook::Cell value = sheet.At(r, c);
            // Rows without an id are passed over because the import loop skips them too.
            if (sheet.At(r, idColumn).Integer() && !value.Integer() &&
                !value.Display().trimmed().isEmpty())
                throw TaxonListError(WrongInteger.arg(QString::fromLatin1(name)).arg(r + 1));
        }
    }

    TDISQLite3Database& main = db.DBMain;
    // Opened before the titles are checked; a throw from here on leaves without reaching Commit.
    sqlite::Transaction transaction(main);
    QSet<QString> known;
    for (const char* name : ColumnNames) known.insert(QString::fromLatin1(name).toLower());
    for (int c = 0; c < sheet.ColCount(); ++c)
        if (!known.contains(sheet.Text(0, c).toLower())) throw TaxonListError(WrongFormat);

    auto listOf = main.Prepare(QStringLiteral("SELECT TaxonListID FROM taxa WHERE id=?"));
    auto insert = main.Prepare(QStringLiteral(
        "INSERT INTO taxa (ID, TaxonListID,TaxonGroupID,TaxonFamilyID,TaxonRankID,Parent,"
        "ScientificName,VernacularName,Author,KS2SpeciesID,KS2ValidID,QmrSpeciesID,Lettercode,"
        "IsSynonym,Uri,Metadata) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"));
    // Family, rank, parent, species numbers and the remaining columns of an existing taxon keep
    // their values, whatever the workbook has in them.
    auto update = main.Prepare(QStringLiteral(
        "UPDATE taxa SET TaxonGroupID=?, ScientificName=?, VernacularName=?, Author=? "
        "WHERE id=? AND TaxonListID=?"));

    auto bindIntOrNull = [](TDISQLite3Statement& st, int index, const workbook::Cell& c) {
        const std::optional<qint64> v = c.Integer();
        if (v)
            st.Bind_Int(index, static_cast<int>(*v));
        else
            st.Bind_Null(index);
    };
    // Only group numbers below 10 are stored: 9 stays 9, while 12, a blank or a text becomes NULL
    // without an error.
    auto bindGroup = [](TDISQLite3Statement& st, int index, const workbook::Cell& c) {
        const std::optional<qint64> v = c.Integer();
        if (v && *v < 10)
            st.Bind_Int(index, static_cast<int>(*v));
        else
            st.Bind_Null(index);
    };
    auto text = [&](int row, int c) { return cell(row, c).Display(); };
    // The column of each field the rows are read from, found once.
    const int group = columns.Of("TaxonGroupID"), family = columns.Of("TaxonFamilyID"),
              rank = columns.Of("TaxonRankID"), parent = columns.Of("Parent"),
              scientific = columns.Of("ScientificName"), vernacular = columns.Of("VernacularName"),
              author = columns.Of("Author"), speciesID = columns.Of("KS2SpeciesID"),
              validID = columns.Of("KS2ValidID"), qmrID = columns.Of("QmrSpeciesID"),
              lettercode = columns.Of("Lettercode"), isSynonym = columns.Of("IsSynonym"),
              uri = columns.Of("Uri"), metadata = columns.Of("Metadata");

    Counts counts;
    for (int r = 1; r < rows; ++r) {
        report(r);
        const int sheetRow = r + 1;
        const std::optional<qint64> id = sheet.At(r, idColumn).Integer();
        if (!id) continue;
        // SQLite does not accept new bindings on a statement that was stepped and not reset, and
        // this one serves all rows.
        listOf->Reset();
        listOf->Bind_Int(1, static_cast<int>(*id));
        // Stays empty when no taxon has the id yet; otherwise it is the list that the taxon
        // belongs to.
        std::optional<int> holder;
        if (listOf->Step() == TDISQLite3Statement::StepRow) holder = listOf->Column_Int(0);

        if (holder && *holder == taxonListID) {
            update->Reset();
            bindGroup(*update, 1, cell(r, group));
            update->Bind_Str(2, text(r, scientific));
            update->Bind_Str(3, text(r, vernacular));
            update->Bind_Str(4, text(r, author));
            update->Bind_Int(5, static_cast<int>(*id));
            update->Bind_Int(6, taxonListID);
            update->Step();
            // Counts the row even when its values equal the stored ones.
            ++counts.Updated;
            continue;
        }
        // The one placeholder row exists already (in whichever list): nothing to add.
        if (*id == -1 && holder) continue;

        insert->Reset();
        // Parameters 3 to 16 start as NULL, then 7 (ScientificName) is bound again; the last
        // binding is the one that counts.
        if (*id == -1) {
            insert->Bind_Int(1, -1);
            insert->Bind_Int(2, taxonListID);
            for (int i = 3; i <= 16; ++i) insert->Bind_Null(i);
            insert->Bind_Str(7, QString());
        } else {
            // An id of another list's taxon: this list gets the taxon under a new id.
            if (holder)
                insert->Bind_Null(1);
            else
                insert->Bind_Int(1, static_cast<int>(*id));
            insert->Bind_Int(2, taxonListID);
            bindGroup(*insert, 3, cell(r, group));
            bindIntOrNull(*insert, 4, cell(r, family));
            bindIntOrNull(*insert, 5, cell(r, rank));
            bindIntOrNull(*insert, 6, cell(r, parent));
            insert->Bind_Str(7, text(r, scientific));
            insert->Bind_Str(8, text(r, vernacular));
            insert->Bind_Str(9, text(r, author));
            // Needed for added rows only. A workbook with just ID and ScientificName can therefore
            // update taxa of this list, but its first new id stops the import here.
            const std::optional<qint64> species = cell(r, speciesID).Integer();
            if (!species || *species == 0) throw TaxonListError(WrongSpeciesID.arg(sheetRow));
            insert->Bind_Int(10, static_cast<int>(*species));
            const std::optional<qint64> valid = cell(r, validID).Integer();
            if (!valid || *valid == 0) throw TaxonListError(WrongValidID.arg(sheetRow));
            insert->Bind_Int(11, static_cast<int>(*valid));
            // Unlike the two numbers above, this one is optional: a blank and 0 are both stored as
            // NULL.
            const std::optional<qint64> qmr = cell(r, qmrID).Integer();
            if (qmr && *qmr != 0)
                insert->Bind_Int(12, static_cast<int>(*qmr));
            else
                insert->Bind_Null(12);
            insert->Bind_Str(13, text(r, lettercode));
            // The default of -1 makes a blank cell or a missing column fail the same test as a 2
            // would.
            const qint64 synonym = cell(r, isSynonym).Integer().value_or(-1);
            if (synonym != 0 && synonym != 1) throw TaxonListError(WrongSynonym.arg(sheetRow));
            insert->Bind_Int(14, static_cast<int>(synonym));
            insert->Bind_Str(15, text(r, uri));
            insert->Bind_Str(16, text(r, metadata));
        }
        // The database's own message says nothing of the workbook, so the sheet row is added on a
        // second line.
        try {
            insert->Step();
        } catch (const std::exception& e) {
            throw TaxonListError(QString::fromUtf8(e.what()) + QLatin1Char('\n') + RowError.arg(sheetRow));
        }
        ++counts.Added;
    }
    // Must come before the final report: the loop stays below 100 percent, so 100 is reported only
    // once the rows are committed.
    transaction.Commit();
    report(rows);
    return counts;
}

}  // namespace taxonlistimport
