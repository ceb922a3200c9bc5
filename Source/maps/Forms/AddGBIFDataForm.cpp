/*
 * Lets the user tick species, by hand or through a habitat type, and draws the records found for
 * them as one layer on the map. The list items hold the selection: the tick, the species numbers
 * in item roles and the required marker at the start of the text. FSelectedSpecies counts the
 * ticks, and FFilling keeps the change handler quiet while code alters items. Draw collects the
 * ticked items into a query, fetches the coordinates and turns them into cells or points in the
 * map's system. The module and the map must be set from outside before the first show, since the
 * lists are filled only then.
 */
#include "AddGBIFDataForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDate>
#include <QFontMetrics>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <memory>

#include "core/CoordinateConversion.h"
#include "core/GeneralFunctions.h"
#include "core/MainWindowServices.h"
#include "maps/GBIFModule.h"
#include "platform/gis/GisTypes.h"
#include "platform/gis/MapCanvas.h"
#include "platform/gis/VectorLayer.h"
#include "platform/ui/UserDialogs.h"

namespace {

// Role UserRole + 3, used further down, remembers the tick state that was last counted for an
// item.
constexpr int SpeciesIdRole = Qt::UserRole + 1;
constexpr int SpeciesNrRole = Qt::UserRole + 2;
// Side of a grid cell in metres, and also the factor that turns the digits of a cell code into
// coordinates.
constexpr double CellSize = 10000;

// The marker in the text is the only record that a species is required, so code that replaces an
// item's text must keep it.
bool IsRequired(const QListWidgetItem* item) { return item->text().startsWith(SelectedMarker); }

}  // namespace

