#pragma once
// The private GBIF distribution database "GBIF.db3": occurrences of species downloaded from
// GBIF, the 10 km cells of the ETRS89 equal-area grid they fall in, and the typical species of
// habitat types with their thresholds. The distribution window asks it for grid cells or
// points of chosen species; the maintenance operations fill it from occurrence downloads (zip
// archives) and from the GBIF web services.
//
// The module lives beside the map frames, so that the distribution window of the exports and
// the imports both reach it.

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

#include "core/ConstantsAndTypes.h"
#include "platform/sqlite/DISQLite3.h"

class MainWindowServices;
class TPickList;

class TModGBIF {
public:
    // Settings of the maintenance operations (section "GBIF"): the folder of the occurrence
    // downloads and the address of the web services.
    static inline const QString SettingsSection = QStringLiteral("GBIF");
    static inline const QString DownloadFolderKey = QStringLiteral("DownloadFolder");
    static inline const QString ApiHostKey = QStringLiteral("ApiHost");
    static inline const QString DefaultApiHost = QStringLiteral("https://api.gbif.org");
    static inline const QString ImportedFolderName = QStringLiteral("Imported");

    // Opens "GBIF.db3" of the first folder of the "PrivateDatabaseFolder" list (section
    // "General"; default the program folder's "Db/") that holds it; without one the module
    // stays unconnected.
    explicit TModGBIF(MainWindowServices& mainWindow);
    ~TModGBIF();
    TModGBIF(const TModGBIF&) = delete;
    TModGBIF& operator=(const TModGBIF&) = delete;

    TDISQLite3Database DB;
    bool Connected() const { return FConnected; }

    // ------------------------------------------------------------ distribution queries
    // Appends the distinct habitat-type codes, in order.
    void GetHabitattypes(QStringList& list);
    // One owned pick item per species by name: ID the species id, ID_ the species number (0
    // when none), Caption the name.
    void GetSpecies(TPickList& pickList);
    // The typical species of the habitat type (rows marked excluded left out), the highest
    // threshold first; returns the threshold of the first row, -1 when the type has none.
    qint8 GetSpecies(const QString& habitatType, TOwnedList<TGBIFSpecies>& species);

    struct TQuery {
        std::vector<qint64> SpeciesIDs;
        quint8 Threshold = 1;
        int MinYear = 0;              // 0: from 1950 on, and those without a year
        int CoordinatePrecision = 0;  // metres; 0: any
        std::vector<int> BasisOfRecord;  // codes 1..3; empty: any
        bool Grids = true;
        std::vector<qint64> RequiredSpecies;
    };
    // Grid cells (GID the cell id, WKT its code, X = Y = 0) where at least Threshold of the
    // species occur (and, with required species, where those have at least as many rows as
    // there are required species), or the occurrence points (X/Y longitude and latitude, WKT
    // the cell code). Appends to the list.
    void GetGeometries(TOwnedList<TCoordinate>& coordinates, const TQuery& query);

    // ------------------------------------------------------------ maintenance
    // A new, empty distribution database with its tables (names unique in species and grids).
    static void CreateDatabase(const QString& fileName);
    // The 10 km cell code of a WGS84 point: easting and northing in EPSG 3035 divided by
    // 10000, truncated, zero-padded to three digits each. Empty when the point has none (a
    // negative value, a code that is not six characters, or a point that cannot be moved).
    static QString GridCode(double longitude, double latitude);
    // The id of the cell of the code, added when new.
    qint64 GridID(const QString& code);
    // The id of the species of the name, added when new; -1 for an empty name.
    qint64 SpeciesID(const QString& name);

    struct TZipImportResult {
        int Archives = 0;       // archives stored (committed)
        qint64 Stored = 0;      // occurrences stored
        qint64 Skipped = 0;     // lines passed over in the archives stored
        QStringList Messages;   // refused archives, missing columns
    };
    // Imports every "*.zip" occurrence download of the folder: the single file of an archive
    // with one, else its "occurrence.txt"; each archive in one transaction, then moved into
    // the subfolder "Imported". The taxon key of the first line is resolved to a name through
    // taxonName (GetTaxonName when empty). progress gets the percentage of the archives done.
    TZipImportResult ImportZipFiles(const QString& folder,
                                    const std::function<void(int percent)>& progress = {},
                                    const std::function<QString(const QString& key)>& taxonName = {});
    // Imports one page (10 occurrences from the offset) of the occurrence search of the taxon
    // key; theImported counts the stored ones, theSpeciesID the species (-1 while unknown).
    // False after showing the failure's message; nothing of the page is stored then.
    bool GetJSON(qint64 taxonKey, int offset, int& theImported, qint64& theSpeciesID);
    // The GBIF name match: the key (-1 when none, after showing a failure), the scientific name
    // with the synonym and confidence lines, and the accepted name.
    qint64 GetTaxonKey(const QString& name, QString& aScientificName, QString& aAcceptedName);
    // The canonical name of the taxon key; empty on failure (after showing the message).
    QString GetTaxonName(const QString& taxonKey);
    // The species number of the species, -1 when none.
    int GetSpeciesNr(qint64 speciesID);

