/*
 * Merges a species.dbf table or a workbook into a taxon list, all or nothing. Both paths write
 * inside one sqlite::Transaction and commit only at the end when nothing was reported; leaving
 * earlier, by return or exception, drops the writes. The table path settles differences by asking
 * and counts the refusals, while the workbook path asks nothing and logs what it finds wrong. The
 * workbook path depends on accepted rows coming before synonyms, because synonyms may borrow their
 * letter codes; the table path instead checks its synonyms after the last record.
 */
#include "SpeciesListImport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdlib>
#include <limits>
#include <optional>
#include <stdexcept>

#include "Lettercodes.h"
#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "core/KSFields.h"
#include "platform/dbf/Table.h"
#include "platform/sqlite/SqlHelpers.h"
#include "platform/workbook/Workbook.h"

namespace specieslistimport {

namespace {

// ReadUtf8Taxa reads the whole file into memory, so its size is held to this limit (67,108,864
// bytes) before it is opened.
constexpr qint64 MaxUtf8TaxaSize = 64LL * 1024 * 1024;

std::runtime_error Error(const QString& text)
{
    return std::runtime_error(text.toStdString());
}

// The file of that name in the folder, found ignoring case; the plain path when none is.
QString FileInFolder(const QString& folder, const QString& name)
{
    const QDir dir(folder);
    for (const QString& entry : dir.entryList(QDir::Files))
        if (entry.compare(name, Qt::CaseInsensitive) == 0) return dir.filePath(entry);
    // Returning the plain path leaves it to the caller to test for the file or to name it in an
    // error.
    return dir.filePath(name);
}

// A name beside the source that no file has yet: the user's own files are never overwritten.
QString FreeName(const QString& wanted)
{
    if (!QFileInfo::exists(wanted)) return wanted;
    const QFileInfo info(wanted);
    // Numbering starts at 2: with errors.log present the next names tried are "errors (2).log" and
    // "errors (3).log".
    for (int n = 2;; ++n) {
        const QString candidate =
            info.dir().filePath(QStringLiteral("%1 (%2).%3")
                                    .arg(info.completeBaseName())
                                    .arg(n)
                                    .arg(info.suffix()));
        if (!QFileInfo::exists(candidate)) return candidate;
    }
}

// SYNONYM of a workbook row: a logical cell, or a text that reads TRUE; none for other cells.
std::optional<bool> SynonymOf(const workbook::Cell& cell)
{
    if (cell.Type() == workbook::CellType::Boolean) return cell.Boolean();
    // Any other text counts as FALSE and is not reported.
    if (cell.Type() == workbook::CellType::Text)
        return cell.Display().trimmed().toUpper() == QLatin1String("TRUE");
    // Kept apart from false so that ImportWorkbook can report the row, although the sort treats it
    // as accepted.
    return std::nullopt;
}

// SYNONYM of a species.dbf record: a logical field, or a number or letter where other
// writers made it one.
bool SynonymOf(const dbf::Table& table)
{
    const int field = table.FieldIndex(QStringLiteral("SYNONYM"));
    // A table without the column holds accepted names only.
    if (field < 0) return false;
    if (table.Fields()[static_cast<size_t>(field)].Type == 'L')
        return table.Boolean(field).value_or(false);
    const QString text = table.String(field).trimmed().toUpper();
    return text == QLatin1String("1") || text == QLatin1String("T") ||
           text == QLatin1String("Y") || text == QLatin1String("TRUE");
}

}  // namespace

int DbfNumber(const dbf::Table& table, int field)
{
    const std::optional<qint64> value = table.Integer(field);
    // A blank and a stored 0 look the same to the caller; ReadDbf skips the record when this
    // happens in SPECIES_NR.
    if (!value) return 0;
    if (*value < std::numeric_limits<int>::min() || *value > std::numeric_limits<int>::max())
        throw Error(NumberOutOfRange.arg(QString::number(*value),
                                         table.Fields()[size_t(field)].Name,
                                         QString::number(table.RecNo()), table.FileName()));
    return static_cast<int>(*value);
}

int DbfNumber(const dbf::Table& table, const QString& field)
{
    return DbfNumber(table, table.Require(field));
}

QHash<int, QString> ReadUtf8Taxa(const QString& fileName)
{
    QHash<int, QString> names;
    QFile file(fileName);
    // The file is optional: without it the map stays empty and the table's own vernacular names
    // are the only ones.
    if (!file.exists()) return names;
    if (file.size() > MaxUtf8TaxaSize)
        throw Error(QStringLiteral("'%1' is larger than %2 bytes").arg(fileName).arg(MaxUtf8TaxaSize));
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Unable to read '%1'").arg(fileName));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        QString line = lines[i];
        // Files with Windows line ends would otherwise carry the carriage return into the name.
        if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
        const QStringList fields = line.split(QLatin1Char('\t'));
        // Lines without a tab, such as the empty piece after the last line break, are skipped, and
        // so are lines whose first field is not a whole number, such as a header.
        if (fields.size() < 2) continue;
        bool ok = false;
        const int number = fields[0].trimmed().toInt(&ok);
        if (!ok) continue;
        // A repeated number stops the import instead of letting one of the names win silently.
        // Skipped lines count too, so i + 1 is the line a text editor shows.
        if (names.contains(number))
            throw Error(DuplicateInUtf8Taxa.arg(number).arg(fileName).arg(i + 1));
        names.insert(number, fields[1]);
    }
    return names;
}

