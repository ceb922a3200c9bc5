/*
 * Gives plot observations a location from the coordinates held in two of their header fields. The
 * constructor fills both field lists, PreviewLocations checks the EPSG code, keeps it in FEpsgFrom
 * and draws the points, and SaveLocations reads the fields again and stores the locations. A
 * preview must come first, because Save refuses to run while FEpsgFrom is 0. Reading and storing
 * go through HeaderCoordinates, while the map frame serves for the preview only.
 */
#include "CoordinateConverterToWGS84Form.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <stdexcept>

#include "MapFrame.h"
#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "dialogs/Forms/SelectCoordinateSystemForm.h"
#include "core/MainWindowServices.h"
#include "maps/HeaderCoordinates.h"
#include "platform/gis/CoordinateSystem.h"
#include "platform/ui/UserDialogs.h"

TformCoordinateConverterToWGS84::TformCoordinateConverterToWGS84(MainWindowServices& mainWindow,
                                                                 QWidget* parent)
    : TformBaseSave(mainWindow, QStringLiteral("formCoordinateConverterToWGS84"), parent)
{
    setWindowTitle(QStringLiteral("Coordinate converter"));
    auto* layout = new QVBoxLayout(RzPanel1);

    FframeMap = new TframeMap(mainWindow, RzPanel1);
    FframeMap->SetParentForm(this);
    layout->addWidget(FframeMap, 1);

    auto* form = new QFormLayout;
    cmxFieldX = new QComboBox;
    cmxFieldX->setObjectName(QStringLiteral("cmxFieldX"));
    cmxFieldY = new QComboBox;
    cmxFieldY->setObjectName(QStringLiteral("cmxFieldY"));
    for (QComboBox* box : {cmxFieldX, cmxFieldY}) box->setMaxVisibleItems(25);
    edtCoordinateSystem = new QLineEdit;
    edtCoordinateSystem->setObjectName(QStringLiteral("edtCoordinateSystem"));
    edtCoordinateSystem->setPlaceholderText(QStringLiteral("EPSG code"));
    dialogs::AddCoordinateSystemSearch(edtCoordinateSystem, QStringLiteral("Coordinate system"));
    btnPreview = new QPushButton(QStringLiteral("Preview"));
    btnPreview->setObjectName(QStringLiteral("btnPreview"));
    // Keeps Enter in the code box from starting a preview, as an auto-default button would.
    btnPreview->setAutoDefault(false);
    auto* system = new QHBoxLayout;
    system->addWidget(edtCoordinateSystem, 1);
    system->addWidget(btnPreview);
    form->addRow(QStringLiteral("Field X coordinate"), cmxFieldX);
    form->addRow(QStringLiteral("Field Y coordinate"), cmxFieldY);
    form->addRow(QStringLiteral("Coordinate system"), system);
    layout->addLayout(form);

    actSave = new QAction(QStringLiteral("Save"), this);
    actSave->setObjectName(QStringLiteral("actSave"));
    SetSaveAction(actSave);

    // The header fields of the current profile, or of the selection when no profile is chosen;
    // the coordinate fields of the location itself are left out.
    TmodDb& db = mainWindow.Db();
    bool ok = false;
    // A value that is not a number leaves ok false, which counts as no profile chosen.
    const int profile = mainWindow.SelectedProfileValue().toInt(&ok);
    if (ok && profile > 0)
        db.GetHeaderFields(profile, FKSFields, true);
    else
        db.GetHeaderFields(QStringLiteral("-999"), true, FKSFields, true, true, false);
    for (int i = 0; i < FKSFields.Count(); ++i) {
        const TKSField* field = FKSFields[i];
        for (QComboBox* box : {cmxFieldX, cmxFieldY})
            box->addItem(field->Description, field->ID);
    }
    // Adding the first item to a combo box makes it current. Going back to -1 makes the user
    // choose both fields, and the buttons stay disabled until that is done.
    for (QComboBox* box : {cmxFieldX, cmxFieldY}) box->setCurrentIndex(-1);

    // Connected after the lists are filled, so that filling them does not call UpdateButtons for
    // each change.
    connect(cmxFieldX, &QComboBox::currentIndexChanged, this, [this] { UpdateButtons(); });
    connect(cmxFieldY, &QComboBox::currentIndexChanged, this, [this] { UpdateButtons(); });
    connect(edtCoordinateSystem, &QLineEdit::textChanged, this, [this] { UpdateButtons(); });
    connect(btnPreview, &QPushButton::clicked, this, [this] { PreviewLocations(); });
    connect(actSave, &QAction::triggered, this, [this] { SaveLocations(); });
    UpdateButtons();
}

