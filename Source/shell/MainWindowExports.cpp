/*
 * Turns the results of stored queries, fetched by resource name, into text lines or workbook
 * cells. The builders read columns by position, so the column order of a query is as binding as
 * its names. Where rows are merged or cut into groups, a row is compared with the one before it,
 * so those queries must deliver related rows next to each other. Line builders return text without
 * line ends; WriteTextLines adds them.
 */
#include "MainWindowExports.h"

#include <QSaveFile>
#include <cmath>
#include <map>
#include <stdexcept>
#include <vector>

#include "core/ConstantsAndTypes.h"
#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "platform/sqlite/DISQLite3.h"
#include "reference/EuroPlusMedMapper.h"

namespace MainWindowExports {

namespace {

// The statement comes back unbound: a query with a parameter needs its Bind_Int on index 1 before
// the first Step.
std::unique_ptr<TDISQLite3Statement> PrepareResource(TDISQLite3Database& db, const char* name)
{
    return db.Prepare(GeneralFunctions::ResourceText(QString::fromLatin1(name)).trimmed());
}

int ReferenceFieldID(TmodDb& db) { return db.IsDutchDb() ? 2 : 3; }

// The fewest digits that read back as the same double, with a point as decimal separator whatever
// the user's locale: 12.5 gives "12.5".
QString Number(double value) { return QString::number(value, 'g', QLocale::FloatingPointShortest); }

const QStringList& ReferenceTitles()
{
    static const QStringList titles{QStringLiteral("Dataset"),
                                    QStringLiteral("Plot observation ID"),
                                    QStringLiteral("GUID"), QStringLiteral("Relev\u00e9 number")};
    return titles;
}

// Query columns 0 to 3 are fixed and the texts start at column 4, so textColumns 4 fills cells 4
// to 7 and 1 fills only cell 4. A null in column 3 leaves its cell empty, where writing it would
// show a number that was never recorded.
void ReferenceRow(workbook::Sheet& sheet, int row, TDISQLite3Statement& st, int textColumns)
{
    sheet.SetText(row, 0, st.Column_Str(0));
    sheet.SetNumber(row, 1, double(st.Column_Int64(1)));
    sheet.SetText(row, 2, st.Column_Str(2));
    if (!st.Column_IsNull(3)) sheet.SetNumber(row, 3, double(st.Column_Int64(3)));
    for (int c = 0; c < textColumns; ++c) sheet.SetText(row, 4 + c, st.Column_Str(4 + c));
}

}  // namespace

void WriteTextLines(const QString& fileName, const QStringList& lines)
{
    QSaveFile file(fileName);
    // The reason is copied first because cancelWriting puts its own message in place of the file's
    // error text.
    auto fail = [&] {
        const QString reason = file.errorString();
        file.cancelWriting();
        throw std::runtime_error(
            QStringLiteral("Cannot write \"%1\": %2").arg(fileName, reason).toStdString());
    };
    if (!file.open(QIODevice::WriteOnly)) fail();
    QByteArray chunk;
    for (const QString& line : lines) {
        chunk += line.toUtf8();
        chunk += "\r\n";
        // Lines are collected to about 1 MiB per write, which keeps memory bounded on long
        // exports.
        if (chunk.size() > (1 << 20)) {
            if (file.write(chunk) != chunk.size()) fail();
            chunk.clear();
        }
    }
    // Writes the remainder; for an empty list that is zero bytes, and an empty file is committed.
    if (file.write(chunk) != chunk.size() || !file.commit()) fail();
}

QStringList PlotObservationIDLines(TmodDb& db)
{
    const QString ids = db.TempPlotObservatoinIDsToCommaString();
    // Splitting an empty string would give one empty entry, and so a blank line in the export.
    return ids.isEmpty() ? QStringList() : ids.split(QLatin1Char(','));
}

void FillSpeciesOccurrences(TDISQLite3Database& db, workbook::Sheet& sheet)
{
    sheet.SetText(0, 0, QStringLiteral("Species name"));
    sheet.SetText(0, 1, QStringLiteral("Plot observations"));
    // The rows come by name and plot observation: each name's ids are gathered into cells of
    // at most MaxCellText characters.
    int row = 0;
    int col = 1;
    QString name;
    QString cell;
    // Row 0 means that no name has been read yet. Without the test the first flush, or the last
    // one of an empty result, would overwrite the "Plot observations" title.
    auto flush = [&] {
        if (row > 0) sheet.SetText(row, col, cell);
    };
    auto st = PrepareResource(db, "V_SPECIESOCCURRENCES");
    while (st->Step() == TDISQLite3Statement::StepRow) {
        const QString next = st->Column_Str(0);
        const QString id = QString::number(st->Column_Int64(1));
        if (row == 0 || next != name) {
            flush();
            name = next;
            sheet.SetText(++row, 0, name);
            col = 1;
            cell = id;
        } else if (cell.size() + 1 + id.size() > MaxCellText) {
            // The 1 in the test counts the comma. With six-digit ids, 4681 of them take 32766
            // characters; the next would need 32773, so it starts the following column.
            sheet.SetText(row, col++, cell);
            cell = id;
        } else {
            cell += QLatin1Char(',');
            cell += id;
        }
    }
    flush();
}

// Both queries feed one map keyed by the whole line, so the order is textual, ids included: id 10
// comes before id 9. Lines merge only when id and text both agree.
QStringList ReferenceLines(TmodDb& db)
{
    // Sorted and unique without regard to letter case; the first spelling is kept.
    std::map<QString, QString> lines;
    auto add = [&lines](const QString& line) { lines.emplace(line.toCaseFolded(), line); };
    {
        auto st = PrepareResource(db.DBMain, "V_REFERENCES");
        st->Bind_Int(1, ReferenceFieldID(db));
        // The four texts go into one arg call, which fills %2 to %5 in a single pass; chained
        // calls would also replace a marker such as %3 occurring inside a stored text.
        while (st->Step() == TDISQLite3Statement::StepRow)
            add(QStringLiteral("%1\t%2 (%3). %4 %5")
                    .arg(st->Column_Int64(0))
                    .arg(st->Column_Str(1), st->Column_Str(2), st->Column_Str(3),
                         st->Column_Str(4)));
    }
    const int biblioRef = db.GetFieldID(QStringLiteral("BIBLIOREF"), 0);
    if (biblioRef > 0) {
        auto st = PrepareResource(db.DBMain, "V_REFERENCESTEXT");
        st->Bind_Int(1, biblioRef);
        while (st->Step() == TDISQLite3Statement::StepRow)
            add(QStringLiteral("%1\t%2").arg(st->Column_Int64(0)).arg(st->Column_Str(1)));
    }
    QStringList result;
    for (const auto& entry : lines) result << entry.second;
    return result;
}

void FillAllReferences(TmodDb& db, workbook::Workbook& book)
{
    // Both sheets first: adding a sheet moves the others.
    book.AddSheet(QStringLiteral("References"));
    book.AddSheet(QStringLiteral("Sheet2"));
    // Counting from the end finds the new sheets whatever the book already holds: with one sheet
    // present the count is now 3, and these are indexes 1 and 2.
    workbook::Sheet& references = book.SheetAt(book.SheetCount() - 2);
    workbook::Sheet& additions = book.SheetAt(book.SheetCount() - 1);
    for (int c = 0; c < ReferenceTitles().size(); ++c) references.SetText(0, c, ReferenceTitles()[c]);
    {
        auto st = PrepareResource(db.DBMain, "V_ALLREFERENCES");
        st->Bind_Int(1, ReferenceFieldID(db));
        int row = 0;
        while (st->Step() == TDISQLite3Statement::StepRow) ReferenceRow(references, ++row, *st, 4);
    }
    const int biblioRef = db.GetFieldID(QStringLiteral("BIBLIOREF"), 0);
    // Without the field the second sheet stays in the book, blank and still named "Sheet2".
    if (biblioRef <= 0) return;
    additions.SetName(QStringLiteral("Additions (BIBLIOREF)"));
    for (int c = 0; c < ReferenceTitles().size(); ++c) additions.SetText(0, c, ReferenceTitles()[c]);
    auto st = PrepareResource(db.DBMain, "V_ALLREFERENCESTEXT");
    st->Bind_Int(1, biblioRef);
    int row = 0;
    while (st->Step() == TDISQLite3Statement::StepRow) ReferenceRow(additions, ++row, *st, 1);
}

QStringList CorvaneStatisticsLines(TDISQLite3Database& db)
{
    auto st = PrepareResource(db, "V_CORVANESTATISTICS");
    QStringList lines;
    QStringList names;
    for (int c = 0; c < st->Column_Count(); ++c) names << st->Column_Name(c);
    lines << names.join(QLatin1Char('\t'));
    while (st->Step() == TDISQLite3Statement::StepRow) {
        QStringList fields;
        for (int c = 0; c < st->Column_Count(); ++c) fields << st->Column_Str(c);
        // For "12A - Name" the dash is found at 3 and the text from 6 on, "Name", is kept. The
        // query must return at least three columns.
        const qsizetype dash = fields[2].indexOf(QLatin1String(" - "));
        if (dash >= 0) fields[2] = fields[2].mid(dash + 3);
        lines << fields.join(QLatin1Char('\t'));
    }
    return lines;
}

QStringList EStarLines(TDISQLite3Database& db)
{
    QStringList lines{QStringLiteral("Export van Reridure3")};
    std::vector<TEstarPlot> records;
    // Handles the records of one plot observation. Each duplicate passes its cover on to the next
    // record and is marked, so with three records of a species the third carries the cover of all.
    // Only neighbours are compared, so equal species numbers must be adjacent.
    auto flush = [&] {
        for (size_t i = 1; i < records.size(); ++i)
            if (records[i].SpeciesNr == records[i - 1].SpeciesNr) {
                records[i].Cover = GeneralFunctions::CombineCover(records[i - 1].Cover,
                                                                  records[i].Cover);
                records[i - 1].Delete = true;
            }
        for (const TEstarPlot& r : records)
            if (!r.Delete)
                lines << QStringLiteral("%1;%2;%3").arg(r.PlotObsID).arg(r.SpeciesNr).arg(
                             Number(r.Cover));
        records.clear();
    };
    auto st = PrepareResource(db, "V_ESTAR");
    while (st->Step() == TDISQLite3Statement::StepRow) {
        TEstarPlot record;
        record.PlotObsID = st->Column_Int64(0);
        record.SpeciesNr = st->Column_Int(1);
        record.Cover = st->Column_Double(2);
        if (!records.empty() && records.back().PlotObsID != record.PlotObsID) flush();
        records.push_back(record);
    }
    // The last plot observation has no successor to trigger its flush.
    flush();
    return lines;
}

QStringList TaxonomicBackboneLines(TmodDb& db)
{
    auto st = PrepareResource(db.DBMain, "V_TAXONOMICBACKBONEALL");
    const TEuroPlusMedMapper mapper(db);
    // The last query column is held back so that the mapped name can be placed before it. As
    // fields 1, 6 and 7 are read below, the query needs at least nine columns.
    const int last = st->Column_Count() - 1;
    QStringList header;
    for (int c = 0; c < last; ++c) header << st->Column_Name(c);
    header << QStringLiteral("emTaxonName") << QStringLiteral("Count");
    QStringList lines{header.join(QLatin1Char('\t'))};
    while (st->Step() == TDISQLite3Statement::StepRow) {
        QStringList fields;
        for (int c = 0; c < last; ++c) fields << st->Column_Str(c);
        const QString list = fields[1], ks2Name = fields[6], qmrName = fields[7];
        QString emName;
        // Keys qualified by the list go before bare names: for list L and names A and B the order
        // is "L$A", "L$B", "A", "B". The first key in the dictionary decides, and later ones are
        // not tried even if it yields no name.
        for (const QString& key : {list + QLatin1Char('$') + ks2Name,
                                   list + QLatin1Char('$') + qmrName, ks2Name, qmrName}) {
            if (!mapper.Dictionary().contains(key)) continue;
            bool extra = false;
            mapper.TryGetMappedTaxon(key, emName, extra, false);
            break;
        }
        fields << emName << st->Column_Str(last);
        lines << fields.join(QLatin1Char('\t'));
    }
    return lines;
}

QStringList AsterSyntaxonLines(TDISQLite3Database& db)
{
    QStringList lines{QStringLiteral("Opnamenr"), QStringLiteral("      Vegetatietype"),
                      QString(53, QLatin1Char('=')), QStringLiteral("(I6,A6)")};
    auto st = PrepareResource(db, "V_ASTERSYNTAXA");
    qint64 last = 0;
    bool first = true;
    while (st->Step() == TDISQLite3Statement::StepRow) {
        const qint64 id = st->Column_Int64(0);
        // Only the first row of consecutive rows with the same id is written. The separate flag
        // keeps a first id of 0 from being taken for a repeat of the initial value.
        if (!first && id == last) continue;
        first = false;
        last = id;
        lines << GeneralFunctions::PadLeft(QString::number(id), QLatin1Char(' '), 6) +
                     st->Column_Str(1);
    }
    return lines;
}

QStringList AsterSpeciesLines(TDISQLite3Database& db)
{
    QStringList lines{QStringLiteral("Opnamenummer"),
                      QStringLiteral("|"),
                      QStringLiteral("      Soortnummer"),
                      QStringLiteral("      |"),
                      QStringLiteral("           Bedekkingscode"),
                      QStringLiteral("           | Vegetatielaag"),
                      QStringLiteral("             |"),
                      QStringLiteral("              Bedekkingspercentage"),
                      QStringLiteral("              |"),
                      QStringLiteral("123456112341121234"),
                      QString(35, QLatin1Char('=')),
                      QStringLiteral("(I6,1X,I4,A1,A2,F4.1)")};
    auto st = PrepareResource(db, "V_ASTERSPECIES");
    auto pad = [](qint64 n, int width) {
        return GeneralFunctions::PadLeft(QString::number(n), QLatin1Char(' '), width);
    };
    // Each line follows the format given in the header: 6 + 1 + 4 + 1 + 2 + 4 = 18 characters. The
    // A1 field is always blank and the A2 field always " 0". The percentage is cut, not rounded,
    // so 12.7 is written as "12.0".
    while (st->Step() == TDISQLite3Statement::StepRow)
        lines << pad(st->Column_Int64(0), 6) + QLatin1Char(' ') + pad(st->Column_Int64(1), 4) +
                     QStringLiteral("  0") + pad(qint64(std::trunc(st->Column_Double(2))), 2) +
                     QStringLiteral(".0");
    return lines;
}

}  // namespace MainWindowExports
