/*
 * Maintains the central species_list table: it derives ranks from name texts, fills in missing
 * family and companion numbers, reloads one flora from a predecessor's DBF list, exports a query
 * as text and adds taxa a list lacks. All of it works through the one connection opened in the
 * constructor. The import reads the DBF file into plain records first, then replaces the flora's
 * rows in a transaction, and last writes the refused rows to a file. In the tables 0 stands for a
 * number that is not known, and the fill-in methods look for it.
 */
#include "QuillmereSpeciesListModule.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QSet>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "SpeciesListImport.h"
#include "core/DatasnapModule.h"
#include "core/GeneralFunctions.h"
#include "platform/dbf/Table.h"

namespace {

// A schema the caller has set is kept; only an empty one gets the default.
pg::ConnectionParams WithSchema(pg::ConnectionParams params)
{
    if (params.Schema.isEmpty()) params.Schema = TmodDatasnap::Schema;
    return params;
}

// Null and text that is not a number both give 0, which the callers treat as no number.
int IntOf(const QVariant& v) { return v.isNull() ? 0 : v.toString().trimmed().toInt(); }

}  // namespace

// The temporary TmodDatasnap serves only to supply the connection parameters; the other
// constructor opens the connection.
TmodQuillmereSpeciesList::TmodQuillmereSpeciesList(MainWindowServices& mainWindow)
    : TmodQuillmereSpeciesList(TmodDatasnap(mainWindow).QmrEUParams())
{
}

TmodQuillmereSpeciesList::TmodQuillmereSpeciesList(pg::ConnectionParams params)
{
    FConnection.Open(WithSchema(std::move(params)));
}

// The first matching test decides, so the order is part of the rule. Most markers end in a blank,
// so callers append one to both parts; otherwise a marker at the very end of a name would not
// match. For example "alba x nigra s. minor " contains both " x " and " s. " and gives 32, while
// "alba x nigra " gives 31. A name without a marker gives 19.
int TmodQuillmereSpeciesList::Rank(const QString& genus, const QString& species)
{
    auto has = [](const QString& text, std::initializer_list<const char*> parts) {
        for (const char* part : parts)
            if (text.contains(QLatin1String(part))) return true;
        return false;
    };
    if (has(genus, {"aceae ", "osae ", "iales "})) return 9;
    if (genus == QLatin1String("x") || genus.startsWith(QLatin1String("x-")) ||
        genus == QLatin1String("x "))
        return 25;
    if (species.contains(QLatin1String(" x ")) && species.contains(QLatin1String(" s. ")))
        return 32;
    if (species.contains(QLatin1String(" x "))) return 31;
    // Must stay ahead of the next test: " ssp. " and " subsp. " both contain "sp. " and would
    // otherwise give 13.
    if (has(species, {" ssp. ", " subsp. "})) return 20;
    if (has(species, {"species ", "sp. "})) return 13;
    if (species.startsWith(QLatin1String("x "))) return 31;
    if (has(species, {" v. ", " var. "})) return 21;
    if (has(species, {" f. ", " forma "})) return 23;
    if (species.contains(QLatin1String(" s. "))) return 20;
    if (has(species, {" ag. ", " agg. ", " gr. "})) return 38;
    if (has(species, {" sec. ", " sect. "})) return 15;
    // "subser. " contains "ser. ", so it has to be tested first.
    if (species.contains(QLatin1String("subser. "))) return 18;
    if (species.contains(QLatin1String("ser. "))) return 17;
    if (has(species, {"sgen. ", "subg. "})) return 14;
    return 19;
}

pg::Result TmodQuillmereSpeciesList::GetDataset(const QString& sql, const QVariantList& values)
{
    return FConnection.Query(sql, values);
}

// Gives rows without a family number the number of their genus. The sort puts the larger numbers
// of a genus ahead of its zeros, so the first row supplies the value: with 12, 0, 0 the two zeros
// become 12. A genus that has only zeros is left alone, and a number other than 0 is not
// overwritten.
int TmodQuillmereSpeciesList::UpdateFamilyNrs()
{
    const pg::Result rows = FConnection.Query(QStringLiteral(
        "SELECT qmr_species_nr, genus_name, species_name, family_nr, flora_list, ks_species_nr "
        "FROM species_list WHERE rank >= 13 AND ks_synonym = 0 ORDER BY genus_name ASC, "
        "family_nr DESC"));
    QString previous;
    int current = 0, written = 0;
    for (const QVariantList& row : rows.Rows) {
        const QString genus = row[1].toString();
        const int family = IntOf(row[3]);
        if (!genus.isEmpty() && genus != previous) {
            current = family;
        } else if (family == 0 && current > 0) {
            // The four conditions narrow the update to the row just read. The returned count is of
            // these statements.
            FConnection.Execute(
                QStringLiteral("UPDATE species_list SET family_nr = $1 WHERE qmr_species_nr = $2 "
                               "AND flora_list = $3 AND ks_species_nr = $4 AND ks_synonym = 0"),
                {current, IntOf(row[0]), IntOf(row[4]), IntOf(row[5])});
            ++written;
        }
        previous = genus;
    }
    return written;
}

