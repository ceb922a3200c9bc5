#pragma once
// Reads XLS (BIFF) workbooks. freexl reads out of bounds on damaged files, so it runs in a
// helper process (tools/xls-reader, installed beside the program) under memory and time
// limits; the helper hands back every cell, and only a complete, well-formed answer is read.

#include <QByteArray>

#include "LimitedProcess.h"
#include "Reader.h"

namespace workbook {

class XlsReader final : public Reader {
public:
    // Reads the whole workbook through the helper. Throws WorkbookError naming the file: when
    // it cannot be read or is no XLS workbook, when the helper is missing, and "'<file>' is
    // damaged" when the helper fails in any way (then nothing of the file is read).
    explicit XlsReader(const QString& fileName);
    ~XlsReader() override;

    QStringList SheetNames() const override { return FSheetNames; }
    void OpenSheet(int index) override;
    bool NextRow(int& row, std::vector<Cell>& cells) override;

private:
    struct SheetSpan {
        qsizetype Begin;  // the first row record
        qsizetype End;    // the record after the last row
    };
    bool Parse();

    QByteArray FData;  // the helper's answer
    QStringList FSheetNames;
    std::vector<SheetSpan> FSheets;
    qsizetype FPos = 0;
    qsizetype FEnd = 0;
};

// The helper program: "xls-reader" in the folder of the running program.
QString XlsHelperProgram();

namespace testing {
// Runs program in place of the helper, under the limits (tests of the helper's failures); an
// empty program restores the helper and the usual limits.
void SetXlsHelper(const QString& program, const ProcessLimits& limits = {});
}  // namespace testing

}  // namespace workbook
