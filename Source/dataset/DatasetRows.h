#pragma once
// The rows of a dataset view held compactly: one small record per plot observation and, per
// header field, one tagged value (pooled text, integer, rounded real or Julian day) with its
// value-state counter. 100,000 plot observations of 30 fields need no object per cell. The
// display order (sorting, dragging, removal) and the rows that pass the filter are index lists
// over the stored rows. No widgets: the grid model of the view reads through it.

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <optional>
#include <vector>

#include "core/ConstantsAndTypes.h"
#include "platform/ui/ValueState.h"

class TKSField;
class TKSFields;
class TDISQLite3Statement;


class TDatasetRows {
public:
    // vkText is a pooled text (captions, booleans, dataset names), vkLongText a text kept in
    // the text store without an object of its own.
    enum TValueKind : quint8 { vkNone, vkText, vkInteger, vkReal, vkDate, vkLongText };

    struct TRowInfo {
        qint64 PlotID = 0;
        qint64 PlotObsID = 0;
        qint32 TaxonlistID = 0;
        qint32 NrOfPlotObservations = 0;
        qint32 LocationUncertainty = 0;
        quint32 DatasetName = 0;  // pooled text
        quint8 Quality = 0;
        quint8 AccessRegime = 0;
        bool Deleted = false;
        bool Synoptic = false;
        bool HasLocation = false;
        bool InSelection = false;  // member of the current selection
        bool Removed = false;      // no longer part of the view
    };

    // fields: the header field list of the view (not owned; must outlive the rows).
    void Reset(const TKSFields* fields);
    int FieldCount() const { return FFieldCount; }
    const TKSField* Field(int position) const;

    // Reads the rows of a statement in the column layout of V_HEADERDATASELECTION (rows grouped
    // by plot observation, column 2). A header row of a field not in the list is skipped.
    // Returns the number of plot observations read. Both loads append to the rows already
    // there, and the rows they add pass the filter last applied before they are shown.
    int Load(TDISQLite3Statement& st);
    // The same from two statements: the plot observations in the column layout of
    // V_SELECTIONOBSERVATIONS, ordered by id, and their header rows in that of
    // V_SELECTIONHEADERVALUES in the order they were stored. A plot observation without header
    // rows still gets its row; header rows of others are passed over.
    int Load(TDISQLite3Statement& observations, TDISQLite3Statement& values);
    // The caption of a lookup item for statements that carry only its id; none when the item
    // does not exist. Asked once per item.
    void SetCaptionProvider(std::function<std::optional<QString>(qint64)> provider)
    {
        FCaptionProvider = std::move(provider);
    }
    // Room for that many rows, so that loading grows nothing.
    void Reserve(int rows);
    // A new empty row (every value state 999) at the end of the display; its stored index.
    int AddRow(const TRowInfo& info);

    int StoredCount() const { return static_cast<int>(FRows.size()); }
    TRowInfo& Info(int stored) { return FRows[static_cast<size_t>(stored)]; }
    const TRowInfo& Info(int stored) const { return FRows[static_cast<size_t>(stored)]; }

    // ----- values, by stored row and field position
    TValueKind Kind(int stored, int position) const { return TValueKind(FKinds[Cell(stored, position)]); }
    int State(int stored, int position) const { return FStates[Cell(stored, position)]; }
    void SetState(int stored, int position, int state) { FStates[Cell(stored, position)] = state; }
    bool IsEmpty(int stored, int position) const { return Kind(stored, position) == vkNone; }
    // The value as the view holds it: text (lookup captions, texts, rounded reals as text),
    // an integer, or a Julian day (double) for a date field; invalid when there is none.
    QVariant Value(int stored, int position) const;
    // The value as text: dates as "yyyy/mm/dd" (nothing for 0), others as stored.
    QString Text(int stored, int position) const;
    // Sets the value from the editor's result (text, number or Julian day), converted as loading
    // converts the stored columns of the field's type.
    void SetValue(int stored, int position, const QVariant& value);
    QString DatasetName(int stored) const { return FPool.value(Info(stored).DatasetName); }

    // The plot observation in the form the editors share.
    THeaderData HeaderData(int stored) const;

    // ----- display order and filter
    // Every row of the view in display order (removed rows excluded).
    const std::vector<int>& Order() const { return FOrder; }
    // The rows that pass the filter, in display order.
    const std::vector<int>& Visible() const { return FVisible; }
    int VisibleCount() const { return static_cast<int>(FVisible.size()); }
    int VisibleIndexOf(int stored) const;
    // -1 when no row holds the plot observation.
    int FindPlotObservation(qint64 plotObsID) const;

    // Hides rows: filter text (compared in lower case with the texts of current values, dates as
    // "yyyy/mm/dd") over one field position or all (-1); deleted rows unless showDeleted. The
    // filter holds for rows loaded later, until the rows are reset.
    void ApplyFilter(const QString& filterText, int position, bool showDeleted);
    // Sort keys of the grid: -1 plot id, -2 plot observation id, -3 dataset name, or a field
    // position. Numeric for integer and real fields without lookup table (no number lowest),
    // else case-insensitive; stable. The filter is kept.
    enum TSortKey { skPlotID = -1, skPlotObsID = -2, skDataset = -3 };
    void Sort(int key, bool descending);
    // Removes the row from the view (its storage stays until the rows are reset).
    void Remove(int stored);
    // Removes many rows in one pass over the display order.
    void Remove(const std::vector<int>& stored);
    // Moves the rows to just below the target row, keeping their order.
    void MoveBelow(const std::vector<int>& rows, int target);

    // Bytes held by the rows (for the benchmark's report).
    qint64 MemoryUse() const;

private:
    size_t Cell(int stored, int position) const
    {
        return static_cast<size_t>(stored) * static_cast<size_t>(FFieldCount) +
               static_cast<size_t>(position);
    }
    quint32 Intern(const QString& text);
    struct TValueColumns {
        int LookupID, Caption, Text, Integer, Float;
    };
    void StoreFromColumns(TDISQLite3Statement& st, size_t cell, const TKSField& field,
                          const TValueColumns& c);
    // Counts the header row into the cell of its field and keeps its value.
    void AddHeaderRow(TDISQLite3Statement& st, int stored, int fieldColumn, int deletedColumn,
                      const TValueColumns& c);
    int PositionOf(qint64 fieldID) const;
    void AppendRow(const TRowInfo& info, int initialState);
    void RebuildVisible();
    // The rows stored from `first` on are hidden or shown by the filter last applied.
    void FilterFrom(int first);
    bool PassesFilter(int stored) const;
    double NumberOf(int stored, int position) const;

    const TKSFields* FFields = nullptr;
    int FFieldCount = 0;
    std::vector<int> FPositionOfField;  // field id -> position, -1 for none (ids >= 0)
    QHash<int, int> FPositionOfLargeField;
    std::vector<bool> FPositionIsDate;
    std::vector<quint8> FPositionDecimals;
    std::vector<TRowInfo> FRows;
    std::vector<quint64> FPayload;
    std::vector<quint8> FKinds;
    std::vector<qint32> FStates;
    QStringList FPool;
    QHash<QString, quint32> FPoolIndex;
    QHash<qint64, quint32> FCaptionOfLookup;  // lookup item -> pooled caption
    QString FTexts;                           // the text store of vkLongText values
    std::function<std::optional<QString>(qint64)> FCaptionProvider;
    std::vector<int> FOrder;
    std::vector<int> FVisible;
    std::vector<bool> FHidden;  // per stored row
    QString FFilterNeedle;      // the filter last applied, lower case
    int FFilterPosition = -1;
    bool FFilterShowDeleted = true;
};
