#pragma once
// The VegX import without its window: the document read in one streaming pass (elements by
// local name, whatever prefixes the file declares), the mapping grids the dialog shows and the
// user edits, and the store of plots, plot observations, header values, covers and species
// records into one dataset in one transaction.
//
// Every key of the document is its text id ("p1", "po1", "oi7"); the database gives the stored
// rows their own integer ids. Every section is optional except the plot observations; a
// reference that points nowhere is a line of the error log, never a silent loss.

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

// Limits of the reader: larger files and deeper nesting are refused, and so is a file that
// would have the reader keep more than one element for every BytesPerElement bytes of it (a kept
// element costs some 160 bytes of memory). No element of the schemas takes fewer than 11 bytes
// ("<DOI></DOI>") and each stands among the ids and references of its entry: a document without
// white space averages 35 bytes an element, while "<a/>" repeated takes 4.
constexpr qint64 MaxFileSize = qint64(256) * 1024 * 1024;
constexpr int MaxDepth = 64;
constexpr int BytesPerElement = 16;

// The names under which a plot's name and the project's title appear in the field grid.
inline const QString PlotNameField = QStringLiteral("plotName");
inline const QString ProjectTitleField = QStringLiteral("projectTitle");

struct TUserDefined {
    QString Field;
    QString Value;
};

struct TTaxonXML {
    QString OrganismID;            // the organism identity's id
    QString StratumObservationID;  // "0" when the record names none
    QString StratumID;             // the stratum of that stratum observation; empty when none
    int Layer = 0;                 // 0: not set; given by the strata grid when stored
    QString Cover;
    QString Speciesname;
};

struct TPlot {
    QString ID;         // the id in the file
    qint64 PlotID = 0;  // the id in the project database once stored
    std::optional<double> X, Y;
    int EPSG = 0;
    int LocationUncertainty = 0;
    int CountryLookupDataID = 0;
    QString Name;  // plotName
    QString Locality;
    double SurfaceArea = 0;
    int Aspect = 0, Inclination = 0, Altitude = 0;
};

struct TPlotObservation {
    QString ID;        // the id in the file
    int Relevenr = 0;  // the id when it is a number, else the observation's place in the file
    QString PlotID;    // the file's plot id
    double Date = 0;   // Julian day number; 0 when not given
    QString Method, Project, Party, Syntaxon, Remark, Publication, PublicationTable,
        PublicationPlot;
    std::vector<TUserDefined> Layers;       // stratum totals and surface covers
    std::vector<TUserDefined> UserDefined;  // user-defined values, the plot name, the project
    // In file order; an organism identity at most once in each stratum observation.
    std::vector<TTaxonXML> Taxa;
};

// An organism identity: what the species grid shows and matches.
struct TOrganism {
    QString ID;         // the identity's id
    QString Name;       // its original organism name
    QString Preferred;  // the name of its preferred taxon nomenclature; empty when none
};

// A stratum as the document defines it, with the layer proposed for it.
struct TStratum {
    QString ID;
    QString Name;
    QString MethodID;
    std::optional<int> Order;
    std::optional<double> Lower, Upper;  // metres
    int Layer = 0;
};

// The whole document, in file order.
struct TDocument {
    std::vector<TOrganism> Taxa;
    std::vector<TStratum> Strata;
    std::map<QString, TPlot> Plots;
    std::vector<QString> PlotOrder;
    std::map<QString, TPlotObservation> PlotObservations;
    std::vector<QString> PlotObservationOrder;
    QStringList Errors;  // problems that let the reading go on, references that point nowhere
};

// Reads the file. A file that is no VegX document, damaged XML, a document without plot
// observations or a number that cannot be read raise std::runtime_error with the message; XML
// faults name the file and the line. countries: country name -> lookup data id.
TDocument Read(const QString& fileName, const QMap<QString, int>& countries);

// The layer number of one of the nine standard stratum names (letter case ignored); 0 else.
int LayerOfStratum(const QString& name);
// The layer proposed for a stratum: the standard names, then names holding "tree", "shrub",
// "herb", "juvenile" or "moss" (any letter case); 0 when the name tells nothing.
int LayerOfStratumName(const QString& name);
// The proposals of all strata: by name, else from the limits in metres (trees from 5 m, shrubs
// from 0.5 m, mosses up to 5 cm, herbs between); tree and shrub strata ranked by height.
void ProposeLayers(std::vector<TStratum>& strata);

// Grid columns. Species: 1 taxon id, 2 organism-identity id, 3 name in the file, 4 assigned
// name, 5 the preferred name in the file.
enum TSpeciesColumn {
    scTaxonID = 1,
    scOrganismID = 2,
    scName = 3,
    scAssigned = 4,
    scPreferred = 5
};
// Cover scales and fields: 1 id, 2 name in the file, 3 name in the database.
enum TMapColumn { mcID = 1, mcFileName = 2, mcDbName = 3 };
// Strata: 1 layer id, 2 stratum id, 3 name, 4 order, 5 lower and 6 upper limit, 7 layer name.
enum TStratumColumn {
    stLayerID = 1,
    stStratumID = 2,
    stName = 3,
    stOrder = 4,
    stLower = 5,
    stUpper = 6,
    stLayer = 7
};

void FillSpeciesGrid(const TDocument& doc, TStringGrid& grid);
void FillCoverScaleGrid(const TDocument& doc, TStringGrid& grid);
void FillFieldGrid(const TDocument& doc, TStringGrid& grid);
// layers: layer id -> name, the database's vegetation layers.
void FillStrataGrid(const TDocument& doc, const QMap<int, QString>& layers, TStringGrid& grid);

// The look-up of every organism (its preferred name first, where it has one); the counts of
// the summary.
ImportMatcher::TMatchCounts MatchSpecies(TmodDb& db, int taxonListID, TStringGrid& grid,
                                         const TImportProgress& progress = {});
// The data field of each file name: the fixed layer names, the field of the same name, and the
// cover field of the layer proposed for a stratum (when no other stratum goes to it). The plot
// name and the project title go to new text fields ("Plot name", "Project title") when the
// database has no field of their names.
void PremapFields(const TKSFields& fields, const TDocument& doc, TStringGrid& grid);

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
// field grid), then plots and plot observations, every species record in the layer the strata
// grid gives its stratum. With lines in the log, continueWithErrors decides whether to commit;
// otherwise everything is rolled back. A failure or a Stop rolls back and raises. The grids
// must be complete (CheckMappingComplete).
TStoreResult Store(TmodDb& db, TDocument& doc, const TStoreSettings& settings,
                   const TStringGrid& species, const TStringGrid& covers, TStringGrid& fields,
                   const TStringGrid& strata,
                   const std::function<bool(const QStringList&)>& continueWithErrors,
                   const TImportProgress& progress = {});

}  // namespace VegX
