#pragma once
// The VegX import without its window: the document read in one streaming pass (elements by
// local name, whatever prefixes the file declares), the mapping grids the dialog shows and the
// user edits, and the store of plots, plot observations, header values, covers and species
// records into one dataset in one transaction.

#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "ImportMatcher.h"
#include "ImportProgress.h"
#include "StringGrid.h"

class TmodDb;
class TKSFields;

namespace VegX {

// Limits of the reader: larger files and deeper nesting are refused.
constexpr qint64 MaxFileSize = qint64(256) * 1024 * 1024;
constexpr int MaxDepth = 64;

struct TUserDefined {
    QString Field;
    QString Value;
};

struct TTaxonXML {
    QString StratumObservationID;
    int Layer = 0;  // 0: not set
    QString Cover;
    QString Speciesname;
};

struct TPlot {
    qint64 PlotID = 0;  // the id in the project database once stored
    std::optional<double> X, Y;
    int EPSG = 0;
    int LocationUncertainty = 0;
    int CountryLookupDataID = 0;
    QString Locality;
    double SurfaceArea = 0;
    int Aspect = 0, Inclination = 0, Altitude = 0;
};

struct TPlotObservation {
    int Relevenr = 0;
    qint64 PlotID = 0;  // the file's plot id
    double Date = 0;    // Julian day number; 0 when not given
    QString Method, Project, Party, Syntaxon, Remark, Publication, PublicationTable,
        PublicationPlot;
    std::vector<TUserDefined> Layers;
    std::vector<TUserDefined> UserDefined;
    // Key: organism-name id, "$", stratum observation id ("0" when none); file order.
    std::vector<std::pair<QString, TTaxonXML>> Taxa;
};

// The whole document, in file order.
struct TDocument {
    std::vector<std::pair<QString, QString>> Taxa;  // organism-name id, name
    std::map<qint64, TPlot> Plots;
    std::vector<qint64> PlotOrder;
    std::map<qint64, TPlotObservation> PlotObservations;
    std::vector<qint64> PlotObservationOrder;
    QStringList Errors;  // problems that let the reading go on
};

// Reads the file. A file that is no VegX document, damaged XML, a missing required section, a
// duplicate id, an id that points nowhere or a number that cannot be read raise
// std::runtime_error with the message; XML faults name the file and the line.
// countries: country name -> lookup data id.
TDocument Read(const QString& fileName, const QMap<QString, int>& countries);

// The layer number of a stratum name (letter case ignored); 0 when it is none of the nine.
int LayerOfStratum(const QString& name);

// Grid columns. Species: 1 taxon id, 2 organism-name id, 3 name in the file, 4 assigned name.
enum TSpeciesColumn { scTaxonID = 1, scOrganismID = 2, scName = 3, scAssigned = 4 };
// Cover scales and fields: 1 id, 2 name in the file, 3 name in the database.
enum TMapColumn { mcID = 1, mcFileName = 2, mcDbName = 3 };

void FillSpeciesGrid(const TDocument& doc, TStringGrid& grid);
void FillCoverScaleGrid(const TDocument& doc, TStringGrid& grid);
void FillFieldGrid(const TDocument& doc, TStringGrid& grid);

// The exact, then the uncertain look-up of every organism name; the counts of the summary.
ImportMatcher::TMatchCounts MatchSpecies(TmodDb& db, int taxonListID, TStringGrid& grid,
                                         const TImportProgress& progress = {});
// The data field of each file name: the fixed layer names, else the field of the same name.
void PremapFields(const TKSFields& fields, TStringGrid& grid);

// The names of the cover-scale and field grids are all given; else std::invalid_argument
// "Input not completed".
void CheckMappingComplete(const TStringGrid& covers, const TStringGrid& fields);

struct TStoreSettings {
    int DatasetID = 0;
    int TaxonListID = 0;
    // Cover-scale name -> lookup data id, for the cover-scale grid's names.
    QHash<QString, int> CoverScales;
};

struct TStoreResult {
    QStringList Errors;  // the reader's lines and the store's
    bool Committed = false;
};

// Stores the document in one transaction: missing fields made (their ids written into the
// field grid), then plots and plot observations. With lines in the log, continueWithErrors
// decides whether to commit; otherwise everything is rolled back. A failure or a Stop rolls
// back and raises. The grids must be complete (CheckMappingComplete).
TStoreResult Store(TmodDb& db, TDocument& doc, const TStoreSettings& settings,
                   const TStringGrid& species, const TStringGrid& covers, TStringGrid& fields,
                   const std::function<bool(const QStringList&)>& continueWithErrors,
                   const TImportProgress& progress = {});

}  // namespace VegX
