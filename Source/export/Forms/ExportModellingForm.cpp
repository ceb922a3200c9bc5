/*
 * Lets the user export plot observations as input for a species distribution model, Maxent or
 * Random Forest, and runs the export. The reference list sets FEPSG, where -1 means that no system
 * is chosen and blocks the export. actExportExecute checks the state and the selection, then calls
 * ExportModellingInput, which opens the predictors, reads and samples the occurrences, builds the
 * lines of each file and writes them at the end. Sampling and background points draw on the same
 * generator, FRandom.
 */
#include "ExportModellingForm.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QSpinBox>
#include <QStyle>
#include <QVBoxLayout>
#include <random>
#include <stdexcept>

#include "core/ConstantsAndTypes.h"
#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "core/MainWindowServices.h"
#include "dialogs/Forms/SelectCoordinateSystemForm.h"
#include "platform/gis/RasterLayer.h"
#include "platform/ui/UserDialogs.h"

namespace {

// Joins two draws into 64 bits, as one draw is an unsigned int, normally of 32 bits. A high draw
// of 1 and a low draw of 5 give 4294967301.
quint64 EntropySeed()
{
    std::random_device device;
    return (quint64(device()) << 32) ^ device();
}

}  // namespace

// The generator is seeded once, when the form is made, and not before each export. The controls
// are added in the order in which they appear, below what the base form has already made.
TformExportModelling::TformExportModelling(MainWindowServices& mainWindow, QWidget* parent)
    : TformExportBase(mainWindow, QStringLiteral("formExportModelling"), parent),
      FRandom(EntropySeed())
{
    setWindowTitle(QStringLiteral("Export to modelling input file"));
    setWindowFlag(Qt::Tool);
    resize(500, 350);
    SaveDialog = {QStringLiteral("Export to modelling input file"),
                  QStringLiteral("Comma delimited file|*.csv"), QStringLiteral(".csv")};
    edtFileName->setPlaceholderText(QStringLiteral("Enter name output file"));
    edtFileName->setToolTip(QStringLiteral("Enter name output file"));

    auto* referenceRow = new QHBoxLayout;
    auto* referenceLabel = new QLabel(QStringLiteral("Spatial reference"), this);
    cmxSpatialReference = new QComboBox(this);
    cmxSpatialReference->setObjectName(QStringLiteral("cmxSpatialReference"));
    cmxSpatialReference->addItem(QStringLiteral("WGS84 (epsg: 4326)"), 4326);
    cmxSpatialReference->addItem(QStringLiteral("ETRS LEA 1989 (epsg: 3035)"), 3035);
    cmxSpatialReference->addItem(QStringLiteral("Amersfoort / RD New (epsg: 28992)"), 28992);
    cmxSpatialReference->addItem(QStringLiteral("OpenStreetMap (3857)"), 3857);
    // Has to remain the last entry, as cmxSpatialReferenceChange compares the index with the end
    // of the list.
    cmxSpatialReference->addItem(CustomReference, -1);
    cmxSpatialReference->setCurrentIndex(0);
    referenceLabel->setBuddy(cmxSpatialReference);
    lblReferenceSystem = new QLabel(this);
    lblReferenceSystem->setObjectName(QStringLiteral("lblReferenceSystem"));
    referenceRow->addWidget(referenceLabel);
    referenceRow->addWidget(cmxSpatialReference, 1);
    ClientLayout()->addLayout(referenceRow);
    ClientLayout()->addWidget(lblReferenceSystem);

    auto* randomRow = new QHBoxLayout;
    auto* randomLabel = new QLabel(QStringLiteral("Random select  (0 = export all)"), this);
    edtRandom = new QSpinBox(this);
    edtRandom->setObjectName(QStringLiteral("edtRandom"));
    // The spin box keeps typed numbers within these limits too. The step of 1000 applies to the
    // arrows only, so a value such as 250 can still be typed.
    edtRandom->setRange(0, 100000);
    edtRandom->setSingleStep(1000);
    edtRandom->setValue(0);
    randomLabel->setBuddy(edtRandom);
    randomRow->addWidget(randomLabel);
    randomRow->addWidget(edtRandom);
    randomRow->addStretch(1);
    ClientLayout()->addLayout(randomRow);

    radGrpModels = new QGroupBox(QStringLiteral("Model"), this);
    radGrpModels->setObjectName(QStringLiteral("radGrpModels"));
    auto* models = new QHBoxLayout(radGrpModels);
    radMaxent = new QRadioButton(QStringLiteral("Maxent"), radGrpModels);
    radRandomForest = new QRadioButton(QStringLiteral("Random Forest"), radGrpModels);
    // Radio buttons with the same parent exclude each other, so one model is always chosen and the
    // export needs to read radMaxent only.
    radRandomForest->setChecked(true);
    models->addWidget(radMaxent);
    models->addWidget(radRandomForest);
    ClientLayout()->addWidget(radGrpModels);

    auto* folderRow = new QHBoxLayout;
    auto* folderLabel = new QLabel(QStringLiteral("Folder name predictors"), this);
    edtNameFolderPredictors = new QLineEdit(this);
    edtNameFolderPredictors->setObjectName(QStringLiteral("edtNameFolderPredictors"));
    edtNameFolderPredictors->setToolTip(QStringLiteral("Select folder with predictors"));
    QAction* folder = edtNameFolderPredictors->addAction(
        style()->standardIcon(QStyle::SP_DirOpenIcon), QLineEdit::TrailingPosition);
    folder->setObjectName(QStringLiteral("edtNameFolderPredictorsButton"));
    connect(folder, &QAction::triggered, this,
            &TformExportModelling::edtNameFolderPredictorsButtonClick);
    folderLabel->setBuddy(edtNameFolderPredictors);
    folderRow->addWidget(folderLabel);
    folderRow->addWidget(edtNameFolderPredictors, 1);
    ClientLayout()->addLayout(folderRow);

    // Reacts to the user's picks alone, including a second pick of the same entry, so the custom
    // dialog can be opened again.
    connect(cmxSpatialReference, &QComboBox::activated, this,
            &TformExportModelling::cmxSpatialReferenceChange);
    // Earlier calls returned at the test for the missing list, so the state of the action is
    // worked out here for the first time.
    actExportUpdate();
}