// The signals are connected at the end, after the starting values are set; the handlers use
// widgets that do not exist yet while the earlier ones are being built.
TformAddGBIFData::TformAddGBIFData(MainWindowServices& mainWindow, QWidget* parent)
    : TformBase(mainWindow, ComponentName, parent)
{
    setWindowTitle(Caption);
    setWindowFlag(Qt::Tool);
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    resize(620, 560);
    auto* layout = new QHBoxLayout(RzPanel1);
    ListView = new QListWidget(RzPanel1);
    ListView->setObjectName(QStringLiteral("ListView"));
    layout->addWidget(ListView, 1);
    auto* side = new QVBoxLayout;
    layout->addLayout(side);
    auto* form = new QFormLayout;
    cmxHabtypes = new QComboBox(RzPanel1);
    cmxHabtypes->setObjectName(QStringLiteral("cmxHabtypes"));
    cmxHabtypes->setMaxVisibleItems(40);
    form->addRow(QStringLiteral("Natura 2000 habitat type"), cmxHabtypes);
    side->addLayout(form);
    auto* basis = new QGroupBox(QStringLiteral("Basis of record"), RzPanel1);
    basis->setObjectName(QStringLiteral("chkGrpBasisOfRecord"));
    auto* basisLayout = new QVBoxLayout(basis);
    chkBasisUnknown = new QCheckBox(QStringLiteral("Unknown"), basis);
    chkBasisObservation = new QCheckBox(QStringLiteral("Observation"), basis);
    chkBasisSpecimen = new QCheckBox(QStringLiteral("Preserved specimem"), basis);
    chkBasisObservation->setChecked(true);
    for (QCheckBox* box : {chkBasisUnknown, chkBasisObservation, chkBasisSpecimen})
        basisLayout->addWidget(box);
    side->addWidget(basis);
    auto* numbers = new QFormLayout;
    edtCoordinatePrecision = new QSpinBox(RzPanel1);
    edtCoordinatePrecision->setObjectName(QStringLiteral("edtCoordinatePrecision"));
    edtCoordinatePrecision->setRange(0, 100000);
    edtCoordinatePrecision->setSingleStep(500);
    edtCoordinatePrecision->setValue(2500);
    numbers->addRow(QStringLiteral("Max. coordinate precision (m)"), edtCoordinatePrecision);
    edtMinYear = new QSpinBox(RzPanel1);
    edtMinYear->setObjectName(QStringLiteral("edtMinYear"));
    edtMinYear->setRange(0, QDate::currentDate().year());
    edtMinYear->setSingleStep(10);
    edtMinYear->setValue(0);
    numbers->addRow(QStringLiteral("Min. year (0 = 1950 + NULL)"), edtMinYear);
    edtThreshold = new QSpinBox(RzPanel1);
    edtThreshold->setObjectName(QStringLiteral("edtThreshold"));
    // The range goes down to -1 because SelectHabitatType passes on a threshold of -1, which the
    // spin box would otherwise raise to its minimum.
    edtThreshold->setRange(-1, 100);
    edtThreshold->setValue(1);
    numbers->addRow(QStringLiteral("Min. # of species per grid cell"), edtThreshold);
    side->addLayout(numbers);
    auto* geometry = new QGroupBox(QStringLiteral("Presentation"), RzPanel1);
    geometry->setObjectName(QStringLiteral("radgrpGeometry"));
    radgrpGeometry = geometry;
    auto* geometryLayout = new QVBoxLayout(geometry);
    radGrids = new QRadioButton(QStringLiteral("Grids (10x10 km)"), geometry);
    radPoints = new QRadioButton(QStringLiteral("Points"), geometry);
    radGrids->setChecked(true);
    geometryLayout->addWidget(radGrids);
    geometryLayout->addWidget(radPoints);
    side->addWidget(geometry);
    lblSelectedSpecies = new QLabel(RzPanel1);
    lblSelectedSpecies->setObjectName(QStringLiteral("lblSelectedSpecies"));
    lblGeometries = new QLabel(RzPanel1);
    lblGeometries->setObjectName(QStringLiteral("lblGeometries"));
    side->addWidget(lblSelectedSpecies);
    side->addWidget(lblGeometries);
    btnClearSelection = new QPushButton(QStringLiteral("Clear selection"), RzPanel1);
    btnClearSelection->setObjectName(QStringLiteral("btnClearSelection"));
    btnShowDistribution = new QPushButton(QStringLiteral("Show distribution"), RzPanel1);
    btnShowDistribution->setObjectName(QStringLiteral("btnShowDistribution"));
    side->addWidget(btnClearSelection);
    side->addWidget(btnShowDistribution);
    ProgressBar = new QProgressBar(RzPanel1);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    ProgressBar->setRange(0, 100);
    ProgressBar->setValue(0);
    ProgressBar->setTextVisible(false);
    ProgressBar->hide();
    side->addWidget(ProgressBar);
    side->addStretch(1);
    UpdateSelectedCount();

    connect(ListView, &QListWidget::itemChanged, this,
            &TformAddGBIFData::ListViewCheckStateChange);
    connect(ListView, &QListWidget::itemDoubleClicked, this, &TformAddGBIFData::ListViewDblClick);
    // The activated signal comes only from a choice by the user, so filling the box or resetting
    // its index in FillHabitatTypes does not start a selection.
    connect(cmxHabtypes, &QComboBox::activated, this, [this] {
        try {
            SelectHabitatType();
        } catch (const std::exception& e) {
            GeneralFunctions::ShowWarning(QString::fromUtf8(e.what()));
        }
    });
    connect(edtThreshold, &QSpinBox::valueChanged, this, &TformAddGBIFData::edtThresholdChange);
    connect(btnClearSelection, &QPushButton::clicked, this, &TformAddGBIFData::ClearSelection);
    connect(btnShowDistribution, &QPushButton::clicked, this,
            &TformAddGBIFData::ShowDistribution);
    connect(ProgressBar, &QProgressBar::valueChanged, this,
            [this](int value) { ProgressBar->setTextVisible(value > 0); });
}

void TformAddGBIFData::showEvent(QShowEvent* event)
{
    TformBase::showEvent(event);
    if (FShown) return;
    // Set before filling, so a failed attempt is not repeated when the window is shown again;
    // FillSpecies and FillHabitatTypes can still be called directly.
    FShown = true;
    try {
        FillSpecies();
        FillHabitatTypes();
    } catch (const std::exception& e) {
        GeneralFunctions::ShowWarning(QString::fromUtf8(e.what()));
    }
    ListView->setFocus();
}

