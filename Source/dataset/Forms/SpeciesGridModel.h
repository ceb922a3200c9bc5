#pragma once
// The species grid of the dataset view: the species records of the focused plot observation
// ("Species name", "Stratum", "Cover", the species fields, "Original species concept"), with
// deleted records struck out and hidden on request, names without taxon in dark red, synonyms
// in blue.

#include <QAbstractTableModel>
#include <QColor>
#include <vector>

#include "core/ConstantsAndTypes.h"

class TKSFields;

class TSpeciesGridModel : public QAbstractTableModel {
    Q_OBJECT

public:
    static inline const QColor NoNameColour = QColor(128, 0, 0);
    static inline const QColor SynonymColour = QColor(0, 0, 255);

    explicit TSpeciesGridModel(QObject* parent = nullptr);

    void SetFields(const TKSFields* fields);
    void SetRecords(std::vector<TSpeciesData> records);
    void Clear() { SetRecords({}); }
    // Hides the deleted records unless shown.
    void SetShowDeleted(bool show);
    // Columns 0 to 2 compare case-insensitively; other columns keep the order.
    void SortBy(int column, bool descending);
    const std::vector<TSpeciesData>& Records() const { return FRecords; }
    int PresentCount() const;
    int DeletedCount() const;
    // The record of a grid row.
    const TSpeciesData* Record(int row) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    void RebuildVisible();

    const TKSFields* FFields = nullptr;
    std::vector<TSpeciesData> FRecords;
    std::vector<int> FVisible;
    bool FShowDeleted = true;
};
