#pragma once
// The import of one predecessor (Reridure2) database into the open project database: the three
// folders of dBase tables (database, dictionary, species list) are read, never written, and
// their lookup tables, field definitions, cover scales, species list, traits and relevés with
// locations, header values, species rows and classification results are stored in one
// transaction. A failure or a stop rolls the whole import back; problems of single records
// become lines of the error list.

#include <QHash>
#include <QDate>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "ImportProgress.h"
#include "core/ConstantsAndTypes.h"
#include "core/KSFields.h"

class TmodDb;
class MainWindowServices;
namespace dbf {
class Table;
}

// One row of the field mapping workbook with the id of its header field.
struct TFieldMap {
    int ID = 0;
    QString MappedName;
    QString Description;
    bool IsFloat = false;
    QString FieldType;
    TKSDataType DataType = dtText;
    double Multiplier = 1.0;
    bool Used = false;
};

// Fallback location of a plot.
// The formation flags of one key of the plot formation workbook (each 0..255).
struct TFormation {
    quint8 Naturalness = 0;
    quint8 Forest = 0;
    quint8 Shrubland = 0;
    quint8 Grassland = 0;
    quint8 Sparse_veg = 0;
    quint8 Wetland = 0;
};

struct TLocation {
    double Longitude = 0;
    double Latitude = 0;
    int Precision = 0;
};

// Side data of one relevé number from the folder "Source".
struct TXmlPlotRecord {
    QString Altitude;
    QString Remark;
};

// One lookup file of files.dbf.
struct TFile {
    int ID = 0;
    QString Filename;  // lower case, with ".dbf"
    QString Description;
    int LookupIndex = 0;
    QString LookupField;
};

// The legacy codes of one field or list and the project ids they became.
struct TLookupMap {
    int LookupTableID = -1;
    QString LookupField;
    QHash<QString, int> Mappings;  // code -> id; the first code of a kind wins
};

// One legacy species number.
struct TSpecies {
    int ValidNr = 0;
    QString Name;
    bool IsSynonym = false;
};

// Answers the geographic questions of the relevé step; the import runs without one (no
// altitude from an elevation model, no country check).
class TReridure2Geo {
public:
    virtual ~TReridure2Geo() = default;
    // Altitude in metres, 2147483647 for none.
    virtual int GetAltitude(int uncertainty, double longitude, double latitude) = 0;
    // The country check; foundCode gets the country of the point (empty when none).
    virtual bool GetCountryCode(const QString& country, QString& foundCode, double longitude,
                                double latitude) = 0;
    // The geometry (in the country map's own system) touches the country map.
    virtual bool IsInWorldMap(const QString& wkt) = 0;
};

class TmodReridure2 {
public:
    // db: the project database (open). Reads the aspect list of the administration database.
    explicit TmodReridure2(TmodDb& db, MainWindowServices& mainWindow);
    ~TmodReridure2();
    TmodReridure2(const TmodReridure2&) = delete;
    TmodReridure2& operator=(const TmodReridure2&) = delete;

    // ------------------------------------------------------------ properties
    bool AutoImport = false;
    QString DatabasePath, DictionaryPath, SpecieslistPath;  // each ending with "/"
    bool DutchVersion = false;
    QString DatasetGroup;
    int Custodian = -1, DeputyCustodian = -1, AssociatedCustodian = -1;
    TAccessRegime AccessRegime = arUnDefined;
    TArrayOfInteger Projects;
    TFormatLngLat FormatLngLat;
    TReridure2Geo* Geo = nullptr;  // not owned
    int CodePage = -1;
    bool Reindex = true;  // indexes are built in memory for every import
    QString TaxonListAbbr;
    QString GIVD;
    bool HideSpecies = false;
    int MissingValue = -9999;
    QString Dataset;
    bool OemTranslate = false;
    bool SynonymsToAcceptedNames = false;
    bool OverwritePlotsObservations = false;
    bool MarkEmptyPlotsAsDeleted = false;
    QString AssignedFlora;
    bool CreateNewGUIDs = false;
    // The GIVD code that relevés of a Dutch database get.
    QString DutchGIVD = QStringLiteral("EU-NL-001");

    // ------------------------------------------------------------ reporting
    std::function<void(const QString&)> OnLabel;  // progress label text
    TImportProgress Progress;                     // percent and Stop
    QStringList Errors;                           // problem lines of the import

    // ------------------------------------------------------------ steps
    bool CheckDatabaseTables(bool showWarning);
    bool CheckDictionaryTables(bool showWarning);
    // Opens (read only) and links the tables of the database folder; warns and returns false
    // on a failure or a database of the wrong kind.
    bool OpenDatabase();
    void CloseTables();
    // The whole import. True when it ran to the end; false (with nothing stored) when the
    // folders are incomplete, the database is of the wrong kind or the species list cannot be
    // opened. Any other failure rolls everything back and is raised.
    bool Import();

