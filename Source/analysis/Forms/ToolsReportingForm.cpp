/*
 * Builds a window with a map canvas on the left and a column of buttons above a progress bar on
 * the right; each button starts one batch tool of the reporting namespace. A click handler wraps
 * its work in a lambda and hands it to RunTool, which shows the wait cursor, reports an exception
 * and closes the window when asked to. File locations are read from the settings store at the
 * click, so a changed setting counts from the next run. Some tools also get the window's canvas
 * and a callback that ends in SetProgress. The countries layer is loaded when the window is first
 * shown.
 */
#include "ToolsReportingForm.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QUrl>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QProgressBar>
#include <QVBoxLayout>
#include <exception>

#include "analysis/AnnexIValidation.h"
#include "analysis/CountryStudy.h"
#include "analysis/FloraMaps.h"
#include "analysis/HabitatFactSheets.h"
#include "analysis/HabitatDistribution.h"
#include "analysis/HabitatValidation.h"
#include "analysis/IndicatorWorkbookRepair.h"
#include "analysis/MaxentReports.h"
#include "analysis/PublicationMaps.h"
#include "analysis/ReportingSettings.h"
#include "core/GeneralFunctions.h"
#include "core/MainWindowServices.h"
#include "platform/gis/MapCanvas.h"
#include "platform/gis/VectorLayer.h"
#include "platform/settings/IniStore.h"
#include "platform/ui/UserDialogs.h"

TformToolsReporting::TformToolsReporting(MainWindowServices& mainWindow, QWidget* parent)
    : TformBase(mainWindow, QStringLiteral("formToolsReporting"), parent)
{
    setWindowTitle(QStringLiteral("Reporting"));
    // Set here as a default, so that a caller can put another function in its place after
    // construction. An empty function is allowed too: the fact sheet handler tests for it before
    // the call.
    OpenDocument = [](const QString& fileName) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(fileName));
    };
    resize(1000, 700);
    auto* layout = new QHBoxLayout(RzPanel1);
    GIS = new gis::MapCanvas(RzPanel1);
    GIS->setObjectName(QStringLiteral("GIS"));
    // With auto fill on, Qt paints the widget's background in the palette's Window colour, which
    // is why the white is set for that role.
    GIS->setAutoFillBackground(true);
    QPalette palette = GIS->palette();
    palette.setColor(QPalette::Window, Qt::white);
    GIS->setPalette(palette);
    // The stretch of 1 gives the canvas the extra width when the window grows; the button panel is
    // added without a stretch.
    layout->addWidget(GIS, 1);

    auto* right = new QWidget(RzPanel1);
    right->setObjectName(QStringLiteral("RzPanelRight"));
    auto* buttons = new QVBoxLayout(right);
    // Creates a button and stores it in the public member passed by reference, then returns it so
    // that connect can take it in the same statement. The panel owns the buttons as their parent,
    // and the order of these calls is their order from top to bottom.
    auto button = [&](QPushButton*& target, const char* name, const QString& caption) {
        target = new QPushButton(caption, right);
        target->setObjectName(QString::fromLatin1(name));
        buttons->addWidget(target);
        return target;
    };
    connect(button(btnEEA_NCE_AnnexI_reporting, "btnEEA_NCE_AnnexI_reporting",
                   QStringLiteral("EEA.NCE reporting")),
            &QPushButton::clicked, this, &TformToolsReporting::EEA_NCE_AnnexI_reporting);
    connect(button(btnValidateAnnexIMaps, "btnValidateAnnexIMaps",
                   QStringLiteral("Validated AnnexI maps")),
            &QPushButton::clicked, this, &TformToolsReporting::btnValidateAnnexIMapsClick);
    connect(button(btnEUNISDistributionMaps, "btnEUNISDistributionMaps",
                   QStringLiteral("EUNIS distribution maps")),
            &QPushButton::clicked, this, &TformToolsReporting::btnEUNISDistributionMapsClick);
    connect(button(btnEINISFactSheets, "btnEINISFactSheets",
                   QStringLiteral("EUNIS factsheets ETC/BD")),
            &QPushButton::clicked, this, &TformToolsReporting::btnEINISFactSheetsClick);
    connect(button(btnMapsFvN, "btnMapsFvN", QStringLiteral("Kaartjes Flora van Nederland")),
            &QPushButton::clicked, this, &TformToolsReporting::btnMapsFvNClick);
    connect(button(btnEUNISPublication, "btnEUNISPublication",
                   QStringLiteral("EUNIS publications")),
            &QPushButton::clicked, this, &TformToolsReporting::btnEUNISPublicationClick);
    connect(button(btnEUNISFactSheetEEA, "btnEUNISFactSheetEEA",
                   QStringLiteral("EUNIS factsheet EEA")),
            &QPushButton::clicked, this, &TformToolsReporting::btnEUNISFactSheetEEAClick);
    connect(button(btnEMMatching, "btnEMMatching", QStringLiteral("E+M matching")),
            &QPushButton::clicked, this, &TformToolsReporting::btnEMMatchingClick);
    connect(button(btnValidationEUNISmaps, "btnValidationEUNISmaps",
                   QStringLiteral("Validation EUNIS maps")),
            &QPushButton::clicked, this, &TformToolsReporting::btnValidationEUNISmapsClick);
    // The stretch takes up the free height, which keeps the buttons at the top and the progress
    // bar at the bottom.
    buttons->addStretch(1);
    ProgressBar = new QProgressBar(right);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    // The tools report whole percentages, so SetProgress can pass them on unscaled.
    ProgressBar->setRange(0, 100);
    ProgressBar->setValue(0);
    buttons->addWidget(ProgressBar);
    layout->addWidget(right);
}