// Copies companion numbers to the accepted rows of flora list 51 that have none, from rows of any
// flora list with the same genus and species name.
int TmodQuillmereSpeciesList::UpdateQmrNrs()
{
    QHash<QString, int> numbers;
    for (const QVariantList& row :
         FConnection
             .Query(QStringLiteral("SELECT DISTINCT genus_name, species_name, qmr_species_nr FROM "
                                   "species_list WHERE qmr_species_nr > 0 ORDER BY 1"))
             .Rows) {
        const QString key = row[0].toString() + row[1].toString();
        // When a name occurs with several numbers, the first row returned is the one kept.
        if (!numbers.contains(key)) numbers.insert(key, IntOf(row[2]));
    }
    int count = 0;
    for (const QVariantList& row :
         FConnection
             .Query(QStringLiteral("SELECT DISTINCT genus_name, species_name FROM species_list "
                                   "WHERE flora_list = 51 AND ks_synonym = 0 AND qmr_species_nr = 0"))
             .Rows) {
        const auto it = numbers.constFind(row[0].toString() + row[1].toString());
        if (it == numbers.constEnd()) continue;
        FConnection.Execute(
            QStringLiteral("UPDATE species_list SET qmr_species_nr = $1 WHERE flora_list = 51 AND "
                           "ks_synonym = 0 AND qmr_species_nr = 0 AND genus_name = $2 AND "
                           "species_name = $3"),
            {*it, row[0], row[1]});
        // Counts names, not rows: one update covers every matching row of that name.
        ++count;
    }
    return count;
}

