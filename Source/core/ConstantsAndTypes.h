#pragma once
// Plain data types shared by the database module and every other subsystem:
// enumerations, small records, record-like classes and fixed constants.

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QtGlobal>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string_view>
#include <vector>

class TKSField;

// A set over a small enumeration (ordinals 0..31).
template <typename E>
class TEnumSet {
public:
    constexpr TEnumSet() = default;
    constexpr TEnumSet(std::initializer_list<E> items)
    {
        for (E e : items) Include(e);
    }
    constexpr void Include(E e) { FBits |= Bit(e); }
    constexpr void Exclude(E e) { FBits &= ~Bit(e); }
    constexpr bool Contains(E e) const { return (FBits & Bit(e)) != 0; }
    constexpr bool IsEmpty() const { return FBits == 0; }
    constexpr void Clear() { FBits = 0; }
    constexpr bool operator==(const TEnumSet& o) const { return FBits == o.FBits; }

private:
    static constexpr std::uint32_t Bit(E e) { return std::uint32_t(1) << static_cast<int>(e); }
    std::uint32_t FBits = 0;
};

enum TFolderType {
    ftMaps,
    ftDbSelections,
    ftSelCriteria,
    ftCDS,
    ftVUDA,
    ftEXPERT,
    ftHuntDuplicates,
    ftIdentification,
    ftProxy,
    ftPrivateDatabases,
    ftSharedDatabases,
    ftBackupDatabases
};

enum TAccessRole { arViewer, arEditor, arManager, arAdministrator };
using TSetOfAccessRoles = TEnumSet<TAccessRole>;

// A list that owns its entries: the caller creates it, the database module appends new
// items, and freeing the list frees the items.
template <typename T>
using TOwnedList = std::vector<std::unique_ptr<T>>;

// One entry of a caption list: a text shown in a combo box or picker and the object it
// carries (none for a plain entry); the entry owns its object.
template <typename T>
struct TCaptionItem {
    QString Caption;
    std::unique_ptr<T> Object;
};
// A caption list: ordered captions, each with an optional owned object.
template <typename T>
using TCaptionList = std::vector<TCaptionItem<T>>;
// The captions of a caption list, in its order.
template <typename T>
QStringList Captions(const TCaptionList<T>& list)
{
    QStringList captions;
    for (const auto& item : list) captions << item.Caption;
    return captions;
}

// A set of 8-bit characters.
class TSetOfChar {
public:
    constexpr explicit TSetOfChar(std::string_view members)
    {
        for (char c : members) {
            const auto u = static_cast<unsigned char>(c);
            FBits[u / 64] |= std::uint64_t(1) << (u % 64);
        }
    }
    constexpr bool Contains(QChar c) const
    {
        const char16_t u = c.unicode();
        return u < 256 && ((FBits[u / 64] >> (u % 64)) & 1) != 0;
    }

private:
    std::array<std::uint64_t, 4> FBits{};
};

// ---------------------------------------------------------------------------------------------
// Enumerations (ordinals from 0 in declaration order; several are stored as their ordinal)

enum TTableType { ttSpecies, ttHeader };

enum TEditMode { emNone, emForm, emTable };

enum TKSSearchOption { soPlotObsID, soReleveNr, soPlotID, soGUID, soDataset };

enum TLngLatFormat { llDecDegrees, llDegreesMinSec, llDegreesDecMin };

// Stored as the ordinal in plotobservations.accessregime; also the e-mail template id.
enum TAccessRegime { arUnDefined, arFree, arSemiRestricted, arRestricted, arPrivateData };

// The ordinal is the fielddomainid (1 header data, 2 species data, 3 trait data).
enum TFieldDomain { doNone, doHeaderData, doSpeciesData, doTraitData };

enum TEVAProject { epNone, epEVA, epEVAplus };

enum TMapMode { mmView, mmEdit, mmQuery, mmConvert };

// vegetationmaps.mappingtype holds the ordinal.
enum TMappingType { mtPolygons, mtLines, mtBoundary, mtSpecies, mtUndefined };

// Level of an index-tree node.
enum TIndexType {
    itDatabase,
    itDatasetGroup,
    itFlora,
    itDataset,
    itSelections,
    itSelectedPlotObservations,
    itSavedSelection,
    itBackups,
    itBackup
};