QString DbfTaxonName(const QString& abbreviat)
{
    QString name = GeneralFunctions::NormaliseTaxonName(abbreviat);
    // The search is case-sensitive and runs on the normalised name. The five characters replaced
    // include the blank, which the replacement brings back.
    const int at = name.indexOf(QLatin1String("voor "));
    if (at >= 0) name.replace(at, 5, QString::fromUtf8("vóór "));
    return name;
}

// ------------------------------------------------------------------------------ species.dbf

namespace {

Result ReadDbf(TmodDb& db, int taxonListID, const QString& copy,
               const QHash<int, QString>& utf8Names, const Hooks& hooks, int codePage);

}  // namespace

Result ImportDbf(TmodDb& db, int taxonListID, const QString& dbfPath, const Hooks& hooks,
                 int codePage)
{
    // Only the folder of dbfPath matters: the species.dbf found there is read, whatever file name
    // was passed.
    const QString folder = QFileInfo(dbfPath).absolutePath();
    const QHash<int, QString> utf8Names =
        ReadUtf8Taxa(FileInFolder(folder, QStringLiteral("UTF8Taxa.txt")));

    // The table is read from a copy: its index file and the folder stay as they are.
    QTemporaryDir work;
    if (!work.isValid()) throw Error(QStringLiteral("Unable to create a temporary folder"));
    const QString source = FileInFolder(folder, QStringLiteral("species.dbf"));
    const QString copy = QDir(work.path()).filePath(QStringLiteral("species.dbf"));
    if (!QFile::copy(source, copy))
        throw Error(QStringLiteral("Unable to read '%1'").arg(source));
    // Memo texts of a dBase table live in a companion file of the same base name, so one that
    // exists must lie beside the copy. Having none is normal.
    for (const char* memo : {"species.dbt", "species.fpt"}) {
        const QString m = FileInFolder(folder, QLatin1String(memo));
        if (QFileInfo::exists(m)) QFile::copy(m, QDir(work.path()).filePath(QLatin1String(memo)));
    }
    // Whatever standard exception ReadDbf raises leaves here as a std::runtime_error, so callers
    // cannot tell table errors from database errors by type.
    try {
        return ReadDbf(db, taxonListID, copy, utf8Names, hooks, codePage);
    } catch (const std::exception& e) {
        // The message names the user's file, not the copy.
        throw Error(QString::fromUtf8(e.what()).replace(copy, source));
    }
}

