#pragma once
// The numbers of the database overview: plot observations per dataset by kind, access regime
// and geo-referencing, with totals; per decade of their date. Deleted plot observations count
// nowhere. No widgets here.

#include <QString>
#include <QStringList>
#include <array>
#include <vector>

#include "core/ConstantsAndTypes.h"

class TmodDb;

namespace DatabaseOverview {

// Result columns 5 to 15 of the dataset statement.
constexpr int CountColumns = 11;

struct TDatasetRow {
    QStringList Texts;  // dataset, group, taxonomy, custodian, deputy custodian
    std::array<qint64, CountColumns> Counts{};
    QString GIVDIDs;  // joined by "+"
    int DatasetGroupID = 0;
};

struct TDatasetTable {
    QStringList Captions;  // result columns 0 to 16
    std::vector<TDatasetRow> Rows;
    std::array<quint64, CountColumns> Totals{};
};

// The filter of the dataset statement for the archive kind and the chosen project (0: none).
QString DatasetFilter(TEVAProject kind, int projectID);
TDatasetTable ReadDatasets(TmodDb& db, TEVAProject kind, int projectID);
// The gauges "Free", "Semi-restricted", "Restricted", "Georeferenced", "Loc-Uncertainty" in
// per cent of the single relevés (0 without any).
std::array<double, 5> Gauges(const TDatasetTable& table);

struct TChartValue {
    QString Period;  // "1980 - 1990"
    int Count = 0;
};
// Latest decade first; decades before 1900 are left out. Only current date values count.
std::vector<TChartValue> ReadDecades(TmodDb& db, int projectID);

// count / (area × 0.01) with two decimals.
QString DensityText(quint32 count, double area);

}  // namespace DatabaseOverview
