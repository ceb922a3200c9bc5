/*
 * Drives the dialog that turns a VegX document into records of the open database. The first show
 * of the window reads the file, fills the mapping grids and matches the taxa; the user then
 * corrects the mappings, and the import hands document and grids to the store step. Each grid is a
 * plain string table with a model over it: code writes the cells directly and must then notify the
 * model, or the view keeps showing old values. The file name and taxon list have to be set before
 * the first show, the dataset before the import. An import starts only after a successful read and
 * while no other is running.
 */
#include "ImportVegXForm.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSaveFile>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>
#include <stdexcept>

#include "StringGridModel.h"
#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "core/MainWindowServices.h"
#include "import/Forms/ImportErrorLog.h"
#include "import/ImportMatcher.h"
#include "import/ImportProgress.h"
#include "platform/ui/UserDialogs.h"

namespace {

// Red marks a row that still has no match or name; orange marks one that has a value the user
// should look at.
const QColor LightRed(255, 128, 128);
const QColor LightOrange(255, 201, 174);

// The box is returned without a parent, so the caller has to put it into a splitter or tab that
// takes it over. Adding content and below to the layout makes them children of the box, whatever
// parent they were created with.
QWidget* Titled(const QString& title, QWidget* content, QWidget* below = nullptr)
{
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QLabel(title, box));
    layout->addWidget(content, 1);
    if (below) layout->addWidget(below);
    return box;
}

}  // namespace