namespace {

// Walks the records once against the stored taxa. An unknown number is added, a different synonym
// flag leads to a yes/no question and a different name to hooks.Mismatch; when flag and name agree
// the stored taxon is left alone, whatever the other fields hold. A refusal does not end the walk,
// so the log shows the later conflicts as well.
Result ReadDbf(TmodDb& db, int taxonListID, const QString& copy,
               const QHash<int, QString>& utf8Names, const Hooks& hooks, int codePage)
{
    Result result;
    dbf::Table table(copy);
    table.Open(dbf::OpenMode::ReadOnly);
    if (codePage > 0) table.SetCodePage(codePage);

    QHash<int, TTaxon> existing;
    db.GetTaxa(taxonListID, existing);
    sqlite::Transaction transaction(db.DBMain);
    const bool hasAuthor = table.HasField(QStringLiteral("AUTHOR"));
    const bool hasGroup = table.HasField(QStringLiteral("GROUP"));
    const bool hasNative = table.HasField(QStringLiteral("NATIVENAME"));
    const QString uriField = table.HasField(QStringLiteral("URI"))       ? QStringLiteral("URI")
                             : table.HasField(QStringLiteral("NDFF_URI")) ? QStringLiteral("NDFF_URI")
                                                                          : QString();
    // Synonyms of the run whose accepted name must be in the list at the end.
    QList<std::pair<int, int>> synonyms;  // record, valid number
    // At least 1, so that the percentage never divides by 0.
    const int records = std::max(1, table.RecordCount());
    for (table.First(); !table.Eof(); table.Next()) {
        if (hooks.Progress) hooks.Progress(table.RecNo() * 100 / records);
        const int number = DbfNumber(table, QStringLiteral("SPECIES_NR"));
        // Records with a blank or zero number are dropped before their other fields are read, so a
        // bad value there does no harm.
        if (number == 0) continue;
        const int valid = DbfNumber(table, QStringLiteral("VALID_NR"));
        const QString code = table.String(QStringLiteral("LETTERCODE"));
        const bool synonym = SynonymOf(table);
        QString name = DbfTaxonName(table.String(QStringLiteral("ABBREVIAT")));
        const QString author =
            hasAuthor ? GeneralFunctions::RemoveLineBreaks(table.String(QStringLiteral("AUTHOR")).trimmed())
                      : QString();
        // -1 stands for a table without the column; a blank value in an existing column gives 0.
        const int group = hasGroup ? DbfNumber(table, QStringLiteral("GROUP")) : -1;
        QString vernacular =
            hasNative ? GeneralFunctions::RemoveLineBreaks(table.String(QStringLiteral("NATIVENAME")))
                      : QString();
        // The table's own vernacular name wins, and the text file only fills a blank. A number
        // missing there leaves the name empty.
        if (vernacular.isEmpty()) vernacular = utf8Names.value(number);
        const QString uri = uriField.isEmpty() ? QString() : table.String(uriField);
        // The check has to wait until the walk is over, since the accepted name may stand further
        // down: record 5 may be a synonym of 120 that only record 9 adds.
        if (synonym) synonyms.append({table.RecNo(), valid});

        const auto stored = existing.constFind(number);
        if (stored == existing.constEnd()) {
            ++result.Added;
            TTaxon t;
            t.ID = number;
            t.Name = name;
            t.Code = code;
            t.Synonym = synonym;
            // Entered at once, so that a second record with this number is compared with the first
            // instead of being added again, and so that the synonym check below can find it.
            existing.insert(number, t);
            db.StoreTaxonRecord(taxonListID, group, number, valid, name, vernacular, author, code,
                                uri, synonym, -1, false, QString());
            continue;
        }
        // The map is keyed by species number, while UpdateTaxon works on the taxon's own id.
        const int id = db.GetTaxonID(number, taxonListID);
        // The flag is settled before the name. Accepting writes the file's name along with the
        // flag, so the name needs no question of its own.
        if (stored->Synonym != synonym) {
            const QString question = SynonymMismatch.arg(number);
            if (GeneralFunctions::AskYesNo(question + QLatin1Char('\n') + AcceptQuestion)) {
                db.UpdateTaxon(id, name, vernacular, author, code, valid, synonym);
                ++result.Updated;
            } else {
                ++result.Conflicts;
                result.Log << question;
            }
            continue;
        }
        if (stored->Name == name) continue;
        // Without a hook the default answer has RetVal -1, so a differing name becomes a conflict
        // and the import is not committed.
        const TMismatchAnswer answer =
            hooks.Mismatch ? hooks.Mismatch(number, name, stored->Name, synonym, stored->Synonym)
                           : TMismatchAnswer{};
        // The names written are those in the answer, not the ones passed in, since the user may
        // have edited them.
        if (answer.RetVal == 1) {
            db.UpdateTaxon(id, answer.KS2Name, vernacular, author, code, valid, synonym);
            ++result.Updated;
        } else if (answer.RetVal == 2) {
            // Keeping the stored name unchanged is neither an update nor a conflict, and nothing
            // is written, not even the other fields.
            if (answer.KS3Name != stored->Name) {
                db.UpdateTaxon(id, answer.KS3Name, vernacular, author, code, valid, synonym);
                ++result.Updated;
            }
        } else {
            ++result.Conflicts;
            result.Log << NameMismatchLog.arg(number).arg(stored->Name, name);
        }
    }
    // A synonym must point to an accepted name of the list.
    for (const auto& [record, valid] : synonyms) {
        const auto target = existing.constFind(valid);
        // The target must be known by its number and must not be a synonym itself, so chains of
        // synonyms are refused.
        if (target == existing.constEnd() || target->Synonym) {
            ++result.Conflicts;
            result.Log << NoAcceptedName.arg(record).arg(valid);
        }
    }
    table.Close();
    // One conflict cancels the whole run, added taxa included. Added and Updated then still hold
    // what was tried, so callers must look at Committed.
    if (result.Conflicts > 0) {
        result.Warning = ConflictsWarning.arg(result.Conflicts);
        return result;  // the transaction rolls back
    }
    transaction.Commit();
    result.Committed = true;
    result.Log << ImportedFromDbf.arg(result.Added);
    return result;
}

}  // namespace