    // Lines "<id>=<name>" (mode 1) or "<species number>=<name>" (any other mode) of the
    // species that have a species number, by name. Appends.
    void GetSpecies(QStringList& list, quint8 mode);
    // The taxon numbers of the habitat type's trim map that are species numbers of species,
    // in row order. Appends.
    void GetSpecies(const QString& habitatType, TArrayOfCardinal& taxa);
    // The observation points (basis of record 2) of the species number with a precision of at
    // most the given metres: PlotObservationID the GBIF id, X/Y in EPSG 3035, Year. Appends.
    void GetCoordinates(int speciesNr, quint16 precision, TOwnedList<TCoordinate>& coordinates);
    // The occurrence points of the species from the minimum year on, of the bases of record
    // given (any when empty) and, for a precision above 0, below that precision: X/Y longitude
    // and latitude, Uncertainty the precision (-1 when unknown), PlotObservationID -1. Appends.
    void GetCoordinates(qint64 speciesID, int minYear, int precision,
                        const std::vector<int>& basisOfRecord,
                        TOwnedList<TCoordinate>& coordinates);

    // ------------------------------------------------------------ trim maps
    // Every trim-map row of the habitat type (excluded ones too). Appends.
    void GetCoordinates(const QString& habitatType, TOwnedList<TTrimmapsPlot>& plots);
    // The trim-map rows of the taxon in the habitat type that are not excluded and lie in the
    // mapped area (x above 2500000, y above 1200000), once each: PlotCode "P_<gid>" for source
    // 1, "G_<gid>" for other sources. Appends.
    void GetTrimMapsData(const QString& habitatType, quint32 taxonNr,
                         TOwnedList<TTrimmapsPlot>& plots);
    // One entry (PlotCode "G_<id>", the cell's centre in EPSG 3035, Grid10km the code, Source
    // 2) per grid cell whose code is six digits and not yet in theGrids10km; each code is
    // added to theGrids10km. Appends.
    void GetAllGrids(TOwnedList<TTrimmapsPlot>& plots, QStringList& theGrids10km);
    // Stores one trim-map row per coordinate in one transaction, x/y in EPSG 3035 rounded
    // down: for source 1 the centre of the WKT moved from the coordinate's EPSG; else, with a
    // taxon id other than -1, X/Y moved from EPSG 4326; else the centre of the grid cell whose
    // code the WKT holds. taxonid is the taxon id (0 for -1), gid the coordinate's GID. A row
    // that fails is passed over. Returns the number of rows stored.
    int StoreTrimmapsRecords(const QString& habitatType, quint8 source, qint64 taxonID,
                             const TOwnedList<TCoordinate>& coordinates);
    // Marks the rows of the entries whose Exclude is set excluded, in one transaction.
    void UpdateTrimmapsData(const TOwnedList<TTrimmapsPlot>& plots);

    // ------------------------------------------------------------ typical species summary
    // Settings (section "GBIF") of the summary: the workbook of typical species per habitat
    // type and the text file written.
    static inline const QString TypicalSpeciesWorkbookKey = QStringLiteral("TypicalSpeciesWorkbook");
    static inline const QString TypicalSpeciesSummaryKey = QStringLiteral("TypicalSpeciesSummary");
    // Writes the summary of the workbook (first sheet: habitat types in columns 10 to 49, code
    // in row 2, name in row 3; species in rows 8 to 950, name in column 1, further values in
    // columns 3, 5, 6, 7 and 8): per habitat type "H<code>", its name and an empty line, one
    // line per species whose cell in the type's column is not "." (the name and the five
    // values, tab-separated, "0" written empty), and two empty lines. Columns without a code
    // and rows without a name are passed over. Written through a temporary file; throws
    // workbook::WorkbookError or std::runtime_error.
    static void CheckSpecies(const QString& workbookFile, const QString& outputFile);
    // The same with the two paths of the settings; throws std::runtime_error when one is unset.
    void CheckSpecies();

    // The web-service address: the setting, else DefaultApiHost.
    QString ApiHost() const;

private:
    QByteArray Get(const QString& pathAndQuery);

    MainWindowServices& FMainWindow;
    bool FConnected = false;
};
