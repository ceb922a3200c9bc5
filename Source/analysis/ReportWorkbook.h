#pragma once
// The report workbooks of the reporting tools: cells written from HTML text (bold, italic and
// underline runs from "<b>", "<i>", "<u>", line breaks from "<br>"), merged ranges, borders and
// PNG pictures anchored over a range of cells. Written to a temporary file beside the target
// and renamed over it by Save; a report that is not saved leaves the target as it was.

#include <QString>
#include <map>
#include <tuple>
#include <memory>
#include <vector>

struct lxw_workbook;
struct lxw_worksheet;
struct lxw_format;

namespace reporting {

// The runs of an HTML cell text: each with its text and its bold, italic and underline marks.
struct TextRun {
    QString Text;
    bool Bold = false;
    bool Italic = false;
    bool Underline = false;
    bool operator==(const TextRun&) const = default;
};
std::vector<TextRun> HtmlRuns(const QString& html);
// The plain text of an HTML cell text (tags dropped, "<br>" as a line break).
QString HtmlPlainText(const QString& html);

// How a cell looks besides its text runs.
struct CellLook {
    bool Title = false;   // bold on a light grey fill
    bool Wrap = true;     // wrapped and aligned at the top
    int TopBorder = 0;    // 0 none, 1 thin, 2 thick
    bool operator<(const CellLook& o) const
    {
        return std::tie(Title, Wrap, TopBorder) < std::tie(o.Title, o.Wrap, o.TopBorder);
    }
};

class ReportWorkbook {
public:
    // Throws std::runtime_error "Unable to write <file>" when the temporary file cannot be made.
    explicit ReportWorkbook(const QString& fileName);
    ~ReportWorkbook();
    ReportWorkbook(const ReportWorkbook&) = delete;
    ReportWorkbook& operator=(const ReportWorkbook&) = delete;

    // Sheets count from 0, rows and columns from 1.
    int AddSheet(const QString& name);
    void SetColumnWidth(int sheet, int col, double width);
    void WriteHtml(int sheet, int row, int col, const QString& html, CellLook look = {});
    void WriteNumber(int sheet, int row, int col, double value, CellLook look = {});
    // The range merged, holding the HTML text in its first cell.
    void MergeHtml(int sheet, int row1, int col1, int row2, int col2, const QString& html,
                   CellLook look = {});
    // Blank cells with a top border of that thickness (1 thin, 2 thick) on columns col1..col2.
    void Border(int sheet, int row, int col1, int col2, int thickness);
    // The PNG scaled to cover rows row..row + rows - 1 and columns col..col + cols - 1 (at the
    // sheet's widths); false and nothing inserted when the file is missing or no picture.
    bool InsertPicture(int sheet, const QString& pngFile, int row, int col, int rows, int cols);

    // Writes the workbook and renames it over the target; throws std::runtime_error "Unable to
    // write <file>: <reason>".
    void Save();

private:
    lxw_format* Format(const CellLook& look, bool bold, bool italic, bool underline);
    void Check(int error, const char* what) const;
    double ColumnPixels(int sheet, int col) const;

    QString FFileName;
    QString FTempName;
    lxw_workbook* FBook = nullptr;
    std::vector<lxw_worksheet*> FSheets;
    std::vector<std::map<int, double>> FWidths;
    std::map<std::tuple<CellLook, bool, bool, bool>, lxw_format*> FFormats;
    std::vector<std::unique_ptr<std::string>> FStrings;
    bool FSaved = false;
};

}  // namespace reporting