// ------------------------------------------------------------------------------ workbook

Result ImportWorkbook(TmodDb& db, int taxonListID, const QString& xlsxPath, const Hooks& hooks)
{
    Result result;
    const workbook::Workbook book = workbook::Workbook::Load(xlsxPath);
    // A workbook without sheets is reported like one that lacks its first required column.
    if (book.SheetCount() == 0) throw Error(ColumnMissing.arg(QStringLiteral("SPECIES_NR")));
    const workbook::Sheet& sheet = book.SheetAt(0);
    if (sheet.ColCount() > 255)
        throw Error(QStringLiteral("The workbook has more than 255 columns: '%1'").arg(xlsxPath));

    QHash<QString, int> columns;
    QList<std::pair<int, QString>> traits;  // column, header after TRAIT_
    for (int c = 0; c < sheet.ColCount(); ++c) {
        const QString header = sheet.Text(0, c).trimmed();
        // The prefix must be in capitals, unlike the fixed columns, which are looked up by
        // upper-case key. "TRAIT_Leaf size" is kept as "Leaf size".
        if (header.startsWith(QLatin1String("TRAIT_"))) traits.append({c, header.mid(6)});
        const QString key = header.toUpper();
        // When a header occurs twice, the leftmost column is used.
        if (!columns.contains(key)) columns.insert(key, c);
    }
    // A missing column gives -1, which the cell helper below turns into an empty cell, so AUTHOR,
    // NATIVENAME and UUID can be absent without further tests.
    auto col = [&](const char* name) { return columns.value(QLatin1String(name), -1); };
    const int cSpecies = col("SPECIES_NR"), cValid = col("VALID_NR"), cCode = col("LETTERCODE");
    const int cSynonym = col("SYNONYM"), cName = col("ABBREVIAT"), cAuthor = col("AUTHOR");
    const int cGroup = col("GROUP"), cNative = col("NATIVENAME"), cUuid = col("UUID");

    // The data end above the first blank SPECIES_NR: with a blank at index 6, last is 5 and
    // everything below is ignored, even if filled. Without that column the last row stands, and
    // the missing column is reported further down.
    int last = sheet.RowCount() - 1;  // from 0
    if (cSpecies >= 0)
        for (int r = 1; r < sheet.RowCount(); ++r)
            if (sheet.Text(r, cSpecies).trimmed().isEmpty()) {
                last = r - 1;
                break;
            }
    // Checked ahead of the other required columns because the sort needs it.
    if (cSynonym < 0) throw Error(ColumnMissing.arg(QStringLiteral("SYNONYM")));

    // Accepted names before synonyms; the rows below refer to this order.
    if (hooks.Phase) hooks.Phase(Sorting);
    std::vector<std::vector<workbook::Cell>> rows;
    for (int r = 1; r <= last; ++r) rows.push_back(sheet.Row(r));
    // An unreadable flag sorts as accepted here; the import loop reports it later. Rows can be
    // shorter than the header, hence the size test.
    auto synonymKey = [&](const std::vector<workbook::Cell>& row) {
        const workbook::Cell c =
            static_cast<size_t>(cSynonym) < row.size() ? row[static_cast<size_t>(cSynonym)]
                                                       : workbook::Cell();
        return SynonymOf(c).value_or(false) ? 1 : 0;
    };
    // The sort must be stable to keep the source order within each group: rows A, B, C, D flagged
    // TRUE, FALSE, TRUE, FALSE become B, D, A, C.
    std::stable_sort(rows.begin(), rows.end(), [&](const auto& a, const auto& b) {
        return synonymKey(a) < synonymKey(b);
    });
    // Built on every run but saved only after a failure, when the logged row numbers need a sheet
    // they fit.
    workbook::Workbook sorted;
    workbook::Sheet& out = sorted.AddSheet(sheet.Name());
    out.SetRow(0, sheet.Row(0));
    for (size_t i = 0; i < rows.size(); ++i) out.SetRow(static_cast<int>(i) + 1, rows[i]);
    auto cell = [&](size_t i, int c) -> workbook::Cell {
        return c >= 0 && static_cast<size_t>(c) < rows[i].size() ? rows[i][static_cast<size_t>(c)]
                                                                 : workbook::Cell();
    };
    // Row 1 holds the headers and people count from 1, so rows[0] is row 2. This has to agree with
    // the SetRow call above, or the log points at the wrong rows of the sorted copy.
    auto rowNo = [](size_t i) { return static_cast<int>(i) + 2; };

    if (cSpecies < 0) throw Error(ColumnMissing.arg(QStringLiteral("SPECIES_NR")));
    {
        // A duplicate logged here already prevents the commit, but the import loop still runs, so
        // that errors in other rows are reported in the same pass. Numbers that cannot be read are
        // left to that loop.
        QSet<qint64> seen;
        for (size_t i = 0; i < rows.size(); ++i) {
            const std::optional<qint64> n = cell(i, cSpecies).Integer();
            if (!n) continue;
            if (seen.contains(*n))
                result.Log << QStringLiteral("Row %1: Duplicated SPECIES_NR %2").arg(rowNo(i)).arg(*n);
            seen.insert(*n);
        }
    }
    if (cValid < 0) throw Error(ColumnMissing.arg(QStringLiteral("VALID_NR")));
    if (cName < 0) throw Error(ColumnMissing.arg(QStringLiteral("ABBREVIAT")));

    if (hooks.Phase) hooks.Phase(Importing);
    // Opened only after the column checks, which throw.
    sqlite::Transaction transaction(db.DBMain);
    TLettercodes lettercodes;
    // Filled only when the workbook has no LETTERCODE column.
    QHash<int, QString> codeOf;   // accepted species number -> its letter code
    QHash<int, int> taxonOf;      // accepted species number -> taxon id
    const int count = std::max<int>(1, static_cast<int>(rows.size()));
    for (size_t i = 0; i < rows.size(); ++i) {
        if (hooks.Progress) hooks.Progress(static_cast<int>(i) * 100 / count);
        const int row = rowNo(i);
        // The log size at the start of the row. Comparing it after the checks shows whether this
        // row failed, whatever earlier rows logged, and lets one row report several errors.
        const int before = result.Log.size();
        const std::optional<qint64> species = cell(i, cSpecies).Integer();
        if (!species) result.Log << QStringLiteral("Row %1: SPECIES_NR not correct").arg(row);
        const std::optional<qint64> valid = cell(i, cValid).Integer();
        if (!valid) result.Log << QStringLiteral("Row %1: VALID_NR not correct").arg(row);
        const std::optional<bool> synonymValue = SynonymOf(cell(i, cSynonym));
        if (!synonymValue)
            result.Log << QStringLiteral(
                              "Row %1: not a correct logical value (e.g. TRUE/FALSE) in column "
                              "SYNONYM")
                              .arg(row);
        const bool synonym = synonymValue.value_or(false);
        // The 0 only stands in for an unreadable number; such a row has been logged and is never
        // stored.
        const int nr = static_cast<int>(species.value_or(0));
        const int vnr = static_cast<int>(valid.value_or(0));
        if (species && valid && synonymValue) {
            if (!synonym && nr != vnr)
                result.Log << QStringLiteral(
                                  "Row %1: in case of an accepted name SPECIES_NR (%2) and "
                                  "VALID_NR (%3) should be the same")
                                  .arg(row)
                                  .arg(nr)
                                  .arg(vnr);
            if (synonym && nr == vnr)
                result.Log << QStringLiteral(
                                  "Row %1: in case of synonym SPECIES_NR (%2) and VALID_NR (%3) "
                                  "may not be the same")
                                  .arg(row)
                                  .arg(nr)
                                  .arg(vnr);
        }
        const QString name = cell(i, cName).Display();
        if (name.isEmpty()) result.Log << QStringLiteral("Row %1: ABBREVIAT is empty").arg(row);
        QString code;
        // A LETTERCODE column is taken as it stands, even when blank. Without it an accepted name
        // gets a generated code and a synonym shares the code of its accepted name, which works
        // only because accepted rows were sorted to the front.
        if (cCode >= 0) {
            code = cell(i, cCode).Display();
        } else if (!synonym) {
            code = lettercodes.MakeSpeciesLettercode(name);
            if (!codeOf.contains(nr)) codeOf.insert(nr, code);
        } else if (codeOf.contains(vnr)) {
            code = codeOf.value(vnr);
        } else {
            result.Log << NoAcceptedName.arg(row).arg(vnr);
        }
        // Without a GROUP column the group is 0; with one, each row needs a whole number there.
        int group = 0;
        if (cGroup >= 0) {
            const std::optional<qint64> g = cell(i, cGroup).Integer();
            if (g)
                group = static_cast<int>(*g);
            else
                result.Log << QStringLiteral("Row %1: GROUP id not correct").arg(row);
        }
        if (result.Log.size() > before) continue;
        const QString vernacular = cell(i, cNative).Display();
        const QString author = cell(i, cAuthor).Display();
        const QString uri = cell(i, cUuid).Display();
        const qint64 stored = db.StoreTaxonRecord(taxonListID, group, nr, vnr, name, vernacular,
                                                  author, code, uri, synonym, -1, true, QString());
        // Only accepted taxa are remembered, so trait values are never attached to a synonym. The
        // sign is dropped because it only tells new from already stored.
        if (!synonym) taxonOf.insert(nr, static_cast<int>(std::llabs(stored)));
        // A negative result is the negated id of a taxon that was already there: -57 leads to
        // taxon 57. It is rewritten only if one of the compared fields differs, so Updated counts
        // real changes; group and UUID take no part in the comparison.
        if (stored < 0) {
            const TTaxonRecord t = db.GetTaxon(static_cast<int>(-stored));
            if (t.ScientificName != name || t.VernacularName != vernacular || t.Author != author ||
                t.Lettercode != code || t.KS2ValidID != vnr || t.Synonym != synonym) {
                db.UpdateTaxon(static_cast<int>(-stored), name, vernacular, author, code, vnr,
                               synonym);
                ++result.Updated;
            }
        } else {
            ++result.Added;
        }
    }

    // Skipped once anything has been logged, as the run will not be committed. With trait columns
    // present, the old trait data of the whole list are replaced, including those of taxa the
    // workbook does not mention.
    if (result.Log.isEmpty() && !traits.isEmpty()) {
        auto clear = db.DBMain.Prepare(QStringLiteral(
            "DELETE FROM TraitData WHERE TaxonID IN (SELECT ID FROM Taxa WHERE TaxonListID = ?)"));
        clear->Bind_Int(1, taxonListID);
        clear->Step();
        for (const auto& [c, rest] : traits) {
            // The field name is in capitals, loses its first blank and is cut to ten characters:
            // "Leaf size max" becomes "LEAFSIZE M". The full header is passed along as well.
            QString fieldName = rest.toUpper();
            const int blank = fieldName.indexOf(QLatin1Char(' '));
            if (blank >= 0) fieldName.remove(blank, 1);
            fieldName = fieldName.left(10);
            double valMin = 0, valMax = 0;
            QString valIn;
            const qint64 field = db.StoreFieldRecord(doTraitData, -1, -1, 10, 0, fieldName,
                                                     QStringLiteral("C"), rest, dtText, valMin,
                                                     valMax, valIn, QString(), -1, QString());
            if (field < 0)
                throw Error(QStringLiteral("Unable to store the trait field %1").arg(fieldName));
            for (size_t i = 0; i < rows.size(); ++i) {
                const std::optional<qint64> nr = cell(i, cSpecies).Integer();
                const QString value = cell(i, c).Display().trimmed();
                // A blank cell stores nothing, so after the deletion above that taxon has no value
                // for the trait.
                if (!nr || value.isEmpty() || !taxonOf.contains(static_cast<int>(*nr))) continue;
                db.StoreTraitDataRecord(taxonOf.value(static_cast<int>(*nr)),
                                        static_cast<int>(field), value);
            }
        }
    }

    if (!result.Log.isEmpty()) {
        // Rolled back. The sorted copy and the log go beside the source under names that no
        // file has, so that the reported rows can be looked up.
        const QFileInfo source(xlsxPath);
        QString base = source.fileName();
        // Only an .xlsx ending is removed: "list.xlsx" leads to "list_sorted.xlsx", but
        // "list.xlsm" to "list.xlsm_sorted.xlsx".
        if (base.endsWith(QLatin1String(".xlsx"), Qt::CaseInsensitive)) base.chop(5);
        result.SortedCopy = FreeName(source.dir().filePath(base + QStringLiteral("_sorted.xlsx")));
        sorted.Save(result.SortedCopy);
        // Added before the log is written, so that errors.log itself says which workbook its row
        // numbers belong to.
        result.Log << RowsMatchSorted.arg(result.SortedCopy);
        result.ErrorLog =
            FreeName(QFileInfo(result.SortedCopy).dir().filePath(QStringLiteral("errors.log")));
        QSaveFile log(result.ErrorLog);
        const QByteArray text = result.Log.join(QLatin1Char('\n')).toUtf8() + '\n';
        // QSaveFile puts the file in place only on commit, so a failed write leaves no partial log
        // under that name.
        if (log.open(QIODevice::WriteOnly) && log.write(text) == text.size() && log.commit())
            result.Warning = WorkbookConflicts.arg(result.ErrorLog);
        else {
            // The warning needs the path, so it is built before ErrorLog is cleared to show that
            // no log exists.
            result.Warning = WorkbookConflictsNotLogged.arg(result.ErrorLog, log.errorString());
            result.ErrorLog.clear();
        }
        return result;
    }
    transaction.Commit();
    result.Committed = true;
    // On success the log holds these messages instead of errors, so a filled Log alone does not
    // mean failure.
    result.Log << Succeeded << AddedCount.arg(result.Added) << UpdatedCount.arg(result.Updated);
    return result;
}

}  // namespace specieslistimport
