/*
 * Turns tab-delimited table text into a saved workbook. Execute first settles the target name,
 * then feeds the stored text through a delimited reader and copies each cell into a single sheet.
 * PastedCell decides on the way whether a cell becomes a number or stays text. The table must be
 * set before Execute runs, and saving comes last, after the columns are fitted.
 */
#include "ExcelExportModule.h"

#include <QBuffer>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <memory>
#include <vector>

#include "core/GeneralFunctions.h"
#include "platform/ui/UserDialogs.h"
#include "platform/workbook/DelimitedReader.h"
#include "platform/workbook/FileFilters.h"
#include "platform/workbook/Workbook.h"

workbook::Cell TExcelExport::PastedCell(const QString& text)
{
    static const QRegularExpression number(
        QStringLiteral("^[+-]?(\\d+(\\.\\d*)?|\\.\\d+)([eE][+-]?\\d+)?$"));
    // Catches a zero followed by another digit, so "007" and "-012" stay text while "0" and "0.5"
    // can still become numbers.
    static const QRegularExpression leadingZero(QStringLiteral("^[+-]?0\\d"));
    if (text.isEmpty()) return {};
    if (!number.match(text).hasMatch() || leadingZero.match(text).hasMatch())
        return workbook::Cell::FromText(text);
    // Counts every digit, including zeros and those of an exponent: "1234567890123456" has 16 and
    // stays text, "1.5e10" has 4 and becomes a number.
    const qsizetype digits =
        std::count_if(text.begin(), text.end(), [](QChar c) { return c.isDigit(); });
    if (digits > 15) return workbook::Cell::FromText(text);
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok ? workbook::Cell::FromNumber(value) : workbook::Cell::FromText(text);
}

void TExcelExport::Execute()
{
    QString fileName =
        ui::Dialogs().SaveFileName({}, workbook::WritableFilter(DialogFilter), FFilename);
    if (fileName.isEmpty()) return;
    if (QFileInfo(fileName).suffix().isEmpty()) fileName += DefaultExt;

    workbook::Workbook book;
    workbook::Sheet& sheet = book.AddSheet(QStringLiteral("Sheet1"));
    {
        // The reader takes ownership of the buffer, so it is filled and opened before the move.
        auto buffer = std::make_unique<QBuffer>();
        buffer->setData(FTable.toUtf8());
        buffer->open(QIODevice::ReadOnly);
        workbook::ReadOptions options;
        options.Delimiter = QLatin1Char('\t');
        options.Encoding = workbook::TextEncoding::Utf8;
        workbook::DelimitedReader reader(std::move(buffer), fileName, options);
        reader.OpenSheet(0);
        int row = 0;
        std::vector<workbook::Cell> cells;
        while (reader.NextRow(row, cells))
            for (size_t c = 0; c < cells.size(); ++c)
                sheet.Set(row, static_cast<int>(c), PastedCell(cells[c].RawText()));
    }

    sheet.FitColumns(WidthFactor);

    book.Save(fileName);
    GeneralFunctions::ShowInfo(QStringLiteral("Table exported as '%1'").arg(fileName));
}