namespace {

// One accepted record of a predecessor species list, as a row of the central list.
struct TLegacySpecies {
    int Rank = 0;
    QString GenusName, SpeciesName, FullSpeciesName;
    int FamilyNr = 0, GroupNr = 0, KsSpeciesNr = 0;
};

// A negative index means the table has no such field, and then no record counts as a synonym. A
// logical field left empty counts as false; in other field types 1, T, Y and TRUE are accepted in
// any case and with blanks around them.
bool IsSynonym(const dbf::Table& table, int field)
{
    if (field < 0) return false;
    if (table.Fields()[size_t(field)].Type == 'L') return table.Boolean(field).value_or(false);
    const QString text = table.String(field).trimmed().toUpper();
    return text == QLatin1String("1") || text == QLatin1String("T") ||
           text == QLatin1String("Y") || text == QLatin1String("TRUE");
}

// Later occurrences stay as they are, and a text without the marker is unchanged.
void ReplaceFirst(QString& text, const QString& from, const QString& to)
{
    const qsizetype at = text.indexOf(from);
    if (at >= 0) text.replace(at, from.size(), to);
}

std::vector<TLegacySpecies> ReadLegacyList(const QString& fileName)
{
    dbf::Table table(fileName);
    table.Open(dbf::OpenMode::ReadOnly);
    // Checked before the loop, so an oversized file is refused before any record is collected.
    if (table.RecordCount() > TmodQuillmereSpeciesList::MaxListRecords)
        throw std::runtime_error(QStringLiteral("'%1' holds more than %2 records")
                                     .arg(fileName)
                                     .arg(TmodQuillmereSpeciesList::MaxListRecords)
                                     .toStdString());
    const int synonym = table.FieldIndex(QStringLiteral("SYNONYM"));
    const int group = table.FieldIndex(QStringLiteral("GROUP"));
    const int family = table.FieldIndex(QStringLiteral("FAMILY"));
    const int author = table.FieldIndex(QStringLiteral("AUTHOR"));
    std::vector<TLegacySpecies> species;
    for (table.First(); !table.Eof(); table.Next()) {
        // A record whose number is missing, zero or negative is skipped.
        if (table.Integer(QStringLiteral("SPECIES_NR")).value_or(0) <= 0) continue;
        if (IsSynonym(table, synonym)) continue;
        // Without a group field the number is 0, so the record passes the next test; groups above
        // 5 are left out.
        const int groupNr = group < 0 ? 0 : specieslistimport::DbfNumber(table, group);
        if (groupNr > 5) continue;
        TLegacySpecies s;
        const QString name = table.String(QStringLiteral("ABBREVIAT")).trimmed();
        const qsizetype blank = name.indexOf(QLatin1Char(' '));
        // "Carex alba ssp. nigra" becomes genus "Carex" and species "alba s. nigra". A name of one
        // word goes into the species name and leaves the genus empty.
        s.GenusName = blank < 0 ? QString() : name.left(blank);
        s.SpeciesName = blank < 0 ? name : name.mid(blank + 1);
        ReplaceFirst(s.SpeciesName, QStringLiteral(" subsp. "), QStringLiteral(" s. "));
        ReplaceFirst(s.SpeciesName, QStringLiteral(" ssp. "), QStringLiteral(" s. "));
        ReplaceFirst(s.SpeciesName, QStringLiteral(" var. "), QStringLiteral(" v. "));
        // Computed after the markers were shortened, so a subspecies is recognised by " s. " here.
        // The added blanks let a marker at the end of the text match.
        s.Rank = TmodQuillmereSpeciesList::Rank(s.GenusName + QLatin1Char(' '),
                                                s.SpeciesName + QLatin1Char(' '));
        // The number stored is VALID_NR; SPECIES_NR above only decides whether the record is used.
        s.KsSpeciesNr = specieslistimport::DbfNumber(table, QStringLiteral("VALID_NR"));
        if (author >= 0) s.FullSpeciesName = table.String(author).trimmed();
        s.GroupNr = groupNr;
        if (family >= 0) s.FamilyNr = specieslistimport::DbfNumber(table, family);
        species.push_back(std::move(s));
    }
    return species;
}

void WriteErrors(const QString& fileName, const QStringList& errors)
{
    // QSaveFile writes to a temporary file and replaces the target in commit(), so an earlier
    // report survives a failure. Without errors the file is still written, but empty. A failed
    // write() also makes commit() fail, so the loop need not check it.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        throw std::runtime_error(
            QStringLiteral("Unable to write '%1'").arg(fileName).toStdString());
    for (const QString& line : errors) file.write((line + QLatin1Char('\n')).toUtf8());
    if (!file.commit())
        throw std::runtime_error(
            QStringLiteral("Unable to write '%1'").arg(fileName).toStdString());
}

}  // namespace

TmodQuillmereSpeciesList::TLoadResult TmodQuillmereSpeciesList::ImportKSSpecieslist(
    const QString& listsFolder, const QString& errorsFile)
{
    return LoadLegacySpeciesList(listsFolder, KSListName, KSFlora, errorsFile);
}

// Replaces all rows of one flora by the accepted species of a DBF list and returns the number
// stored and the refused rows.
TmodQuillmereSpeciesList::TLoadResult TmodQuillmereSpeciesList::LoadLegacySpeciesList(
    const QString& listsFolder, const QString& listName, int flora, const QString& errorsFile)
{
    if (listsFolder.isEmpty())
        throw std::runtime_error("The folder of the predecessor species lists is not set");
    // The file is read before the server is touched; its index file is left alone (the
    // reader goes through the records in file order).
    const std::vector<TLegacySpecies> species =
        ReadLegacyList(QDir(QDir(listsFolder).filePath(listName)).filePath("species.dbf"));

    TLoadResult result;
    FConnection.InTransaction([&] {
        // The delete shares the transaction with the inserts, so an exception that leaves the
        // block does not cost the flora its old rows.
        FConnection.Execute(QStringLiteral("DELETE FROM species_list WHERE flora_list = $1"),
                            {flora});
        for (const TLegacySpecies& s : species) {
            // A refused row is listed and the load goes on; the savepoint keeps the
            // transaction usable.
            FConnection.Execute(QStringLiteral("SAVEPOINT species_row"));
            try {
                // The companion number starts at 0, the value that UpdateQmrNrs searches for in
                // flora list 51.
                FConnection.Execute(
                    QStringLiteral(
                        "INSERT INTO species_list (qmr_species_nr, rank, genus_name, "
                        "species_name, family_nr, group_nr, flora_list, ks_species_nr, "
                        "ks_synonym, full_name, qmr_synonym_nr) VALUES (0, $1, $2, $3, $4, $5, "
                        "$6, $7, 0, $8, 0)"),
                    {s.Rank, s.GenusName, s.SpeciesName, s.FamilyNr, s.GroupNr, flora,
                     s.KsSpeciesNr, s.FullSpeciesName});
                FConnection.Execute(QStringLiteral("RELEASE SAVEPOINT species_row"));
                ++result.Stored;
            } catch (const pg::Error&) {
                // Rolling back to a savepoint leaves it in place, so it is released as well;
                // otherwise one would pile up for each refused row.
                FConnection.Execute(QStringLiteral("ROLLBACK TO SAVEPOINT species_row"));
                FConnection.Execute(QStringLiteral("RELEASE SAVEPOINT species_row"));
                result.Errors << QString::number(s.KsSpeciesNr) + QLatin1Char('\t') +
                                     s.FullSpeciesName;
            }
        }
    });
    // Runs after the transaction has ended, so a report that cannot be written raises an exception
    // although the rows are stored already.
    WriteErrors(errorsFile, result.Errors);
    return result;
}