void TformAddGBIFData::FillSpecies()
{
    // Flags, check state, roles and colours each raise itemChanged once the item is in the list;
    // without the guard every new row would run the handler.
    FFilling = true;
    ListView->clear();
    FPickList.Clear();
    FSelectedSpecies = 0;
    if (FModGBIF) FModGBIF->GetSpecies(FPickList);
    const QFontMetrics metrics(ListView->font());
    int widest = 0;
    for (int i = 0; i < FPickList.Count(); ++i) {
        const TPickItem& pick = FPickList[i];
        auto* item = new QListWidgetItem(pick.Caption, ListView);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
        item->setData(SpeciesIdRole, pick.ID);
        // DrawItem later reads this number: a species with 0 here is shown in red while it is not
        // ticked.
        item->setData(SpeciesNrRole, pick.ID_);
        DrawItem(item);
        widest = std::max(widest, metrics.horizontalAdvance(pick.Caption));
    }
    ListView->setMinimumWidth(widest + 16 + 10);
    FFilling = false;
    UpdateSelectedCount();
}

void TformAddGBIFData::FillHabitatTypes()
{
    cmxHabtypes->clear();
    if (!FModGBIF) return;
    QStringList codes;
    FModGBIF->GetHabitattypes(codes);
    // The user sees the code with an "H" in front, while the item data keeps the bare code for the
    // query in SelectHabitatType.
    for (const QString& code : codes) cmxHabtypes->addItem(QStringLiteral("H") + code, code);
    // Adding the first item to an empty box selects it, so the choice is taken away again.
    cmxHabtypes->setCurrentIndex(-1);
}

// Blue for a ticked species overrides red, and bold is used only when it is both ticked and
// required. Setting colour and font raises itemChanged itself, so callers hold FFilling while this
// runs.
void TformAddGBIFData::DrawItem(QListWidgetItem* item)
{
    QFont font = ListView->font();
    QColor colour = ListView->palette().text().color();
    if (item->data(SpeciesNrRole).toInt() == 0) colour = Qt::red;
    if (item->checkState() == Qt::Checked) {
        colour = Qt::blue;
        font.setBold(IsRequired(item));
    }
    item->setForeground(colour);
    item->setFont(font);
}

// The signal also arrives for changes other than the tick, so the new state is compared with the
// remembered one before the counter moves.
void TformAddGBIFData::ListViewCheckStateChange(QListWidgetItem* item)
{
    if (FFilling) return;
    const bool ticked = item->checkState() == Qt::Checked;
    const bool was = item->data(Qt::UserRole + 3).toBool();
    if (ticked != was) {
        // Stored before counting: this call raises itemChanged again, and the nested run then
        // finds both states equal and does not count a second time.
        item->setData(Qt::UserRole + 3, ticked);
        if (ticked) ++FSelectedSpecies;
        else if (FSelectedSpecies > 0) --FSelectedSpecies;
        UpdateSelectedCount();
    }
    FFilling = true;
    DrawItem(item);
    FFilling = false;
}

// The marker can be removed from any item but is added only to a ticked one. Cutting with mid(1)
// relies on a marker of one character.
void TformAddGBIFData::ListViewDblClick(QListWidgetItem* item)
{
    if (!item) return;
    FFilling = true;
    if (IsRequired(item)) item->setText(item->text().mid(1));
    else if (item->checkState() == Qt::Checked) item->setText(SelectedMarker + item->text());
    DrawItem(item);
    FFilling = false;
}

void TformAddGBIFData::UpdateSelectedCount()
{
    lblSelectedSpecies->setText(QStringLiteral("Selected # of species: %1").arg(FSelectedSpecies));
}

// Brings the form back to an empty selection, and also enables the list and the button that
// SelectHabitatType may have disabled. The counter is set to 0 at the end because the handler does
// not count while FFilling is set.
void TformAddGBIFData::ClearSelection()
{
    // A change to 0 runs edtThresholdChange, which disables the choice between grids and points.
    edtThreshold->setValue(0);
    FFilling = true;
    for (int i = 0; i < ListView->count(); ++i) {
        QListWidgetItem* item = ListView->item(i);
        item->setCheckState(Qt::Unchecked);
        item->setData(Qt::UserRole + 3, false);
        if (IsRequired(item)) item->setText(item->text().mid(1));
        DrawItem(item);
    }
    FFilling = false;
    FSelectedSpecies = 0;
    UpdateSelectedCount();
    ListView->setEnabled(true);
    btnShowDistribution->setEnabled(true);
}