// The lambdas set up here read the member lists and IDs when they are called, not now, so the
// lists may still be empty and the IDs unset while the window is built.
TformImportVegX::TformImportVegX(MainWindowServices& mainWindow, QWidget* parent)
    : TImportForm(mainWindow, QStringLiteral("formImportVegX"), parent),
      FTaxonCandidates(true),
      FKSFields(true)
{
    setWindowTitle(Caption);
    setMinimumSize(1000, 600);
    auto* layout = new QVBoxLayout(RzPanel1);
    PageControl = new QTabWidget(RzPanel1);
    layout->addWidget(PageControl);

    // "Species"
    auto* species = new QSplitter(Qt::Horizontal);
    GridSpecies = NewStringGridView(species);
    lblNumberOfTaxa = new QLabel(species);
    species->addWidget(Titled(QStringLiteral("Map species"), GridSpecies, lblNumberOfTaxa));
    auto* right = new QSplitter(Qt::Vertical, species);
    GridCoverScales = NewStringGridView(right);
    right->addWidget(Titled(QStringLiteral("Map cover scale methods"), GridCoverScales));
    GridFields = NewStringGridView(right);
    lblNumberOfPlotObservations = new QLabel(right);
    right->addWidget(Titled(QStringLiteral("Map user defined header data fields"), GridFields,
                            lblNumberOfPlotObservations));
    GridStrata = NewStringGridView(right);
    right->addWidget(Titled(QStringLiteral("Map strata to layers"), GridStrata));
    species->addWidget(right);
    PageControl->addTab(species, QStringLiteral("Species"));

    // ImportData switches to tab index 1 to show the error list, so a tab added between "Species"
    // and the log would break that jump.
    auto* errorLog = new importforms::TImportErrorLog(*PageControl);
    lstErrors = errorLog->List();
    btnSaveErrorLog = errorLog->SaveButton();

    QHBoxLayout* bottom = NewStatusRow(RzPanel1);
    layout->addLayout(bottom);

    actImport = new QAction(QStringLiteral("Import"), this);
    SetSaveAction(actImport);
    connect(actImport, &QAction::triggered, this, [this] { ImportData(); });

    // Species grid: column 4 takes the taxon typed or chosen.
    FSpeciesModel = new TStringGridModel(FSpeciesGrid, this);
    // Emptying the assigned name also drops the taxon ID, otherwise the row would keep a hidden
    // link to the old taxon. The name cell is notified although its text is unchanged, because its
    // colour depends on that ID.
    FSpeciesModel->Validate = [this](int col, int row, QString& text) {
        if (col == VegX::scAssigned && text.trimmed().isEmpty()) {
            FSpeciesGrid.SetCell(VegX::scTaxonID, row, QStringLiteral("-1"));
            FSpeciesModel->CellChanged(VegX::scName, row);
        }
        return true;
    };
    // The colour sits on the file's name but comes from two other columns. The ID is tested first,
    // so a row with ID "-1" is red even if its assigned name starts with "~"; with an ID such as
    // "57" the same "~" gives orange. Row 0 is the header and stays plain.
    FSpeciesModel->CellColour = [this](int col, int row) -> QColor {
        if (row == 0 || col != VegX::scName) return {};
        if (FSpeciesGrid.Cell(VegX::scTaxonID, row) == QLatin1String("-1")) return LightRed;
        if (FSpeciesGrid.Cell(VegX::scAssigned, row).startsWith(QLatin1Char('~')))
            return LightOrange;
        return {};
    };
    auto* speciesDelegate = EditColumnByDropDown(GridSpecies, FSpeciesModel, VegX::scAssigned, 2,
                                                 [this] { return FTaxonCandidates.Names(); });
    speciesDelegate->TextEdited = [this](QComboBox& combo, int, int, const QString& text) {
        FTaxonCandidates.TextEdited(combo, text, MainWindow().Db(), FTaxonListID);
    };
    // A negative index means the entry matches no candidate, so the row becomes unmapped instead
    // of keeping its former taxon ID.
    speciesDelegate->Chosen = [this](int, int row, int at) {
        if (at < 0) {
            FSpeciesGrid.SetCell(VegX::scTaxonID, row, QStringLiteral("-1"));
            FSpeciesModel->CellChanged(VegX::scName, row);
        } else {
            ChooseTaxon(row, at);
        }
    };

    // Cover-scale and field grids: column 3 names the scale or field; empty cells are red.
    const auto mapColour = [](TStringGrid& grid) {
        // The returned lambda keeps a reference to the grid, which works because the grids passed
        // in are members of the form and not locals of the constructor.
        return [&grid](int col, int row) -> QColor {
            if (row > 0 && col == VegX::mcDbName && grid.Cell(col, row).trimmed().isEmpty())
                return LightRed;
            return {};
        };
    };
    FCoverModel = new TStringGridModel(FCoverScaleGrid, this);
    FCoverModel->CellColour = mapColour(FCoverScaleGrid);
    EditColumnByDropDown(GridCoverScales, FCoverModel, VegX::mcDbName, 1, [this] {
        return Captions(FCoverScales);
    })->Chosen = [this](int, int row, int at) { ChooseCoverScale(row, at); };

    FFieldModel = new TStringGridModel(FFieldGrid, this);
    FFieldModel->CellColour = mapColour(FFieldGrid);
    // Keeps the hidden ID in step with the typed name. With a field "Slope" of ID 12, typing "
    // Slope " is trimmed and stores "12", while "slope" differs in case and stores "-1". Empty
    // text also stores "-1", but its cell stays red.
    FFieldModel->Validate = [this](int col, int row, QString& text) {
        if (col != VegX::mcDbName) return true;
        text = text.trimmed();
        // A typed name that is no field of the database makes a new field.
        QString id = QStringLiteral("-1");
        for (const auto& f : FFields)
            if (f.Caption == text) id = QString::number(f.Object->ID);
        FFieldGrid.SetCell(VegX::mcID, row, text.isEmpty() ? QStringLiteral("-1") : id);
        return true;
    };
    EditColumnByDropDown(GridFields, FFieldModel, VegX::mcDbName, 2, [this] {
        return Captions(FFields);
    })->Chosen = [this](int, int row, int at) { ChooseField(row, at); };

    // Strata grid: column 7 takes the layer chosen from the database's layers; a stratum whose
    // taxa would go to no layer is marked.
    FStrataModel = new TStringGridModel(FStrataGrid, this);
    // Layer ID "0" stands for no layer; the test is on the hidden ID column, not on the text
    // shown.
    FStrataModel->CellColour = [this](int col, int row) -> QColor {
        if (row > 0 && col == VegX::stLayer &&
            FStrataGrid.Cell(VegX::stLayerID, row) == QLatin1String("0"))
            return LightOrange;
        return {};
    };
    EditColumnByDropDown(GridStrata, FStrataModel, VegX::stLayer, 1, [this] {
        return Captions(FLayers);
    })->Chosen = [this](int, int row, int at) { ChooseLayer(row, at); };

    PageControl->setCurrentIndex(0);
}

TformImportVegX::~TformImportVegX() = default;

// The window can be shown more than once; FRead keeps later shows from reading again and
// overwriting the user's mappings.
void TformImportVegX::showEvent(QShowEvent* event)
{
    TImportForm::showEvent(event);
    if (!FRead) ReadVegX();
}