// A name set beforehand replaces the text of the box at every show; an empty one leaves the box
// alone.
void TformExportModelling::showEvent(QShowEvent* event)
{
    TformExportBase::showEvent(event);
    if (!FFilename.isEmpty()) edtFileName->setText(FFilename);
}

void TformExportModelling::actExportUpdate()
{
    if (!cmxSpatialReference) return;  // called by the base before the controls exist
    actExport->setEnabled(!edtFileName->text().isEmpty() &&
                          cmxSpatialReference->currentIndex() >= 0);
}

void TformExportModelling::cmxSpatialReferenceChange()
{
    // Cleared first, so that a cancelled custom choice leaves no system instead of silently
    // keeping the previous one. actExportExecute does nothing while the value is -1.
    FEPSG = -1;
    if (cmxSpatialReference->currentIndex() == cmxSpatialReference->count() - 1)
        SelectCustomReference();
    else
        FEPSG = cmxSpatialReference->currentData().toInt();
    actExportUpdate();
}

void TformExportModelling::SelectCustomReference()
{
    // Emptied before the dialog opens, so the name of an earlier custom system does not stay
    // behind after a cancel.
    lblReferenceSystem->clear();
    const auto system = dialogs::SelectCoordinateSystem(QStringLiteral("Spatial reference"), 4326);
    if (!system) return;
    FEPSG = system->Code;
    lblReferenceSystem->setText(system->Name);
}

