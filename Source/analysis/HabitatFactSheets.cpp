/*
 * Writes one block of rows per habitat into a single sheet: name, description, legal instruments,
 * crosswalks, species and, where there is one, a distribution picture. WriteFactSheets first has
 * LoadResolution4 and LoadHabitats read the source workbooks into dictionaries by habitat code,
 * then lays out the blocks from top to bottom. Merged cells do not grow with their text, so
 * TextWidth estimates how many rows a text needs, and the Writer methods return the row at which
 * to go on. Rows and columns count from 0 in workbook::Sheet but from 1 in ReportWorkbook.
 */
#include "HabitatFactSheets.h"

#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QSet>
#include <stdexcept>

#include "ReportWorkbook.h"
#include "platform/workbook/Workbook.h"

namespace reporting {

namespace {

[[noreturn]] void FactSheetFail(const QString& message) { throw std::runtime_error(message.toStdString()); }

// Tried in this order, and the first that loads is used. The warning names the first path.
const char* const FontFiles[] = {"/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf",
                                 "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf"};

// Warning stays empty when the intended font was loaded.
struct MeasuringFont {
    QFont Font;
    QString Warning;
};

// The font is loaded at the first call and shared from then on. Qt's font database needs a running
// QGuiApplication, so nothing may measure text before that exists.
const MeasuringFont& Measuring()
{
    static const MeasuringFont font = [] {
        MeasuringFont f;
        QString family;
        for (const char* file : FontFiles) {
            const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(file));
            // addApplicationFont returns -1 for a file it cannot load; the loop then goes on to
            // the next path.
            if (id >= 0 && !QFontDatabase::applicationFontFamilies(id).isEmpty()) {
                family = QFontDatabase::applicationFontFamilies(id).first();
                break;
            }
        }
        if (family.isEmpty()) {
            f.Warning = QStringLiteral("The font Liberation Sans (%1) cannot be loaded: text "
                                       "widths are measured in the default font")
                            .arg(QString::fromLatin1(FontFiles[0]));
            family = QGuiApplication::font().family();
        }
        f.Font = QFont(family);
        // 10 points measured at 72 dots per inch: one pixel is one point.
        f.Font.setPixelSize(10);
        // Hinting would fit the glyph advances to screen pixels; without it the widths stay close
        // to those in print.
        f.Font.setHintingPreference(QFont::PreferNoHinting);
        return f;
    }();
    return font;
}

// Takes the column counted from 1 but the row counted from 0, unlike Sheet::Text, which counts
// both from 0.
QString CellHtml(const workbook::Sheet& sheet, int row, int col)
{
    QString text = sheet.Text(row, col - 1);
    // The pair is replaced before the single line feed; the other way round a carriage return
    // would be left in front of each break.
    text.replace(QLatin1String("\r\n"), QLatin1String("<br>"));
    text.replace(QLatin1Char('\n'), QLatin1String("<br>"));
    return text;
}

// Blanks are dropped from codes and qualifiers but kept in names. Dropping them before the split
// also turns "a; <br>b" into "a;<br>b", which SplitHtmlList can separate.
QStringList Split(const workbook::Sheet& sheet, int row, int col, bool removeBlanks)
{
    QString text = CellHtml(sheet, row, col);
    if (removeBlanks) text.remove(QLatin1Char(' '));
    return SplitHtmlList(text);
}

// Items of a list, or empty text beyond its end.
QString Item(const QStringList& list, qsizetype i) { return i < list.size() ? list[i] : QString(); }

// Writes the repeated parts of a block. It only refers to the workbook, which must outlive it, and
// keeps no row of its own: the caller passes the start row and goes on with the returned one.
class Writer {
public:
    Writer(ReportWorkbook& book, int sheet) : FBook(book), FSheet(sheet) {}