// plotobservations.quality holds the ordinal.
enum TQuality { quNone, quRed, quYellow, quGreen };

// ---------------------------------------------------------------------------------------------
// Arrays and small types

using TDescriptions = QStringList;
using TArrayOfVariant = QList<QVariant>;
using TArrayOfInteger = QList<int>;
using TArrayOf4Integers = std::array<int, 4>;
using TArrayOfInt64 = QList<qint64>;
using TArrayOfCardinal = QList<quint32>;
using TArrayOfWord = QList<quint16>;
using TArrayOfByte = QList<quint8>;
// References to entries owned by a TKSFields list.
using TArrayOfField = QList<TKSField*>;
using TArrayOfString = QStringList;
// A habitat type code of at most 4 characters.
using String4 = QString;

// ---------------------------------------------------------------------------------------------
// Records (value types)

// Statistics of one indicator over the plot observations of the current selection.
struct TEcoIndicator {
    QString Code;
    QString Name;
    quint32 n = 0;
    double AVG = 0;
    double Stddev = 0;
    double _5 = 0;
    double _25 = 0;
    double _50 = 0;
    double _75 = 0;
    double _95 = 0;
};

// Coordinate text format of a predecessor database.
struct TFormatLngLat {
    TLngLatFormat Format = llDecDegrees;
    quint8 Width = 0;
    quint8 Decimals = 0;
};

// Link of a plot to its location, with the location uncertainty in metres.
struct TLocationRecord {
    qint64 PlotID = 0;
    int LocationID = 0;
    int LocationUncertainty = 0;
};

// One taxon of a taxon list: names, predecessor species number and its accepted name's number.
struct TTaxonRecord {
    QString ScientificName;
    QString VernacularName;
    QString Author;
    QString Lettercode;
    int KS2SpeciesID = 0;
    int KS2ValidID = 0;
    bool Synonym = false;
};

// Internet proxy settings held by the main window.
struct TProxy {
    QString Server;
    int Port = 0;
    QString Username;
    QString Password;
};

// The values of a new or edited catalogue field.
struct TFieldValues {
    int FieldDomainID = 0;
    int DataTypeID = 0;
    int LookupTableID = 0;
    int FieldGroupID = 0;
    int UnitID = 0;
    int Width = 0;
    int Decimals = 0;
    double ValMin = 0;
    double ValMax = 0;
    QString FieldName;
    QString FieldType;
    QString Description;
    QString Hint;
    QString ValIn;
    QString Metadata;
    bool Mandatory = false;
    bool ReadOnly = false;
};

// Permissions of the current user for the companion taxon database and its index.
struct TUserPermissions {
    bool ManageQMRTaxonDatabase = false;
    bool ManageQMRTaxonIndex = false;
    QString DatabasesToDownload;
};

// A bounding box (XMin, YMin, XMax, YMax in this order).
struct TExtentRecord {
    double XMin = 0;
    double YMin = 0;
    double XMax = 0;
    double YMax = 0;
};

// ---------------------------------------------------------------------------------------------
// Record-like classes (public fields only; lists of them are TOwnedList)

// A rare taxon with its URI, for the occurrence validation of Dutch databases.
struct TTaxonUri {
    int KS2ValidID = 0;
    QString ScientificName;
    QString Uri;
    QString Rarity;
};

// One value of an indicator trait and the number of species records with it.
struct TIndicator {
    QString Name;
    int Count = 0;
};

// One row of vegetationmaps: a vegetation-map layer registered for a dataset.
struct TMappingFile {
    int ID = 0;
    int DatasetID = 0;
    QString GeoDatabase;
    QString Layer;
    QString FieldLocalVegCode;
    TMappingType MappingType = mtPolygons;
    QString Description;
    QString Metadata;
};

// One bounding box of a list.
struct TExtent {
    TExtentRecord Extent;
};

// One schema object of the administration database's master table for the server export.
struct TMaster {
    QString _Type;
    QString TableName;
    QString PQSqlCreate;
    QString PQSqlInsert;
    quint32 Count = 0;
};

// One species of the GBIF distribution database and whether it is chosen.
struct TGBIFSpecies {
    quint32 ID = 0;
    QString Name;
    bool Required = false;
};