    // Workbooks that steer the header values (before Import).
    void LoadFieldMapping(const QString& aFile);
    void LoadPlotFormations(const QString& aFile);
    void LoadPlotLocations(const QString& aFile);
    void ResetFieldMapUsed();

    int AddLookupMap(const QString& fieldName, int lookupTableID);
    int FindLookupMapping(const QString& fieldName, const QString& code, int lookupTableID) const;
    static bool IsCountScale(const QString& scaleCode);
    int GetCoverCodeID(int coverScaleID, const QString& scaleCode, const QString& code) const;
    // The code of the percentage scale "00" that a recorded code stands for.
    static QString NormalisePercentageCode(const QString& code);

    // relevé number -> julian day or +infinity; adds error lines.
    double CheckDate(int releveNr, const QString& text);
    int GetAspectCode(int releveNr, const QString& text);
    // A Dutch atlas cell: the WKT polygon in the national grid and the uncertainty; an empty
    // WKT when the cell gives no location (uncertainty 2147483647), or when the block code is
    // unknown (uncertainty -1).
    static void GridCellToPolygon(const QString& block, int x, int y, QString& wkt,
                                  int& uncertainty);
    // Degrees, minutes and seconds of a field value as decimal degrees; false when the value
    // cannot be read.
    static bool ParseDegreesMinSec(const QVariant& value, const TFormatLngLat& format,
                                   double& result);
    static bool ParseDegreesDecMin(const QVariant& value, const TFormatLngLat& format,
                                   double& result);

    // State read by tests and the dialog.
    const std::vector<TFile>& Files() const { return FFiles; }
    const TKSFields& Fields() const { return FFields; }
    const std::vector<TCoverCode>& CoverCodes() const { return FCoverCodes; }
    std::map<QString, TFieldMap>& FieldMapping() { return FDictFieldMapping; }
    std::map<QString, TLocation>& Locations() { return FDictLocations; }
    const std::map<QString, TFormation>& Formations() const { return FDictFormations; }
    int DatasetID() const { return FDatasetID; }
    int TaxonListID() const { return FTaxonListID; }

private:
    void Label(const QString& text);
    void AddError(const QString& line) { Errors << line; }
    QString DictionaryFile(const QString& name) const;
    void LoadSourceRecords();
    void LoadUTF8Strings();
    void LoadLookupFileList();
    void ImportLookupTables();
    void ImportDictionary();
    void ImportLookupTable(const QString& fieldName, const QString& fileName, int lookupTableID);
    void ImportCoverScales(const QString& fileName);
    void ImportSpecieslist();
    void ImportTraits();
    void ImportReleves();
    void ImportLocation(int releveNr, const QString& datasetName, qint64& locationID,
                        int& uncertainty, double& lng, double& lat);
    void ImportHeaderValues(int releveNr, qint64 plotObsID, const QString& remark,
                            bool evaMode, int uncertainty, double lng, double lat,
                            QString& coverScaleCode, int& coverScaleID);
    int ImportSpeciesRows(int releveNr, qint64 plotObsID, const QString& coverScaleCode,
                          int coverScaleID, int profileID);
    void ImportCorvane(qint64 plotObsID);
    QString Decode(const QByteArray& bytes) const;

    TmodDb& FDB;
    MainWindowServices& FMain;
    std::unique_ptr<dbf::Table> FHabita, FAbund, FRemarks, FAdmin, FCorvaneTable;
    bool FCorvane = false;
    bool FIsOpen = false;
    bool FStop = false;
    QString FHabitaFile;

    std::map<unsigned, TXmlPlotRecord> FDictPlotRecords;
    std::map<QString, TFieldMap> FDictFieldMapping;
    std::map<QString, TLocation> FDictLocations;
    std::map<QString, TFormation> FDictFormations;
    std::map<int, int> FDictSpeciesMapping;
    QHash<QString, QString> FUTF8StringsHeader, FUTF8StringsTaxa;
    std::map<int, TSpecies> FSpecies;
    std::vector<TFile> FFiles;
    TKSFields FFields{true};
    std::vector<TLookupMap> FLookupMaps;
    std::vector<TCoverCode> FCoverCodes;
    QHash<QString, int> FCoverCodeIndex;  // "scale id|code" -> cover code id
    QHash<QString, QString> FAspects;     // aspect name -> degrees
    int FTaxonListID = -1;
    int FDatasetID = -1;
    int FIndiCountFieldID = -1;
    QDate FToday;  // the day the relevés are imported on: a later date is refused
};