    // Writes the title in column 1 and the entries beside it, starting on the same row. The number
    // of qualifiers sets the number of entries; missing names or codes become blank cells and
    // surplus ones are left out.
    int Crosswalk(int row, const QString& title, const QStringList& qualifiers,
                  const QStringList& codes, const QStringList& names)
    {
        FBook.WriteHtml(FSheet, row, 1, title);
        if (qualifiers.isEmpty()) return row + 1;
        for (qsizetype i = 0; i < qualifiers.size(); ++i) {
            // Gives the extra rows for the name at 200 points per row: a width of 450 gives 2, so
            // from row 10 the cells cover 10 to 12 and the next entry starts at 13.
            const int w = TextWidth(Item(names, i)) / 200;
            QString qualifier = qualifiers[i];
            const qsizetype tilde = qualifier.indexOf(QLatin1Char('~'));
            // Only the first tilde is taken out.
            if (tilde >= 0) qualifier.remove(tilde, 1);
            FBook.MergeHtml(FSheet, row, 3, row + w, 3, qualifier);
            FBook.MergeHtml(FSheet, row, 4, row + w, 6, Item(names, i));
            FBook.MergeHtml(FSheet, row, 7, row + w, 7, Item(codes, i));
            row += w + 1;
        }
        return row;
    }

    // Here a is the row of the section heading that the caller has written; the subheading follows
    // at a + 4, the column titles at a + 5 and the units from a + 6. One blank row is left after
    // the last unit.
    int RelatedUnits(int a, const TEUNIS& e)
    {
        FBook.MergeHtml(FSheet, a + 4, 1, a + 4, 7,
                        QStringLiteral("<b>Related phytosociological units</b>"));
        FBook.WriteHtml(FSheet, a + 5, 1, QStringLiteral("<u>Qualifier</u>"));
        FBook.WriteHtml(FSheet, a + 5, 2, QStringLiteral("<u>Alliance</u>"));
        FBook.WriteHtml(FSheet, a + 5, 7, QStringLiteral("<u>Code</u>"));
        int row = a + 6;
        // Goes by the codes and stops after 31 units, however long the lists are.
        for (qsizetype i = 0; i < e.AllCodes.size() && i < 31; ++i) {
            // The name spans columns 2 to 6, wider than in Crosswalk, hence 400 points per row: a
            // width of 850 gives 2 extra rows.
            const int w = TextWidth(Item(e.AllNames, i)) / 400;
            FBook.WriteHtml(FSheet, row, 1, Item(e.AllQualifiers, i));
            FBook.MergeHtml(FSheet, row, 2, row + w, 6, Item(e.AllNames, i));
            FBook.WriteHtml(FSheet, row, 7, e.AllCodes[i]);
            row += w + 1;
        }
        return row + 1;
    }

    // An empty list writes nothing and returns the row unchanged. Otherwise the caption takes row
    // a and the joined names the rows below: with a = 40 and a width of 1300, w is 2, the names
    // cover 41 to 43 and 44 is returned.
    int SpeciesGroup(int a, const QString& caption, const QStringList& species)
    {
        if (species.isEmpty()) return a;
        FBook.WriteHtml(FSheet, a, 1, QStringLiteral("<b>") + caption + QStringLiteral("</b>"));
        const QString joined = QStringLiteral("<i>") + species.join(QStringLiteral(", ")) +
                               QStringLiteral("</i>");
        const int w = TextWidth(joined) / 600;
        FBook.MergeHtml(FSheet, a + 1, 1, a + 1 + w, 7, joined);
        return a + 2 + w;
    }

private:
    ReportWorkbook& FBook;
    int FSheet;
};

}  // namespace

// Adds up the widths of the lines, each cut to whole points, so the result stands for the total
// length of the text and not for its widest line. Callers divide it by an assumed row width to get
// the extra rows.
int TextWidth(const QString& html)
{
    const QFontMetricsF metrics(Measuring().Font);
    int width = 0;
    for (const QString& line : HtmlPlainText(html).split(QLatin1Char('\n')))
        width += int(metrics.horizontalAdvance(line));
    return width;
}

// Triggers the font loading if nothing has been measured yet.
QString FontWarning() { return Measuring().Warning; }

QStringList SplitHtmlList(const QString& text)
{
    // Splitting empty text would give a list with one empty item; the isEmpty tests in
    // LoadHabitats and SpeciesGroup rely on getting none.
    if (text.isEmpty()) return {};
    QString t = text;
    // Moves the semicolon out of the italic tag so that the separator ";<br>" appears:
    // "<i>A;</i><br>B" becomes "<i>A</i>;<br>B" and splits into "<i>A</i>" and "B".
    t.replace(QLatin1String(";</i><br>"), QLatin1String("</i>;<br>"));
    t.replace(QLatin1String(";<i><br>"), QLatin1String("<i>;<br>"));
    return t.split(QLatin1String(";<br>"));
}

