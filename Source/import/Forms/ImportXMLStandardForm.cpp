/*
 * Imports an XML package into a dataset in two phases. Prepare runs once after the window is first
 * shown: it loads the reference lists, reads the file, matches the taxa and fills three mapping
 * grids for species, cover scales and lookup tables. The user then corrects the mappings, where an
 * ID of -1 means that there is no existing counterpart. ImportData checks the grids, saves the
 * original concepts and stores the package with the grids as they then stand. FPackage links the
 * phases: without it ImportData does nothing.
 */
#include "ImportXMLStandardForm.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSaveFile>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include "StringGridModel.h"
#include "TaxonMatchSummary.h"
#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "core/JobReport.h"
#include "core/MainWindowServices.h"
#include "import/Forms/ImportErrorLog.h"
#include "import/ImportMatcher.h"
#include "platform/ui/UserDialogs.h"

namespace sx = StandardXml;

namespace {

// Red marks an entry without a counterpart, orange a '~' match or a new name, green a taxon whose
// assigned name differs from the one in the XML.
const QColor XmlLightRed(255, 128, 128);
const QColor XmlLightOrange(255, 201, 174);
const QColor XmlLightGreen(183, 240, 163);

}  // namespace

TformImportXMLStandard::TformImportXMLStandard(MainWindowServices& mainWindow, QWidget* parent)
    : TImportForm(mainWindow, QStringLiteral("formImportXMLStandard"), parent)
{
    setWindowTitle(Caption);
    setMinimumWidth(1000);
    auto* layout = new QVBoxLayout(RzPanel1);
    PageControl = new QTabWidget(RzPanel1);
    layout->addWidget(PageControl);

    auto* species = new QWidget;
    auto* speciesLayout = new QHBoxLayout(species);
    auto* left = new QVBoxLayout;
    left->addWidget(new QLabel(QStringLiteral("Map species"), species));
    lblTaxonomy = new QLabel(QStringLiteral("Taxonomy in XML: %1").arg(QString()), species);
    left->addWidget(lblTaxonomy);
    GridSpecies = NewStringGridView(species);
    left->addWidget(GridSpecies);
    chkMarkDeleted = new QCheckBox(QStringLiteral("Mark empty plot observation as deleted"), species);
    chkNewGuids = new QCheckBox(QStringLiteral("Create new GUIDs'"), species);
    left->addWidget(chkMarkDeleted);
    left->addWidget(chkNewGuids);
    speciesLayout->addLayout(left, 3);
    auto* right = new QVBoxLayout;
    right->addWidget(new QLabel(QStringLiteral("Map cover scale methods"), species));
    GridCoverScales = NewStringGridView(species);
    right->addWidget(GridCoverScales);
    right->addWidget(new QLabel(QStringLiteral("Map lookup tables"), species));
    GridLookupTables = NewStringGridView(species);
    right->addWidget(GridLookupTables);
    lblTaxa = new QLabel(QStringLiteral("Number of taxa: %1").arg(0), species);
    lblPlots = new QLabel(QStringLiteral("Number of plot observations: %1").arg(0), species);
    right->addWidget(lblTaxa);
    right->addWidget(lblPlots);
    speciesLayout->addLayout(right, 2);
    PageControl->addTab(species, QStringLiteral("Species"));

    auto* errorLog = new importforms::TImportErrorLog(*PageControl);
    lstErrors = errorLog->List();
    btnSaveErrorLog = errorLog->SaveButton();

    QHBoxLayout* bottom = NewStatusRow(RzPanel1);
    btnStop = new QPushButton(QStringLiteral("Stop"), RzPanel1);
    btnStop->setEnabled(false);
    btnImport = new QPushButton(QStringLiteral("Import"), RzPanel1);
    // Prepare enables it only after its last grid has been filled.
    btnImport->setEnabled(false);
    bottom->addWidget(btnStop);
    bottom->addWidget(btnImport);
    layout->addLayout(bottom);

    // Species grid: column 4 takes a taxon of the target list, found while typing.
    FSpeciesModel = new TStringGridModel(FSpeciesGrid, this);
    // Colours the XML name by the state of its match. The ID is tested first, so an unmatched row
    // is red whatever its text, and '~' comes before the comparison, since such a name differs
    // from the XML name as well. A row with an ID but no assigned name stays plain.
    FSpeciesModel->CellColour = [this](int col, int row) -> QColor {
        if (row == 0 || col != sx::scXmlName) return {};
        const QString assigned = FSpeciesGrid.Cell(sx::scAssigned, row);
        if (FSpeciesGrid.Cell(sx::scTaxonID, row) == QLatin1String("-1")) return XmlLightRed;
        if (assigned.startsWith(QLatin1Char('~'))) return XmlLightOrange;
        if (!assigned.isEmpty() && assigned != FSpeciesGrid.Cell(sx::scXmlName, row)) return XmlLightGreen;
        return {};
    };
    // Emptying the name also drops the match. Otherwise the old taxon ID would stay in its hidden
    // column and be stored, though the row looks unassigned.
    FSpeciesModel->Validate = [this](int col, int row, QString& text) {
        if (col == sx::scAssigned && text.trimmed().isEmpty()) {
            FSpeciesGrid.SetCell(sx::scTaxonID, row, QStringLiteral("-1"));
            text.clear();
        }
        return true;
    };
    auto* speciesDelegate = EditColumnByDropDown(GridSpecies, FSpeciesModel, sx::scAssigned, 2,
                                                 [this] { return FTaxonCandidates.Names(); });
    speciesDelegate->TextEdited = [this](QComboBox& combo, int, int, const QString& text) {
        FTaxonCandidates.TextEdited(combo, text, MainWindow().Db(), FTaxonListID);
    };
    // A negative index with text in the cell means that the typed name is no candidate: a row
    // matched to 512 gets -1 and turns red. Empty text is left to Validate. The XML name is
    // repainted, because it carries the colour.
    speciesDelegate->Chosen = [this](int, int row, int at) {
        if (at >= 0) ChooseTaxon(row, at);
        else if (!FSpeciesGrid.Cell(sx::scAssigned, row).trimmed().isEmpty())
            FSpeciesGrid.SetCell(sx::scTaxonID, row, QStringLiteral("-1"));
        FSpeciesModel->CellChanged(sx::scXmlName, row);
    };

    // Cover scales and lookup tables: an existing one chosen, or a new name typed.
    const auto mapGrid = [this](QTableView* view, TStringGrid& grid, TStringGridModel*& model,
                                int idCol, int nameCol, int colourCol, TCaptionList<TIdName>& items) {
        model = new TStringGridModel(grid, this);
        // With an ID of -1 the name decides: empty is red, still to be mapped, while a typed name
        // is orange, taken as a new one.
        model->CellColour = [&grid, idCol, nameCol, colourCol](int col, int row) -> QColor {
            if (row == 0 || col != colourCol || grid.Cell(idCol, row) != QLatin1String("-1")) return {};
            return grid.Cell(nameCol, row).trimmed().isEmpty() ? XmlLightRed : XmlLightOrange;
        };
        TStringGridModel* m = model;
        auto* delegate =
            EditColumnByDropDown(view, model, nameCol, 2, [&items] { return Captions(items); });
        delegate->Chosen = [&grid, &items, m, idCol, colourCol](int, int row, int at) {
            // An index in the list gives the ID of the existing item. A typed name has none and
            // gets -1, so an ID from an earlier choice cannot stay behind under the new name.
            grid.SetCell(idCol, row,
                         at >= 0 && at < int(items.size()) ? QString::number(items[size_t(at)].Object->ID)
                                                           : QStringLiteral("-1"));
            m->CellChanged(colourCol, row);
        };
    };
    mapGrid(GridCoverScales, FCoverScaleGrid, FCoverModel, sx::csScaleID, sx::csDbName,
            sx::csXmlName, FCoverScales);
    mapGrid(GridLookupTables, FLookupTableGrid, FLookupModel, sx::ltTableID, sx::ltDbName,
            sx::ltXmlName, FPopupTables);

    connect(btnImport, &QPushButton::clicked, this, [this] { ImportData(); });
    connect(btnStop, &QPushButton::clicked, this, [this] { FStopRequested = true; });
    Timer = new QTimer(this);
    Timer->setSingleShot(true);
    // With 0 the timer fires as soon as control is back in the event loop, so showEvent returns
    // before the reading starts.
    Timer->setInterval(0);
    connect(Timer, &QTimer::timeout, this, [this] { Prepare(); });
    PageControl->setCurrentIndex(0);
}