// One plot observation as the dataset view holds it; Values, DeletedValues and Fields are
// parallel, one entry per header field. DeletedValues adds 999 for every current stored row of
// the field and 1 for every row marked deleted.
struct THeaderData {
    QString DatasetName;
    qint64 PlotID = 0;
    qint64 PlotObsID = 0;
    int TaxonlistID = 0;
    TQuality Quality = quNone;
    TArrayOfVariant Values;
    TArrayOfInteger DeletedValues;
    TArrayOfField Fields;
    bool Deleted = false;
    bool Synoptic = false;
    bool HasLocation = false;
    TAccessRegime AccessRegime = arUnDefined;
    int NrOfPlotObservations = 0;
    int LocationUncertainty = 0;
};
using pHeaderData = THeaderData*;

// One species record of a plot observation with its species-data field values.
struct TSpeciesData {
    qint64 ID = 0;
    QString TaxonName;
    QString OriginalTaxonConcept;
    bool Synonym = false;
    QString StratumAbbr;
    QString StratumFull;
    QString Cover;
    double Percentage_Mean = 0;
    bool Deleted = false;
    int TaxonID = 0;
    int CoverCodeID = 0;
    quint8 VegetationLayersID = 0;
    bool Synoptic = false;
    TArrayOfVariant Values;
    TArrayOfInteger DeletedValues;
    TArrayOfField Fields;
};

// One result of the outside classification program for a plot observation (table corvane).
struct TCorvaneData {
    QString Code;
    QString Name;
    double Index = 0;
    double NormLh = 0;
    double Incompl = 0;
    double Weirdness = 0;
};

// One species record of a plot for the EStar export.
struct TEstarPlot {
    qint64 PlotObsID = 0;
    int SpeciesNr = 0;
    double Cover = 0;
    bool Delete = false;
};

// Generic id and name with a data type and value range.
struct TIdName {
    int ID = 0;
    QString Name;
    int DataTypeID = 0;
    double ValMin = 0;
    double ValMax = 0;
};

// A named text value.
struct TNameValuePair {
    QString Name;
    QString Value;
};

// One point of the grid distribution-map data.
struct TTrimmapsPlot {
    qint64 ID = 0;
    QString PlotCode;
    QString Grid10km;
    quint32 TaxonID = 0;
    quint8 Source = 0;
    String4 Habtype;
    int X = 0;
    int Y = 0;
    bool Used = false;
    bool Exclude = false;
};

// A plot location or occurrence point with its geometry text, EPSG code, uncertainty and year.
struct TCoordinate {
    qint64 GID = 0;
    qint64 PlotObservationID = 0;
    double X = 0;
    double Y = 0;
    double XCentroid = 0;
    double YCentroid = 0;
    QString WKT;
    int EPSG = 0;
    int Uncertainty = 0;
    int Year = 0;
};

// A taxon of a taxon list as the importers and name matchers hold it.
struct TTaxon {
    int ID = 0;
    QString ID_;
    QString Code;
    QString Name;
    QString Author;
    QString OrigName;
    bool Synonym = false;
    int KS2SpeciesID = 0;
    int KS2ValidID = 0;
};

// A data-field profile.
struct TProfile {
    int ID = 0;
    QString Name;
};

// One field of a profile.
struct TProfileData {
    int ID = 0;
    TFieldDomain FieldDomain = doNone;
    int FieldID = 0;
    QString FieldName;
    QString Description;
    int Order = 0;
    bool Show = false;
    bool Mandatory = false;
    bool ReadOnly = false;
};

// A project.
struct TProject {
    int ID = 0;
    QString Name;
    QString MetaData;
};

// A dataset's id and name.
struct TDataset_ {
    int ID = 0;
    QString Name;
};

// Plot observations per country and the country's area.
struct TCountry {
    QString Code;  // 2 characters
    QString Name;
    quint32 Count = 0;
    double Area = 0;
};

// A custodian of datasets with the numbers of plot observations in total and per access regime.
struct TCustodian {
    int ID = 0;
    QString NameCustodian;
    QString NameDeputy;
    QString NameAssociated;
    QString Email;
    QString EmailDeputy;
    QString EmailAssociated;
    QString Institution;
    quint32 NrOfPlotObs = 0;
    quint32 Free = 0;
    quint32 SemiRestricted = 0;
    quint32 Restricted = 0;
};

