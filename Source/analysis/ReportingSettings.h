#pragma once
// Where the reporting tools find their inputs and put their outputs: one setting per role in
// the section "Reporting" of the settings store, all empty until the maintainer sets them. No
// location of a disk is built into the program.

#include <QString>

namespace settings {
class IniStore;
}

namespace reporting {

inline const QString Section = QStringLiteral("Reporting");

// The settings keys, one per role.
namespace keys {
inline const QString CountriesLayer = QStringLiteral("CountriesLayer");
inline const QString HabitatClassificationWorkbook =
    QStringLiteral("HabitatClassificationWorkbook");
inline const QString Resolution4Workbook = QStringLiteral("Resolution4Workbook");
inline const QString HabitatRelationshipsWorkbook = QStringLiteral("HabitatRelationshipsWorkbook");
inline const QString FactSheetPictureFolder = QStringLiteral("FactSheetPictureFolder");
inline const QString FactSheetWorkbook = QStringLiteral("FactSheetWorkbook");
inline const QString ModelFolder100m = QStringLiteral("ModelFolder100m");
inline const QString PredictorsWorkbook100m = QStringLiteral("PredictorsWorkbook100m");
inline const QString CountryPredictorsWorkbook = QStringLiteral("CountryPredictorsWorkbook");
inline const QString CountryHabitatStatisticsWorkbook =
    QStringLiteral("CountryHabitatStatisticsWorkbook");
inline const QString CountryObservationsFolder = QStringLiteral("CountryObservationsFolder");
inline const QString CountryModelOutputFolder = QStringLiteral("CountryModelOutputFolder");
inline const QString CountryPictureFolder = QStringLiteral("CountryPictureFolder");
inline const QString CountryReportWorkbook = QStringLiteral("CountryReportWorkbook");
inline const QString HabitatObservationsFile = QStringLiteral("HabitatObservationsFile");
inline const QString StratifiedObservationsLayer = QStringLiteral("StratifiedObservationsLayer");
inline const QString ObservationListFile = QStringLiteral("ObservationListFile");
inline const QString HabitatLegendWorkbook = QStringLiteral("HabitatLegendWorkbook");
inline const QString DominantHabitatRaster = QStringLiteral("DominantHabitatRaster");
inline const QString ValidationWorkbook = QStringLiteral("ValidationWorkbook");
inline const QString ReportedHabitatGridFolder = QStringLiteral("ReportedHabitatGridFolder");
inline const QString ValidationHabitatSelectionWorkbook =
    QStringLiteral("ValidationHabitatSelectionWorkbook");
inline const QString ThresholdedModelFolder100m = QStringLiteral("ThresholdedModelFolder100m");
inline const QString PublicationShapeFolder = QStringLiteral("PublicationShapeFolder");
inline const QString PublicationPictureFolder = QStringLiteral("PublicationPictureFolder");
inline const QString FloraHost = QStringLiteral("FloraHost");
inline const QString FloraPort = QStringLiteral("FloraPort");
inline const QString FloraDatabase = QStringLiteral("FloraDatabase");
inline const QString FloraUser = QStringLiteral("FloraUser");
inline const QString FloraSslMode = QStringLiteral("FloraSslMode");
// Kept protected (crypto::DataProtection), never in clear.
inline const QString FloraPassword = QStringLiteral("FloraPassword");
inline const QString NationalOutlineLayer = QStringLiteral("NationalOutlineLayer");
inline const QString FloraMapFolder = QStringLiteral("FloraMapFolder");
inline const QString IndicatorSpeciesWorkbook = QStringLiteral("IndicatorSpeciesWorkbook");
}  // namespace keys

// The value of a location setting; throws std::runtime_error "The setting <key> of the
// section Reporting is not set" when it is empty, so that no tool runs on a guessed path.
QString RequiredSetting(const settings::IniStore& store, const QString& key);

}  // namespace reporting