TformImportXMLStandard::~TformImportXMLStandard() = default;

void TformImportXMLStandard::showEvent(QShowEvent* event)
{
    TImportForm::showEvent(event);
    if (!FPrepared) Timer->start();
}

// The flag is set at the start, so a failed attempt is not repeated when the window is shown
// again. The timer is stopped in case the call did not come from it.
void TformImportXMLStandard::Prepare()
{
    if (FPrepared) return;
    FPrepared = true;
    Timer->stop();
    setWindowTitle(QStringLiteral("%1 [%2]").arg(Caption, QFileInfo(FXmlfile).fileName()));
    try {
        TmodDb& db = MainWindow().Db();
        FOriginalTaxonConcepts.SetDb(&db);
        FOriginalTaxonConcepts.SetTaxonListID(FTaxonListID);
        FOriginalTaxonConcepts.LoadData();
        FCoverScales.clear();
        db.GetCoverScales(FCoverScales);
        FPopupTables.clear();
        db.GetLookupTables(FPopupTables);
        ShowProgress(QStringLiteral("Reading..."));
        // The wait cursor must be ended on both ways out, so an exception is caught, the cursor
        // restored, and the exception passed on to the handler below.
        ui::Dialogs().BeginWaitCursor();
        try {
            FPackage = sx::Read(FXmlfile, db, FTaxonListID);
        } catch (...) {
            ui::Dialogs().EndWaitCursor();
            throw;
        }
        ui::Dialogs().EndWaitCursor();
        ShowProgress({});
        // No package and no exception: preparation ends without a message and Import stays
        // disabled.
        if (!FPackage) return;
        // Treated as a read error, so the handler below reports it and drops the package.
        if (FPackage->CoverValues.empty())
            throw sx::TReadError("The XML file holds no cover scale values");
        sx::FillSpeciesGrid(*FPackage, FSpeciesGrid);
        FSpeciesModel->Reload();
        ShowProgress(QStringLiteral("Matching species..."));
        // FManualMapped is handed to the matching here and goes into the store options later, so
        // it has to outlive this call.
        const ImportMatcher::TMatchCounts counts = sx::MatchSpecies(
            db, &FOriginalTaxonConcepts, FTaxonListID, FSpeciesGrid, FManualMapped, Progress());
        ShowProgress({});
        FSpeciesModel->Reload();
        sx::FillCoverScaleGrid(db, *FPackage, FCoverScaleGrid);
        FCoverModel->Reload();
        sx::FillLookupTableGrid(db, *FPackage, FLookupTableGrid);
        FLookupModel->Reload();
        // The ID columns exist only after the reloads above, and a view cannot hide a column its
        // model lacks.
        GridSpecies->setColumnHidden(sx::scTaxonID, true);
        GridSpecies->setColumnWidth(sx::scXmlName, 200);
        GridSpecies->setColumnWidth(sx::scAssigned, 200);
        GridCoverScales->setColumnHidden(sx::csScaleID, true);
        GridLookupTables->setColumnHidden(sx::ltTableID, true);
        lblTaxonomy->setText(QStringLiteral("Taxonomy in XML: %1").arg(FPackage->Metadata.TaxonList));
        lblTaxa->setText(QStringLiteral("Number of taxa: %1").arg(FPackage->Taxa.size()));
        lblPlots->setText(QStringLiteral("Number of plot observations: %1").arg(FPackage->Plots.size()));
        lstErrors->addItems(FPackage->Log);
        btnSaveErrorLog->setEnabled(lstErrors->count() > 0);
        btnImport->setEnabled(true);
        TaxonMatchSummary::Show(this, counts);
    } catch (const std::exception& e) {
        ShowProgress({});
        // Part of the grids may be filled by now. Without the package and with the button
        // disabled, a half-prepared import cannot be started.
        FPackage.reset();
        btnImport->setEnabled(false);
        GeneralFunctions::ShowError(QString::fromUtf8(e.what()) + QStringLiteral("\nImport aborted"));
    }
}