void TformExportModelling::edtNameFolderPredictorsButtonClick()
{
    const QString folder = ui::Dialogs().SelectFolder(QStringLiteral("Select folder with predictors"),
                                                      edtNameFolderPredictors->text());
    // An empty result means that no folder was chosen; the present one is kept.
    if (!folder.isEmpty()) edtNameFolderPredictors->setText(folder);
}

void TformExportModelling::actExportExecute()
{
    // Reading the occurrences processes events, so the action can be triggered again during a run;
    // FRunning stops that second run.
    if (FRunning || FEPSG == -1) return;
    if (MainWindow().Db().TempPlotObsCount() <= 0) {
        GeneralFunctions::ShowWarning(NoSelectionMessage);
        return;
    }
    FRunning = true;
    bool written = false;
    try {
        written = ExportModellingInput();
    } catch (const std::exception& e) {
        written = false;
        GeneralFunctions::ShowWarning(QString::fromUtf8(e.what()));
    }
    FRunning = false;
    // After a failure the dialog stays open with the user's choices, to try again.
    if (!written) {
        ProgressBar->setValue(0);
        ShowStatus(QString());
        return;
    }
    close();
}

// Returns false, after a warning, when no occurrences were found; other failures are thrown. All
// lines are built in memory before the first file is written, so an error while reading or drawing
// leaves no half-finished set of files.
bool TformExportModelling::ExportModellingInput()
{
    TmodDb& db = MainWindow().Db();
    ShowStatus(QStringLiteral("Opening predictors..."));
    // Opened before the plot observations are read, so a problem with the folder shows up before
    // the longer work. The result may be empty, and then no background file is made.
    const modelling::TPredictors predictors =
        modelling::OpenPredictors(edtNameFolderPredictors->text().trimmed());

    const QString fileName = edtFileName->text();
    const QFileInfo info(fileName);
    // Takes the file name without its folder and last extension: "D:/out/my.species.csv" gives
    // "my.species". It serves both as the name in the lines and as the base of the main file.
    const QString entity = info.completeBaseName();

    ShowStatus(QStringLiteral("Reading plot observations..."));
    // The coordinates are asked for in the system of FEPSG. The callback moves the bar and keeps
    // the window painted meanwhile.
    std::vector<modelling::TCoordinate> occurrences =
        modelling::ReadOccurrences(db, FEPSG, [this](int percent) {
            ProgressBar->setValue(percent);
            QCoreApplication::processEvents();
        });
    if (occurrences.empty()) {
        GeneralFunctions::ShowWarning(NoOccurrencesMessage);
        return false;
    }
    // The list is moved in and replaced by the chosen part, so the full list is gone after this
    // step. The draw needs the number from edtRandom, where 0 keeps all.
    occurrences = modelling::ChooseOccurrences(std::move(occurrences), edtRandom->value(),
                                               db.TempPlotObsCount(), FRandom);

    const bool maxent = radMaxent->isChecked();
    std::vector<std::pair<QString, QStringList>> files;
    // The extension is always ".csv", whatever was typed: "D:/out/oak.txt" becomes
    // "D:/out/oak.csv". A name without a folder gets the path "." and lands in the current folder.
    // Only the Random Forest lines need the predictors.
    files.emplace_back(info.path() + QLatin1Char('/') + entity + QStringLiteral(".csv"),
                       maxent ? modelling::MaxentLines(entity, occurrences)
                              : modelling::RandomForestLines(entity, occurrences, predictors));
    // Background points are drawn from the predictors, for either model, so without predictors the
    // main file is the only one.
    if (!predictors.empty()) {
        ShowStatus(QStringLiteral("Drawing background points..."));
        files.emplace_back(fileName + QStringLiteral("_background.csv"),
                           modelling::BackgroundLines(entity, predictors, FRandom));
    }
    ShowStatus(QStringLiteral("Writing files..."));
    modelling::WriteFiles(files);
    return true;
}
