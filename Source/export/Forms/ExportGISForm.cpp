/*
 * Lets the user set up a GIS export and runs it. The controls keep FEPSG, the grid buttons and
 * FHeaderFields up to date; ExportGISFile gathers them into one options record and passes it to
 * gisexport with callbacks that feed the status text, the progress bar and FReport.
 * actExportExecute wraps that run, turns exceptions into a warning and closes the form only when
 * ExportGISFile returned true. The chosen coordinate system decides whether grid cells are
 * offered, and the species names depend on both the chosen species and the one-occurrence box.
 */
#include "ExportGISForm.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <stdexcept>

#include "core/ConstantsAndTypes.h"
#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "core/JobReport.h"
#include "core/MainWindowServices.h"
#include "dialogs/Forms/SelectCoordinateSystemForm.h"
#include "export/GisFileExport.h"
#include "platform/gis/CoordinateSystem.h"
#include "platform/ui/UserDialogs.h"
#include "reference/Forms/PicklistDataFieldsForm.h"

namespace {

// Indexed by the button ids of FGrids, so the order must match the captions in the constructor:
// button 3, "10 km", gives 10000, and 0 stands for points.
constexpr int GridSizes[] = {0, 1000, 5000, 10000, 50000};

}  // namespace

TformExportGIS::TformExportGIS(MainWindowServices& mainWindow, QWidget* parent)
    : TformExportBase(mainWindow, QStringLiteral("formExportGIS"), parent)
{
    setWindowTitle(QStringLiteral(" Export to GIS file"));
    setWindowFlag(Qt::Tool);
    setFixedSize(510, 500);
    SaveDialog = {QStringLiteral(" Export to GIS file"), gisexport::SaveFilter,
                  QStringLiteral(".shp")};

    auto* referenceRow = new QHBoxLayout;
    auto* referenceLabel = new QLabel(QStringLiteral("Spatial reference"), this);
    cmxSpatialReference = new QComboBox(this);
    cmxSpatialReference->setObjectName(QStringLiteral("cmxSpatialReference"));
    cmxSpatialReference->addItem(QStringLiteral("WGS84 (epsg: 4326)"), 4326);
    cmxSpatialReference->addItem(QStringLiteral("ETRS LEA 1989 (epsg: 3035)"), 3035);
    cmxSpatialReference->addItem(QStringLiteral("Amersfoort / RD New (epsg: 28992)"), 28992);
    cmxSpatialReference->addItem(QStringLiteral("OpenStreetMap (3857)"), 3857);
    // Must stay the last entry, because cmxSpatialReferenceChange recognises it by its position.
    // Its data of -1 is not a usable code and is not read there.
    cmxSpatialReference->addItem(CustomReference, -1);
    referenceLabel->setBuddy(cmxSpatialReference);
    referenceRow->addWidget(referenceLabel);
    referenceRow->addWidget(cmxSpatialReference, 1);
    ClientLayout()->addLayout(referenceRow);
    lblReferenceSystem = new QLabel(this);
    lblReferenceSystem->setObjectName(QStringLiteral("lblReferenceSystem"));
    ClientLayout()->addWidget(lblReferenceSystem);

    radGrpGrids = new QGroupBox(QStringLiteral("Grid size"), this);
    radGrpGrids->setObjectName(QStringLiteral("radGrpGrids"));
    auto* grids = new QHBoxLayout(radGrpGrids);
    FGrids = new QButtonGroup(this);
    const QStringList captions{QStringLiteral("Point"), QStringLiteral("1 km"),
                               QStringLiteral("5 km"), QStringLiteral("10 km"),
                               QStringLiteral("50 km")};
    for (int i = 0; i < captions.size(); ++i) {
        auto* button = new QRadioButton(captions[i], radGrpGrids);
        // The id is the position in the captions and so the index into GridSizes.
        FGrids->addButton(button, i);
        grids->addWidget(button);
    }
    FGrids->button(0)->setChecked(true);
    radGrpGrids->setEnabled(false);
    ClientLayout()->addWidget(radGrpGrids);

    chkOnlyOneOccurence = new QCheckBox(QStringLiteral("Only one occurrence per geometry"), this);
    chkOnlyOneOccurence->setObjectName(QStringLiteral("chkOnlyOneOccurence"));
    ClientLayout()->addWidget(chkOnlyOneOccurence);

    grpBoxHeaderData = new QGroupBox(QStringLiteral("Header data"), this);
    grpBoxHeaderData->setObjectName(QStringLiteral("grpBoxHeaderData"));
    auto* header = new QHBoxLayout(grpBoxHeaderData);
    cmxProfile = new QComboBox(grpBoxHeaderData);
    cmxProfile->setObjectName(QStringLiteral("cmxProfile"));
    cmxProfile->setToolTip(QStringLiteral("Select profile"));
    cmxProfile->setMaxVisibleItems(25);
    btnComposeHeader = new QPushButton(QStringLiteral("..."), grpBoxHeaderData);
    btnComposeHeader->setObjectName(QStringLiteral("btnComposeHeader"));
    btnComposeHeader->setToolTip(QStringLiteral("Select header data parameters from list"));
    header->addWidget(cmxProfile, 1);
    header->addWidget(btnComposeHeader);
    ClientLayout()->addWidget(grpBoxHeaderData);

    chkIncludedSpeciesNames =
        new QCheckBox(QStringLiteral("Include names of selected species"), this);
    chkIncludedSpeciesNames->setObjectName(QStringLiteral("chkIncludedSpeciesNames"));
    chkIncludedSpeciesNames->setEnabled(false);
    ClientLayout()->addWidget(chkIncludedSpeciesNames);
    ClientLayout()->addStretch(1);

    FillProfiles();
    // The species that the last query looked for; without them the names cannot be asked for.
    SetSelectedSpecies(mainWindow.SelectedSpecies());

    // The activated signal comes only from a choice by the user, so setCurrentIndex elsewhere in
    // this form does not run the handler. It also comes when the current entry is picked again,
    // which lets the user reopen the dialog behind the custom entry.
    connect(cmxSpatialReference, &QComboBox::activated, this,
            &TformExportGIS::cmxSpatialReferenceChange);
    connect(chkOnlyOneOccurence, &QCheckBox::clicked, this,
            &TformExportGIS::chkOnlyOneOccurenceClick);
    connect(btnComposeHeader, &QPushButton::clicked, this, &TformExportGIS::ComposeHeaderFields);
}