bool TformImportVegX::ReadVegX()
{
    if (FRead) return true;
    // Set before the work starts, so a failed read is not repeated at the next show. The outcome
    // is kept apart in FReadOK, which ImportData checks.
    FRead = true;
    setWindowTitle(QStringLiteral("%1 [%2]").arg(Caption, FXmlfile));
    FReadOK = GeneralFunctions::ShowingErrors([this] {
        ui::WaitCursor wait;
        TmodDb& db = MainWindow().Db();
        // The database lists are loaded before the document, since the read needs the countries
        // and FillMappingGrids needs the layers and fields.
        FCoverScales.clear();
        db.GetCoverScales(FCoverScales);
        FFields.clear();
        db.GetFields(FFields);
        FKSFields.Clear();
        db.GetFields(FKSFields, 0, true);
        FLayers.clear();
        db.GetVegetationLayers(FLayers);
        QMap<QString, int> countries;
        db.GetCountries(countries);
        ShowProgress(QStringLiteral("Reading the VegX file..."));
        try {
            FDocument = VegX::Read(FXmlfile, countries);
        } catch (...) {
            // Removes the progress text before the exception travels on to ShowingErrors, which
            // reports it and makes the result false.
            ShowProgress({});
            throw;
        }
        ShowProgress({});
        FillMappingGrids();
    });
    return FReadOK;
}

// Works in a fixed order: the grids are filled from the document, then species matching and field
// premapping work on those rows, and only then are the models reloaded. It runs inside ReadVegX,
// so an exception from here makes the whole read count as failed.
void TformImportVegX::FillMappingGrids()
{
    VegX::FillSpeciesGrid(FDocument, FSpeciesGrid);
    VegX::FillCoverScaleGrid(FDocument, FCoverScaleGrid);
    VegX::FillFieldGrid(FDocument, FFieldGrid);
    QMap<int, QString> layers;
    for (const auto& l : FLayers) layers.insert(l.Object->ID, l.Caption);
    VegX::FillStrataGrid(FDocument, layers, FStrataGrid);
    // What the document lacks or contradicts is listed before anything is stored.
    lstErrors->clear();
    lstErrors->addItems(FDocument.Errors);
    btnSaveErrorLog->setEnabled(!FDocument.Errors.isEmpty());
    lblNumberOfTaxa->setText(QStringLiteral("Number of taxa: %1").arg(FDocument.Taxa.size()));
    lblNumberOfPlotObservations->setText(QStringLiteral("Number of plot observations: %1")
                                             .arg(FDocument.PlotObservationOrder.size()));
    ShowProgress(QStringLiteral("Matching species..."));
    ImportMatcher::TMatchCounts counts;
    try {
        counts = VegX::MatchSpecies(MainWindow().Db(), FTaxonListID, FSpeciesGrid, Progress());
    } catch (...) {
        ShowProgress({});
        // The grids were filled before matching began, so the models are reloaded here too;
        // otherwise the views would not show the rows already there.
        ReloadGrids();
        throw;
    }
    ShowProgress({});
    VegX::PremapFields(FKSFields, FDocument, FFieldGrid);
    ReloadGrids();
    // Hiding and sizing follow the reload because Qt ignores both for columns the model does not
    // have yet. The hidden columns hold the IDs that go with the visible names.
    GridSpecies->setColumnHidden(VegX::scTaxonID, true);
    GridSpecies->setColumnHidden(VegX::scOrganismID, true);
    GridSpecies->setColumnWidth(VegX::scName, 200);
    GridSpecies->setColumnWidth(VegX::scAssigned, 200);
    GridStrata->setColumnHidden(VegX::stLayerID, true);
    GridStrata->setColumnHidden(VegX::stStratumID, true);
    for (QTableView* view : {GridCoverScales, GridFields}) {
        view->setColumnHidden(VegX::mcID, true);
        // Two equal columns share the view, less 55 pixels each. A view 600 wide gives 245 per
        // column; one 200 wide would give 45 and is raised to the minimum of 80.
        const int width = qMax(80, view->width() / 2 - 55);
        view->setColumnWidth(VegX::mcFileName, width);
        view->setColumnWidth(VegX::mcDbName, width);
    }
    GeneralFunctions::ShowInfo(QStringLiteral("# of mapped taxa with certainty: %1\n"
                                              "# of mapped taxa with uncertainty: %2\n"
                                              "# of non-mapped taxa: %3")
                                   .arg(counts.Certain)
                                   .arg(counts.UncertainAuto)
                                   .arg(counts.Unmapped));
}

void TformImportVegX::ReloadGrids()
{
    FSpeciesModel->Reload();
    FCoverModel->Reload();
    FFieldModel->Reload();
    FStrataModel->Reload();
}

// When the candidate list refuses the index, the row is left as it was. On success two cells are
// notified: the assigned name for its new text and the file's name for its colour.
void TformImportVegX::ChooseTaxon(int row, int index)
{
    if (!FTaxonCandidates.Choose(index, FSpeciesGrid, row, VegX::scTaxonID, VegX::scAssigned))
        return;
    FSpeciesModel->CellChanged(VegX::scAssigned, row);
    FSpeciesModel->CellChanged(VegX::scName, row);
}