TformToolsReporting::~TformToolsReporting() = default;

// Qt also sends show events when a window is shown again or restored, hence the flag that limits
// the loading to the first one. A layer that cannot be loaded costs only a warning, as the tools
// can be started without it.
void TformToolsReporting::showEvent(QShowEvent* event)
{
    TformBase::showEvent(event);
    if (FShown) return;
    // Set before the attempt, so that a failed load is not tried again with a second warning at
    // the next show event.
    FShown = true;
    try {
        AddCountriesLayer();
    } catch (const std::exception& e) {
        GeneralFunctions::ShowWarning(QString::fromUtf8(e.what()));
    }
}

// The setting is optional here: it is read with ReadString and not with RequiredSetting, and a
// blank value leaves the canvas without the layer and without a message.
void TformToolsReporting::AddCountriesLayer()
{
    const QString path = MainWindow().Registry().ReadString(reporting::Section,
                                                            reporting::keys::CountriesLayer);
    if (path.trimmed().isEmpty()) return;
    auto layer = gis::VectorLayer::Open(path.trimmed());
    layer->SetName(QStringLiteral("Countries"));
    layer->Style().Pattern = gis::AreaPattern::Clear;
    // Transparency 60: the outlines show through at 40 per cent.
    QColor outline = layer->Style().OutlineColor;
    outline.setAlphaF(0.4);
    layer->Style().OutlineColor = outline;
    // The move hands the layer over to the canvas, so name and style are set before it and the
    // local pointer must not be used after it.
    GIS->Add(std::move(layer));
    // Comes after Add, so that the extent zoomed to takes in the new layer.
    GIS->FullExtent();
}

// Serves as the progress callback of the tools. They run inside a click handler, so control does
// not return to the event loop until they end; processing events here lets the window repaint
// meanwhile.
void TformToolsReporting::SetProgress(int percent)
{
    ProgressBar->setValue(percent);
    QCoreApplication::processEvents();
}

// Being a template, it takes the handlers' lambdas directly; its definition can stay in this file
// because it is private and used only by the handlers below. The tool must signal failure with an
// exception derived from std::exception, since a normal return counts as success.
template <typename Tool>
void TformToolsReporting::RunTool(Tool tool, bool closeWhenDone)
{
    // Becomes true only when the tool returns normally, so an exception skips accept() below and
    // the window stays open for another try.
    bool done = false;
    {
        // The inner block limits the life of the wait cursor, which is gone before accept() closes
        // the window.
        ui::WaitCursor wait;
        try {
            tool();
            done = true;
        } catch (const std::exception& e) {
            GeneralFunctions::ShowError(QString::fromUtf8(e.what()));
        }
    }
    if (done && closeWhenDone) accept();
}

// The settings are read inside the lambda, so an exception while reading them is reported by
// RunTool like one from the tool itself. No progress callback is passed, and the bar does not
// move.
void TformToolsReporting::btnEUNISDistributionMapsClick()
{
    RunTool(
        [this] {
            const settings::IniStore& store = MainWindow().Registry();
            using namespace reporting;
            StratifyHabitatObservations(RequiredSetting(store, keys::HabitatObservationsFile),
                                        RequiredSetting(store, keys::StratifiedObservationsLayer),
                                        RequiredSetting(store, keys::ObservationListFile));
        },
        true);
}

// Reads the layer under the same setting that btnEUNISDistributionMapsClick writes to, so the
// stratified observations must have been made before this tool can compare them with the raster.
void TformToolsReporting::btnValidationEUNISmapsClick()
{
    RunTool(
        [this] {
            const settings::IniStore& store = MainWindow().Registry();
            using namespace reporting;
            WriteConfusionMatrix(RequiredSetting(store, keys::HabitatLegendWorkbook),
                                 RequiredSetting(store, keys::DominantHabitatRaster),
                                 RequiredSetting(store, keys::StratifiedObservationsLayer),
                                 RequiredSetting(store, keys::ValidationWorkbook));
        },
        true);
}

