#pragma once
// The writer of the national vegetation data package: gathers the codes of the mapping (the
// mapping database or the DARA translation table, the national classification of the
// catalogue, the taxa of the project database) and writes the document from the CVD_*
// templates: header, schemes, plot observations, mapped areas and lines, additions, species
// points and type translations. Problems in the data go to the log, never stop a run.

#include <QHash>
#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "VudaMappingDatabase.h"
#include "core/ConstantsAndTypes.h"

class QSaveFile;
class TmodDb;
namespace settings {
class IniStore;
}

namespace gis {
class MapCanvas;
class VectorLayer;
}  // namespace gis

enum TKartering { tkDigitaleStandaard = 0, tkRijkswaterstaat = 1 };

struct TSyntaxon {
    QString Code, NedNaam, Wetnaam, Uri, Schema;
};
struct TLokaalType {
    QString LokaalTypeOrig, LokaalNaam, LandelijkType1, LandelijkNaam1, LandelijkType2,
        LandelijkNaam2;
};
namespace vudapackage {
// A taxon as the package knows it (the shared TTaxon is another type).
struct TTaxon {
    QString Naam, Uri;
};
}  // namespace vudapackage
struct TElement {
    QString BedekkingCode;
    int BedekkingPercentage = 0;
    QString LokaalTypeCode, LokaalTypeNaam, Vorm, LandTypeCode1, LandTypeNedNaam1,
        LandTypeWetNaam1, LandTypeCode2, LandTypeNedNaam2, LandTypeWetNaam2,
        SamengesteldeLegendaCode, SamengesteldeLegendaNaam, VereenvoudigdeLegendaCode,
        VereenvoudigdeLegendaNaam, Datum;
};

// The dialog's values of one run.
struct TVudaRunSettings {
    TKartering Kartering = tkDigitaleStandaard;
    QString MappingDatabase;  // the Access/SQLite mapping database, or the DARA workbook
    QString MappingName, Description, DataCollector;
    QString SourceHolder;    // code
    QString Protocol;        // value
    QString Classification = QStringLiteral("rVVN");
    int Version = 1;
    QString ObserverField, LocalTypeField, NationalTypeField1, NationalTypeField2;
};

// The settings of the code-list addresses (section "VUDA"), each ending in "/".
QString NdffCodeListBase(settings::IniStore& registry);
QString MakerCodeListBase(settings::IniStore& registry);

// The source holders of the catalogue endpoint as (description, code), in its order. Throws
// std::runtime_error for a failed fetch or an answer that is not an array of such objects.
QList<QPair<QString, QString>> FetchSourceHolders();

class TVudaPackage {
public:
    static inline const QString MergedLayerName = QStringLiteral("Samengevoegde kaarten");

    TVudaPackage(TmodDb& db, int datasetID, gis::MapCanvas* viewer);
    ~TVudaPackage();

    // Where the checks report ("<category>\t<message>"), the progress text and the percentage.
    std::function<void(const QString&)> AddLog;
    std::function<void(const QString&)> SetProgressText;
    std::function<void(int)> SetProgressPercent;

    // Code-list bases; read from the settings when the writer is made.
    QString NdffBase, MakerBase;

    // The identifier counter: 1 at first, raised before every record; kept across runs.
    int FGMLID = 1;

    // Taxa with URIs of the project database (once per dialog).
    void LoadTaxa();
    // Writes the document to xmlFile (replaced only when the run succeeds). False after an
    // error box (mapping database, catalogue, type tables, missing area or boundary map): no
    // document then. Database and GIS errors raise; no document either.
    bool WriteXml(const TVudaRunSettings& settings, const QString& xmlFile);

    // Steps, public for their tests.
    QString TansleyPercentage(const QString& code, const QString& context);
    bool TansleyCodeKnown(QString& code);
    QString CountClassBase(const QString& code);
    gis::VectorLayer* MergeMapLayers(TMappingType kind);
    gis::VectorLayer* FindMapLayer(TMappingType kind);
    bool InsideMappingArea(gis::VectorLayer* layer, double x, double y);

    const std::map<QString, TSyntaxon>& LandelijkeTypen() const { return FLandelijkeTypen; }
    const std::map<QString, TLokaalType>& LokaleTypen() const { return FLokaleTypen; }

private:
    bool OpenMappingDatabase();
    void LoadTansleyCodes();
    bool LoadClassifications();
    void LoadDaraTable();
    bool IsSbbCountScheme();
    void MappingPeriod(QString& begin, QString& end);
    bool WritePackageHeader();
    void WriteSchemas();
    void ExportPlotObservations();
    QString PlotObservationSpecies(qint64 plotObservationId);
    void ExportMappedVegetation(int kind);
    void LoadElements(int kind, gis::VectorLayer& layer);
    void CheckSaltColumns(gis::VectorLayer& layer);
    QString ElementDate(int id);
    QString ElementSpecies(int id, const QString& kindLetter);
    QString ElementAdditions(int id, const QString& kindLetter);
    void CheckSbbCoverCode(const QString& code);
    void WriteAdditions();
    void ExportSpeciesObservations();
    void WriteTypeTranslations();
    void WriteSaltTranslations();
    void Append(const QString& fragment);
    void Log(const QString& text);
    void Progress(const QString& text);
    bool Dara() const { return FRun.Kartering == tkRijkswaterstaat; }

    TmodDb& FDb;
    int FDatasetID;
    gis::MapCanvas* FViewer;
    TVudaRunSettings FRun;
    TVudaMappingDatabase FMappingDb;
    QSaveFile* FXmlFile = nullptr;
    QStringList FTansleyCodes;
    TOwnedList<TMappingFile> FmappingFiles;
    std::map<QString, TSyntaxon> FLandelijkeTypen;
    std::map<QString, TLokaalType> FLokaleTypen;
    QStringList FLokaleTypenOrder;  // keys in the order they were read
    std::map<int, vudapackage::TTaxon> FTaxa;
    std::map<int, std::vector<TElement>> FElements;
    int FFirstTypeColumn = 9999;
};
