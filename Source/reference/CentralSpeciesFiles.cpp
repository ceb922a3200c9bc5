// The files of the central taxon editor's cache folder: rows with their unsent changes, and the
// look-ups, each kept as a small JSON document of text values.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <optional>
#include <stdexcept>

#include "CentralSpeciesEditor.h"

namespace centralspecies {

namespace {

// The reader accepts a file only when this text and Version both match what the writer put in.
// Changing either one makes the existing files unreadable, the unsent changes in them and the
// cached look-ups included.
const QString Format = QStringLiteral("Reridure3 central species rows");
constexpr int Version = 1;

// Ends in an exception, so code after a refused check can rely on the condition that was tested.
// The three texts go into one arg call, which fills them in a single pass: a "%1" inside a file
// name stays as it is.
[[noreturn]] void Refuse(const QString& what, const QString& fileName, const QString& reason)
{
    throw std::runtime_error(
        QStringLiteral("Unable to %1 '%2': %3").arg(what, fileName, reason).toStdString());
}

// Types do not survive the file: a number 5 is written as "5" and comes back as text. A null value
// becomes JSON null, which keeps it apart from an empty text.
QJsonArray ValuesArray(const QVariantList& values)
{
    QJsonArray array;
    for (const QVariant& v : values)
        array.append(v.isNull() ? QJsonValue(QJsonValue::Null) : QJsonValue(v.toString()));
    return array;
}

// The values of a row of the file; nullopt when it is not a row of that many text values.
std::optional<QVariantList> ReadValues(const QJsonValue& value, qsizetype columns)
{
    if (!value.isArray()) return std::nullopt;
    const QJsonArray array = value.toArray();
    // A row that is too short or too long is refused as a whole, since its values could no longer
    // be matched to the columns by position.
    if (array.size() != columns) return std::nullopt;
    QVariantList values;
    values.reserve(columns);
    for (const QJsonValue& v : array) {
        if (v.isNull())
            values.append(QVariant());
        else if (v.isString())
            values.append(v.toString());
        else
            return std::nullopt;
    }
    return values;
}

}  // namespace

void WriteRowsFile(const QString& fileName, const TRowsFile& rows)
{
    // The limits are checked and the document is built before the file is opened, so refused rows
    // leave an earlier file of that name untouched.
    const auto refuse = [&](const QString& reason) { Refuse(QStringLiteral("write"), fileName, reason); };
    if (rows.Rows.Columns.size() > MaxRowsFileColumns)
        refuse(QStringLiteral("more than %1 columns").arg(MaxRowsFileColumns));
    if (rows.Rows.Rows.size() > MaxRowsFileRows)
        refuse(QStringLiteral("more than %1 rows").arg(MaxRowsFileRows));
    QJsonObject root;
    root.insert(QStringLiteral("format"), Format);
    root.insert(QStringLiteral("version"), Version);
    root.insert(QStringLiteral("columns"), QJsonArray::fromStringList(rows.Rows.Columns));
    QJsonArray data;
    for (const QVariantList& row : rows.Rows.Rows) data.append(ValuesArray(row));
    root.insert(QStringLiteral("rows"), data);
    // Only changed rows appear here, so each entry carries its row index, counted from 0, beside
    // the values as retrieved. The current values of the same row are in "rows".
    QJsonArray original;
    for (auto it = rows.Original.cbegin(); it != rows.Original.cend(); ++it)
        original.append(QJsonObject{{QStringLiteral("row"), it.key()},
                                    {QStringLiteral("values"), ValuesArray(it.value())}});
    root.insert(QStringLiteral("original"), original);
    const QByteArray bytes = QJsonDocument(root).toJson(QJsonDocument::Compact);
    // The size is taken from the encoded bytes, because the reader applies the same limit to the
    // file. The limit is 268435456 bytes, and shifting it right by 20 bits gives the 256 shown in
    // the message.
    if (bytes.size() > MaxRowsFileBytes)
        refuse(QStringLiteral("the rows take more than %1 MB").arg(MaxRowsFileBytes >> 20));

    QSaveFile file(fileName);
    // The steps run in this order and stop at the first failure. Until commit succeeds the target
    // keeps its old content, and an uncommitted temporary file is discarded with the QSaveFile.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        refuse(file.errorString());
}

TRowsFile ReadRowsFile(const QString& fileName)
{
    const auto refuse = [&](const QString& reason) { Refuse(QStringLiteral("read"), fileName, reason); };
    QFile file(fileName);
    if (!file.exists()) refuse(QStringLiteral("the file does not exist"));
    if (file.size() > MaxRowsFileBytes)
        refuse(QStringLiteral("the file is larger than %1 MB").arg(MaxRowsFileBytes >> 20));
    if (!file.open(QIODevice::ReadOnly)) refuse(file.errorString());
    // Reading one byte past the limit shows a file that is larger than its size said a moment ago,
    // for example because it is still growing, and caps the memory used.
    const QByteArray bytes = file.read(MaxRowsFileBytes + 1);
    if (bytes.size() > MaxRowsFileBytes)
        refuse(QStringLiteral("the file is larger than %1 MB").arg(MaxRowsFileBytes >> 20));

    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        refuse(QStringLiteral("the file is damaged (%1 at byte %2)")
                   .arg(error.errorString())
                   .arg(error.offset));
    // A document whose top level is an array yields an empty object here, so it fails the format
    // test like any foreign file.
    const QJsonObject root = document.object();
    if (root.value(QStringLiteral("format")).toString() != Format ||
        root.value(QStringLiteral("version")).toInt() != Version)
        refuse(QStringLiteral("the file holds no rows of this program"));

    TRowsFile result;
    const QJsonValue columns = root.value(QStringLiteral("columns"));
    const QJsonValue data = root.value(QStringLiteral("rows"));
    const QJsonValue original = root.value(QStringLiteral("original"));
    if (!columns.isArray() || !data.isArray() || !original.isArray())
        refuse(QStringLiteral("the file holds no rows of this program"));
    if (columns.toArray().size() > MaxRowsFileColumns)
        refuse(QStringLiteral("the file holds more than %1 columns").arg(MaxRowsFileColumns));
    if (data.toArray().size() > MaxRowsFileRows)
        refuse(QStringLiteral("the file holds more than %1 rows").arg(MaxRowsFileRows));
    for (const QJsonValue& c : columns.toArray()) {
        if (!c.isString()) refuse(QStringLiteral("a column name is not a text"));
        result.Rows.Columns << c.toString();
    }
    // Each row, and each set of original values below, must have exactly this many values.
    const qsizetype width = result.Rows.Columns.size();
    for (const QJsonValue& row : data.toArray()) {
        std::optional<QVariantList> values = ReadValues(row, width);
        // The message counts rows from 1: when two rows have been accepted, the failing one is
        // reported as row 3.
        if (!values)
            refuse(QStringLiteral("row %1 does not match the columns")
                       .arg(result.Rows.Rows.size() + 1));
        result.Rows.Rows.append(std::move(*values));
    }
    for (const QJsonValue& change : original.toArray()) {
        const QJsonValue row = change.toObject().value(QStringLiteral("row"));
        // A missing, textual or fractional index such as 1.5 becomes -1 and is refused below.
        const int index = row.isDouble() ? row.toInt(-1) : -1;
        std::optional<QVariantList> values =
            ReadValues(change.toObject().value(QStringLiteral("values")), width);
        // LoadFromFile uses these indexes without a check of its own, so each must name an
        // existing row. A second entry for the same row is refused too, as it would leave open
        // which values were the retrieved ones.
        if (index < 0 || index >= result.Rows.Rows.size() || result.Original.contains(index) ||
            !values)
            refuse(QStringLiteral("the unsent changes do not match the rows"));
        result.Original.insert(index, std::move(*values));
    }
    return result;
}

void TCentralSpeciesList::SaveToFile(const QString& fileName) const
{
    // FRows already holds the edited values; FOriginal is consulted only for the rows in FChanged,
    // as for the others the reader can take the rows themselves as the originals.
    TRowsFile file{FRows, {}};
    for (int row : FChanged) file.Original.insert(row, FOriginal[row]);
    WriteRowsFile(fileName, file);
}

void TCentralSpeciesList::LoadFromFile(const QString& fileName)
{
    // Everything that can be refused happens in this call, before a member is touched.
    TRowsFile file = ReadRowsFile(fileName);
    FRows = std::move(file.Rows);
    // Starts with every row equal to its original, then puts back the retrieved values of the
    // changed ones. If row 3 was edited from "0" to "5", FRows keeps "5", FOriginal[3] becomes "0"
    // and FChanged holds 3.
    FOriginal = FRows.Rows;
    FChanged.clear();
    for (auto it = file.Original.cbegin(); it != file.Original.cend(); ++it) {
        FOriginal[it.key()] = it.value();
        FChanged.insert(it.key());
    }
}

// ---------------------------------------------------------------------------------------------

namespace {

// Goes through text because values read from a cache file are text while fetched ones may not be.
// Surrounding blanks are dropped, and a null or non-numeric value gives 0.
int IdOf(const QVariant& value) { return value.toString().trimmed().toInt(); }

// Keeps the order of the rows, so the id order comes from the query's ORDER BY. A row without the
// text column gives an empty text.
TLookupList Entries(const pg::Result& rows, int textColumn)
{
    TLookupList entries;
    for (const QVariantList& row : rows.Rows)
        entries.append({IdOf(row.value(0)), row.value(textColumn).toString()});
    return entries;
}

}  // namespace

TLookups LoadLookups(TCentralSpeciesSource* source, const QString& cacheFolder,
                     const std::function<void(const QString&)>& report)
{
    const auto rowsOf = [&](const TLookupCache& cache) -> pg::Result {
        const QString fileName = QDir(cacheFolder).filePath(cache.File);
        if (source) {
            // Tells a failed fetch from an empty table: an empty result still counts as fetched,
            // replaces the cache file and is returned.
            std::optional<pg::Result> fetched;
            try {
                fetched = source->Lookup(cache.Sql);
            } catch (const std::exception&) {
                // Not reachable now: the cache file stands in.
            }
            if (fetched) {
                try {
                    WriteRowsFile(fileName, {*fetched, {}});
                } catch (const std::exception& e) {
                    // A cache that cannot be written costs only the next session without a source;
                    // the fetched rows are still used.
                    report(QString::fromUtf8(e.what()));
                }
                return *fetched;
            }
        }
        // A cache file that does not exist yet is no error, so the look-up stays empty and nothing
        // is reported.
        if (!QFileInfo::exists(fileName)) return {};
        try {
            return ReadRowsFile(fileName).Rows;
        } catch (const std::exception& e) {
            report(QString::fromUtf8(e.what()));
            return {};
        }
    };

    TLookups lookups;
    lookups.Families = Entries(rowsOf(FamiliesCache), 1);
    lookups.Groups = Entries(rowsOf(GroupsCache), 1);
    // Kept in a variable because two lists are built from it; a second rowsOf call would query and
    // save again. The text is in the third column here, not the second.
    const pg::Result floras = rowsOf(FlorasCache);
    lookups.Floras = Entries(floras, 2);
    for (const QVariantList& row : floras.Rows)
        lookups.FloraChecks << row.value(0).toString() + QStringLiteral(" - ") +
                                   row.value(2).toString() + QStringLiteral("  (") +
                                   row.value(3).toString() + QLatin1Char(')');
    lookups.TaxonRanks = Entries(rowsOf(TaxonRanksCache), 1);
    // Both lists grow together, so an index into CountryChecks also finds the site code in
    // Countries.
    for (const QVariantList& row : rowsOf(CountriesCache).Rows) {
        lookups.Countries << row.value(0).toString();
        lookups.CountryChecks << row.value(2).toString() + QStringLiteral(" [") +
                                     row.value(0).toString() + QLatin1Char(']');
    }
    return lookups;
}

}  // namespace centralspecies