void TformToolsReporting::btnValidateAnnexIMapsClick()
{
    RunTool(
        [this] {
            const settings::IniStore& store = MainWindow().Registry();
            using namespace reporting;
            const QStringList lines =
                ValidateAnnexIMaps(RequiredSetting(store, keys::ValidationHabitatSelectionWorkbook),
                                   RequiredSetting(store, keys::ReportedHabitatGridFolder),
                                   RequiredSetting(store, keys::ThresholdedModelFolder100m));
            // The messages start only after the validation has returned the full list; an
            // exception during it therefore shows the error and none of the lines.
            for (const QString& line : lines) GeneralFunctions::ShowInfo(line);
        },
        true);
}

// Works on the window's own canvas, the one that also holds the countries layer if that was
// loaded.
void TformToolsReporting::btnEUNISPublicationClick()
{
    RunTool(
        [this] {
            const settings::IniStore& store = MainWindow().Registry();
            using namespace reporting;
            ExportPublicationMaps(RequiredSetting(store, keys::PublicationShapeFolder),
                                  RequiredSetting(store, keys::PublicationPictureFolder), *GIS,
                                  [this](int percent) { SetProgress(percent); });
        },
        true);
}

void TformToolsReporting::btnEUNISFactSheetEEAClick()
{
    RunTool(
        [this] {
            const settings::IniStore& store = MainWindow().Registry();
            using namespace reporting;
            WriteModelReport100m(RequiredSetting(store, keys::ModelFolder100m),
                                 RequiredSetting(store, keys::PredictorsWorkbook100m));
        },
        true);
}

// The file names are collected in one structure before the study starts, so an exception on
// reading a setting ends the run before any of its work is done.
void TformToolsReporting::EEA_NCE_AnnexI_reporting()
{
    RunTool(
        [this] {
            const settings::IniStore& store = MainWindow().Registry();
            using namespace reporting;
            CountryStudyFiles files;
            files.PredictorsWorkbook = RequiredSetting(store, keys::CountryPredictorsWorkbook);
            files.HabitatStatisticsWorkbook =
                RequiredSetting(store, keys::CountryHabitatStatisticsWorkbook);
            files.ObservationsFolder = RequiredSetting(store, keys::CountryObservationsFolder);
            files.ModelOutputFolder = RequiredSetting(store, keys::CountryModelOutputFolder);
            files.PictureFolder = RequiredSetting(store, keys::CountryPictureFolder);
            files.ReportWorkbook = RequiredSetting(store, keys::CountryReportWorkbook);
            RunCountryStudy(files, *GIS, [this](int percent) { SetProgress(percent); });
        },
        true);
}

void TformToolsReporting::btnEINISFactSheetsClick()
{
    RunTool(
        [this] {
            const settings::IniStore& store = MainWindow().Registry();
            using namespace reporting;
            FactSheetFiles files;
            files.ClassificationWorkbook = RequiredSetting(store, keys::HabitatClassificationWorkbook);
            files.Resolution4Workbook = RequiredSetting(store, keys::Resolution4Workbook);
            files.RelationshipsWorkbook = RequiredSetting(store, keys::HabitatRelationshipsWorkbook);
            files.PictureFolder = RequiredSetting(store, keys::FactSheetPictureFolder);
            files.FactSheetWorkbook = RequiredSetting(store, keys::FactSheetWorkbook);
            // Asked before writing, because the font decides the measured text widths and with
            // them the row counts of the sheets. It is a warning only: the workbook is still
            // written.
            if (!FontWarning().isEmpty()) GeneralFunctions::ShowWarning(FontWarning());
            WriteFactSheets(files);
            // Reached only when WriteFactSheets has returned, thus after the workbook was saved.
            if (OpenDocument) OpenDocument(files.FactSheetWorkbook);
        },
        true);
}

// Passes false to RunTool, so the window and its canvas stay after the last map.
void TformToolsReporting::btnMapsFvNClick()
{
    RunTool(
        [this] {
            using namespace reporting;
            DrawFloraMaps(ReadFloraConnection(MainWindow().Registry()),
                          RequiredSetting(MainWindow().Registry(), keys::NationalOutlineLayer),
                          RequiredSetting(MainWindow().Registry(), keys::FloraMapFolder), *GIS,
                          [this](int percent) { SetProgress(percent); });
        },
        false);
}

void TformToolsReporting::btnEMMatchingClick()
{
    RunTool(
        [this] {
            reporting::ShiftIndicatorColumns(reporting::RequiredSetting(
                MainWindow().Registry(), reporting::keys::IndicatorSpeciesWorkbook));
        },
        false);
}