TformCoordinateConverterToWGS84::~TformCoordinateConverterToWGS84() = default;

void TformCoordinateConverterToWGS84::showEvent(QShowEvent* event)
{
    TformBaseSave::showEvent(event);
    // The base maps load at the first show event only; the flag is set before the load, which
    // handles events and could let another show event in.
    if (FShown) return;
    FShown = true;
    FframeMap->LoadBaseMapsOnShow();
}

// Preview and Save need the same three inputs. That a preview has been run is not part of this
// test; SaveLocations asks for it with a message.
void TformCoordinateConverterToWGS84::UpdateButtons()
{
    const bool ready = !edtCoordinateSystem->text().trimmed().isEmpty() &&
                       cmxFieldX->currentIndex() >= 0 && cmxFieldY->currentIndex() >= 0;
    btnPreview->setEnabled(ready);
    actSave->setEnabled(ready);
}

void TformCoordinateConverterToWGS84::PreviewLocations()
{
    const int epsg = dialogs::CoordinateSystemOf(edtCoordinateSystem);
    if (epsg <= 0) {
        GeneralFunctions::ShowWarning(
            QStringLiteral("Type the EPSG code of the coordinate system, such as 28992"));
        return;
    }
    try {
        gis::CoordinateSystem::FromEpsg(epsg);  // an unknown code raises here
        // SaveLocations stores with this code, the one last previewed, and not with the text the
        // box holds at that moment.
        FEpsgFrom = epsg;
        std::vector<std::pair<double, double>> points;
        QString failure;
        // An error while reading is kept as text instead of being shown at once, so that the map
        // is brought up to date first. When drawing fails as well, the reading error is the one
        // reported.
        try {
            ui::WaitCursor wait;
            for (const auto& p : HeaderCoordinates::Read(MainWindow().Db(),
                                                         cmxFieldX->currentData().toInt(),
                                                         cmxFieldY->currentData().toInt()))
                points.emplace_back(p.X, p.Y);
        } catch (const std::exception& e) {
            failure = QString::fromStdString(e.what());
        }
        // The points read so far are shown, also after a failure.
        try {
            // 4326 applies only when the map has no system of its own. With false as the last
            // argument a point that cannot be transformed ends the drawing with an error; the
            // points before it stay on the map.
            FframeMap->ShowPoints(LayerName, points, epsg, 4326, false);
        } catch (const std::exception& e) {
            if (failure.isEmpty()) failure = QString::fromStdString(e.what());
        }
        if (!failure.isEmpty()) GeneralFunctions::ShowWarning(failure);
    } catch (const std::exception& e) {
        GeneralFunctions::ShowWarning(QString::fromStdString(e.what()));
    }
}

void TformCoordinateConverterToWGS84::SaveLocations()
{
    if (FEpsgFrom == 0) {
        GeneralFunctions::ShowWarning(
            QStringLiteral("Run preview first to check if the conversion has succeeded"));
        return;
    }
    TmodDb& db = MainWindow().Db();
    try {
        ui::WaitCursor wait;
        // The values are read anew, so the fields chosen now are the ones that count, also when
        // they were changed after the preview.
        const auto points = HeaderCoordinates::Read(db, cmxFieldX->currentData().toInt(),
                                                    cmxFieldY->currentData().toInt());
        if (points.empty()) {
            GeneralFunctions::ShowWarning(QStringLiteral("No numbers found to convert"));
            return;
        }
        // Asks once for all the plots that have a location. Answering no leaves the dialog open
        // with nothing stored.
        const int located = HeaderCoordinates::PlotsWithLocation(db, points);
        if (located > 0 &&
            !GeneralFunctions::AskYesNo(
                QStringLiteral("%1 plot(s) have a location already. Replace these locations?")
                    .arg(located)))
            return;
        HeaderCoordinates::Store(db, points, FEpsgFrom);
    } catch (const std::exception& e) {
        GeneralFunctions::ShowError(QString::fromStdString(e.what()));
        return;
    }
    // Reached only when Store has returned without an error; the failing and declined paths have
    // left the method above, with the dialog still open.
    MainWindow().LastUpdated();
    accept();
}
