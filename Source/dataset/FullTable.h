#pragma once
// The content of the full table: one column per plot observation (ascending id), one row per
// species (shown name), each cell the species' cover in that plot observation, with the
// frequency and the mean of the shown covers in front. Built from one query in one pass; the
// frame shows it and the workbook is written from it. No widgets here.

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

class TmodDb;
class TExpertMapper;
namespace workbook {
class Workbook;
}

struct TFullTableOptions {
    bool IncludeLayers = false;
    bool IncludeVernacularNames = false;
    bool Qmr = false;  // names through the companion taxonomy
};

class TFullTable {
public:
    static constexpr int MaxPlotObservations = 1000;
    // Grid rows: five header rows and the species rows.
    static constexpr int MaxRows = 5000;
    static constexpr int HeaderRows = 5;
    static constexpr int MaxSpecies = MaxRows - HeaderRows;

    // Reads the plot observations of the id list (integer ids joined by commas); progress
    // gets the percentage at every new column. Species beyond MaxSpecies are left out and
    // counted in DroppedSpecies. Throws on a failing query; the table then holds what was read.
    void Build(TmodDb& db, const QString& idList, const TFullTableOptions& options,
               const TExpertMapper* mapper, const std::function<void(int)>& progress = {});

    int Columns() const { return static_cast<int>(FColumns.size()); }
    int Rows() const { return static_cast<int>(FOrder.size()); }
    int PlotObservations() const { return FN; }
    int DroppedSpecies() const { return FDropped; }

    qint64 PlotObsID(int column) const { return FColumns[column].ID; }
    int TableNumber(int column) const { return FColumns[column].TableNumber; }
    // Empty without a date.
    QString Year(int column) const { return FColumns[column].Year; }
    int SpeciesCount(int column) const { return FColumns[column].SpeciesCount; }

    // The shown name: plain text, and whether it shows the original concept in italics.
    const QString& Name(int row) const { return FSpecies[FOrder[row]].Name; }
    bool NameItalic(int row) const { return FSpecies[FOrder[row]].Italic; }
    // The name as grid markup ("<i>" and "</i>" around the escaped concept) when italic.
    QString NameMarkup(int row) const;
    int Frequency(int row) const { return FSpecies[FOrder[row]].Frequency; }
    // "  75" with the mean as grey superscript markup.
    QString FrequencyMarkup(int row) const;
    // " 75" and "20": the two parts without markup.
    const QString& FrequencyText(int row) const { return FSpecies[FOrder[row]].FrequencyText; }
    const QString& MeanText(int row) const { return FSpecies[FOrder[row]].MeanText; }
    // The cover (NaN when the species is absent) and its cell text (empty below 0.001).
    double Cover(int row, int column) const;
    QString CellText(int row, int column) const { return CoverText(Cover(row, column)); }

    // Rows ordered by name (column 1), frequency (2) or the cover of a plot column (3 on,
    // as in the grid).
    void SortRows(int gridColumn, bool descending);
    // Takes the plot observation of the column out of the table: the frequencies and means
    // are those of the others, and species found only there lose their row.
    void RemoveColumn(int column);

    // The sheet: grid rows but "Number of species", plain texts, numbers as numbers.
    void WriteSheet(workbook::Workbook& book) const;

    // Cell texts as the table shows them.
    static QString CoverText(double cover);
    // The value the cover text stands for (0 for an empty text).
    static double ShownValue(double cover);
    static QString FrequencyTextOf(int count, int n);
    static QString MeanTextOf(double mean);
    static QString MarkupOf(const QString& frequency, const QString& mean);

private:
    struct Column {
        qint64 ID = 0;
        int TableNumber = 0;
        QString Year;
        int SpeciesCount = 0;
    };
    struct Species {
        QString Name;
        bool Italic = false;
        int Frequency = 0;
        int LastColumn = -1;  // the column that counted it last
        QString FrequencyText, MeanText;
        std::vector<float> Covers;  // per column; NaN: absent
    };

    // The species' frequency and mean texts from its covers and frequency, of FN plots.
    void Summarise(Species& sp) const;

    std::vector<Column> FColumns;
    std::vector<Species> FSpecies;
    std::vector<int> FOrder;  // grid row - 5 to species index
    int FN = 0;
    int FDropped = 0;
};
