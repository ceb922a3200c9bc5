#pragma once
// A workbook held in memory: named sheets of cells, loaded from and saved to XLSX, XLS
// (read only) and delimited text.

#include <QString>
#include <vector>

#include "Reader.h"
#include "Sheet.h"

namespace workbook {

class Workbook {
public:
    int SheetCount() const { return static_cast<int>(FSheets.size()); }
    Sheet& SheetAt(int index) { return FSheets.at(static_cast<size_t>(index)); }
    const Sheet& SheetAt(int index) const { return FSheets.at(static_cast<size_t>(index)); }
    // Index of the sheet of that name (letter case ignored, as spreadsheets do); -1 if none.
    int IndexOfSheet(const QString& name) const;
    Sheet& AddSheet(const QString& name);

    // Reads every sheet of the file in the format its name stands for; throws WorkbookError.
    static Workbook Load(const QString& fileName, const ReadOptions& options = {});

    // With an empty delimiter, in the format the file name stands for (".xlsx", ".csv"
    // comma-separated, ".txt" tab-separated); otherwise the first sheet as text delimited by
    // the delimiter's first character. XLS cannot be written. Throws WorkbookError; the file
    // is replaced only when it was written completely.
    void Save(const QString& fileName, const QString& delimiter = {}) const;

private:
    std::vector<Sheet> FSheets;
};

}  // namespace workbook