// The name changes once a day, so a second export on the same day to the same folder replaces the
// first.
QString TmodQuillmereSpeciesList::ExportFileName()
{
    return QStringLiteral("Quillmere_Taxon_Database_") +
           QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".csv");
}

// Writes the column names and then the rows as UTF-8 text. Despite the .csv ending the cells are
// separated by tabs.
QString TmodQuillmereSpeciesList::SaveToExcel(const QString& folder)
{
    const pg::Result rows =
        FConnection.Query(GeneralFunctions::ResourceText(QStringLiteral("Q_QUILLMERETAXONDATABASE")));
    const auto line = [](const QStringList& values) {
        QStringList cells;
        for (QString value : values) {
            // A tab or line break inside a value would split the cell or the row. The pair "\r\n"
            // is replaced before its single characters, so it becomes one blank instead of two.
            value.replace(QLatin1Char('\t'), QLatin1Char(' '));
            value.replace(QLatin1String("\r\n"), QLatin1String(" "));
            value.replace(QLatin1Char('\r'), QLatin1Char(' '));
            value.replace(QLatin1Char('\n'), QLatin1Char(' '));
            cells << value;
        }
        return (cells.join(QLatin1Char('\t')) + QStringLiteral("\r\n")).toUtf8();
    };
    const QString fileName = QDir(folder).filePath(ExportFileName());
    QSaveFile file(fileName);
    // The flag stops the export at the first failure. commit() is then not reached, and an
    // existing file of that name stays as it was.
    bool written = file.open(QIODevice::WriteOnly) && file.write(line(rows.Columns)) >= 0;
    for (const QVariantList& row : rows.Rows) {
        if (!written) break;
        QStringList values;
        for (const QVariant& v : row) values << v.toString();
        written = file.write(line(values)) >= 0;
    }
    if (!written || !file.commit())
        throw std::runtime_error(QStringLiteral("Unable to write '%1': %2")
                                     .arg(fileName, file.errorString())
                                     .toStdString());
    return fileName;
}

