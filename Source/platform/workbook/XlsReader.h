#pragma once
// Reads XLS (BIFF) workbooks through freexl.

#include "Reader.h"

namespace workbook {

class XlsReader final : public Reader {
public:
    // Throws WorkbookError naming the file when it is no readable XLS workbook.
    explicit XlsReader(const QString& fileName);
    ~XlsReader() override;

    QStringList SheetNames() const override { return FSheetNames; }
    void OpenSheet(int index) override;
    bool NextRow(int& row, std::vector<Cell>& cells) override;

private:
    const void* FHandle = nullptr;
    QStringList FSheetNames;
    unsigned int FRowCount = 0;
    unsigned short FColCount = 0;
    unsigned int FNextRow = 0;
};

}  // namespace workbook