// The data of one index-tree node. For a database node Name is the file name without ".db" in
// upper case, DatabasePath the full path and IsProtected the shared-database mark.
struct TIndex {
    TIndexType Level = itDatabase;
    int ImageIndex = 0;
    QString Name;
    QString DatabasePath;
    int DatasetGroupID = 0;
    QString DatasetGroupName;
    QString DatasetGroupMetadata;
    int TaxonListID = 0;
    QString TaxonListName;
    int DatasetID = 0;
    QString DatasetMetadata;
    int ProfileID = 0;
    QString ProfileName;
    int NrOfPlots = 0;
    int NrOfObservations = 0;
    int CustodianID = 0;
    int DeputyCustodianID = 0;
    bool IsProtected = false;
    int Count = 0;
};
using PIndex = TIndex*;

// One cover code of a cover scale.
struct TCoverCode {
    int ID = 0;
    int CoverScaleID = 0;
    QString Code;
};

// One code of a cover scale with its percentage.
struct TCoverValue {
    QString ScaleCode;
    QString ScaleName;
    int ScaleID = 0;
    QString CoverCode;
    double CoverPercentage = 0;
    int LookupDataID = 0;
};

// One row of the companion system's central species list.
struct TQmrSpecies {
    int ID = 0;
    int Rank = 0;
    QString GenusName;
    QString SpeciesName;
    int FamilyNr = 0;
    int GroupNr = 0;
    int FloraList = 0;
    int KsSpeciesNr = 0;
    int KsSynonym = 0;
    QString FullSpeciesName;
    QString Name;
    int QmrSynonymNr = 0;
    int Parent = 0;
    quint8 TypeRecord = 0;
    QString Authority;
    QString Source;
    QString Remarks;
};

// One formula of an expert-system definition.
struct TFormulaES {
    quint8 Priority = 0;
    QString Code;
    QString Name;
    QString Formula;
    QString PartsStr;
    TArrayOfString PartsLst;
    QString Eval;
};

// One expert-system classification result.
struct TResultES {
    qint64 PlotObsID = 0;
    QString Code;
};

// ---------------------------------------------------------------------------------------------
// Typed constants

// Header field names of predecessor and XML files that carry classification results.
inline const QStringList ClassificationFieldNames{
    QStringLiteral("SYNTAXON"),   QStringLiteral("SBBCODE"),    QStringLiteral("DOUBLE_REL"),
    QStringLiteral("CORVANE_02"), QStringLiteral("CORVANE_03"), QStringLiteral("CORVANE_04"),
    QStringLiteral("CORVANE_05"), QStringLiteral("INCOMPL_02"), QStringLiteral("INCOMPL_03"),
    QStringLiteral("INCOMPL_04"), QStringLiteral("INCOMPL_05"), QStringLiteral("WEIRDNE_02"),
    QStringLiteral("WEIRDNE_03"), QStringLiteral("WEIRDNE_04"), QStringLiteral("WEIRDNE_05"),
    QStringLiteral("NORM_LH_02"), QStringLiteral("NORM_LH_03"), QStringLiteral("NORM_LH_04"),
    QStringLiteral("NORM_LH_05")};

// Header field names that map to columns of the plot observation, not to header values.
inline const QStringList SpecialHeaderFieldNames{
    QStringLiteral("SYNOPTIC"), QStringLiteral("NR_OF_REL"), QStringLiteral("EVA_ACCESS")};

// Paths only: the server base addresses come from the settings.
inline const QString GivdApiUrl = QStringLiteral("/api/givd/%s");
inline const QString CatalogueUrl = QStringLiteral("reridure/.net/getcvduris.aspx?table=%s");

inline const QString CountriesShapefile = QStringLiteral("countries.shp");
inline const QString NetherlandsShapefile = QStringLiteral("netherlands.shp");
inline const QString NetherlandsSplitShapefile = QStringLiteral("netherlands_split.shp");
inline const QString CountriesSplitShapefile = QStringLiteral("countries_split.shp");
inline const QString WorldCountriesShapefile = QStringLiteral("World_Countries.shp");
inline const QString WorldCountriesSplitShapefile = QStringLiteral("World_Countries_split.shp");

inline constexpr int MaxPlotObservationBuffer = 3000000;
inline constexpr quint16 MaxFullTablePlotObservations = 1000;
inline constexpr quint16 FullTableRowCount = 5000;

