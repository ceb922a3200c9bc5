// The XLS reader helper: reads one XLS workbook through freexl and writes its sheets and cells
// to standard output in the format of platform/workbook/XlsCellStream.h. The program runs it
// as a separate process under memory and time limits, because freexl reads out of bounds on
// damaged files: a crash or a garbled read then stays in this process.
//
// Usage: xls-reader FILE. Exit code 0 when the whole workbook was written, 1 otherwise.

#include <freexl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/workbook/XlsCellStream.h"

namespace {

namespace xs = workbook::xlsstream;

// Output buffered in memory and written in large pieces; a failed write ends the program.
class Output {
public:
    void Bytes(const void* data, std::size_t size)
    {
        const auto* p = static_cast<const char*>(data);
        FBuffer.insert(FBuffer.end(), p, p + size);
        if (FBuffer.size() >= (1u << 20)) Flush();
    }
    void U8(std::uint8_t v) { Bytes(&v, 1); }
    void U16(std::uint16_t v)
    {
        const unsigned char b[2] = {static_cast<unsigned char>(v & 0xff),
                                    static_cast<unsigned char>(v >> 8)};
        Bytes(b, 2);
    }
    void U32(std::uint32_t v)
    {
        unsigned char b[4];
        for (int i = 0; i < 4; ++i) b[i] = static_cast<unsigned char>((v >> (8 * i)) & 0xff);
        Bytes(b, 4);
    }
    void F64(double value)
    {
        std::uint64_t v = 0;
        std::memcpy(&v, &value, sizeof v);
        unsigned char b[8];
        for (int i = 0; i < 8; ++i) b[i] = static_cast<unsigned char>((v >> (8 * i)) & 0xff);
        Bytes(b, 8);
    }
    // False when the text is longer than the format allows.
    bool Text(const char* text, std::uint32_t max)
    {
        const std::size_t size = std::strlen(text);
        if (size > max) return false;
        U32(static_cast<std::uint32_t>(size));
        Bytes(text, size);
        return true;
    }
    void Flush()
    {
        std::size_t done = 0;
        while (done < FBuffer.size()) {
            const ssize_t n = ::write(STDOUT_FILENO, FBuffer.data() + done, FBuffer.size() - done);
            if (n < 0) {
                if (errno == EINTR) continue;
                _exit(1);
            }
            done += static_cast<std::size_t>(n);
        }
        FBuffer.clear();
    }

private:
    std::vector<char> FBuffer;
};

// One cell of a row, in the order the row is written.
struct CellOut {
    std::uint16_t Col;
    xs::Kind Kind;
    double Number;
    std::string Text;
};

bool ReadCell(const FreeXL_CellValue& value, std::uint16_t col, CellOut& out)
{
    out.Col = col;
    switch (value.type) {
        case FREEXL_CELL_INT:
            out.Kind = xs::Kind::Number;
            out.Number = value.value.int_value;
            return true;
        case FREEXL_CELL_DOUBLE:
            out.Kind = xs::Kind::Number;
            out.Number = value.value.double_value;
            return true;
        case FREEXL_CELL_TEXT:
        case FREEXL_CELL_SST_TEXT:
            out.Kind = xs::Kind::Text;
            break;
        case FREEXL_CELL_DATE:
            out.Kind = xs::Kind::Date;
            break;
        case FREEXL_CELL_DATETIME:
            out.Kind = xs::Kind::DateTime;
            break;
        case FREEXL_CELL_TIME:
            out.Kind = xs::Kind::Time;
            break;
        default:
            return false;
    }
    if (!value.value.text_value || !*value.value.text_value) return false;
    out.Text = value.value.text_value;
    return true;
}

int Run(const char* fileName)
{
    const void* handle = nullptr;
    if (freexl_open(fileName, &handle) != FREEXL_OK) return 1;
    unsigned int sheetCount = 0;
    if (freexl_get_info(handle, FREEXL_BIFF_SHEET_COUNT, &sheetCount) != FREEXL_OK ||
        sheetCount > xs::MaxSheets)
        return 1;

    Output out;
    out.Bytes(xs::Magic, sizeof xs::Magic);
    out.U32(sheetCount);
    for (unsigned int s = 0; s < sheetCount; ++s) {
        const char* name = nullptr;
        if (freexl_get_worksheet_name(handle, static_cast<unsigned short>(s), &name) != FREEXL_OK)
            name = "";
        if (!out.Text(name ? name : "", xs::MaxNameBytes)) return 1;
    }
    std::vector<CellOut> cells;
    for (unsigned int s = 0; s < sheetCount; ++s) {
        unsigned int rows = 0;
        unsigned short cols = 0;
        if (freexl_select_active_worksheet(handle, static_cast<unsigned short>(s)) != FREEXL_OK ||
            freexl_worksheet_dimensions(handle, &rows, &cols) != FREEXL_OK || rows > xs::MaxRows ||
            cols > xs::MaxCols)
            return 1;
        out.U8(xs::SheetRecord);
        out.U32(s);
        for (unsigned int r = 0; r < rows; ++r) {
            cells.clear();
            for (unsigned short c = 0; c < cols; ++c) {
                FreeXL_CellValue value;
                if (freexl_get_cell_value(handle, r, c, &value) != FREEXL_OK) return 1;
                CellOut cell;
                if (ReadCell(value, c, cell)) cells.push_back(std::move(cell));
            }
            if (cells.empty()) continue;
            out.U8(xs::RowRecord);
            out.U32(r);
            out.U32(static_cast<std::uint32_t>(cells.size()));
            for (const CellOut& cell : cells) {
                out.U16(cell.Col);
                out.U8(static_cast<std::uint8_t>(cell.Kind));
                if (cell.Kind == xs::Kind::Number)
                    out.F64(cell.Number);
                else if (!out.Text(cell.Text.c_str(), xs::MaxTextBytes))
                    return 1;
            }
        }
    }
    out.U8(xs::EndRecord);
    out.Flush();
    freexl_close(handle);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) return 1;
    return Run(argv[1]);
}
