/*
 * Builds an .xlsx report with libxlsxwriter in a temporary file and puts it in place of the target
 * in the last step. The constructor opens the book, AddSheet gives the index that the writing
 * methods take, and Save closes and renames; an object destroyed without Save leaves the target as
 * it was. Cell text is a small HTML subset that HtmlRuns splits into runs of equal formatting.
 * Rows and columns count from 1 here and are shifted to the library's 0 at each call. Library
 * errors go through Check and become exceptions.
 */
#include "ReportWorkbook.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QRegularExpression>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <xlsxwriter.h>

#include "platform/fs/TemporaryFiles.h"
#include "platform/workbook/CNumbersInThisThread.h"

namespace reporting {

namespace {

[[noreturn]] void WorkbookFail(const QString& message) { throw std::runtime_error(message.toStdString()); }

constexpr double DefaultColumnWidth = 8.43;
constexpr double RowPixels = 20;  // the default row height of 15 points

}  // namespace

std::vector<TextRun> HtmlRuns(const QString& html)
{
    // Matches opening and closing b, i, u and br, in either case; other markup and entities such
    // as "&amp;" stay in the text as written.
    static const QRegularExpression tag(QStringLiteral("<(/?)([biu]|br)\\s*/?>"),
                                        QRegularExpression::CaseInsensitiveOption);
    std::vector<TextRun> runs;
    TextRun current;
    // Ends the current run. Empty text adds no run, and text formatted like the last run is joined
    // to it, so "<b>x</b><b>y</b>" gives one bold run "xy".
    auto flush = [&] {
        if (current.Text.isEmpty()) return;
        if (!runs.empty() && runs.back().Bold == current.Bold &&
            runs.back().Italic == current.Italic && runs.back().Underline == current.Underline)
            runs.back().Text += current.Text;
        else
            runs.push_back(current);
        current.Text.clear();
    };
    qsizetype at = 0;
    for (auto it = tag.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        current.Text += html.mid(at, m.capturedStart() - at);
        at = m.capturedEnd();
        const QString name = m.captured(2).toLower();
        const bool on = m.captured(1).isEmpty();
        if (name == QLatin1String("br")) {
            current.Text += QLatin1Char('\n');
            continue;
        }
        // The text so far must be stored before the flags change, or it would take the formatting
        // of the tag that follows it. Flags do not count nesting: one closing tag ends the format.
        flush();
        if (name == QLatin1String("b")) current.Bold = on;
        if (name == QLatin1String("i")) current.Italic = on;
        if (name == QLatin1String("u")) current.Underline = on;
    }
    // Text after the last tag, or the whole string when there is none. A tag left open holds to
    // the end.
    current.Text += html.mid(at);
    flush();
    return runs;
}

QString HtmlPlainText(const QString& html)
{
    QString text;
    for (const TextRun& run : HtmlRuns(html)) text += run.Text;
    return text;
}

ReportWorkbook::ReportWorkbook(const QString& fileName) : FFileName(fileName)
{
    const QFileInfo target(fileName);
    QDir().mkpath(target.absolutePath());
    fs::RemoveStaleTemporaries(target.absolutePath(), target.fileName());
    FTempName = fs::TemporaryNameFor(fileName);
    lxw_workbook_options options{};
    // Cells stay in memory until the close, so they can be written in any order. MergeHtml needs
    // this: it returns to the first row after the range has touched later ones.
    options.constant_memory = LXW_FALSE;
    FBook = workbook_new_opt(FTempName.toUtf8().constData(), &options);
    if (!FBook) WorkbookFail(QStringLiteral("Unable to write %1").arg(fileName));
}

ReportWorkbook::~ReportWorkbook()
{
    if (!FSaved && FBook) {
        // Nothing reaches the target; the workbook's memory goes with a close into the
        // temporary file, which is removed.
        workbook_close(FBook);
        QFile::remove(FTempName);
    }
}

// Turns a library error code into an exception that names the target, not the temporary file.
void ReportWorkbook::Check(int error, const char* what) const
{
    if (error != LXW_NO_ERROR)
        WorkbookFail(QStringLiteral("Unable to write %1: %2 (%3)")
                 .arg(FFileName, QString::fromLatin1(what),
                      QString::fromUtf8(lxw_strerror(lxw_error(error)))));
}

int ReportWorkbook::AddSheet(const QString& name)
{
    lxw_worksheet* sheet = workbook_add_worksheet(FBook, name.toUtf8().constData());
    if (!sheet) WorkbookFail(QStringLiteral("Unable to write %1: sheet %2").arg(FFileName, name));
    FSheets.push_back(sheet);
    FWidths.emplace_back();
    return int(FSheets.size()) - 1;
}

// The width is also kept in FWidths, from which InsertPicture works out its scale. Set widths
// before inserting pictures, since a later change does not rescale them.
void ReportWorkbook::SetColumnWidth(int sheet, int col, double width)
{
    FWidths.at(std::size_t(sheet))[col] = width;
    Check(worksheet_set_column(FSheets.at(std::size_t(sheet)), lxw_col_t(col - 1),
                               lxw_col_t(col - 1), width, nullptr),
          "column width");
}

// One format per combination of look and run flags, created on first use and shared by later
// cells. The formats belong to the workbook and are freed when it closes.
lxw_format* ReportWorkbook::Format(const CellLook& look, bool bold, bool italic, bool underline)
{
    const auto key = std::make_tuple(look, bold, italic, underline);
    if (const auto found = FFormats.find(key); found != FFormats.end()) return found->second;
    lxw_format* format = workbook_add_format(FBook);
    format_set_font_name(format, "Liberation Sans");
    format_set_font_size(format, 10);
    if (bold || look.Title) format_set_bold(format);
    if (italic) format_set_italic(format);
    if (underline) format_set_underline(format, LXW_UNDERLINE_SINGLE);
    if (look.Title) {
        format_set_bg_color(format, 0xE8E8E8);
        format_set_align(format, LXW_ALIGN_VERTICAL_CENTER);
    }
    if (look.Wrap) {
        format_set_text_wrap(format);
        // A title that also wraps keeps its vertical centring; other wrapped cells align to the
        // top.
        if (!look.Title) format_set_align(format, LXW_ALIGN_VERTICAL_TOP);
    }
    if (look.TopBorder == 1) format_set_top(format, LXW_BORDER_THIN);
    if (look.TopBorder == 2) format_set_top(format, LXW_BORDER_THICK);
    FFormats.emplace(key, format);
    return format;
}

void ReportWorkbook::WriteHtml(int sheet, int row, int col, const QString& html, CellLook look)
{
    lxw_worksheet* ws = FSheets.at(std::size_t(sheet));
    const std::vector<TextRun> runs = HtmlRuns(html);
    const auto r = lxw_row_t(row - 1);
    const auto c = lxw_col_t(col - 1);
    // Empty text still writes a blank cell, so that fill and borders of the look appear.
    if (runs.empty()) {
        Check(worksheet_write_blank(ws, r, c, Format(look, false, false, false)), "cell");
        return;
    }
    // The library refuses a rich string of fewer than two fragments, so a single run goes out as a
    // plain string with its own format.
    if (runs.size() == 1) {
        const TextRun& run = runs.front();
        Check(worksheet_write_string(ws, r, c, run.Text.toUtf8().constData(),
                                     Format(look, run.Bold, run.Italic, run.Underline)),
              "cell");
        return;
    }
    // Sized once and not grown, because pointers holds addresses of its elements. texts owns the
    // UTF-8 bytes that the tuples point to until the call returns.
    std::vector<lxw_rich_string_tuple> tuples(runs.size());
    std::vector<lxw_rich_string_tuple*> pointers;
    std::vector<QByteArray> texts;
    texts.reserve(runs.size());
    for (std::size_t i = 0; i < runs.size(); ++i) {
        texts.push_back(runs[i].Text.toUtf8());
        tuples[i].format = Format(look, runs[i].Bold, runs[i].Italic, runs[i].Underline);
        tuples[i].string = texts.back().data();
        pointers.push_back(&tuples[i]);
    }
    // The library finds the end of the list by this null pointer.
    pointers.push_back(nullptr);
    Check(worksheet_write_rich_string(ws, r, c, pointers.data(), Format(look, false, false, false)),
          "cell");
}

void ReportWorkbook::WriteNumber(int sheet, int row, int col, double value, CellLook look)
{
    Check(worksheet_write_number(FSheets.at(std::size_t(sheet)), lxw_row_t(row - 1),
                                 lxw_col_t(col - 1), value, Format(look, false, false, false)),
          "cell");
}

void ReportWorkbook::MergeHtml(int sheet, int row1, int col1, int row2, int col2,
                               const QString& html, CellLook look)
{
    lxw_worksheet* ws = FSheets.at(std::size_t(sheet));
    // The library rejects a merge of a single cell, so that case is written as an ordinary one.
    // The range is merged with empty text, and WriteHtml then overwrites its first cell, since the
    // merge call takes no formatted runs.
    if (row2 > row1 || col2 > col1)
        Check(worksheet_merge_range(ws, lxw_row_t(row1 - 1), lxw_col_t(col1 - 1),
                                    lxw_row_t(row2 - 1), lxw_col_t(col2 - 1), "",
                                    Format(look, false, false, false)),
              "merged cells");
    WriteHtml(sheet, row1, col1, html, look);
}

// The line is the top border of blank cells, which replace whatever those cells held. Thickness 1
// is thin and 2 thick; other values draw nothing.
void ReportWorkbook::Border(int sheet, int row, int col1, int col2, int thickness)
{
    CellLook look;
    look.TopBorder = thickness;
    for (int col = col1; col <= col2; ++col)
        Check(worksheet_write_blank(FSheets.at(std::size_t(sheet)), lxw_row_t(row - 1),
                                    lxw_col_t(col - 1), Format(look, false, false, false)),
              "border");
}

double ReportWorkbook::ColumnPixels(int sheet, int col) const
{
    const auto& widths = FWidths.at(std::size_t(sheet));
    const auto found = widths.find(col);
    const double width = found == widths.end() ? DefaultColumnWidth : found->second;
    // Excel's conversion of a width in characters to pixels for its default font.
    return width < 1 ? std::floor(width * 12 + 0.5) : std::floor(width * 7 + 0.5) + 5;
}

bool ReportWorkbook::InsertPicture(int sheet, const QString& pngFile, int row, int col, int rows,
                                   int cols)
{
    if (!QFileInfo(pngFile).isFile()) return false;
    // Reads the dimensions without decoding the whole image; a file that is no readable picture
    // gives an invalid size and false.
    const QSize size = QImageReader(pngFile).size();
    if (!size.isValid() || size.isEmpty()) return false;
    double pixelsWide = 0;
    for (int c = col; c < col + cols; ++c) pixelsWide += ColumnPixels(sheet, c);
    // The picture is stretched to fill rows by cols cells, each direction on its own, so
    // proportions may change. Over 7 default columns and 28 rows the area is 448 by 560 pixels,
    // and a picture of 896 by 1120 gets 0.5 both ways. Rows are taken to have the default height.
    lxw_image_options options{};
    options.x_scale = pixelsWide / size.width();
    options.y_scale = rows * RowPixels / size.height();
    options.object_position = LXW_OBJECT_MOVE_AND_SIZE;
    FStrings.push_back(std::make_unique<std::string>(pngFile.toStdString()));
    Check(worksheet_insert_image_opt(FSheets.at(std::size_t(sheet)), lxw_row_t(row - 1),
                                     lxw_col_t(col - 1), FStrings.back()->c_str(), &options),
          "picture");
    return true;
}

void ReportWorkbook::Save()
{
    if (FSheets.empty()) AddSheet(QStringLiteral("Sheet1"));
    lxw_error error = LXW_NO_ERROR;
    {
        // The library formats numbers with printf functions while closing, and these follow the
        // locale; a decimal comma would spoil the sheet's XML. The guard covers that call alone.
        workbook::CNumbersInThisThread cNumbers;
        error = workbook_close(FBook);
    }
    // The close frees the book even when it fails, so both members are set before the error check;
    // otherwise the destructor would close it a second time.
    FBook = nullptr;
    FSaved = true;
    if (error != LXW_NO_ERROR) {
        QFile::remove(FTempName);
        WorkbookFail(QStringLiteral("Unable to write %1: %2")
                 .arg(FFileName, QString::fromUtf8(lxw_strerror(error))));
    }
    // rename() replaces an existing file in one step: the old one is never lost half-way.
    if (std::rename(QFile::encodeName(FTempName).constData(),
                    QFile::encodeName(FFileName).constData()) != 0) {
        QFile::remove(FTempName);
        WorkbookFail(QStringLiteral("Unable to write %1: the file cannot be replaced").arg(FFileName));
    }
}

}  // namespace reporting