// Splitting a text can cut an italic run into items that have only one of the two tags. This
// closes and reopens the tags so that an item can stand in a cell of its own.
void RepairItalics(QStringList& list)
{
    if (list.size() < 2) return;
    const QString open = QStringLiteral("<i>");
    const QString close = QStringLiteral("</i>");
    qsizetype first = 0;
    // These entries are not part of the italic run. They come from the workbook, as LoadHabitats
    // fills in its own placeholders only after this call.
    if (list[0] == QLatin1String("x") || list[0] == QLatin1String("No Annex I type")) first = 1;
    const qsizetype last = list.size() - 1;
    // Handles a run that begins inside the first item and ends with the last: "a<i>b", "c",
    // "d</i>" become "a<i>b</i>", "<i>c</i>", "<i>d</i>".
    if (first < last && !list[first].startsWith(open) && list[last].endsWith(close)) {
        list[first] += close;
        list[last].prepend(open);
        for (qsizetype i = first + 1; i < last; ++i) list[i] = open + list[i] + close;
        return;
    }
    // Otherwise the items are mended one by one: "<i>a" gets its closing tag, "b</i>" its opening
    // one, and an item without tags stays as it is.
    for (qsizetype i = first; i < list.size(); ++i) {
        QString& item = list[i];
        if (item.startsWith(open) && !item.contains(close))
            item += close;
        else if (!item.contains(open) && item.endsWith(close))
            item.prepend(open);
    }
}

// Collects the listed codes, then picks the rows of the relationships workbook whose third column
// holds one of them, ignoring case. The result is keyed by the first column, which WriteFactSheets
// looks up by habitat code. The relationships workbook is changed too: matched rows get an "X" in
// the sixth column.
HabitatDictionary LoadResolution4(const QString& resolution4Workbook,
                                  const QString& relationshipsWorkbook)
{
    QSet<QString> codes;
    {
        const workbook::Workbook list = workbook::Workbook::Load(resolution4Workbook);
        if (list.SheetCount() > 0)
            for (int row = 1; row <= 213; ++row)
                codes.insert(list.SheetAt(0).Text(row, 1).trimmed().toLower());
        // Blank rows of the list put an empty code into the set; left there, it would match
        // relationship rows without a code.
        codes.remove(QString());
    }
    workbook::Workbook relations = workbook::Workbook::Load(relationshipsWorkbook);
    HabitatDictionary dictionary;
    if (relations.SheetCount() == 0) return dictionary;
    workbook::Sheet& sheet = relations.SheetAt(0);
    for (int row = 1; row < sheet.RowCount(); ++row) {
        if (!codes.contains(sheet.Text(row, 2).trimmed().toLower())) continue;
        sheet.SetText(row, 5, QStringLiteral("X"));
        auto& entry = dictionary[sheet.Text(row, 0).trimmed()];
        // The subscript above creates a null entry for a new key. Further rows with the same key
        // add to the three lists, which stay parallel.
        if (!entry) entry = std::make_unique<TEUNIS>();
        entry->EUNIS2012Qualifier << sheet.Text(row, 4);
        entry->EUNIS2012Name << sheet.Text(row, 3);
        entry->EUNIS2012Code << sheet.Text(row, 2);
    }
    // Overwrites the input workbook with the marks, also when no row matched.
    relations.Save(relationshipsWorkbook);
    return dictionary;
}