// Two cells need repainting: the assigned name has new text, and the XML name takes its colour
// from the new match.
void TformImportXMLStandard::ChooseTaxon(int row, int index)
{
    if (!FTaxonCandidates.Choose(index, FSpeciesGrid, row, sx::scTaxonID, sx::scAssigned)) return;
    FSpeciesModel->CellChanged(sx::scXmlName, row);
    FSpeciesModel->CellChanged(sx::scAssigned, row);
}

// Runs the store step. The mapping check comes before the first write, so a gap in the grids ends
// the call with a warning and nothing saved.
void TformImportXMLStandard::ImportData()
{
    if (FBusy || !FPackage) return;
    lstErrors->clear();
    const QString missing = sx::CheckMapping(FCoverScaleGrid, FLookupTableGrid);
    if (!missing.isEmpty()) {
        GeneralFunctions::ShowWarning(missing);
        return;
    }
    TmodDb& db = MainWindow().Db();
    // A failure here is shown and ends the call before FBusy and the buttons are changed, so there
    // is nothing to put back.
    if (!GeneralFunctions::ShowingErrors([&] { sx::SaveOriginalConcepts(FOriginalTaxonConcepts, FSpeciesGrid); }))
        return;
    FBusy = true;
    FStopRequested = false;
    btnImport->setEnabled(false);
    btnStop->setEnabled(true);
    btnSaveErrorLog->setEnabled(false);
    ShowProgress(QStringLiteral("Importing data..."));
    sx::TStoreOptions options;
    options.DatasetID = FDatasetID;
    options.MarkEmptyDeleted = chkMarkDeleted->isChecked();
    options.CreateNewGuids = chkNewGuids->isChecked();
    options.ManualMapped = FManualMapped;
    bool closing = false, committed = false;
    QString report;
    try {
        // The synonyms are fetched only for this kind of project; otherwise the option stays as it
        // was created.
        if (db.IsVUDAMappingProject()) db.GetSynonyms(FTaxonListID, options.Synonyms);
        const sx::TStoreResult result = sx::Store(
            db, *FPackage, FSpeciesGrid, FCoverScaleGrid, FLookupTableGrid, options, Progress(),
            [this](const QStringList& log) {
                ShowProgress({});
                lstErrors->addItems(log);
                btnSaveErrorLog->setEnabled(true);
                PageControl->setCurrentIndex(1);
                return !GeneralFunctions::AskYesNo(QStringLiteral("Errors have been found. Abort import?"));
            });
        if (result.Committed) {
            committed = true;
            MainWindow().LastUpdated();
            // A run with messages keeps the window open so they can be read or saved.
            closing = result.Log.isEmpty();
            int unmatched = 0;
            // Counts the taxa without a valid ID from row 1, below the headings. toInt gives 0 for
            // empty text, so the IDs 12, -1 and "" count as two unmatched.
            for (int row = 1; row < FSpeciesGrid.RowCount(); ++row)
                if (FSpeciesGrid.Cell(sx::scTaxonID, row).toInt() <= 0) ++unmatched;
            report = JobReport::Imported(qint64(result.PlotObservationIDs.size()),
                                         db.GetDatasetName(FDatasetID), unmatched);
        }
    } catch (const std::exception& e) {
        GeneralFunctions::ShowError(QString::fromUtf8(e.what()));
    }
    ShowProgress({});
    FBusy = false;
    btnStop->setEnabled(false);
    // A kept run cannot be stored twice; an aborted or failed one can be run again.
    btnImport->setEnabled(!committed);
    btnSaveErrorLog->setEnabled(lstErrors->count() > 0);
    // Shown only after FBusy and the buttons are back in order, since the message holds the call
    // up until it is closed.
    if (committed) GeneralFunctions::ShowInfo(report);
    if (closing) accept();
}