void TformImportVegX::ChooseCoverScale(int row, int index)
{
    // An index outside the list changes nothing, so a scale chosen earlier survives. ID and
    // caption are always written together so that they name the same scale.
    if (index < 0 || index >= int(FCoverScales.size())) return;
    FCoverScaleGrid.SetCell(VegX::mcID, row, QString::number(FCoverScales[size_t(index)].Object->ID));
    FCoverScaleGrid.SetCell(VegX::mcDbName, row, FCoverScales[size_t(index)].Caption);
    FCoverModel->CellChanged(VegX::mcDbName, row);
}

void TformImportVegX::ChooseField(int row, int index)
{
    // Unlike the cover scales, an index outside the list is meaningful here: the typed text stays
    // and ID "-1" marks it as a new field.
    if (index < 0 || index >= int(FFields.size())) {
        FFieldGrid.SetCell(VegX::mcID, row, QStringLiteral("-1"));
        return;
    }
    FFieldGrid.SetCell(VegX::mcID, row, QString::number(FFields[size_t(index)].Object->ID));
    FFieldGrid.SetCell(VegX::mcDbName, row, FFields[size_t(index)].Caption);
    FFieldModel->CellChanged(VegX::mcDbName, row);
}

void TformImportVegX::ChooseLayer(int row, int index)
{
    if (index < 0 || index >= int(FLayers.size())) return;
    // The colour of the layer cell depends on this ID, so it is written before the model is
    // notified; the cell then loses its orange mark if the chosen ID is not 0.
    FStrataGrid.SetCell(VegX::stLayerID, row, QString::number(FLayers[size_t(index)].Object->ID));
    FStrataGrid.SetCell(VegX::stLayer, row, FLayers[size_t(index)].Caption);
    FStrataModel->CellChanged(VegX::stLayer, row);
}

void TformImportVegX::ImportData()
{
    if (FBusy || !FReadOK) return;
    // A cell still being edited is taken over first.
    btnSave->setFocus();
    // Lets pending events run, so that an open cell editor can hand its text to the grid before
    // the mapping is checked.
    QCoreApplication::processEvents();
    try {
        // An incomplete mapping is reported before the busy state and the error list are touched,
        // so the user can correct the grid and press Import again.
        VegX::CheckMappingComplete(FCoverScaleGrid, FFieldGrid);
    } catch (const std::invalid_argument& e) {
        GeneralFunctions::ShowError(QString::fromUtf8(e.what()));
        return;
    }
    FBusy = true;
    lstErrors->clear();
    btnSaveErrorLog->setEnabled(false);
    SetCancel(true);
    ShowProgress(QStringLiteral("Importing plot observations..."));
    // Two flags separate three outcomes: an exception leaves ran false, a run that ended without
    // storing has ran true and committed false, and a stored import has both true.
    bool committed = false, ran = false;
    QStringList lines;
    try {
        VegX::TStoreSettings settings;
        settings.DatasetID = FDatasetID;
        settings.TaxonListID = FTaxonListID;
        for (const auto& s : FCoverScales) settings.CoverScales.insert(s.Caption, s.Object->ID);
        const VegX::TStoreResult result = VegX::Store(
            MainWindow().Db(), FDocument, settings, FSpeciesGrid, FCoverScaleGrid, FFieldGrid,
            FStrataGrid,
            [this](const QStringList& errors) {
                lstErrors->addItems(errors);
                return GeneralFunctions::AskYesNo(QStringLiteral("Errors have been found. Continue?"));
            },
            Progress());
        lines = result.Errors;
        committed = result.Committed;
        ran = true;
    } catch (const std::exception& e) {
        ShowProgress({});
        GeneralFunctions::ShowError(QString::fromUtf8(e.what()));
    }
    // Reached after success and after a caught exception alike; without the reset of FBusy every
    // later import would return at once.
    ShowProgress({});
    SetCancel(false);
    FBusy = false;
    if (!ran) return;
    // The lines shown during the run are replaced by the final list, so errors already listed for
    // the question do not appear twice.
    lstErrors->clear();
    lstErrors->addItems(lines);
    btnSaveErrorLog->setEnabled(!lines.isEmpty());
    if (committed) {
        FFieldModel->Reload();
        MainWindow().LastUpdated();
        // Only a stored import without messages closes the window. One stored with messages stays
        // open on the error tab, as does one that was not stored.
        if (lines.isEmpty()) {
            accept();
            return;
        }
    } else {
        GeneralFunctions::ShowError(QStringLiteral("Errors have been found"));
    }
    PageControl->setCurrentIndex(1);
}
