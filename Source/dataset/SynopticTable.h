#pragma once
// The content of the synoptic table: per taxon the share of the single relevés of the current
// selection in which it occurs and its mean cover where it occurs (mip, the highest layer's
// cover of each relevé), for the whole selection or per value of a header field. A grid of
// texts (row 0 the captions); no widgets here.

#include <QString>
#include <QStringList>
#include <vector>

class TmodDb;
class TKSField;
namespace workbook {
class Workbook;
}

class TSynopticTable {
public:
    // The whole selection; qmr names taxa through the companion taxonomy. The single relevés
    // of the selection (n) are returned; 0 leaves the table empty.
    int BuildWhole(TmodDb& db, bool qmr);
    // One column per value of the header field (a text field, or one with a lookup table);
    // false when the selection holds no value of it ("No groups detected").
    bool BuildGrouped(TmodDb& db, const TKSField& field);

    int RowCount() const { return static_cast<int>(FCells.size()); }
    int ColCount() const { return FColCount; }
    // Header rows: 1 (captions) for the whole table, 2 (value, count) when grouped.
    int HeaderRows() const { return FHeaderRows; }
    bool Grouped() const { return FHeaderRows == 2; }
    const QString& Cell(int row, int column) const;
    // The cell holds frequency and mip as grid markup.
    bool IsMarkup(int row, int column) const;

    // Species rows ordered by the column: ascending for column 1, descending (by frequency)
    // for the others.
    void SortRows(int column, bool descending);

    // The single relevés the whole-selection table was built from (0 for a grouped table).
    int PlotObservations() const { return FPlotObservations; }

    // One sheet; with split the frequency and the mip of every cell go into two numeric
    // columns side by side (captioned with the column's caption and "mip"), otherwise each
    // cell's text without markup. Below a whole-selection table, after one empty row,
    // "Number of plot observations" and the number of single relevés it was built from.
    void WriteSheet(workbook::Workbook& book, bool split) const;

    static QString FrequencyText(int count, int n);
    static QString MipText(double mip);
    static QString CellMarkup(int count, int n, double mip);
    // The two parts of a markup cell; false for any other text.
    static bool SplitMarkup(const QString& cell, QString& frequency, QString& mip);

private:
    void Clear(int columns, int headerRows);
    QStringList& NewRow();

    std::vector<QStringList> FCells;
    int FColCount = 0;
    int FHeaderRows = 1;
    int FPlotObservations = 0;
};