// Reads the rows with "3" in the first column. A code may occur only once across the sheets read,
// else an exception ends the loading.
HabitatDictionary LoadHabitats(const QString& classificationWorkbook)
{
    const workbook::Workbook book = workbook::Workbook::Load(classificationWorkbook);
    HabitatDictionary habitats;
    // Leaves out the last sheet, so a workbook with a single sheet yields no habitats.
    for (int s = 0; s + 1 < book.SheetCount(); ++s) {
        const workbook::Sheet& sheet = book.SheetAt(s);
        for (int row = 1; row < sheet.RowCount(); ++row) {
            if (sheet.Text(row, 0).trimmed() != QLatin1String("3")) continue;
            const QString code = sheet.Text(row, 1).trimmed();
            if (habitats.count(code))
                FactSheetFail(QStringLiteral("The habitat code %1 occurs twice in %2")
                         .arg(code, classificationWorkbook));
            auto e = std::make_unique<TEUNIS>();
            // From here on the columns count from 1, while the two Text calls above count from 0.
            e->Name = CellHtml(sheet, row, 3);
            e->Description = CellHtml(sheet, row, 4);
            e->DiagnosticSpecies = Split(sheet, row, 6, false);
            e->ConstantSpecies = Split(sheet, row, 7, false);
            e->DominantSpecies = Split(sheet, row, 8, false);
            e->EUNIS2012Qualifier = Split(sheet, row, 9, true);
            e->EUNIS2012Code = Split(sheet, row, 10, true);
            e->EUNIS2012Name = Split(sheet, row, 11, false);
            e->AnnexIQualifiers = Split(sheet, row, 13, true);
            e->AnnexICodes = Split(sheet, row, 14, true);
            e->AnnexINames = Split(sheet, row, 15, false);
            e->RLQualifier = Split(sheet, row, 16, true);
            e->RLCode = Split(sheet, row, 17, true);
            e->RLName = Split(sheet, row, 19, false);
            e->AllQualifiers = Split(sheet, row, 22, true);
            e->AllCodes = Split(sheet, row, 23, true);
            e->AllNames = Split(sheet, row, 24, false);
            RepairItalics(e->AnnexICodes);
            RepairItalics(e->AnnexIQualifiers);
            RepairItalics(e->AnnexINames);
            habitats.emplace(code, std::move(e));
        }
    }
    // A group without codes gets one placeholder in each of its three lists. The single blank
    // qualifier matters: Crosswalk loops over the qualifiers and would otherwise write the title
    // alone.
    for (auto& [code, e] : habitats) {
        if (e->AnnexICodes.isEmpty()) {
            e->AnnexICodes = {QStringLiteral("x")};
            e->AnnexIQualifiers = {QString()};
            e->AnnexINames = {QStringLiteral("No Annex I type")};
        }
        if (e->EUNIS2012Code.isEmpty()) {
            e->EUNIS2012Code = {QStringLiteral("x")};
            e->EUNIS2012Qualifier = {QString()};
            e->EUNIS2012Name = {QStringLiteral("No EUNIS 2012 type")};
        }
        if (e->RLCode.isEmpty()) {
            e->RLCode = {QStringLiteral("x")};
            e->RLQualifier = {QString()};
            e->RLName = {QStringLiteral("No Red list type")};
        }
    }
    return habitats;
}