namespace quillmere {

// Works in two passes: the first collects the accepted taxa whose number the flora lacks, the
// second inserts them once confirm has agreed to their count. Returns the number inserted, or 0
// when nothing is missing or confirm declines. It opens no transaction of its own, so a caller
// that needs all or nothing has to supply one. An empty progress function is allowed; confirm must
// be callable when taxa are missing.
int AddMissingTaxa(TmodQuillmereSpeciesList& central, int flora,
                   const std::vector<TLoadedTaxon>& taxa, const std::function<bool(int)>& confirm,
                   const std::function<void(int)>& progress)
{
    if (flora <= 0 || flora > 65535)
        throw std::runtime_error("Species list not linked to Quillmere taxon list");
    const auto report = [&](int percent) {
        if (progress) progress(percent);
    };

    // Numbers this flora already has, without the rows that carry a synonym number.
    QSet<int> known;
    for (const QVariantList& row :
         central
             .GetDataset(QStringLiteral("SELECT ks_species_nr FROM species_list WHERE flora_list = "
                                        "$1 AND qmr_synonym_nr = 0"),
                         {flora})
             .Rows)
        known.insert(IntOf(row[0]));

    struct TNew {
        QString Genus, Epithet, FullName;
        int Nr;
    };
    std::vector<TNew> missing;
    for (std::size_t i = 0; i < taxa.size(); ++i) {
        // The 64-bit product keeps the multiplication by 100 from overflowing; item 50 of 200
        // gives 25.
        report(int(qint64(i) * 100 / qint64(taxa.size())));
        const TLoadedTaxon& t = taxa[i];
        // Left out are taxa with a negative ID, synonyms, taxa without a positive species number
        // and those the flora already has.
        if (t.ID < 0 || t.IsSynonym || t.KS2SpeciesID <= 0 || known.contains(t.KS2SpeciesID))
            continue;
        const QString& name = t.ScientificName;
        const qsizetype blank = name.indexOf(QLatin1Char(' '));
        // A name of one word is taken as a genus with an empty epithet here, while ReadLegacyList
        // puts it in the species name.
        QString genus = blank < 0 ? name : name.left(blank);
        QString epithet = blank < 0 ? QString() : name.mid(blank + 1);
        // Uses the same short markers as the legacy import, because the lookup below compares the
        // epithet with stored names as exact text. Only the first occurrence of each marker is
        // replaced.
        for (const auto& [from, to] : {std::pair{" ssp. ", " s. "}, std::pair{" subsp. ", " s. "},
                                       std::pair{" var. ", " v. "}}) {
            const qsizetype at = epithet.indexOf(QLatin1String(from));
            if (at >= 0) epithet.replace(at, qsizetype(strlen(from)), QLatin1String(to));
        }
        missing.push_back({genus, epithet, t.Author, t.KS2SpeciesID});
    }
    if (missing.empty() || !confirm(int(missing.size()))) {
        report(0);
        return 0;
    }

    // The last distinct value of the query; it must fit between 0 and the limit.
    auto last = [&](const char* what, qint64 limit, const QString& genus, const QString& sql,
                    const QVariantList& values) {
        // Stays 0 when the query finds nothing, and that 0 is then stored as not known.
        qint64 value = 0;
        for (const QVariantList& row : central.GetDataset(sql, values).Rows)
            value = row[0].isNull() ? 0 : row[0].toString().trimmed().toLongLong();
        if (value < 0 || value > limit)
            throw std::runtime_error(QStringLiteral("The %1 %2 of the genus %3 is out of range "
                                                    "(0-%4)")
                                         .arg(QLatin1String(what))
                                         .arg(value)
                                         .arg(genus)
                                         .arg(limit)
                                         .toStdString());
        return value;
    };
    for (std::size_t i = 0; i < missing.size(); ++i) {
        const TNew& t = missing[i];
        report(int(qint64(i + 1) * 100 / qint64(missing.size())));
        // The companion number needs the same genus and epithet, whereas group and family are
        // taken from any row of the genus. All three are looked up before the insert, so a number
        // out of range stops the run before this taxon is written. Rows inserted earlier in the
        // loop take part in these lookups.
        const qint64 qmr =
            last("companion number", 2147483647, t.Genus,
                 QStringLiteral("SELECT DISTINCT qmr_species_nr FROM species_list WHERE "
                                "genus_name = $1 AND species_name = $2 AND qmr_species_nr > 0"),
                 {t.Genus, t.Epithet});
        const qint64 group = last("group number", 255, t.Genus,
                                  QStringLiteral("SELECT DISTINCT group_nr FROM species_list "
                                                 "WHERE genus_name = $1 AND group_nr > 0"),
                                  {t.Genus});
        const qint64 family = last("family number", 65535, t.Genus,
                                   QStringLiteral("SELECT DISTINCT family_nr FROM species_list "
                                                  "WHERE genus_name = $1 AND family_nr > 0"),
                                   {t.Genus});
        central.Connection().Execute(
            QStringLiteral("INSERT INTO species_list (qmr_species_nr, rank, genus_name, "
                           "species_name, family_nr, group_nr, flora_list, ks_species_nr, "
                           "type_record, ks_synonym, full_name, qmr_synonym_nr) VALUES ($1, $2, "
                           "$3, $4, $5, $6, $7, $8, 0, 0, $9, 0)"),
            {qmr, TmodQuillmereSpeciesList::Rank(t.Genus + QLatin1Char(' '), t.Epithet + QLatin1Char(' ')),
             t.Genus, t.Epithet, family, group, flora, t.Nr, t.FullName});
    }
    // Sets the progress back after the second pass has reached 100.
    report(0);
    return int(missing.size());
}

}  // namespace quillmere
