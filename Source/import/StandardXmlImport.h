#pragma once
// The standard XML plot package (root element "Plot_package"): the streaming reader that builds
// the package in memory, the mapping grids that the import dialog shows, and the store of the
// package into one dataset in one transaction.
//
// Public use, also by other subsystems (the export's read-back):
//   StandardXml::TReadOptions options;           // database kind, target taxon list name
//   StandardXml::TPackage package = StandardXml::Read(file, options);
// Read never touches a database; it raises TReadError with the message to show.

#include <QHash>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <stdexcept>
#include <vector>

#include "ImportMatcher.h"
#include "ImportProgress.h"
#include "StringGrid.h"

class TmodDb;
class TOriginalTaxonConcepts;

namespace StandardXml {

// A file that cannot be read; the message names the problem (and the file and line for
// malformed XML).
class TReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct TMetadata {
    QString UserName, EmailAddress, ReridureVersion, Dictionary, TaxonList, Description,
        ShareWithMembersOnly, CreationDate;
};

// One header value of a plot.
struct TField {
    bool Standard = true;  // false: a user-defined value
    QString Name;          // upper case
    QString Value, FldType, Description;
    quint16 Len = 0;
    quint8 Dec = 0;
    // The field's data type (a TKSDataType) when the package defines it, else -1: the type
    // then follows the type letter and the decimals.
    int DataType = -1;
    QString LookupTable;  // the description of the field's lookup table, when given
};

// One species record (Standard) or one value of the record before it.
struct TSpecies {
    int Nr = 0;
    QString Cover;
    quint8 Layer = 0;
    bool Standard = true;
    QString Name, Value, FldType;
    quint16 Len = 0;
    quint8 Dec = 0;
    QString OrigName;
    QString Description;  // of the value's field, when given
    int DataType = -1;    // as TField::DataType
};

struct TPlot {
    QString Database, GUID, ModifyUser, ModifyDate;
    // The plot's identity: plot observations with the same one are stored on one plot. Empty
    // when the package does not give it.
    QString PlotGUID;
    QString CreateDate;  // empty when the package does not give it
    bool Synoptic = false;
    int NrOfPlotObservations = 0;  // 0: none
    int AccessRegime = 0;          // a TAccessRegime; 0: undefined
    int Quality = -1;              // -1: none
    QStringList Problems;          // values of the plot element that could not be read
    std::vector<TField> Header;
    std::vector<TSpecies> Species;
    double X = std::numeric_limits<double>::infinity();
    double Y = std::numeric_limits<double>::infinity();
    double Precision = -1;  // 2147483647: no value
    QString WKT;
};

struct TTaxon {
    int SpeciesNr = 0;
    QString Code, Name, Author;
    int ValidNr = 0;
    QString ValidName, ValidAuthor;
    bool Synonym = false;
    QString NativeName;
};

struct TLookupData {
    QString Code, Description1, Description2, Description3, Description4;
};

struct TLookupList {
    QString Name;  // upper case
    std::vector<TLookupData> Values;
    // The description of the lookup table that the package's field of this name refers to;
    // empty when the package does not say.
    QString TableName;
};

struct TCoverValue {
    QString ScaleCode, ScaleName, CoverCode;
    double Percentage = 0;
    int DatabaseCodeID = 0;  // > 0 for the database's own codes of the percentage scale
};

struct TPackage {
    bool HasPackageTag = false;
    bool UsesPercentageScale = false;  // a scale with the code "00"
    TMetadata Metadata;
    std::vector<TPlot> Plots;
    std::map<int, TTaxon> Taxa;  // by species number
    std::vector<TCoverValue> CoverValues;
    std::map<QString, TLookupList> LookupTables;  // by upper-case list name
    QStringList Log;  // problems that did not stop the reading
};

struct TReadOptions {
    bool Dutch = false;
    // The name of the target dataset's taxon list; empty: no comparison.
    QString TargetTaxonList;
    // The question about a differing taxon list or empty GUIDs; null: always yes.
    std::function<bool(const QString&)> AskYesNo;
    // Limits against damaged or hostile files.
    qint64 MaxFileSize = qint64(2) * 1024 * 1024 * 1024;
    int MaxDepth = 64;
    qint64 MaxMilliseconds = 10 * 60 * 1000;  // reading time, questions to the user excluded
};

// Reads the package. No value when the user declined to go on (taxon list question).
std::optional<TPackage> Read(const QString& fileName, const TReadOptions& options);

// Read with the database's kind and the taxon list's name, asking through the dialogs seam;
// the database's own codes of the percentage scale "00" are appended when the file uses it.
std::optional<TPackage> Read(const QString& fileName, TmodDb& db, int taxonListID);

// ---------------------------------------------------------------------------- mapping grids
enum TSpeciesColumn { scTaxonID = 1, scSpeciesNr = 2, scXmlName = 3, scAssigned = 4 };
enum TCoverScaleColumn { csScaleID = 1, csScaleCode = 2, csXmlName = 3, csDbName = 4 };
enum TLookupColumn { ltTableID = 1, ltXmlName = 2, ltDbName = 3 };

// One row per file taxon (species number order), columns 1 and 4 empty.
void FillSpeciesGrid(const TPackage& package, TStringGrid& grid);
// The staged match of every row; manualMapped receives the species numbers of the taxa mapped
// through an earlier manual mapping.
ImportMatcher::TMatchCounts MatchSpecies(TmodDb& db, const TOriginalTaxonConcepts* concepts,
                                         int taxonListID, TStringGrid& grid,
                                         QSet<int>& manualMapped,
                                         const TImportProgress& progress = {});
// One row per distinct scale name, pre-mapped onto the database's scale of that name.
void FillCoverScaleGrid(TmodDb& db, const TPackage& package, TStringGrid& grid);
// One row per lookup list (in a Dutch database without SBBCODE and COUNTRY).
void FillLookupTableGrid(TmodDb& db, const TPackage& package, TStringGrid& grid);
// Remembers the names assigned by hand for the next import.
void SaveOriginalConcepts(TOriginalTaxonConcepts& concepts, const TStringGrid& grid);

// ---------------------------------------------------------------------------- storing
struct TStoreOptions {
    int DatasetID = 0;
    bool MarkEmptyDeleted = false;
    bool CreateNewGuids = false;
    QSet<int> ManualMapped;
    // Mapping projects: legacy species number of a synonym to that of its valid taxon.
    QHash<int, int> Synonyms;
};

struct TStoreResult {
    QStringList Log;
    std::vector<qint64> PlotObservationIDs;
    bool Committed = false;
};

// The completeness checks of the grids; the warning text, or empty when complete.
QString CheckMapping(const TStringGrid& coverScales, const TStringGrid& lookupTables);

// Stores the definitions (lookup tables and values, cover scales and codes, fields) and every
// plot in one transaction. When the run wrote log lines, keepWithErrors decides (null: keep).
// Any failure or a Stop rolls everything back and raises; nothing of an earlier run is reused.
TStoreResult Store(TmodDb& db, const TPackage& package, const TStringGrid& species,
                   const TStringGrid& coverScales, const TStringGrid& lookupTables,
                   const TStoreOptions& options, const TImportProgress& progress = {},
                   const std::function<bool(const QStringList& log)>& keepWithErrors = {});

// Dates of the package ("yyyy", "yyyymm", "yyyymmdd" or "dd/mm/yyyy") as Julian day numbers.
std::optional<double> ParseDate(const QString& text);

}  // namespace StandardXml
