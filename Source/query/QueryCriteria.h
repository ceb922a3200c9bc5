#pragma once
// The query builder's criteria as plain values: header-data rows, the species that must be
// present or absent, spatial constraints and the options. The window fills them from its grids,
// the criteria workbook saves and restores them, and TQuerySqlBuilder turns them into SQL.

#include <QString>
#include <QStringList>
#include <array>
#include <stdexcept>
#include <vector>

#include "core/ConstantsAndTypes.h"
#include "core/KSFields.h"

namespace query {

// A criterion that cannot be used as it stands (an unknown operator, a value that is not a
// number of a numeric field, a malformed taxon id). The text names the row.
class CriteriaError : public std::runtime_error {
public:
    explicit CriteriaError(const QString& text) : std::runtime_error(text.toStdString()) {}
    QString Text() const { return QString::fromStdString(what()); }
};

// The comparison operators the header grid offers; no other text ever reaches the SQL.
const QStringList& ComparisonOperants();
// The joiners of a header row to the next one: "", "AND", "OR", "AND NOT".
const QStringList& LogicalOperants();
bool IsComparisonOperant(const QString& text);
bool IsLogicalOperant(const QString& text);

// One row of the header grid (grid columns 1 to 10).
struct THeaderRow {
    int FieldID = 0;      // 0: no field picked
    int DataType = 0;     // a TKSDataType ordinal
    int FieldListID = 0;  // the field's lookup table; 0 when none
    int LookupDataID = 0;
    QString FieldName;  // the field's description
    QString Operator;   // one of ComparisonOperants, or empty
    QString Value;      // one value or several joined by ";"
    bool Select = true;
    QString LogicalOperant;  // joins this row to the next one
    bool IncludeNull = false;

    bool IsEmpty() const { return FieldID == 0 && FieldName.isEmpty() && Value.isEmpty(); }
};

// One header criterion as the SQL builder reads it.
struct TCriterion {
    quint16 FieldID = 0;
    QString FieldType;  // "String", "Integer" or "Float"; empty for numeric fields
    QString Cast;       // "", "INTEGER" or "REAL"
    TKSDataType DataType = dtText;
    bool IsLookup = false;
    QString ComparisonOperant;
    QString LogicalOperant;  // empty for the first criterion
    QString Value;
    bool IncludeNULL = false;
    int GridRow = 0;  // the header grid row it came from (from 1), for messages
};

// One row of a species grid (grid columns 1 to 6).
struct TSpeciesRow {
    QString ID;  // taxon id or companion species id; "-1": not matched
    QString Name;
    bool Mandatory = false;
    QString MinPercentage = QStringLiteral("0");
    QString MaxPercentage = QStringLiteral("100");
    bool Select = true;

    bool IsEmpty() const { return ID.isEmpty() && Name.isEmpty(); }
};

// The species that must be present (include) or absent (exclude), with their page's options.
struct TSpeciesCriteria {
    std::vector<TSpeciesRow> Rows;
    int MinNrOfSpecies = 1;
    bool AddChildren = false;
    bool AddSynonymsOrAcceptedNames = false;
};

// Longitude and latitude bounds as typed in the box grid.
using TBoxRow = std::array<QString, 4>;  // min longitude, min latitude, max longitude, max latitude

enum TPlotType { ptSingle = 0, ptSynoptic = 1, ptBoth = 2 };
enum TSelectionMode { smClear = 0, smExtend = 1, smRestrict = 2 };
enum TGeoReferencing { grAll = 0, grOnlyGeoReferenced = 1, grExcludeGeoReferenced = 2 };

struct TQueryOptions {
    TPlotType PlotType = ptSingle;
    TSelectionMode SelectionMode = smClear;
    int MaxSpeciesPerPlotObs = 0;    // 0: no restriction
    int MaxLocationUncertainty = 0;  // metres; 0: no restriction
    bool ExcludeWithoutUncertainty = false;
    bool ExcludeRestrictedAccess = false;
    bool ExcludeReSurveyPlots = false;
    TGeoReferencing GeoReferencing = grAll;
    double Buffer = 0;  // metres around locations for the GIS layers
    bool PlotsOutsideBoundaries = false;
};

struct TQueryCriteria {
    std::vector<THeaderRow> Header;
    TSpeciesCriteria Include;
    TSpeciesCriteria Exclude;
    QStringList Geometries;  // WKT polygons in the system the locations are drawn in
    std::vector<TBoxRow> BoundingBoxes;
    QStringList GisLayers;  // paths of the vector layers of the GIS map
    int TaxonListID = 0;    // 0: species are matched by companion species id
    TQueryOptions Options;
};

// The header rows that take part, as criteria in grid order: "Select" ticked, a field, and a
// value or a NULL operator. Each but the first takes the "Logical operant" of the grid row
// directly above it. Throws CriteriaError for an operator or joiner outside the fixed lists.
std::vector<TCriterion> CriteriaFromRows(const std::vector<THeaderRow>& rows);

// The boxes of the rows whose cells all read as numbers (an empty cell is 0) and whose
// minimum and maximum differ in both directions.
std::vector<TExtentRecord> ReadBoundingBoxes(const std::vector<TBoxRow>& rows);

}  // namespace query