// Returns the number of habitats written. The relationships workbook has already been marked and
// saved by the time the habitats are loaded, so a failure there does not undo the marks.
int WriteFactSheets(const FactSheetFiles& files)
{
    const HabitatDictionary resolution4 =
        LoadResolution4(files.Resolution4Workbook, files.RelationshipsWorkbook);
    const HabitatDictionary habitats = LoadHabitats(files.ClassificationWorkbook);

    ReportWorkbook book(files.FactSheetWorkbook);
    const int sheet = book.AddSheet(QStringLiteral("Fact sheets"));
    const double widths[] = {16, 9, 11, 16, 16, 16, 9};
    for (int c = 0; c < 7; ++c) book.SetColumnWidth(sheet, c + 1, widths[c]);
    Writer w(book, sheet);
    // The row offset of the current block, whose first row is s + 1.
    int s = 0;
    int blocks = 0;
    // std::map keeps the codes in ordinal order of their UTF-16 text.
    for (const auto& [code, e] : habitats) {
        book.Border(sheet, s + 1, 1, 7, 2);
        book.WriteHtml(sheet, s + 2, 1, QStringLiteral("EUNIS habitat code <b>%1</b>").arg(code));
        book.MergeHtml(sheet, s + 2, 3, s + 3, 7, QStringLiteral("<b>") + e->Name + QStringLiteral("</b>"));
        book.WriteHtml(sheet, s + 4, 1, QStringLiteral("<b>Description</b>"));
        // At 500 points per row, a width of 1300 gives 2 extra rows: the description covers s + 5
        // to s + 7, s + 8 stays blank and the next heading lands on s + 9.
        const int dw = TextWidth(e->Description) / 500;
        book.MergeHtml(sheet, s + 5, 1, s + 5 + dw, 7, e->Description);
        const int l = s + dw + 7;
        book.WriteHtml(sheet, l, 1, QStringLiteral("<b>Legal instruments</b>"));
        book.WriteHtml(sheet, l + 1, 1, QStringLiteral("<u>Legal instrument</u>"));
        book.WriteHtml(sheet, l + 1, 3, QStringLiteral("<u>Qualifier</u>"));
        book.WriteHtml(sheet, l + 1, 4, QStringLiteral("<u>Legally designated habitat</u>"));
        book.WriteHtml(sheet, l + 1, 7, QStringLiteral("<u>Code</u>"));
        int row = w.Crosswalk(l + 2, QStringLiteral("EU habitats directive Annex I"),
                              e->AnnexIQualifiers, e->AnnexICodes, e->AnnexINames);
        row += 1;
        book.WriteHtml(sheet, row, 1, QStringLiteral("Bern Convention Resolution 4"));
        if (const auto found = resolution4.find(code); found != resolution4.end()) {
            const TEUNIS& r = *found->second;
            for (qsizetype i = 0; i < r.EUNIS2012Code.size(); ++i) {
                // Unlike in Crosswalk, a name gets at most two rows here, the second one from a
                // width of 250.
                const int extra = TextWidth(Item(r.EUNIS2012Name, i)) >= 250 ? 1 : 0;
                book.WriteHtml(sheet, row, 3, Item(r.EUNIS2012Qualifier, i));
                book.MergeHtml(sheet, row, 4, row + extra, 6, Item(r.EUNIS2012Name, i));
                book.WriteHtml(sheet, row, 7, r.EUNIS2012Code[i]);
                row += 1 + extra;
            }
        } else {
            book.WriteHtml(sheet, row, 4, QStringLiteral("No Resolution 4 type"));
            book.WriteHtml(sheet, row, 7, QStringLiteral("x"));
            row += 1;
        }
        row += 1;
        book.WriteHtml(sheet, row, 1, QStringLiteral("<b>Other crosswalks</b>"));
        row = w.Crosswalk(row + 1, QStringLiteral("European Red List of Habitats"), e->RLQualifier,
                          e->RLCode, e->RLName);
        row = w.Crosswalk(row, QStringLiteral("EUNIS 2012"), e->EUNIS2012Qualifier,
                          e->EUNIS2012Code, e->EUNIS2012Name);
        book.Border(sheet, row, 1, 7, 1);
        row += 1;
        if (!e->AllCodes.isEmpty()) {
            // Leaves one blank row below the border line.
            const int a = row + 1;
            book.MergeHtml(sheet, a, 1, a, 7,
                           QStringLiteral("<b>Phytosociological information from the European "
                                          "Vegetation Archive (EVA)</b>"));
            row = w.RelatedUnits(a, *e);
        }
        // The added 1 applies to an empty group as well, so it still leaves one blank row.
        row = w.SpeciesGroup(row, QStringLiteral("Diagnostic species"), e->DiagnosticSpecies) + 1;
        row = w.SpeciesGroup(row, QStringLiteral("Constant species"), e->ConstantSpecies) + 1;
        row = w.SpeciesGroup(row, QStringLiteral("Dominant species"), e->DominantSpecies) + 1;
        // Puts the picture at a fixed place when the text is short: with s = 0, a text ending at
        // row 40 gives row 59, while one ending at row 70 gives 72.
        row = row - s < 58 ? s + 59 : row + 2;
        const QString picture = QDir(files.PictureFolder).filePath(code + QStringLiteral(".png"));
        // A false result leaves out the caption and the source line and gives the block the
        // shorter step.
        if (book.InsertPicture(sheet, picture, row, 1, 34, 7)) {
            book.Border(sheet, row + 35, 1, 7, 1);
            CellLook bordered;
            bordered.TopBorder = 1;
            book.WriteHtml(sheet, row + 35, 1,
                           QStringLiteral("Occurrences of vegetation plots present in the European "
                                          "Vegetation Archive"),
                           bordered);
            book.WriteHtml(sheet, row + 37, 1,
                           QStringLiteral("<i>Phytosociological information from Chytrý et al. "
                                          "(2020) EUNIS Habitat Classification: expert system, "
                                          "characteristic species combinations and distribution "
                                          "maps of European habitats. Applied Vegetation Science "
                                          "23: 648-675.</i>"));
            // After a first block with a picture the next border is drawn at row 118; after one
            // without, at row 59.
            s += 117;
        } else {
            s += 58;
        }
        ++blocks;
    }
    // Called once after the loop, so an exception in a block skips the saving.
    book.Save();
    return blocks;
}

}  // namespace reporting
