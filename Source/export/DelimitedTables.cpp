/*
 * Writes the selected plot observations as tab-separated text: a header table with one line per
 * plot observation and, unless that table alone is wanted, a species table with a line per species
 * record. TExport::Run settles the fields, streams the header query, then the species query, and
 * commits the files last. Both passes gather rows until the plot observation id changes and write
 * the final group after the loop, so they rely on the rows of one plot observation following each
 * other. For JUICE the header pass also records the order of the plot observations, from which the
 * species pass takes its numbers and placeholder lines.
 */
#include "DelimitedTables.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "analysis/ExpertMapper.h"
#include "core/CoordinateConversion.h"
#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "export/ExcelExportModule.h"
#include "export/ExportFiles.h"
#include "export/Forms/ExportBaseForm.h"
#include "platform/dbf/TextCodec.h"
#include "platform/sqlite/JulianDay.h"
#include "platform/workbook/Workbook.h"
#include "reference/EuroPlusMedMapper.h"

namespace delimited {

namespace {

const QChar Tab = QLatin1Char('\t');
const QString DateFormat = QStringLiteral("yyyy/MM/dd");
// Stands where a name would be in the JUICE placeholder lines.
const QString NoSpecies = QStringLiteral("<no species>");
// The workbook's columns are as wide as their longest text times this.
constexpr double WorkbookWidthFactor = 1.2;

// Tabs and line breaks would split a cell or a line; each becomes a blank.
QString Clean(QString text)
{
    // Characters are replaced one for one, so the length stays the same: a CR LF pair becomes two
    // blanks.
    for (QChar& c : text)
        if (c == Tab || c == QLatin1Char('\r') || c == QLatin1Char('\n')) c = QLatin1Char(' ');
    return text;
}

// Whole numbers without decimals, others with up to 15 significant digits, "." as separator.
QString GeneralNumber(double value)
{
    // Fifteen digits hide binary rounding: 0.1 + 0.2 comes out as 0.3. Very large values take an
    // exponent, such as 1e+15.
    return QString::number(value, 'g', 15);
}

// At most six decimals, trailing zeros dropped.
QString Coordinate(double value)
{
    // The six decimals guarantee a point in the text of a finite value, and that point stops the
    // loop before it reaches the zeros of the whole part: 10 gives "10.000000", then "10.", then
    // "10".
    QString text = QString::number(value, 'f', 6);
    while (text.endsWith(QLatin1Char('0'))) text.chop(1);
    if (text.endsWith(QLatin1Char('.'))) text.chop(1);
    // A tiny negative value such as -0.0000001 rounds to "-0.000000" and would otherwise leave
    // "-0" behind.
    if (text == QLatin1String("-0")) text = QStringLiteral("0");
    return text;
}

// Narrows an id to a byte and throws when it does not fit; a bare cast would wrap, turning 256
// into 0 and filing the record under another group or layer.
quint8 ByteValue(int value, const char* what)
{
    if (value < 0 || value > std::numeric_limits<quint8>::max())
        throw std::range_error(
            QStringLiteral("%1 %2 is out of range (0 to 255)").arg(QLatin1String(what)).arg(value)
                .toStdString());
    return static_cast<quint8>(value);
}

// One text file of the export: lines joined by CR LF, in UTF-8 or the JUICE code page.
class TTextOut {
public:
    // Opens the file within the shared set, which is held by reference and so must outlive this
    // object. Lines go to that set under the index it handed out.
    TTextOut(TExportFiles& files, const QString& name, bool ansi)
        : FFiles(files), FIndex(files.Open(name))
    {
        // Without a codec, Line writes UTF-8; the presence of the codec is the only switch between
        // the two encodings.
        if (ansi) FCodec = std::make_unique<dbf::TextCodec>(dbf::SystemAnsiCodePage());
    }
    void Line(const QString& line)
    {
        FFiles.Write(FIndex, FCodec ? FCodec->Encode(line) + "\r\n" : line.toUtf8() + "\r\n");
    }

private:
    TExportFiles& FFiles;
    int FIndex;
    std::unique_ptr<dbf::TextCodec> FCodec;
};

// A sheet name that spreadsheets take: at most 31 characters, none of [ ] : * ? / \ and no
// apostrophe at either end.
QString SheetName(const QString& fileName)
{
    // Drops the folder and the last extension only: "a.b_header.csv" gives "a.b_header".
    QString name = QFileInfo(fileName).completeBaseName();
    for (QChar& c : name)
        if (QStringLiteral("[]:*?/\\").contains(c)) c = QLatin1Char('_');
    // Cut to length before the apostrophes are stripped, since the cut itself can bring an
    // apostrophe to the end of the name.
    name = name.left(31);
    while (name.startsWith(QLatin1Char('\''))) name.remove(0, 1);
    while (name.endsWith(QLatin1Char('\''))) name.chop(1);
    // A name made up of nothing but apostrophes would end up empty here.
    return name.isEmpty() ? QStringLiteral("Sheet1") : name;
}

// How the name in the "Matched concept" column was found. The values are written to the file as
// the numbers 0 to 4, so reordering or inserting one changes the meaning of exported data.
enum TMatchConcept { mcKS, mcQMR, mcKSEuroMed, mcQMREuroMed, mcEuroMedExtra };

// One species record of the current plot observation, held until all its records are read, so that
// layers can be merged and duplicates dropped before the lines are written.
struct TSpeciesRecord {
    QString Taxonomy;
    // The record's own name, normalised and mapped to its aggregate, or the original concept with
    // a trailing "*" when the record has no name.
    QString KS2Name;
    // The normalised matched name, or the normalised own name where nothing matched. Merging
    // layers compares this field.
    QString QMRName;
    // Key into the trait data loaded at the start of the export.
    int TaxonID = 0;
    qint64 KS2SpeciesID = 0;
    // 0 when layers are merged, so that the layer no longer tells duplicates apart.
    quint8 LayerID = 0;
    QString Stratum;
    QString CoverCode;
    double PercCover = 0;
    QString OriginalConcept;
    // Starts as mcKS or mcQMR; writeRecords raises it when the name is found in FEMMapper.
    int Match = mcKS;
    QString TaxonGroup;
    quint8 TaxonGroupID = 0;
    // Values in the order of the species fields; an sPlot export has at most one.
    QStringList Data;
};

}  // namespace

// The field name must match exactly, letter case included. Any other name gives an empty text,
// which the caller takes as "this field sets no cover code".
QString SPlotAbundanceCode(const QString& fieldName)
{
    static const QHash<QString, QString> codes{
        {QStringLiteral("BASAL_AREA"), QStringLiteral("x_BA")},
        {QStringLiteral("INDI_COUNT"), QStringLiteral("x_IC")},
        {QStringLiteral("STEM_COUNT"), QStringLiteral("x_SC")},
        {QStringLiteral("_STEM_CNT"), QStringLiteral("x_SN")},
        {QStringLiteral("IMPORTANCE"), QStringLiteral("x_IV")},
        {QStringLiteral("REL_FREQ"), QStringLiteral("x_RF")},
        {QStringLiteral("BIOMASS"), QStringLiteral("x_BM")},
        {QStringLiteral("PERC_COVER"), QStringLiteral("x_PC")},
        {QStringLiteral("ORIG_PERC"), QStringLiteral("x_OP")},
        {QStringLiteral("TREEVOLM3"), QStringLiteral("x_TV")}};
    return codes.value(fieldName);
}

// Derives the output paths from the one path the user gave. "out/plots.txt" gives
// "out/plots_species.txt" and "out/plots_header.txt"; for JUICE it gives "out/plots.txt" and
// "out/plots.hea". With the header alone, Species stays unset.
TFileNames FileNames(const QString& F, bool juice, bool headerOnly)
{
    const QFileInfo info(F);
    const QString E = info.suffix().isEmpty() ? QStringLiteral(".csv")
                                              : QLatin1Char('.') + info.suffix();
    const QString folder = info.path();
    // QFileInfo reports "." as the folder of a bare file name. The prefix is then left empty, so
    // that "plots.csv" does not turn into "./plots.csv", while a "./" that was typed is kept.
    const QString P = folder == QLatin1String(".") && !F.startsWith(QLatin1String("./"))
                          ? QString()
                          : folder + QLatin1Char('/');
    // The extension is taken away only where it stands: at the end of the name.
    QString B = info.fileName();
    // When the name has no extension, E is the default ".csv", which the name does not end with,
    // so nothing is cut off.
    if (B.endsWith(E, Qt::CaseInsensitive)) B.chop(E.size());
    TFileNames names;
    if (juice) {
        names.Species = P + B + E;
        names.Header = P + B + QStringLiteral(".hea");
    } else if (headerOnly) {
        const QFileInfo b(B);
        // A header table alone gets ".csv" whatever extension was given, and a second extension
        // goes too: "plots.v2.txt" is first cut to "plots.v2" and then becomes "plots.csv".
        names.Header =
            P + (b.suffix().isEmpty() ? B : b.completeBaseName()) + QStringLiteral(".csv");
    } else {
        names.Species = P + B + QStringLiteral("_species") + E;
        names.Header = P + B + QStringLiteral("_header") + E;
    }
    return names;
}

// Turns a cover percentage into a one-character cover code. The tests run from low to high and
// each upper bound belongs to its class, so 5 gives "1", 5.1 gives "a" and 12.5 still gives "a".
// Reordering the tests would let a wide class swallow the narrow ones.
QString PercentageToJuiceCode(double p)
{
    // Tested first, because a cover of 0 would otherwise fall into the "r" class.
    if (p == 0) return QStringLiteral("x");
    if (p <= 1) return QStringLiteral("r");
    if (p <= 2) return QStringLiteral("+");
    if (p <= 5) return QStringLiteral("1");
    if (p <= 12.5) return QStringLiteral("a");
    if (p <= 25) return QStringLiteral("b");
    if (p <= 50) return QStringLiteral("3");
    if (p <= 75) return QStringLiteral("4");
    return QStringLiteral("5");
}

TExport::TExport(TmodDb& db, const TExpertMapper& expertMapper,
                 const TEuroPlusMedMapper& emMapper)
    : FDb(db), FExpertMapper(expertMapper), FEMMapper(emMapper)
{
}

// Reads the trait values as taxon id, then field id, then text. Taxa without values have no entry,
// and without trait fields the map is empty and no query is run.
std::map<int, std::map<int, QString>> TExport::LoadTraitData(TmodDb& db,
                                                              const TKSFields& traitFields)
{
    std::map<int, std::map<int, QString>> data;
    if (traitFields.Count() == 0) return data;
    // The list holds integer ids only.
    const QString sql = GeneralFunctions::ResourceText(QStringLiteral("V_SPECIESTRAITDATA"))
                            .replace(QLatin1String("%s"), traitFields.CommaStringIds());
    auto st = db.DBMain.Prepare(sql);
    while (st->Step() == TDISQLite3Statement::StepRow) {
        const int taxonID = st->Column_Int(0);
        const int fieldID = st->Column_Int(1);
        // emplace refuses a key that is already there, which is how a second value for the same
        // taxon and field is noticed. The export stops then, as a line has one cell per trait
        // field.
        if (!data[taxonID].emplace(fieldID, st->Column_Str(2)).second)
            throw std::runtime_error(
                QStringLiteral("Duplicates not allowed: taxon %1 has more than one value of "
                               "trait field %2")
                    .arg(taxonID)
                    .arg(fieldID)
                    .toStdString());
    }
    return data;
}

// Runs the whole export and returns the paths written. The caller's field lists may change: a
// profile of 0 or more refills headerFields, and JUICE empties speciesFields. An exception leaves
// before Commit is reached.
TFileNames TExport::Run(const TOptions& o, TKSFields& headerFields, TKSFields& speciesFields,
                        const TKSFields& traitFields, const TFeedback& feedback)
{
    auto status = [&](const QString& text) {
        if (feedback.Status) feedback.Status(text);
    };
    // At least 1, so that an empty selection does not lead to a division by zero in the progress
    // figure. With 8 selected, the third reports 37.5 percent before rounding.
    const int selectionSize = std::max(1, FDb.TempPlotObsCount());
    auto progress = [&](int k) {
        if (feedback.Progress) feedback.Progress(GeneralFunctions::RoundHalfUp(k * 100.0 / selectionSize));
    };
    // Loaded before any output file is opened, so that a duplicate trait value ends the export
    // early.
    const auto traitData = LoadTraitData(FDb, traitFields);
    const TFileNames names = FileNames(o.FileName, o.Juice, o.HeaderDataOnly);
    const bool dutch = FDb.IsDutchDb();

    TExportFiles files;
    TTextOut header(files, names.Header, o.Juice);
    // The maintainer's workbook of a header table written alone: its lines, a cell per value,
    // numbers as numbers.
    std::optional<workbook::Workbook> book;
    // Strictly fewer plot observations than the sheet has rows, because the title line takes a row
    // as well.
    if (o.Maintainer && o.HeaderDataOnly && !o.Juice && FDb.TempPlotObsCount() < MaxWorkbookRows)
        book.emplace().AddSheet(SheetName(names.Header));
    // Writes a line to the text file and, where there is a workbook, to its next row. Splitting at
    // tabs gives back the right cells only because the values were cleaned before the line was
    // joined.
    auto headerLine = [&](const QString& line) {
        header.Line(line);
        if (!book) return;
        workbook::Sheet& sheet = book->SheetAt(0);
        // The row count serves as the next free row. That works because each line starts with a
        // filled cell; a row with no cells set would be overwritten by the next.
        const int row = sheet.RowCount();
        const QStringList cells = line.split(Tab);
        for (int c = 0; c < cells.size(); ++c)
            if (!cells[c].isEmpty()) sheet.Set(row, c, TExcelExport::PastedCell(cells[c]));
    };

    // Header fields
    status(QStringLiteral("Retrieving field information..."));
    // A profile of 0 or above replaces the field list; a negative one keeps the list the caller
    // passed in.
    if (o.Profile == 0) {
        headerFields.Clear();
        FDb.GetHeaderFields(QStringLiteral("-999"), true, headerFields, false, true, o.Juice);
    } else if (o.Profile > 0) {
        headerFields.Clear();
        FDb.GetHeaderFields(o.Profile, headerFields, true);
    }
    // With no species fields the JUICE species table gets no data columns, and the per-record data
    // query further down is not prepared.
    if (o.Juice) speciesFields.Clear();

    // Slots: one per exported field, then the location, dataset, access regime and GUID.
    QHash<int, int> slotOfField;
    QStringList titles{o.Juice ? QStringLiteral("Relevé number")
                               : QStringLiteral("PlotObservationID"),
                       QStringLiteral("PlotID")};
    // -1 means that the field is not exported; no slot has that number, so the test in the row
    // loop then fails for each field.
    int relNrSlot = -1;
    std::vector<const TKSField*> slotFields;
    for (int i = 0; i < headerFields.Count(); ++i) {
        const TKSField* field = headerFields[i];
        // A field listed twice gets one column; a second slot would stay empty, as values are
        // looked up by field id.
        if (field->ID == -1 || slotOfField.contains(field->ID)) continue;
        QString title = field->Description;
        // Done before Clean, which would turn the tab into a blank instead of an underscore.
        title.replace(Tab, QLatin1Char('_'));
        title = Clean(title);
        if (field->Description == QStringLiteral("Relevé number")) {
            // Renamed because the first column of a JUICE header is already titled "Relevé
            // number".
            title = QStringLiteral("KS2 relevé number");
            relNrSlot = static_cast<int>(slotFields.size());
        }
        slotOfField.insert(field->ID, static_cast<int>(slotFields.size()));
        slotFields.push_back(field);
        titles << title;
    }
    // The fixed columns follow the n fields: x and y at n and n + 1, uncertainty at n + 2, dataset
    // at n + 3, access regime at n + 4 and GUID at n + 5. With 10 fields the GUID is slot 15. The
    // titles below must keep this order.
    const int n = static_cast<int>(slotFields.size());
    if (o.Juice)
        titles << QStringLiteral("DEG_LON") << QStringLiteral("DEG_LAT");
    else if (dutch)
        titles << QStringLiteral("X coordinate") << QStringLiteral("Y coordinate");
    else
        titles << QStringLiteral("Longitude") << QStringLiteral("Latitude");
    titles << QStringLiteral("Location uncertainty (m)") << QStringLiteral("KS3_Dataset")
           << QStringLiteral("Access regime");
    if (o.IncludeGUID) titles << QStringLiteral("GUID");
    headerLine(titles.join(Tab));

    // Header data
    status(QStringLiteral("Retrieving header data..."));
    // Starts with " AND" because it is spliced into the text of the query. The species query
    // builds on the same filter, so both tables apply the same conditions on synoptic and
    // location.
    QString filter =
        o.Synoptic ? QStringLiteral(" AND synoptic = 1") : QStringLiteral(" AND synoptic = 0");
    if (o.OnlyGeoReferenced) filter += QStringLiteral(" AND locationid NOT NULL");
    // Filled in the header pass and read in the species pass, which turns a plot observation id
    // into its position and so into its running number.
    std::vector<qint64> plotObservations;  // JUICE: header-file order
    QHash<qint64, int> indexOfPlotObservation;
    {
        auto st = FDb.DBMain.Prepare(
            GeneralFunctions::ResourceText(QStringLiteral("V_HEADERDATASELECTION"))
                .replace(QLatin1String("%s"), filter));
        QStringList values;
        QString lead;
        bool any = false;
        // Finishes the line of the current plot observation. It may shorten values, so it must run
        // once per plot observation; values is rebuilt when the next one starts.
        auto writeLine = [&] {
            // The GUID sits in the last slot, so removing that slot matches leaving out its title.
            if (!o.IncludeGUID) values.removeLast();
            QString line = lead;
            for (const QString& value : values) {
                line += Tab;
                line += Clean(value);
            }
            headerLine(line);
        };
        qint64 previous = 0;
        int k = 0;
        while (st->Step() == TDISQLite3Statement::StepRow) {
            const qint64 plotObsID = st->Column_Int64(2);
            // The rows hold one field value each, so a new id means that the previous line is
            // complete. The flag, not the initial 0 in previous, marks the first row, so an id of
            // 0 would be handled as well.
            if (!any || plotObsID != previous) {
                if (!any) status(QStringLiteral("Writing header data to file..."));
                if (any) writeLine();
                any = true;
                previous = plotObsID;
                ++k;
                if (o.Juice) {
                    indexOfPlotObservation.insert(plotObsID,
                                                  static_cast<int>(plotObservations.size()));
                    plotObservations.push_back(plotObsID);
                }
                progress(k);
                // The running number must agree with the one in the species file. With StartID 101
                // the third plot observation has k = 3 and gets 103; its index there is 2, and 2 +
                // 101 is 103 again.
                lead = o.Juice ? QString::number(k + o.StartID - 1) + Tab + QString::number(plotObsID)
                               : QString::number(plotObsID) + Tab + QString::number(st->Column_Int64(1));
                // Starts with all slots empty, so that a field without a row still takes up its
                // column.
                values = QStringList(n + 6, QString());
                const QString wkt = st->Column_Str(16);
                if (!wkt.isEmpty()) {
                    try {
                        TExtentRecord extent;
                        // Not-a-number to begin with, so that coordinates which were not set fail
                        // the finite test and leave their cells empty.
                        double x = std::nan("");
                        double y = std::nan("");
                        CoordinateConversion::WktCentroidExtent(wkt, extent, x, y);
                        if (dutch) CoordinateConversion::ToWGS84(28992, x, y, x, y);
                        if (std::isfinite(x) && std::isfinite(y)) {
                            values[n] = Coordinate(x);
                            values[n + 1] = Coordinate(y);
                        }
                    } catch (const std::exception&) {
                        // An unreadable location leaves its columns empty.
                    }
                    // Filled only where there is a location, even one that could not be read.
                    values[n + 2] = st->Column_Str(21);
                }
                values[n + 3] = st->Column_Str(19);
                values[n + 4] = st->Column_Str(23);
                values[n + 5] = st->Column_Str(22);
            }
            // A row without a field still comes after the start of the line above, so a plot
            // observation with no field values gets its header line with the fixed columns.
            if (st->Column_IsNull(3)) continue;
            const auto slot = slotOfField.constFind(st->Column_Int(3));
            if (slot == slotOfField.constEnd()) continue;
            const TKSField* field = slotFields[static_cast<size_t>(*slot)];
            QString value;
            // The first filled source wins: column 5 when column 4 is set, then the text in column
            // 6, then the whole number in column 7, then the real number in column 8.
            if (!st->Column_IsNull(4)) {
                value = st->Column_Str(5);
            } else if (!st->Column_IsNull(6)) {
                value = st->Column_Str(6);
            } else if (!st->Column_IsNull(7) || !st->Column_IsNull(8)) {
                const int column = st->Column_IsNull(7) ? 8 : 7;
                // Dates are stored as Julian day numbers in either numeric column. A value that
                // gives no valid date leaves the cell empty.
                if (field->DataType == dtDate) {
                    const double day = st->Column_Double(column);
                    const QDate date = std::isfinite(day)
                                           ? QDateFromDateTime(JulianDayToDate(day))
                                           : QDate();
                    if (date.isValid())
                        value = o.YearOnly ? QString::number(date.year())
                                           : date.toString(DateFormat);
                } else if (column == 7) {
                    value = QString::number(st->Column_Int64(7));
                } else {
                    value = GeneralNumber(st->Column_Double(8));
                }
            }
            if (o.Juice && *slot == relNrSlot) {
                // Accepts whole numbers first, then reals cut to their whole part, so "17.0"
                // counts as 17. Text that is not a number counts as 0.
                bool ok = false;
                qint64 number = value.trimmed().toLongLong(&ok);
                if (!ok) {
                    const double d = value.trimmed().toDouble(&ok);
                    number = ok && std::isfinite(d) ? static_cast<qint64>(d) : 0;
                }
                // Joins column 0 and the relevé number at fixed widths, so that equal numbers
                // under different values of column 0 stay apart: 12 and 345 give "012000345".
                value = GeneralFunctions::ZeroPad(st->Column_Int64(0), 3) +
                        GeneralFunctions::ZeroPad(number, 6);
            }
            values[*slot] = value;
        }
        // The last plot observation has no following row to trigger its line.
        if (any) writeLine();
    }

    if (!o.HeaderDataOnly) {
        status(QStringLiteral("Retrieving species data..."));
        if (feedback.Progress) feedback.Progress(0);
        const TTaxonConcepts tc = o.TaxonConcepts;
        const bool matchedChoice = tc == tcReridure2MatchedExcl || tc == tcReridure2MatchedIncl;
        // The query with matched names has four more columns in front of the taxon group, so
        // column numbers from 17 on shift by 4: the group is read from 21 instead of 17 and the
        // species number from 28 instead of 24. Lower numbers stay as they are.
        const int X = matchedChoice ? 4 : 0;
        QString query = QStringLiteral("V_SPECIESDATASELECTION");
        if (tc == tcMatchedOnly) query = QStringLiteral("V_SPECIESDATAQMR");
        if (matchedChoice) query = QStringLiteral("V_SPECIESDATAQMRKS");
        QString speciesFilter = filter;
        // Records with taxonid -1 go along only when the original concepts are exported too.
        if (!o.OriginalConcepts) speciesFilter += QStringLiteral(" AND taxonid <> -1");
        // Records without a taxon group are kept along with those of group 1.
        if (o.OnlyVascularPlants)
            speciesFilter += QStringLiteral(" AND (taxa.taxongroupid = 1 OR taxa.taxongroupid ISNULL)");
        TTextOut species(files, names.Species, o.Juice);
        // Decides on both the title and the cell of the species number, which keeps the two in
        // step.
        const bool speciesNumbers = o.CurrentTaxonListID > 0 && !FDb.IsEVADb();
        QHash<QString, QString> synonyms;
        // The map stays empty in all other cases, and an empty map turns the replacement off in
        // the row loop.
        if (o.ReplaceSynonyms && tc == tcReridure2Only && o.CurrentTaxonListID > 0)
            FDb.GetSynonyms(o.CurrentTaxonListID, synonyms);

        // The titles must follow the order in which writeRecords appends its cells: names,
        // original concept, layer, cover, data, species number, traits.
        QStringList head{o.Juice ? QStringLiteral("Relevé number")
                                 : QStringLiteral("PlotObservationID")};
        if (tc == tcReridure2Only)
            head << QStringLiteral("Species name");
        else if (tc == tcMatchedOnly)
            head << QStringLiteral("Taxon group") << QStringLiteral("Taxon group ID")
                 << QStringLiteral("Species name");
        else
            head << QStringLiteral("Taxonomy") << QStringLiteral("Taxon group")
                 << QStringLiteral("Taxon group ID") << QStringLiteral("Reridure2 concept")
                 << QStringLiteral("Matched concept") << QStringLiteral("Match");
        if (o.OriginalConcepts) head << QStringLiteral("Original taxon concept");
        head << QStringLiteral("Layer") << QStringLiteral("Cover %") << QStringLiteral("Cover code");
        QHash<int, int> dataSlot;
        QHash<int, QString> abundanceCode;  // sPlot: field id -> the cover code it writes
        for (int i = 0; i < speciesFields.Count(); ++i) {
            if (!o.SPlot) head << Clean(speciesFields[i]->Description);
            // An sPlot export puts all its species fields into one shared column, slot 0, titled
            // "x_"; otherwise each field has its own.
            dataSlot.insert(speciesFields[i]->ID, o.SPlot ? 0 : i);
            if (o.SPlot) {
                const QString code = SPlotAbundanceCode(speciesFields[i]->FieldName);
                if (!code.isEmpty()) abundanceCode.insert(speciesFields[i]->ID, code);
            }
        }
        if (o.SPlot && speciesFields.Count() > 0) head << QStringLiteral("x_");
        if (speciesNumbers) head << QStringLiteral("KS2 species nr");
        for (int i = 0; i < traitFields.Count(); ++i) head << Clean(traitFields[i]->Description);
        species.Line(head.join(Tab));

        // Names are normalised and mapped once each.
        QHash<QString, QString> normalised;
        // The result is returned by value, because a later insert can move the entries of the hash
        // and leave a reference dangling.
        auto normal = [&](const QString& name) -> QString {
            auto it = normalised.constFind(name);
            if (it != normalised.constEnd()) return *it;
            return *normalised.insert(name, GeneralFunctions::NormaliseTaxonName(name));
        };
        QHash<QString, QString> aggregates;
        auto aggregate = [&](const QString& name) -> QString {
            auto it = aggregates.constFind(name);
            if (it != aggregates.constEnd()) return *it;
            return *aggregates.insert(name, FExpertMapper.GetMappedTaxon(name));
        };

        std::vector<TSpeciesRecord> records;
        // Positions below this one already have their line, either from real records or from a
        // placeholder.
        int nextPlaceholder = 0;  // JUICE: the first plot observation without a line yet
        // Writes a line with cover 0 for a plot observation without exported species, so that its
        // number in the header file also occurs in the species file.
        auto placeholder = [&](int index) {
            const QString number = QString::number(index + o.StartID);
            if (matchedChoice)
                species.Line(QStringList{number, {}, {}, QStringLiteral("0"), NoSpecies,
                                         NoSpecies, QStringLiteral("0"), QStringLiteral("0"),
                                         QStringLiteral("0"), {}}
                                 .join(Tab));
            else
                species.Line(QStringList{number, NoSpecies, QStringLiteral("0"),
                                         QStringLiteral("0"), {}}
                                 .join(Tab));
        };
        // Throws when the species query brings a plot observation that the header pass did not
        // see, since there would be no running number to file it under.
        auto juiceIndex = [&](qint64 plotObsID) {
            const auto it = indexOfPlotObservation.constFind(plotObsID);
            if (it == indexOfPlotObservation.constEnd())
                throw std::runtime_error(
                    QStringLiteral("Plot observation %1 is not in the header file")
                        .arg(plotObsID)
                        .toStdString());
            return *it;
        };
        // Writes the gathered records of one plot observation, dropping duplicates. It sets the
        // final match code on the way, so it is meant to see each set of records once.
        auto writeRecords = [&](qint64 plotObsID) {
            const QString N = o.Juice ? QString::number(juiceIndex(plotObsID) + o.StartID)
                                      : QString::number(plotObsID);
            QSet<QString> taken;
            for (TSpeciesRecord& r : records) {
                QStringList cells;
                if (tc == tcReridure2Only) {
                    cells << r.KS2Name;
                } else if (tc == tcMatchedOnly) {
                    cells << r.TaxonGroup << QString::number(r.TaxonGroupID) << r.QMRName;
                } else {
                    const bool full = tc == tcReridure2MatchedIncl;
                    QString em;
                    bool extra = false;
                    const QString dollar = QStringLiteral("$");
                    // Tried from specific to general: the names qualified by their taxonomy, as
                    // "taxonomy$name", come before the bare names, and the own name comes before
                    // the matched one. The first hit ends the search and fills em.
                    if (FEMMapper.TryGetMappedTaxon(r.Taxonomy + dollar + r.KS2Name, em, extra, full) ||
                        FEMMapper.TryGetMappedTaxon(r.Taxonomy + dollar + r.QMRName, em, extra, full) ||
                        FEMMapper.TryGetMappedTaxon(r.KS2Name, em, extra, full) ||
                        FEMMapper.TryGetMappedTaxon(r.QMRName, em, extra, full)) {
                        // Match is still mcKS or mcQMR here, so 0 becomes 2 and 1 becomes 3. A hit
                        // flagged as extra becomes 4 in either case.
                        r.Match = r.Match != mcKS ? mcQMREuroMed : mcKSEuroMed;
                        if (extra) r.Match = mcEuroMedExtra;
                    } else {
                        em = r.QMRName;
                    }
                    cells << r.Taxonomy << r.TaxonGroup << QString::number(r.TaxonGroupID)
                            << r.KS2Name << em << QString::number(r.Match);
                }
                // Cleaned before the key is built: no cell can then hold a tab, so two different
                // sets of cells cannot join to the same key.
                for (QString& c : cells) c = Clean(c);
                // Duplicates: the same cells in the same layer, compared as whole values.
                const QString key =
                    cells.join(Tab) + Tab + QString::number(r.LayerID);
                // The first record wins. Cover is not part of the key, and the cover of a dropped
                // duplicate is not added to the first.
                if (taken.contains(key)) continue;
                taken.insert(key);
                QString line = N;
                for (const QString& c : cells) line += Tab + c;
                if (o.OriginalConcepts) line += Tab + Clean(r.OriginalConcept);
                // For JUICE the code is worked out from the percentage, so 30 gives "3" whatever
                // code was recorded.
                line += Tab + QString::number(r.LayerID) + Tab + GeneralNumber(r.PercCover) + Tab +
                        (o.Juice ? PercentageToJuiceCode(r.PercCover) : Clean(r.CoverCode));
                for (const QString& value : r.Data) line += Tab + Clean(value);
                if (speciesNumbers) line += Tab + QString::number(r.KS2SpeciesID);
                if (traitFields.Count() > 0) {
                    const auto values = traitData.find(r.TaxonID);
                    for (int t = 0; t < traitFields.Count(); ++t) {
                        // The tab comes before the lookups, so that a missing value leaves an
                        // empty cell and later traits stay in their columns.
                        line += Tab;
                        if (values == traitData.end()) continue;
                        const auto value = values->second.find(traitFields[t]->ID);
                        if (value != values->second.end()) line += Clean(value->second);
                    }
                }
                species.Line(line);
            }
        };

        auto st = FDb.DBMain.Prepare(
            GeneralFunctions::ResourceText(query).replace(QLatin1String("%s"), speciesFilter));
        // A record's data values are read as rows, not from the query's joined lists: those
        // cannot be split back once a text holds their separator. Field order (that of the
        // record-field index) settles which abundance type gives an sPlot record's cover code
        // when it has more than one.
        std::unique_ptr<TDISQLite3Statement> dataRows;
        // Prepared once and bound anew for each record; it stays null when there are no species
        // fields to read.
        if (speciesFields.Count() > 0)
            dataRows = FDb.DBMain.Prepare(QStringLiteral(
                "SELECT FieldID, ValueString, ValueInteger, ValueFloat "
                "FROM SpeciesObservationData "
                "WHERE SpeciesObservationID = ? AND Deleted ISNULL ORDER BY FieldID, ID"));
        bool any = false;
        qint64 previousRecord = 0;
        bool firstRecord = true;
        qint64 previous = 0;
        int k = 0;
        while (st->Step() == TDISQLite3Statement::StepRow) {
            // Built afresh for each row, which is why it can be moved into the record at the end
            // of the loop.
            QStringList data(o.SPlot ? std::min<qsizetype>(speciesFields.Count(), 1)
                                     : speciesFields.Count(),
                             QString());
            QString abundance;  // sPlot: the cover code of the record's abundance type
            if (dataRows) {
                // SQLite refuses to bind a value to a statement that has been stepped and not
                // reset.
                dataRows->Reset();
                dataRows->Bind_Int64(1, st->Column_Int64(0));
                while (dataRows->Step() == TDISQLite3Statement::StepRow) {
                    if (dataRows->Column_IsNull(0)) continue;
                    const int id = dataRows->Column_Int(0);
                    const auto slot = dataSlot.constFind(id);
                    if (slot == dataSlot.constEnd()) continue;
                    // NULLs read as empty texts, as the joined lists had them.
                    const QString text = dataRows->Column_Str(1);
                    const QString whole = dataRows->Column_Str(2);
                    const QString real = dataRows->Column_Str(3);
                    double f = 0;
                    QString value;
                    // Takes the first source with content, where a zero counts as empty: an empty
                    // text with whole "0" and real "2.5" gives 2.5, and zeros alone leave the cell
                    // empty.
                    if (!text.isEmpty())
                        value = text;
                    else if (!whole.isEmpty() && whole != QLatin1String("0"))
                        value = whole;
                    else if (!real.isEmpty() && GeneralFunctions::TryStrToFloatDot(real, f) &&
                             f != 0)
                        value = GeneralNumber(f);
                    data[*slot] = value;
                    // A field without a code of its own keeps the code found so far; among fields
                    // that have one, the last in field order stands.
                    if (o.SPlot) abundance = abundanceCode.value(id, abundance);
                }
            }
            const qint64 recordID = st->Column_Int64(0);
            // Repeated rows of one record count once. Only the previous id is compared, so the
            // repeats have to be adjacent.
            if (!firstRecord && recordID == previousRecord) continue;
            firstRecord = false;
            previousRecord = recordID;
            const qint64 plotObsID = st->Column_Int64(1);
            QString name = Clean(st->Column_Str(2));
            if (!synonyms.isEmpty()) {
                const auto accepted = synonyms.constFind(name);
                if (accepted != synonyms.constEnd()) name = *accepted;
            }
            const QString originalConcept =
                Clean(GeneralFunctions::RemoveLineBreaks(st->Column_Str(6)));
            QString matched;
            QString taxonomy;
            // Each matched choice reads its own column. In the other modes matched stays empty,
            // and the record's own name takes its place further down.
            if (tc == tcReridure2MatchedExcl) matched = st->Column_Str(16);
            if (tc == tcReridure2MatchedIncl) matched = st->Column_Str(19);
            if (matchedChoice) taxonomy = st->Column_Str(15);
            bool marked = false;
            if (tc != tcMatchedOnly) {
                // A record without a name is kept under its original concept, with "*" to show
                // where the name came from. With tcMatchedOnly this is not done, and such records
                // are skipped below.
                if (name.isEmpty() && !originalConcept.isEmpty()) {
                    name = originalConcept + QLatin1Char('*');
                    marked = true;
                }
                if (taxonomy.isEmpty()) taxonomy = QStringLiteral("XX-Unresolved");
            }
            quint8 groupCode = ByteValue(st->Column_Int(17 + X), "Taxon group code");
            // The copy taken before the call is the number that goes into the table.
            const quint8 groupID = groupCode;
            const QString groupName = TformExportBase::GetTaxonGroupName(dutch, groupID, groupCode);
            const quint8 layerID = ByteValue(st->Column_Int(12), "Layer id");
            // Skipped before the test for a new plot observation, so one whose records all lack a
            // name does not start a group; in a JUICE export it gets a placeholder instead.
            if (name.isEmpty()) continue;
            if (!any || plotObsID != previous) {
                if (!any) status(QStringLiteral("Writing species data to file..."));
                progress(++k);
                // Must come before the clear and before the placeholders, so that the lines of the
                // previous plot observation stand ahead of those filling the gap.
                if (any) writeRecords(previous);
                records.clear();
                if (o.Juice) {
                    const int index = juiceIndex(plotObsID);
                    // Fills the gap up to this plot observation. If positions 0 and 3 have
                    // species, placeholders for 1 and 2 are written when 3 starts, and the next
                    // one due is 4.
                    for (; nextPlaceholder < index; ++nextPlaceholder) placeholder(nextPlaceholder);
                    nextPlaceholder = std::max(nextPlaceholder, index + 1);
                }
                any = true;
                previous = plotObsID;
            }
            // Adding the record
            int match = mcQMR;
            // Without a matched name the record's own name stands in, and the match code says so.
            if (matched.isEmpty()) {
                matched = name;
                match = mcKS;
            }
            const double percent = st->Column_Double(5);
            const QString qmrName = normal(matched);
            // Records with the same normalised name become one. The first keeps its cover code,
            // data and original concept; only its percentage takes in the later ones.
            if (o.MergeLayers) {
                auto same = std::find_if(records.begin(), records.end(),
                                         [&](const TSpeciesRecord& r) { return r.QMRName == qmrName; });
                if (same != records.end()) {
                    same->PercCover = GeneralFunctions::CombineCover(same->PercCover, percent);
                    continue;
                }
            }
            TSpeciesRecord r;
            // The normal form drops the mark of a name made from the original concept; the
            // mark is kept.
            r.KS2Name = marked ? normal(originalConcept) + QLatin1Char('*')
                               : aggregate(normal(name));
            r.Taxonomy = taxonomy;
            r.QMRName = qmrName;
            r.OriginalConcept = originalConcept;
            r.LayerID = o.MergeLayers ? 0 : layerID;
            r.Stratum = o.MergeLayers ? QStringLiteral("-") : st->Column_Str(3);
            r.PercCover = percent;
            // In an sPlot export the code of the abundance type replaces the recorded cover code.
            r.CoverCode = abundance.isEmpty() ? st->Column_Str(4) : abundance;
            r.TaxonGroup = groupName;
            r.TaxonGroupID = groupID;
            r.TaxonID = st->Column_Int(10);
            if (speciesNumbers) r.KS2SpeciesID = st->Column_Int64(24 + X);
            r.Match = match;
            r.Data = std::move(data);
            records.push_back(std::move(r));
        }
        progress(k);
        // As in the header pass, the last group is still waiting when the rows run out.
        if (any) writeRecords(previous);
        // Plot observations after the last one with species get their placeholders here; without
        // any species rows that is all of them.
        if (o.Juice)
            for (; nextPlaceholder < static_cast<int>(plotObservations.size()); ++nextPlaceholder)
                placeholder(nextPlaceholder);
    }
    status(QStringLiteral("Writing files..."));
    // Workbook keeps its initial value unless a workbook is written below.
    TFileNames written = names;
    if (book) {
        // The workbook goes beside the header file and is put in place with it, so that a
        // failure of either leaves neither. It is drafted elsewhere: the workbook writer
        // writes files only.
        const QFileInfo info(names.Header);
        written.Workbook = info.dir().filePath(info.completeBaseName() + QStringLiteral(".xlsx"));
        const int workbookFile = files.Open(written.Workbook);
        // Done once all rows are in, as the widths depend on the longest text in each column.
        book->SheetAt(0).FitColumns(WorkbookWidthFactor);
        // The folder and the draft in it are removed when this block ends. The file opened below
        // is declared later and so is closed first, which Windows needs before it can delete it.
        const QTemporaryDir scratch;
        if (!scratch.isValid())
            throw std::runtime_error(QStringLiteral("Unable to write %1: %2")
                                         .arg(written.Workbook, scratch.errorString())
                                         .toStdString());
        const QString draft = scratch.filePath(QStringLiteral("workbook.xlsx"));
        book->Save(draft);
        QFile in(draft);
        if (!in.open(QIODevice::ReadOnly))
            throw std::runtime_error(QStringLiteral("Unable to write %1: %2")
                                         .arg(written.Workbook, in.errorString())
                                         .toStdString());
        files.Write(workbookFile, in.readAll());
    }
    // The last step, reached only when all tables have been written without an exception.
    files.Commit();
    return written;
}

}  // namespace delimited