// Without species the tick is taken away as well as the box disabled, since ExportGISFile reads
// the tick and not the enabled state. The enabling rule is the same as in
// chkOnlyOneOccurenceClick; the two must be changed together.
void TformExportGIS::SetSelectedSpecies(const QString& value)
{
    FSelectedSpecies = value;
    if (value.isEmpty()) chkIncludedSpeciesNames->setChecked(false);
    chkIncludedSpeciesNames->setEnabled(!value.isEmpty() && !chkOnlyOneOccurence->isChecked());
}

// The id is -1 when no button is checked; that, like an id past the end of the table, counts as
// points.
int TformExportGIS::GridSize() const
{
    const int index = FGrids->checkedId();
    return index >= 0 && index < int(std::size(GridSizes)) ? GridSizes[index] : 0;
}

void TformExportGIS::FillProfiles()
{
    FillProfileList(cmxProfile, MainWindow().Db(), QStringLiteral("Standard Reridure v2 fields"));
}

// Puts the reference back to the default of the database each time the form is shown: RD New for a
// Dutch database, otherwise WGS84. Setting the index does not run cmxSpatialReferenceChange, so
// FEPSG has to be set here too. The indexes 2 and 0 rest on the order in which the constructor
// adds the entries.
void TformExportGIS::showEvent(QShowEvent* event)
{
    TformExportBase::showEvent(event);
    if (MainWindow().Db().IsDutchDb()) {
        cmxSpatialReference->setCurrentIndex(2);
        radGrpGrids->setEnabled(true);
        FEPSG = 28992;
    } else {
        cmxSpatialReference->setCurrentIndex(0);
        FEPSG = 4326;
    }
}

// Goes back to "Point" before the group is disabled, because GridSize reads the checked button
// even then. With "5 km" chosen, a switch to WGS84 makes the grid size 0 instead of leaving 5000
// in force.
void TformExportGIS::SetGrids(bool enabled)
{
    if (!enabled) FGrids->button(0)->setChecked(true);
    radGrpGrids->setEnabled(enabled);
}

// The first entry is in degrees, where a cell size in metres has no meaning, so it turns the grids
// off. The entries between it and the last are projected systems and carry their code as item
// data.
void TformExportGIS::cmxSpatialReferenceChange()
{
    const int index = cmxSpatialReference->currentIndex();
    if (index == cmxSpatialReference->count() - 1) {
        SelectCoordinateSystem();
    } else if (index == 0) {
        SetGrids(false);
        FEPSG = 4326;
    } else {
        SetGrids(true);
        FEPSG = cmxSpatialReference->currentData().toInt();
    }
}

void TformExportGIS::SelectCoordinateSystem()
{
    try {
        const auto system =
            dialogs::SelectCoordinateSystem(QStringLiteral("Coordinate system"), 4326);
        if (!system) return;
        // Looked up before any member or control is changed, so an exception here leaves the code,
        // the label and the grids as they were. The catch below keeps it from leaving a Qt slot.
        const bool geographic = gis::CoordinateSystem::FromEpsg(system->Code).IsGeographic();
        FEPSG = system->Code;
        lblReferenceSystem->setText(system->Name);
        SetGrids(!geographic);
    } catch (const std::exception& e) {
        GeneralFunctions::ShowWarning(QString::fromUtf8(e.what()));
    }
}