QListWidgetItem* TformAddGBIFData::SpeciesItem(int speciesID) const
{
    for (int i = 0; i < ListView->count(); ++i)
        if (ListView->item(i)->data(SpeciesIdRole).toInt() == speciesID) return ListView->item(i);
    return nullptr;
}

void TformAddGBIFData::SelectHabitatType()
{
    ClearSelection();
    // Without a module or a chosen type the form stays cleared.
    if (!FModGBIF || cmxHabtypes->currentIndex() < 0) return;
    TOwnedList<TGBIFSpecies> species;
    // The module fills the species list and returns the threshold. With -1 no species is ticked,
    // and the list and the draw button are disabled until ClearSelection runs again.
    const qint8 threshold =
        FModGBIF->GetSpecies(cmxHabtypes->currentData().toString().left(4), species);
    if (threshold != -1) {
        FFilling = true;
        for (const auto& s : species) {
            QListWidgetItem* item = SpeciesItem(int(s->ID));
            // Species missing from the list are passed over, and one that occurs twice is ticked
            // and counted once.
            if (!item || item->checkState() == Qt::Checked) continue;
            item->setCheckState(Qt::Checked);
            item->setData(Qt::UserRole + 3, true);
            if (s->Required) item->setText(SelectedMarker + item->text());
            DrawItem(item);
            ++FSelectedSpecies;
        }
        FFilling = false;
    }
    UpdateSelectedCount();
    edtThreshold->setValue(threshold);
    btnShowDistribution->setEnabled(threshold != -1);
    ListView->setEnabled(threshold != -1);
}

// Above 1 the choice moves to grids before the group is disabled, as points carry no number of
// species per cell. The group is usable only at exactly 1; at 0 or -1 the last choice stays in
// force.
void TformAddGBIFData::edtThresholdChange(int value)
{
    if (value > 1) radGrids->setChecked(true);
    radgrpGeometry->setEnabled(value == 1);
}

// Progress bar and its value are reset here, after the try block, so that early returns from Draw
// and failures both end with a hidden bar.
void TformAddGBIFData::ShowDistribution()
{
    try {
        Draw();
    } catch (const std::exception& e) {
        lblGeometries->clear();
        GeneralFunctions::ShowWarning(QString::fromUtf8(e.what()));
    }
    ProgressBar->hide();
    ProgressBar->setValue(0);
}

