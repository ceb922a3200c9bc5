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
        int Archives = 0;       // archives read
        qint64 Stored = 0;      // occurrences stored
        qint64 Skipped = 0;     // lines passed over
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

    // The web-service address: the setting, else DefaultApiHost.
    QString ApiHost() const;

private:
    QByteArray Get(const QString& pathAndQuery);

    MainWindowServices& FMainWindow;
    bool FConnected = false;
};
