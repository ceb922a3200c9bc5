#pragma once
// Reads XLSX workbooks with libzip and pugixml; the sheet XML is parsed as it is
// decompressed, in chunks, so a sheet is never held whole.

#include <memory>

#include "Reader.h"

namespace workbook {

class XlsxReader final : public Reader {
public:
    // Opens the archive and reads the workbook, relationship, style and shared-string parts;
    // throws WorkbookError.
    explicit XlsxReader(const QString& fileName);
    ~XlsxReader() override;

    QStringList SheetNames() const override;
    void OpenSheet(int index) override;
    bool NextRow(int& row, std::vector<Cell>& cells) override;

private:
    struct Impl;
    std::unique_ptr<Impl> FImpl;
};

// "A1" style reference of a cell (row and column from 0).
QString CellReference(int row, int col);

}  // namespace workbook