void TformAddGBIFData::Draw()
{
    if (!FModGBIF || !FGIS) return;
    TModGBIF::TQuery query;
    if (chkBasisUnknown->isChecked()) query.BasisOfRecord.push_back(1);
    if (chkBasisObservation->isChecked()) query.BasisOfRecord.push_back(2);
    if (chkBasisSpecimen->isChecked()) query.BasisOfRecord.push_back(3);
    for (int i = 0; i < ListView->count(); ++i) {
        const QListWidgetItem* item = ListView->item(i);
        if (item->checkState() != Qt::Checked) continue;
        const qint64 id = item->data(SpeciesIdRole).toLongLong();
        query.SpeciesIDs.push_back(id);
        if (IsRequired(item)) query.RequiredSpecies.push_back(id);
    }
    // With nothing ticked, the highlighted row serves as the selection, so a single species can be
    // drawn without ticking it.
    if (query.SpeciesIDs.empty() && ListView->currentItem() && ListView->currentItem()->isSelected())
        query.SpeciesIDs.push_back(ListView->currentItem()->data(SpeciesIdRole).toLongLong());
    if (query.SpeciesIDs.empty()) {
        MainWindow().ShowMessageWindow(NoSpeciesMessage);
        return;
    }
    // The spin box can hold -1, which would become 255 as an unsigned byte; the clamp makes it 0.
    query.Threshold = quint8(std::clamp(edtThreshold->value(), 0, 255));
    query.MinYear = edtMinYear->value();
    query.CoordinatePrecision = edtCoordinatePrecision->value();
    query.Grids = radGrids->isChecked();

    ui::WaitCursor wait;
    // The earlier layer goes before the query starts, so a run that finds nothing does not leave
    // old results on the map.
    if (FGIS->Get(GbifDataCaption)) {
        FGIS->Delete(GbifDataCaption);
        FGIS->InvalidateWholeMap();
        FGIS->update();
    }
    lblGeometries->setText(QStringLiteral("Wait..."));
    // Lets the label repaint before the query blocks the event loop.
    QCoreApplication::processEvents();
    FCoordinates.clear();
    FModGBIF->GetGeometries(FCoordinates, query);
    if (FCoordinates.empty()) {
        lblGeometries->setText(NoDataText);
        return;
    }
    // The kind of result is read from the first record, not from the radio buttons: cells carry
    // their code in WKT and have 0 for X and Y.
    const bool grids = FCoordinates.front()->X == 0 && FCoordinates.front()->Y == 0;
    lblGeometries->setText(QString::number(FCoordinates.size()) +
                           (grids ? QStringLiteral(" grids") : QStringLiteral(" observations")));
    ProgressBar->show();
    int epsg = FGIS->Epsg();
    // A map without a coordinate system takes on degrees (EPSG 4326), and the new layer follows
    // it.
    if (epsg <= 0) {
        epsg = 4326;
        FGIS->SetEpsg(epsg);
    }
    auto owned = std::make_unique<gis::VectorLayer>(GbifDataCaption);
    owned->SetEpsg(epsg);
    gis::FeatureStyle& style = owned->Style();
    style.AreaColor = QColor(0, 0, 255);
    style.OutlineColor = QColor(0, 0, 255);
    style.MarkerColor = QColor(0, 0, 255);
    style.MarkerOutlineColor = QColor(0, 0, 255);
    style.MarkerSize = 75;
    style.Marker = gis::MarkerShape::Circle;
    std::vector<gis::Geometry> shapes;
    const std::size_t n = FCoordinates.size();
    for (std::size_t j = 0; j < n; ++j) {
        // Percentage of records handled: with 200 records the fiftieth gives 50 * 100 / 200 = 25.
        ProgressBar->setValue(int((j + 1) * 100 / n));
        const TCoordinate& c = *FCoordinates[j];
        try {
            if (grids) {
                const QString& code = c.WKT;
                bool okX = false, okY = false;
                // The first three digits count cells eastward and the last three northward:
                // "403310" gives x0 = 4030000 and y0 = 3100000. Codes that do not parse or are not
                // six characters long are skipped.
                const double x0 = code.left(3).toInt(&okX) * CellSize;
                const double y0 = code.mid(3, 3).toInt(&okY) * CellSize;
                if (!okX || !okY || code.size() != 6) continue;
                // Each corner of the cell moved into the map's system: a cell is no square
                // there, and in degrees 10000 units would be meaningless.
                const double corners[][2] = {{x0, y0},
                                             {x0, y0 + CellSize},
                                             {x0 + CellSize, y0 + CellSize},
                                             {x0 + CellSize, y0},
                                             {x0, y0}};
                // Five points for four corners, the first repeated at the end to close the ring.
                std::vector<gis::Point> ring;
                for (const auto& corner : corners) {
                    double x = 0, y = 0;
                    CoordinateConversion::TransformEPSG(3035, epsg, corner[0], corner[1], x, y);
                    ring.push_back({x, y});
                }
                shapes.emplace_back(gis::GeometryType::Polygon,
                                    std::vector<std::vector<gis::Point>>{ring});
            } else {
                double x = 0, y = 0;
                CoordinateConversion::TransformEPSG(4326, epsg, c.X, c.Y, x, y);
                shapes.push_back(gis::Geometry::MakePoint({x, y}));
            }
        } catch (const gis::Error&) {
            continue;  // a cell or point that cannot be shown in this system
        }
    }
    // Ownership passes to the map, so the layer is reached through the returned pointer from here
    // on. The cast holds because the object handed over is a VectorLayer.
    auto* layer = static_cast<gis::VectorLayer*>(FGIS->Add(std::move(owned)));
    for (gis::Geometry& g : shapes) layer->AddShape(std::move(g));
    FGIS->InvalidateWholeMap();
    FGIS->update();
    // The number of grids or observations is shown only while the layer is being built.
    lblGeometries->clear();
}