// Names of species are not combined with one occurrence per geometry, so the tick is cleared. When
// this box is unticked again the names can be chosen only if there are species, and the earlier
// tick does not come back.
void TformExportGIS::chkOnlyOneOccurenceClick()
{
    const bool only = chkOnlyOneOccurence->isChecked();
    grpBoxHeaderData->setEnabled(!only);
    if (only) chkIncludedSpeciesNames->setChecked(false);
    chkIncludedSpeciesNames->setEnabled(!only && !FSelectedSpecies.isEmpty());
}

void TformExportGIS::ComposeHeaderFields()
{
    TformPicklistDataFields picker(MainWindow());
    picker.SetSaveRestore(true);
    picker.SetFieldDomain(doHeaderData);
    // The picker gets a pointer to the form's own list, the one that ExportGISFile later passes to
    // the export.
    picker.SetFields(&FHeaderFields);
    picker.exec();
    if (picker.IsSaved()) cmxProfile->setCurrentIndex(0);
}

void TformExportGIS::FileNameSelected()
{
    const QString suffix = QFileInfo(edtFileName->text()).suffix().toLower();
    // Both formats are defined in WGS84 coordinates. The suffix was put in lower case first, so
    // "Sites.KML" counts as well.
    const bool wgs84Only = suffix == QLatin1String("kml") || suffix == QLatin1String("gpx");
    if (wgs84Only) cmxSpatialReference->setCurrentIndex(0);
    cmxSpatialReference->setEnabled(!wgs84Only);
}

void TformExportGIS::actExportExecute()
{
    // The progress callback processes events during the export, so a second click can arrive here
    // while the first run is still busy; the flag turns it away.
    if (FRunning) return;
    FRunning = true;
    bool written = false;
    try {
        // Local to the try block, so it is destroyed before the catch shows its warning.
        ui::WaitCursor wait;
        written = ExportGISFile();
    } catch (const std::exception& e) {
        written = false;
        ProgressBar->setValue(0);
        ShowStatus(QString());
        GeneralFunctions::ShowWarning(QString::fromUtf8(e.what()));
    }
    FRunning = false;
    if (!written) return;
    close();
    GeneralFunctions::ShowInfo(FReport);
}

// Returns false, after a warning, for a name without an extension and for an empty selection; both
// are tested before the header fields are extended or the export is called. Failures of the export
// itself come out as exceptions for actExportExecute.
bool TformExportGIS::ExportGISFile()
{
    const QString fileName = edtFileName->text().trimmed();
    if (QFileInfo(fileName).suffix().isEmpty()) {
        GeneralFunctions::ShowWarning(NoExtensionMessage);
        return false;
    }
    TmodDb& db = MainWindow().Db();
    if (db.TempPlotObsCount() <= 0) {
        GeneralFunctions::ShowWarning(NoSelectionMessage);
        return false;
    }
    AddProfileHeaderFields(db, cmxProfile->currentData().toInt(), FHeaderFields);

    gisexport::TOptions options;
    options.FileName = fileName;
    // The filter position is cast straight to the format, so the order of the filters in
    // SaveFilter must match the values of TFormat. Positions 1 to 4 are taken as they are;
    // anything else, such as 0 or 5, becomes a shapefile.
    const int filter = SaveDialog.FilterIndex;
    options.Format = filter >= 1 && filter <= 4 ? gisexport::TFormat(filter)
                                                : gisexport::TFormat::Shapefile;
    options.EPSG = FEPSG;
    options.GridSize = GridSize();
    options.OnlyOneOccurrence = chkOnlyOneOccurence->isChecked();
    options.SpeciesNames = chkIncludedSpeciesNames->isChecked();
    options.SelectedSpecies = FSelectedSpecies;
    gisexport::TFeedback feedback;
    feedback.Status = [this](const QString& text) { ShowStatus(text); };
    // Processing events lets the bar repaint while the export holds the main thread.
    feedback.Progress = [this](int percent) {
        ProgressBar->setValue(percent);
        QCoreApplication::processEvents();
    };
    // Only stores the text; actExportExecute shows it once the form has closed. A text in cut is
    // joined to the report with "; ".
    feedback.Finished = [this](int written, const QString& file, const QString& cut) {
        FReport = JobReport::Exported(written, file);
        if (!cut.isEmpty()) FReport += QStringLiteral("; ") + cut;
    };
    gisexport::ExportGISFile(db, FHeaderFields, options, feedback);
    return true;
}