inline const QString SelectionsDatabaseFileName = QStringLiteral("SelectedPlotObservations.db");

inline const QString CountryCountCaption = QStringLiteral("Total # of plot obs/country");
inline const QString CountryDensityCaption = QStringLiteral("# of plot obs/100 km²");

inline const QString AdminDatabaseFileName = QStringLiteral("Admin.sqlite");
inline const QString UsersDatabaseFileName = QStringLiteral("Users.sqlite");
inline const QString GbifDatabaseFileName = QStringLiteral("GBIF.db3");

inline constexpr quint8 MaxStandardFieldID = 36;
inline const QString CompanionSystemName = QStringLiteral("Quillmere");
inline constexpr int SelectionDatasetID = -999;

inline const QString CurrentSelectionCaption = QStringLiteral("Current selection (%s)");
inline const QString CurrentSelectionCaptionNL = QStringLiteral("Huidige selectie (%s)");
inline const QString SelectionsCaption = QStringLiteral("Selections");
inline const QString SelectionsCaptionNL = QStringLiteral("Selecties");
inline const QString PlotDataCaption = QStringLiteral("Plot data");
inline const QString GbifDataCaption = QStringLiteral("GBIF data");

inline const QString LineBreak = QStringLiteral("\r\n");
inline constexpr QColor BandColor{240, 247, 251};

inline constexpr quint16 MaxImportEntries = 1000;
inline constexpr quint16 OverviewDatasetRows = 200;
inline constexpr quint16 QueryHeaderGridRows = 201;
inline constexpr quint16 SpeciesGridRows = 1001;

inline const QString SelectedMarker = QStringLiteral("»");
inline const QString WktPointFormat = QStringLiteral("POINT(%.8f %.8f)");
inline const QString SelectedMapKey = QStringLiteral("_SELECTED_MAP");
inline const QString MappingProjectFileName = QStringLiteral("kartering.ttkgp");
// The header-data side file carries ".txt" or ".xlsx".
inline const QString Utf8HeaderDataFileName = QStringLiteral("UTF8Headerdata");
inline const QString Utf8TaxaFileName = QStringLiteral("UTF8Taxa.txt");

inline constexpr QColor ColorLightRed{255, 128, 128};
inline constexpr QColor ColorLightOrange{255, 201, 174};
inline constexpr QColor ColorLightGreen{183, 240, 163};

inline constexpr quint8 ExpertTaxonNameWidth = 60;

inline const QString NoInternetMessage = QStringLiteral("Not connect to internet");
inline const QString NoSelectionMessage = QStringLiteral("No plot observations have been selected");
inline const QString SavingDataMessage = QStringLiteral("Save data to database...");
// Path on the maker's web server; the base address comes from the settings.
inline const QString UpdateInfoPath = QStringLiteral("/reridure3/update/reridure3.inf");

inline const QStringList LegacySpeciesFieldNames{
    QStringLiteral("species_nr"), QStringLiteral("ned_naam"), QStringLiteral("aut_naam"),
    QStringLiteral("lettcode"),   QStringLiteral("familie"),  QStringLiteral("abbreviat"),
    QStringLiteral("lettercode")};

// Keys that the dataset view's header tree ignores on key release.
inline constexpr TSetOfChar IgnoredKeyChars{
    "-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"};

// File-dialog filters: caption|pattern pairs.
inline const QString ExcelCsvFilter = QStringLiteral(
    "Excel 2010-2019 (*.xlsx)|*.xlsx|Excel 97-2007 (*.xls)|*.xls|"
    "CSV (comma separated text file) (*.csv)|*.csv|");
inline const QString ExcelFilter =
    QStringLiteral("Excel 2010-2019 (*.xlsx)|*.xlsx|Excel 97-2007 (*.xls)|*.xls|");
inline const QString PdfFilter = QStringLiteral("Pdf file (*.pdf)|*.pdf");
inline const QString TextFilter = QStringLiteral("Text file (*.txt)|*.txt");
inline const QString XmlFilter = QStringLiteral("XML file (*.xml)|*.xml");

namespace ConstantsAndTypes {
// Diagnostic hook for progress counters, SQL texts and mismatch notes; it does nothing.
inline void DebugLog(const QString& text, bool flag) {}
}  // namespace ConstantsAndTypes
