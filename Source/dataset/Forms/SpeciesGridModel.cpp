/*
 * Presents species records as a flat table. One vector holds the records, deleted ones included,
 * and a second holds the indices of those shown, so hiding a record loses no data. Changes to
 * records, order or visibility rebuild the indices inside a model reset, and row lookups go
 * through them.
 */
#include "SpeciesGridModel.h"

#include <QFont>
#include <algorithm>

#include "core/KSFields.h"
#include "dataset/DatasetRows.h"

TSpeciesGridModel::TSpeciesGridModel(QObject* parent) : QAbstractTableModel(parent) {}

// The pointer is kept, not copied, so the fields must outlive their use here. The reset is needed
// because the column count depends on them.
void TSpeciesGridModel::SetFields(const TKSFields* fields)
{
    beginResetModel();
    FFields = fields;
    endResetModel();
}

void TSpeciesGridModel::SetRecords(std::vector<TSpeciesData> records)
{
    beginResetModel();
    FRecords = std::move(records);
    RebuildVisible();
    endResetModel();
}

void TSpeciesGridModel::SetShowDeleted(bool show)
{
    beginResetModel();
    FShowDeleted = show;
    RebuildVisible();
    endResetModel();
}

// Changes the row count, so callers run it between beginResetModel and endResetModel. With records
// 0, 1 and 2, of which 1 is deleted and hidden, FVisible becomes 0, 2 and grid row 1 is record 2.
void TSpeciesGridModel::RebuildVisible()
{
    FVisible.clear();
    for (int i = 0; i < static_cast<int>(FRecords.size()); ++i)
        if (FShowDeleted || !FRecords[static_cast<size_t>(i)].Deleted) FVisible.push_back(i);
}

void TSpeciesGridModel::SortBy(int column, bool descending)
{
    if (column < 0 || column > 2) return;
    beginResetModel();
    const auto key = [&](const TSpeciesData& s) {
        return column == 0 ? s.TaxonName : column == 1 ? s.StratumAbbr : s.Cover;
    };
    // Equal keys give false in both directions, so ties keep their earlier order: sorting by
    // stratum and then by name leaves equal names ordered by stratum. Moving the records makes
    // FVisible stale, hence the rebuild.
    std::stable_sort(FRecords.begin(), FRecords.end(),
                     [&](const TSpeciesData& a, const TSpeciesData& b) {
                         const int c = key(a).compare(key(b), Qt::CaseInsensitive);
                         return descending ? c > 0 : c < 0;
                     });
    RebuildVisible();
    endResetModel();
}

int TSpeciesGridModel::PresentCount() const
{
    return static_cast<int>(std::count_if(FRecords.begin(), FRecords.end(),
                                          [](const TSpeciesData& s) { return !s.Deleted; }));
}

int TSpeciesGridModel::DeletedCount() const
{
    return static_cast<int>(FRecords.size()) - PresentCount();
}

// Null outside the visible rows, including row -1 of an invalid index. The pointer leads into
// FRecords, so it stands for this record only until the records are next set or sorted.
const TSpeciesData* TSpeciesGridModel::Record(int row) const
{
    if (row < 0 || row >= static_cast<int>(FVisible.size())) return nullptr;
    return &FRecords[static_cast<size_t>(FVisible[static_cast<size_t>(row)])];
}

int TSpeciesGridModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(FVisible.size());
}

int TSpeciesGridModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 4 + (FFields ? FFields->Count() : 0);
}

QVariant TSpeciesGridModel::data(const QModelIndex& index, int role) const
{
    const TSpeciesData* s = Record(index.row());
    if (!s) return {};
    const int column = index.column();
    const int last = columnCount() - 1;
    const bool noName = s->TaxonName.isEmpty();
    switch (role) {
        case Qt::DisplayRole:
            if (column == 0) return noName ? s->OriginalTaxonConcept : s->TaxonName;
            if (column == 1) return s->StratumAbbr;
            if (column == 2) return s->Cover;
            if (column == last) return s->OriginalTaxonConcept;
            // Values start at column 3: two fields make 6 columns, where 3 and 4 show values 0 and
            // 1, and 5 was handled above. A record with fewer values gets an empty cell.
            if (column - 3 < s->Values.size()) return s->Values.at(column - 3).toString();
            return QString();
        case Qt::ForegroundRole:
            // Tested first, so a deleted record has this colour in every column, even when it has
            // no name or is a synonym.
            if (s->Deleted) return QColor(255, 85, 85);
            if (column == 0 && noName) return NoNameColour;
            if (column == 0 && s->Synonym) return SynonymColour;
            if (column == 3 && noName) return NoNameColour;
            return {};
        case Qt::FontRole: {
            if (!s->Deleted && !(column == 3 && noName)) return {};
            QFont font;
            font.setStrikeOut(s->Deleted);
            font.setItalic(column == 3 && noName);
            return font;
        }
        default:
            return {};
    }
}

QVariant TSpeciesGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    const int last = columnCount() - 1;
    if (section == 0) return QStringLiteral("Species name");
    if (section == 1) return QStringLiteral("Stratum");
    if (section == 2) return QStringLiteral("Cover");
    if (section == last) return QStringLiteral("Original species concept");
    if (FFields && FFields->GetItem(section - 3)) return FFields->GetItem(section - 3)->Description;
    return QString();
}
