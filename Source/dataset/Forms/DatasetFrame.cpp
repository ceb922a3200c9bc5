/*
 * Shows a dataset, or the current selection of plot observations, as a grid of header rows with
 * species and classification panes and further tabs. GetHeaderData reads the field lists and a
 * first slice of rows; TimerLoadRows appends the rest, and work that needs the full set calls
 * FinishLoading first. A row has two numbers: its place in the grid, which filter and sort change,
 * and its stored index in FRows, which is carried across such a change to find it again.
 * FocusChanged sets the current plot and observation, and single-shot timers then fill the
 * dependent panes. Edits go to the database first and are then mirrored in FRows.
 */
#include "DatasetFrame.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QScreen>
#include <QScrollBar>
#include <QSet>
#include <QSplitter>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "AddNewPlotForm.h"
#include "CellEdit.h"
#include "DatasetGridModel.h"
#include "DatasetMetadataFrame.h"
#include "EditObservationForm.h"
#include "PdfView.h"
#include "PicturesFrame.h"
#include "SpeciesGridModel.h"
#include "core/CoordinateConversion.h"
#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "core/MainWindowServices.h"
#include "core/SelectedObservations.h"
#include "dataset/OccurrenceValidation.h"
#include "maps/Forms/MapFrame.h"
#include "maps/Forms/MapOSMFrame.h"
#include "platform/settings/IniStore.h"
#include "platform/sqlite/DISQLite3.h"
#include "platform/ui/InputOnlyTo.h"
#include "platform/ui/UserDialogs.h"
#include "platform/ui/VirtualGrid.h"

namespace {

// The program's number format: thousands grouped by ",".
QString Thousands(qint64 n) { return GeneralFunctions::FormatThousandsLocale(n, QLocale::c()); }

// Fifteen significant digits hide binary rounding noise, and the 'g' format drops trailing zeros:
// 0.1 + 0.2 is shown as 0.3 and not as 0.30000000000000004.
QString Shortest(double d) { return QString::number(d, 'g', 15); }

// The width a column needs to show its whole caption: the header's own measure of the section
// (style margins, a sort mark), and never less than the caption's text.
int CaptionWidth(const QHeaderView* header, int section, const QString& caption)
{
    // The second measure also covers a section the header does not have, for which Qt's size hint
    // is -1.
    return std::max(header->sectionSizeHint(section),
                    header->fontMetrics().horizontalAdvance(caption) + 16);
}

// Commits the transaction also when the loop ended by an error, keeping the rows done.
template <typename Body>
void InCommittedTransaction(TmodDb& db, Body body)
{
    // Begun outside the try: when the transaction cannot be started, there is nothing to commit
    // and the error goes straight to the caller.
    db.BeginTransaction();
    try {
        body();
    } catch (...) {
        // The bodies mark a row in memory right after its database call. Rolling back here would
        // leave the grid showing changes that the database had dropped.
        db.CommitTransaction();
        throw;
    }
    db.CommitTransaction();
}

}  // namespace

// The order matters: the models must exist before BuildLayout hands them to the grids, the grids
// before their scroll bar is connected, and the check boxes before ReadSettings sets them.
TframeDataset::TframeDataset(MainWindowServices& mainWindow, QWidget* parent)
    : QWidget(parent), FMainWindow(mainWindow)
{
    // The object name is also the settings key under which the width of the species pane is stored
    // and read back, so a different name loses the stored width.
    setObjectName(QStringLiteral("frameDataset"));
    // Needed before BuildLayout, which decides by it whether the vegetation map tab gets a real
    // map or an empty page.
    FMappingProject = FMainWindow.Db().IsVUDAMappingProject();
    FRows.Reset(&FHeaderFields);
    FHeaderModel = new TDatasetGridModel(FRows, this);
    FHeaderModel->SetSelectionView(true);
    // A failed lookup gives an empty text, so no exception passes from here into the model that
    // asked.
    FHeaderModel->SetReferenceProvider([this](qint64 plotObs, int fieldID) {
        try {
            return FMainWindow.Db().GetReference(plotObs, fieldID);
        } catch (...) {
            return QString();
        }
    });
    FSpeciesModel = new TSpeciesGridModel(this);
    FCorvaneModel = new QStandardItemModel(this);
    BuildLayout();
    // Starting a running timer begins its interval anew. While the focus moves on every 30 ms, the
    // 50 ms of TimerSpecies never run out, so the species are read once, after the last move, and
    // not for every row passed.
    for (QTimer* t : {&TimerSpecies, &TimerStartOSM, &TimerStartVUDA}) t->setSingleShot(true);
    TimerSpecies.setInterval(50);
    TimerStartOSM.setInterval(250);
    TimerStartVUDA.setInterval(500);
    connect(&TimerSpecies, &QTimer::timeout, this, [this] {
        try {
            ShowSpeciesData();
            ShowCorvaneData();
        } catch (const std::exception& e) {
            GeneralFunctions::ShowError(QString::fromUtf8(e.what()));
        }
    });
    // The rows after the first screen, a slice per turn of the event loop; scrolling, as any
    // key in the grid, reads the rest at once, so that it moves over every row.
    TimerLoadRows.setInterval(0);
    // These bodies run as slots called by Qt, which does not support exceptions passing through
    // its event loop; an error is therefore shown here and ends here.
    const auto guarded = [](auto body) {
        try {
            body();
        } catch (const std::exception& e) {
            GeneralFunctions::ShowError(QString::fromUtf8(e.what()));
        }
    };
    // A positive FSlice overrides the default number of keys read per turn.
    connect(&TimerLoadRows, &QTimer::timeout, this,
            [this, guarded] { guarded([this] { LoadSlice(FSlice > 0 ? FSlice : DefaultSlice); }); });
    // The scroll bar also reports moves made by the program. Once the loader is gone,
    // FinishLoading returns at once, so these cost nothing.
    connect(VTHeader->verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this, guarded] { guarded([this] { FinishLoading(); }); });
    connect(&TimerStartVUDA, &QTimer::timeout, this, [this] {
        PageControl->setCurrentIndex(tsVegetationMap);
    });
    // The location map shows the focused plot once its tab is visible.
    connect(&TimerStartOSM, &QTimer::timeout, this, [this] {
        // Both conditions are tested when the timer fires, not when it was started: within the 250
        // ms the user may have left the tab or moved to another plot.
        if (PageControl->currentIndex() == tsLocation && FCurrentPlotID > 0)
            frameLocation->ShowCurrentLocation(FCurrentPlotID);
    });
    ReadSettings();
}

TframeDataset::~TframeDataset()
{
    // The background read stops first, so that nothing more is appended to rows and grids that are
    // about to go.
    TimerLoadRows.stop();
    FLoader.reset();
    try {
        // An exception leaving a destructor would end the program, so a failure to clear the
        // counter is swallowed.
        FMainWindow.SetObservationCounter(QString());
    } catch (...) {
    }
    if (!FDocumentFile.isEmpty()) QFile::remove(FDocumentFile);
    // The grids go before the rows and field lists they show; the frame no longer watches
    // them while they are destroyed (a grid losing its focus would reach the filter half gone).
    if (VTHeader) {
        VTHeader->removeEventFilter(this);
        VTHeader->viewport()->removeEventFilter(this);
    }
    if (SplitterSpecies) SplitterSpecies->removeEventFilter(this);
    // The tab widget owns its pages, so the grids and frames go with it here. Left to the base
    // class destructor, they would be destroyed after members such as FRows, which they still
    // show.
    delete PageControl;
    PageControl = nullptr;
}

// Creates the tabs in the fixed order that the ts... constants count on: these are used directly
// as tab indexes, so a page may be hidden but not left out or moved. The current page is chosen
// before the change signal is connected, so building does not run PageControlChange.
void TframeDataset::BuildLayout()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    PageControl = new QTabWidget(this);
    PageControl->setObjectName(QStringLiteral("PageControl"));
    layout->addWidget(PageControl);

    // "Plot observations"
    auto* pagePlots = new QWidget(PageControl);
    auto* plotsLayout = new QVBoxLayout(pagePlots);
    plotsLayout->setContentsMargins(0, 0, 0, 0);
    SplitterSpecies = new QSplitter(Qt::Horizontal, pagePlots);
    SplitterSpecies->setObjectName(QStringLiteral("SplitterSpecies"));
    SplitterSpecies->setToolTip(QStringLiteral("Show/hide species data"));
    plotsLayout->addWidget(SplitterSpecies);

    auto* left = new QWidget(SplitterSpecies);
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    auto* tools = new QWidget(left);
    auto* toolsLayout = new QHBoxLayout(tools);
    toolsLayout->setContentsMargins(2, 2, 2, 2);
    toolsLayout->addWidget(new QLabel(QStringLiteral("Filter"), tools));
    edtFilter = new QLineEdit(tools);
    edtFilter->setObjectName(QStringLiteral("edtFilter"));
    edtFilter->setToolTip(QStringLiteral("Filter"));
    edtFilter->setPlaceholderText(QStringLiteral("Enter search argument"));
    QAction* find = edtFilter->addAction(QIcon::fromTheme(QStringLiteral("edit-find")),
                                         QLineEdit::TrailingPosition);
    // The icon also works on an empty box and so filters again without a text, while Enter in an
    // empty box does nothing.
    connect(find, &QAction::triggered, this, [this] { ApplyFilter(); });
    connect(edtFilter, &QLineEdit::returnPressed, this, [this] {
        if (!edtFilter->text().isEmpty()) ApplyFilter();
    });
    toolsLayout->addWidget(edtFilter, 1);
    cmxFields = new QComboBox(tools);
    cmxFields->setObjectName(QStringLiteral("cmxFields"));
    cmxFields->setMaxVisibleItems(25);
    // The activated signal comes from the user's choice only. GetHeaderData refills this list by
    // code, and the filter text survives that and is applied to the new rows.
    connect(cmxFields, qOverload<int>(&QComboBox::activated), this, [this] { edtFilter->clear(); });
    toolsLayout->addWidget(cmxFields);
    ToolBar = new QToolBar(tools);
    actFirstRecord = ToolBar->addAction(QStringLiteral("Go to first plot observation"), this,
                                        [this] { GoToFirst(); });
    actLastRecord = ToolBar->addAction(QStringLiteral("Go to last plot observation"), this,
                                       [this] { GoToLast(); });
    // These actions belong to the main window and are shared with it; a name it does not know
    // gives null and is skipped.
    for (const char* name : {"actEditAddObservation", "actEditEditObservation"})
        if (QAction* action = FMainWindow.Action(QString::fromLatin1(name)))
            ToolBar->addAction(action);
    actDeFilter = ToolBar->addAction(QStringLiteral("Deactivate filter"), this, [this] { DeFilter(); });
    toolsLayout->addWidget(ToolBar);
    chkShowDeletedPlots = new QCheckBox(QStringLiteral("Show deleted plots"), tools);
    chkShowDeletedPlots->setObjectName(QStringLiteral("chkShowDeletedPlots"));
    chkShowDeletedPlots->setToolTip(QStringLiteral("Show deleted plot observations"));
    chkShowDeletedPlots->setChecked(true);
    // The clicked signal is not sent by setChecked, so ReadSettings can set the box without
    // writing the setting back or filtering.
    connect(chkShowDeletedPlots, &QCheckBox::clicked, this, [this](bool on) {
        FMainWindow.Registry().WriteBool(SectionGeneral, QStringLiteral("ShowDeletedPlots"), on);
        ApplyFilter();
    });
    toolsLayout->addWidget(chkShowDeletedPlots);
    leftLayout->addWidget(tools);

    SplitterCorvane = new QSplitter(Qt::Vertical, left);
    SplitterCorvane->setToolTip(QStringLiteral("Show/hide Corvane data"));
    VTHeader = new ui::VirtualGrid(SplitterCorvane);
    VTHeader->setObjectName(QStringLiteral("VTHeader"));
    VTHeader->setModel(FHeaderModel);
    // A view does not take ownership of its delegate, hence the grid as parent: the two are
    // deleted together.
    FCellEdit = new TCellEditLink(FMainWindow, FRows, *FHeaderModel, VTHeader);
    VTHeader->setItemDelegate(FCellEdit);
    // With the grid's own triggers off, an editor opens only through StartCellEdit, which holds
    // the checks on role, field and deleted rows.
    VTHeader->setEditTriggers(QAbstractItemView::NoEditTriggers);
    VTHeader->installEventFilter(this);
    connect(FCellEdit, &TCellEditLink::valueStored, this, [this](int row) {
        FMainWindow.LastUpdated();
        // Once the editor is closed: one row down.
        QTimer::singleShot(0, this, [this, row] {
            // On the last row the focus stays where it is: with 10 rows and row 9 edited, min(10,
            // 9) gives 9.
            VTHeader->FocusRow(std::min(row + 1, FHeaderModel->rowCount() - 1), FFocusColumn);
            VTHeader->setFocus();
        });
    });
    connect(VTHeader, &ui::VirtualGrid::focusChanged, this, &TframeDataset::FocusChanged);
    connect(VTHeader, &ui::VirtualGrid::titleClicked, this, &TframeDataset::TitleClicked);
    connect(VTHeader, &ui::VirtualGrid::keyReleased, this, &TframeDataset::GridKeyReleased);
    connect(VTHeader, &QAbstractItemView::doubleClicked, this, &TframeDataset::GridDoubleClicked);
    connect(VTHeader, &QAbstractItemView::pressed, this, &TframeDataset::GridClicked);
    VTCorvane = new ui::VirtualGrid(SplitterCorvane);
    VTCorvane->setObjectName(QStringLiteral("VTCorvane"));
    VTCorvane->setModel(FCorvaneModel);
    VTCorvane->setEditTriggers(QAbstractItemView::NoEditTriggers);
    SplitterCorvane->setStretchFactor(0, 87);
    SplitterCorvane->setStretchFactor(1, 13);
    // The lower pane starts collapsed; ShowCorvaneData opens it once a plot has classification
    // rows.
    SplitterCorvane->setSizes({1, 0});
    leftLayout->addWidget(SplitterCorvane, 1);

    auto* right = new QWidget(SplitterSpecies);
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    auto* speciesTools = new QWidget(right);
    auto* speciesToolsLayout = new QHBoxLayout(speciesTools);
    speciesToolsLayout->setContentsMargins(2, 2, 2, 2);
    lblSpeciesCount = new QLabel(speciesTools);
    lblSpeciesCount->setObjectName(QStringLiteral("lblSpeciesCount"));
    speciesToolsLayout->addWidget(lblSpeciesCount, 1);
    chkVernacularNames = new QCheckBox(QStringLiteral("Vernacular names"), speciesTools);
    chkVernacularNames->setObjectName(QStringLiteral("chkVernacularNames"));
    chkVernacularNames->setToolTip(QStringLiteral("Show vernacular names"));
    // The vernacular name is built into the taxon text while the records are read, so the species
    // are read again. The setting is stored even when that fails.
    connect(chkVernacularNames, &QCheckBox::clicked, this, [this](bool on) {
        try {
            ShowSpeciesData();
        } catch (const std::exception& e) {
            GeneralFunctions::ShowError(QString::fromUtf8(e.what()));
        }
        FMainWindow.Registry().WriteBool(SectionGeneral, QStringLiteral("VernacularNames"), on);
    });
    speciesToolsLayout->addWidget(chkVernacularNames);
    chkDeletedTaxa = new QCheckBox(QStringLiteral("Deleted taxa"), speciesTools);
    chkDeletedTaxa->setObjectName(QStringLiteral("chkDeletedTaxa"));
    chkDeletedTaxa->setToolTip(QStringLiteral("Show deleted taxa"));
    chkDeletedTaxa->setChecked(true);
    // Deleted taxa are always read; the model alone decides whether they are shown, so no query is
    // needed here.
    connect(chkDeletedTaxa, &QCheckBox::clicked, this, [this](bool on) {
        FMainWindow.Registry().WriteBool(SectionGeneral, QStringLiteral("ShowDeletedTaxa"), on);
        FSpeciesModel->SetShowDeleted(on);
    });
    speciesToolsLayout->addWidget(chkDeletedTaxa);
    rightLayout->addWidget(speciesTools);
    VTSpecies = new ui::VirtualGrid(right);
    VTSpecies->setObjectName(QStringLiteral("VTSpecies"));
    VTSpecies->setModel(FSpeciesModel);
    VTSpecies->setEditTriggers(QAbstractItemView::NoEditTriggers);
    connect(VTSpecies, &ui::VirtualGrid::titleClicked, this, &TframeDataset::SpeciesTitleClicked);
    connect(VTSpecies, &QAbstractItemView::doubleClicked, this, [this] {
        if (HasFocusedRow() && !FocusedRowDeleted()) EditPlotObservation(false);
    });
    rightLayout->addWidget(VTSpecies, 1);
    SplitterSpecies->setStretchFactor(0, 70);
    SplitterSpecies->setStretchFactor(1, 30);
    SplitterSpecies->installEventFilter(this);
    // Only the user's own move is kept: a pane squeezed by a tab or a smaller window is not.
    connect(SplitterSpecies, &QSplitter::splitterMoved, this, [this] {
        // A pane dragged shut is not stored. Its last open width stays in the settings, where 0
        // stands for "nothing stored" and leads to the default width.
        if (const int pane = SplitterSpecies->sizes().value(1); pane > 0)
            FMainWindow.Registry().WriteInteger(SectionSplitter, objectName(), pane);
    });
    PageControl->addTab(pagePlots, QStringLiteral("Plot observations"));

    // "Plot location"
    frameLocation = new TframeMapOSM(FMainWindow, PageControl);
    frameLocation->setObjectName(QStringLiteral("frameLocation"));
    frameLocation->PrepareGIS(mmView);
    PageControl->addTab(frameLocation, QStringLiteral("Plot location"));
    // "Metadata"
    frameMetadata = new TframeDatasetMetadata(FMainWindow, PageControl);
    PageControl->addTab(frameMetadata, QStringLiteral("Metadata"));
    // "Photographs plot"
    framePictures = new TframePictures(FMainWindow, PageControl);
    PageControl->addTab(framePictures, QStringLiteral("Photographs plot"));
    // "Vegetation map"
    if (FMappingProject) {
        frameVegetationMap = new TframeMap(FMainWindow, PageControl);
        frameVegetationMap->setObjectName(QStringLiteral("frameVegetationMap"));
        frameVegetationMap->SetMappingProject(true);
        PageControl->addTab(frameVegetationMap, QStringLiteral("Vegetation map"));
    } else {
        // An empty page keeps the place, so that the tabs after it have the same index in both
        // kinds of project. It is hidden just below.
        PageControl->addTab(new QWidget(PageControl), QStringLiteral("Vegetation map"));
    }
    PageControl->setTabVisible(tsVegetationMap, FMappingProject);
    // "Document"
    PdfViewer = new TPdfView(PageControl);
    PageControl->addTab(PdfViewer, QStringLiteral("Document"));
    PageControl->setCurrentIndex(tsPlotObservations);
    // Connected last, because adding the first page and choosing the current one would otherwise
    // already call the handler while the view is half built.
    connect(PageControl, &QTabWidget::currentChanged, this, &TframeDataset::PageControlChange);

    BuildCommands();
}

void TframeDataset::ReadSettings()
{
    settings::IniStore& reg = FMainWindow.Registry();
    chkVernacularNames->setChecked(reg.ReadBool(SectionGeneral, QStringLiteral("VernacularNames"), false));
    chkShowDeletedPlots->setChecked(reg.ReadBool(SectionGeneral, QStringLiteral("ShowDeletedPlots"), true));
    chkDeletedTaxa->setChecked(reg.ReadBool(SectionGeneral, QStringLiteral("ShowDeletedTaxa"), true));
    // setChecked sends no clicked signal, so the model has to be told the stored choice
    // explicitly.
    FSpeciesModel->SetShowDeleted(chkDeletedTaxa->isChecked());
}

void TframeDataset::SetDocumentTabVisible(bool visible)
{
    PageControl->setTabVisible(tsDocument, visible);
}

// A mode of emNone is taken as form editing, so after this call FEditMode is never emNone. The
// model's cells are editable in table mode only.
void TframeDataset::SetEditMode(TEditMode mode)
{
    FEditMode = mode == emNone ? emForm : mode;
    FHeaderModel->SetEditable(FEditMode == emTable);
}

// ---------------------------------------------------------------- loading

void TframeDataset::GetHeaderData()
{
    // The windows are painted while the first rows are read; a click on the index that arrives
    // meanwhile could open another dataset and delete this view under the read, so no user
    // input reaches a window until the first screen is filled. The rest of the rows load in
    // the background, with the view taking clicks.
    const ui::InputOnlyTo input(nullptr);
    // The previous read ends before anything else: processEvents below would still run its timer,
    // and its loader would add old rows to the lists that are being refilled.
    TimerLoadRows.stop();
    FLoader.reset();
    FLoading = true;
    QApplication::processEvents();
    ui::WaitCursor wait;
    // Runs on success and on failure alike, so that the model matches the rows actually held and
    // FLoading does not stay set after an error.
    const auto finish = [this] {
        FHeaderModel->RowsReset();
        FLoading = false;
    };
    try {
        FHeaderModel->RowsReset();
        FHeaderFields.Clear();
        FSpeciesFields.Clear();
        TmodDb& db = FMainWindow.Db();
        const QString ids = QString::number(FDatasetID);
        db.GetHeaderFields(ids, FDatasetID == SelectionDatasetID, FHeaderFields, FTempSelection,
                           false, false);
        db.GetSpeciesFields(ids, FSpeciesFields, FTempSelection);
        // The fields come first: the rows, the species model, the columns and the field list of
        // the filter are all laid out by their number and order.
        FRows.Reset(&FHeaderFields);
        FSpeciesModel->SetFields(&FSpeciesFields);
        FHeaderModel->SetSelectionView(IsSelectionView());
        VTHeader->SetFixedColumns(FHeaderModel->FixedColumns());

        // Item 0 stands for all columns, which puts field k at item k + 1. FilterRows takes the 1
        // off again, so an extra item at the top would shift the filter to the wrong field.
        cmxFields->clear();
        cmxFields->addItem(QStringLiteral("<All columns>"));
        for (int k = 0; k < FHeaderFields.Count(); ++k)
            cmxFields->addItem(FHeaderFields[k]->Description);
        cmxFields->setCurrentIndex(0);

        QString sql;
        // Three sources: the stored selection and an ordinary dataset are read in slices through a
        // loader, while the ticked observations are read in one go by a statement. Just one of
        // FLoader and sql is filled.
        if (IsSelectionView() && !FTempSelection) {
            QApplication::processEvents();
            FLoader = TDatasetRowsLoader::ForSelection(db);
        } else if (IsDatasetView()) {
            FLoader = TDatasetRowsLoader::ForDataset(db, FDatasetID, FHeaderFields.CommaStringIds());
        } else if (FTempSelection) {
            // The ticked ids (integers only) as a condition before the final ORDER BY.
            QStringList ticked;
            TSelectedPlotObservations& list = FMainWindow.SelectedObservations();
            for (int i = 0; i < list.Count(); ++i) ticked << QString::number(list.GetItem(i).ID);
            // With the ids 12 and 15 ticked the condition becomes IN (12,15). With none ticked, IN
            // (-1) keeps the condition in the statement instead of widening it to other rows.
            if (ticked.isEmpty()) ticked << QStringLiteral("-1");
            sql = GeneralFunctions::ResourceText(QStringLiteral("V_HEADERDATASELECTION"))
                      .replace(QStringLiteral("%s"),
                               QStringLiteral("AND PlotObservations.ID IN (%1)").arg(ticked.join(',')));
        }
        if (FLoader) {
            // The first screen now, the rest once it is shown.
            FRows.Reserve(FLoader->Keys());
            // Enough rows to fill a window as high as the screen, with 1200 pixels assumed when no
            // screen is known. The 1 covers a partly visible row. If a row were 20 pixels high, a
            // screen of 1080 would give 55, which is raised to 100 below.
            const int screenRows =
                (screen() ? screen()->geometry().height() : 1200) / ui::VirtualGrid::RowHeight + 1;
            FLoader->LoadNext(FRows, FFirstSlice > 0 ? FFirstSlice : std::max(100, screenRows));
            // When the first slice holds everything the loader is dropped here, and the timer at
            // the end of this method is not started.
            if (FLoader->AtEnd()) FLoader.reset();
        }
        if (!sql.isEmpty()) {
            QApplication::processEvents();
            std::unique_ptr<TDISQLite3Statement> st = db.DBMain.Prepare(sql);
            FRows.Load(*st);
        }
        RefreshSelectionMarks();
    } catch (...) {
        // After a failure the view must still be usable: the columns follow the fields that were
        // read, and the rows that came in are shown. A second error while filtering is dropped so
        // that the first one reaches the caller.
        FLoader.reset();
        finish();
        BuildColumns();
        try {
            FilterRows();
        } catch (...) {
        }
        throw;
    }
    finish();
    // The widths are measured on the header's sections and captions, so this must come after the
    // model has been reset to the new fields.
    BuildColumns();
    FilterRows();
    // The vegetation map of a mapping project opens by itself when the dataset has map layers.
    if (FMappingProject && IsDatasetView() && frameVegetationMap) {
        // Opening the map is a convenience: when the count of map layers cannot be read, the
        // dataset opens without it.
        try {
            if (FMainWindow.Db().MappingFilesCount(FDatasetID) > 0) TimerStartVUDA.start();
        } catch (...) {
        }
    }
    QApplication::processEvents();
    try {
        VTHeader->setFocus();
        // Column 4 is the first one that takes the focus; FocusChanged sends the focus away from
        // the columns before it.
        if (FHeaderModel->rowCount() > 0) VTHeader->FocusRow(0, 4);
    } catch (...) {
    }
    UpdateActions();
    // Started last, so that no slice is appended during the processEvents call above, before the
    // first screen has its focus.
    if (FLoader) TimerLoadRows.start();
}

// Sets the width of each column. Columns 0 to 2 are narrow marks of fixed width, 3 and 4 hold the
// ids, a selection view has the dataset in column 5, and the fields start at FixedColumns().
void TframeDataset::BuildColumns()
{
    QHeaderView* titles = VTHeader->horizontalHeader();
    titles->setHighlightSections(true);
    for (int c = 0; c < 3; ++c) {
        VTHeader->setColumnWidth(c, 16);
        titles->setSectionResizeMode(c, QHeaderView::Fixed);
    }
    for (int c = 3; c <= 4; ++c)
        VTHeader->setColumnWidth(
            c, std::max(60, CaptionWidth(titles, c,
                                         FHeaderModel->headerData(c, Qt::Horizontal).toString())));
    if (IsSelectionView())
        VTHeader->setColumnWidth(
            5, std::max(100, CaptionWidth(titles, 5,
                                          FHeaderModel->headerData(5, Qt::Horizontal).toString())));
    const int fixed = FHeaderModel->FixedColumns();
    for (int k = 0; k < FHeaderFields.Count(); ++k) {
        // The caption's width is the starting point, and the first matching case decides. A text
        // field with Width 40 gets 120 pixels, or more when its caption needs it. "Locality" gets
        // 250 only when it is not a text field with a width of its own.
        const TKSField* f = FHeaderFields[k];
        const QString caption = f->Description;
        int width = CaptionWidth(titles, fixed + k, caption);
        if (caption == QLatin1String("Remarks") || caption == QLatin1String("Opmerking"))
            width = 600;
        else if (f->DataType == dtText && f->Width > 0)
            width = std::max(3 * int(f->Width), width);
        else if (caption == QLatin1String("Locality"))
            width = 250;
        VTHeader->setColumnWidth(fixed + k, width);
    }
}

// Reads the ids of the current selection into FSelectionMembers and marks the rows by it. The set
// is kept so that LoadSlice can mark later rows without asking the database again. When the read
// fails, the set holds what had come in, possibly nothing, and the other rows lose their mark.
void TframeDataset::RefreshSelectionMarks()
{
    TArrayOfInt64 ids;
    quint32 count = 0;
    QSet<qint64> members;
    try {
        FMainWindow.Db().TempPlotsObservations(ids, count);
        members.reserve(static_cast<qsizetype>(count));
        // The index stays below both the reported count and the real length of the array, so a
        // difference between the two cannot lead to reading past the end.
        for (quint32 i = 0; i < count && i < quint32(ids.size()); ++i) members.insert(ids[i]);
    } catch (...) {
    }
    FSelectionMembers = std::move(members);
    MarkSelection(0);
}

void TframeDataset::MarkSelection(int first)
{
    for (int stored = first; stored < FRows.StoredCount(); ++stored)
        FRows.Info(stored).InSelection = FSelectionMembers.contains(FRows.Info(stored).PlotObsID);
}

// Reads the next keys into FRows and shows them. The loader is dropped at the end of the data or
// on an error, and a null FLoader is what the rest of the view takes as "all rows read".
void TframeDataset::LoadSlice(int keys)
{
    if (!FLoader) return;
    // The two numbers differ when a filter hides rows. With 100 rows stored and 40 of them
    // visible, the marks are set from stored row 100 on and the model is told that rows were added
    // after its first 40.
    const int before = FHeaderModel->rowCount();
    const int first = FRows.StoredCount();
    const auto show = [&] {
        MarkSelection(first);
        FHeaderModel->RowsAppended(before);
        FRowCount = FRows.VisibleCount();
        // When the filter had hidden all earlier rows, the grid had no focused row until now.
        if (before == 0 && FHeaderModel->rowCount() > 0) VTHeader->FocusRow(0, FFocusColumn);
        UpdateObservationCounter();
        if (!FLoader) UpdateActions();
    };
    try {
        FLoader->LoadNext(FRows, keys);
    } catch (...) {
        // Loading ends for good, as the timer would otherwise repeat the failing read on every
        // turn of the event loop. The rows that came in before the error are still shown.
        TimerLoadRows.stop();
        FLoader.reset();
        show();
        throw;
    }
    if (FLoader->AtEnd()) {
        TimerLoadRows.stop();
        FLoader.reset();
    }
    show();
}

// Reads whatever is left in one slice. Sorting, filtering by the user and jumping to a row depend
// on it, and it costs next to nothing when loading has already ended.
void TframeDataset::FinishLoading()
{
    if (!FLoader) return;
    ui::WaitCursor wait;
    LoadSlice(std::numeric_limits<int>::max());
}

// Lets a const getter complete the rows first. This does change the view, since rows are appended
// and actions updated, and an error in the read reaches the getter's caller.
void TframeDataset::AllRowsRead() const
{
    if (FLoader) const_cast<TframeDataset*>(this)->FinishLoading();
}

void TframeDataset::RepaintHeader()
{
    RefreshSelectionMarks();
    FHeaderModel->AllChanged();
}

// ---------------------------------------------------------------- species and classification

void TframeDataset::ShowSpeciesData()
{
    std::vector<TSpeciesData> records;
    // Counts both kinds whether or not deleted taxa are shown: 12 present and 2 deleted give "12
    // taxa (+ 2 del.)", and without deleted ones the bracket is left out.
    const auto setLabel = [&] {
        int present = 0, deleted = 0;
        for (const TSpeciesData& s : records) (s.Deleted ? deleted : present)++;
        QString text = QStringLiteral("%1 taxa").arg(present);
        if (deleted > 0) text += QStringLiteral(" (+ %1 del.)").arg(deleted);
        lblSpeciesCount->setText(text);
    };
    try {
        const int stored = FocusedStored();
        const bool synoptic = stored >= 0 && FRows.Info(stored).Synoptic;
        // Without a current observation no query is run, and the list and its label are emptied.
        if (FCurrentPlotObsID > 0) {
            auto st = FMainWindow.Db().DBMain.Prepare(
                GeneralFunctions::ResourceText(QStringLiteral("V_SPECIESDATA")));
            st->Bind_Int64(1, FCurrentPlotObsID);
            qint64 current = -1;
            while (st->Step() == TDISQLite3Statement::StepRow) {
                const qint64 id = st->Column_Int64(0);
                // The query gives one row per extra field value, so a species can take several
                // rows. Rows (7, field 3), (7, field 5) and (8, no field) give two records. This
                // relies on the rows of one id being next to each other: an id that returned later
                // would start a second record.
                if (id != current) {
                    current = id;
                    TSpeciesData s;
                    s.ID = id;
                    s.TaxonName = st->Column_Str(2);
                    s.Synonym = st->Column_Int(9) == 1;
                    // The parts are added in a fixed order: a synonym "A" of "B" with the
                    // vernacular name "c" becomes "A (=B) - c". Without a taxon name nothing is
                    // added.
                    if (!s.TaxonName.isEmpty()) {
                        if (s.Synonym && !st->Column_IsNull(22))
                            s.TaxonName += QStringLiteral(" (=") + st->Column_Str(22) + QLatin1Char(')');
                        if (chkVernacularNames->isChecked() && !st->Column_Str(19).isEmpty())
                            s.TaxonName += QStringLiteral(" - ") + st->Column_Str(19);
                    }
                    s.StratumAbbr = st->Column_Str(3);
                    s.StratumFull = st->Column_Str(20);
                    s.Cover = st->Column_Str(4);
                    s.Percentage_Mean = st->Column_Double(5);
                    s.OriginalTaxonConcept = st->Column_Str(6);
                    s.Deleted = st->Column_Int(7) == 1 || st->Column_Int(8) == 1;
                    s.TaxonID = st->Column_Int(10);
                    s.CoverCodeID = st->Column_Int(11);
                    s.VegetationLayersID = static_cast<quint8>(st->Column_Int(12));
                    s.Synoptic = synoptic;
                    // Values, DeletedValues and Fields run parallel to FSpeciesFields. Filling
                    // them here makes index k valid below, also for fields without a value for
                    // this species.
                    for (int k = 0; k < FSpeciesFields.Count(); ++k) {
                        s.Values.append(QVariant());
                        s.DeletedValues.append(0);
                        s.Fields.append(FSpeciesFields[k]);
                    }
                    records.push_back(std::move(s));
                }
                // A species without extra values still has its one row, with no field id in it;
                // its record has been made above and there is nothing more to store.
                if (st->Column_IsNull(15)) continue;
                const int k = FSpeciesFields.IndexByID(st->Column_Int(15));
                if (k < 0) continue;
                // The first of the three columns that is not null supplies the value, as text.
                // When all are null the value stays an invalid QVariant, which is how a missing
                // value looks.
                QVariant v;
                if (!st->Column_IsNull(16))
                    v = st->Column_Str(16);
                else if (!st->Column_IsNull(17))
                    v = st->Column_Str(17);
                else if (!st->Column_IsNull(18))
                    v = Shortest(st->Column_Double(18));
                records.back().Values[k] = v;
            }
        }
    } catch (...) {
        FSpeciesModel->SetRecords(std::move(records));
        setLabel();
        throw;
    }
    // Counted while the records are still here; the next line moves them into the model.
    setLabel();
    FSpeciesModel->SetRecords(std::move(records));
    for (int c = 0; c < FSpeciesModel->columnCount(); ++c) {
        const QString caption = FSpeciesModel->headerData(c, Qt::Horizontal).toString();
        int width = CaptionWidth(VTSpecies->horizontalHeader(), c, caption);
        // The last column is caught here, so it does not reach FSpeciesFields[c - 3] below, where
        // column 3 is field 0. A text field with Width 60 gets 120 pixels there, or the width of
        // its caption if that is more.
        if (c == 0 || c == FSpeciesModel->columnCount() - 1) width = 175;
        else if (c >= 3) {
            const TKSField* f = FSpeciesFields[c - 3];
            if (f && f->DataType == dtText && f->Width > 0) width = std::max(2 * int(f->Width), width);
        }
        VTSpecies->setColumnWidth(c, width);
    }
}

// Puts letters at fixed places of the code in lower case: the first character, the one at position
// p and the one three places further. "16BC1AB" becomes "16Bc1Ab", and "R16BC1A" becomes
// "r16Bc1A".
QString TframeDataset::SyntaxonName(const QString& description)
{
    QString s = description;
    if (s.isEmpty()) return s;
    s[0] = s[0].toLower();
    // A leading "r" moves the rest of the code one place to the right, hence 5 instead of 4. The
    // test works for both cases because the first character has just been made lower case.
    const int p = s[0] == QLatin1Char('r') ? 5 : 4;  // positions from 1
    // A "G" at this position ends the conversion and leaves the rest as it came. The length is
    // tested first, so a short code is never read past its end.
    if (p <= s.size() && s[p - 1] != QLatin1Char('G')) {
        s[p - 1] = s[p - 1].toLower();
        if (p + 3 <= s.size()) s[p + 2] = s[p + 2].toLower();
    }
    return s;
}

void TframeDataset::ShowCorvaneData()
{
    // Clearing a QStandardItemModel also removes its header labels, so these are set again each
    // time.
    FCorvaneModel->clear();
    FCorvaneModel->setHorizontalHeaderLabels({QStringLiteral("Syntaxon"), QStringLiteral("Combined index"),
                                              QStringLiteral("Normalised likelyhood"),
                                              QStringLiteral("Incompleteness"), QStringLiteral("Weirdness")});
    if (FCurrentPlotObsID > 0) {
        auto st = FMainWindow.Db().DBMain.Prepare(
            GeneralFunctions::ResourceText(QStringLiteral("V_CORVANEDATA")));
        st->Bind_Int64(1, FCurrentPlotObsID);
        while (st->Step() == TDISQLite3Statement::StepRow) {
            QList<QStandardItem*> row;
            row << new QStandardItem(SyntaxonName(st->Column_Str(1)));
            for (int c = 2; c <= 5; ++c) {
                auto* item = new QStandardItem(Shortest(st->Column_Double(c)));
                item->setTextAlignment(Qt::AlignCenter);
                row << item;
            }
            FCorvaneModel->appendRow(row);
        }
    }
    VTCorvane->setColumnWidth(0, 250);
    for (int c = 1; c < 5; ++c)
        VTCorvane->setColumnWidth(
            c, CaptionWidth(VTCorvane->horizontalHeader(), c,
                            FCorvaneModel->headerData(c, Qt::Horizontal).toString()));
    // The splitter may have no height before the first layout, hence at least 1. In 800 pixels the
    // panes get 590 and 210; in 150 they get 1 and 150.
    const int total = std::max(SplitterCorvane->height(), 1);
    if (FCorvaneModel->rowCount() > 0) {
        // Opened only from the collapsed state, so a height the user has set stays while moving
        // from plot to plot. A plot without rows collapses the pane again.
        if (SplitterCorvane->sizes().value(1) == 0)
            SplitterCorvane->setSizes({std::max(total - 210, 1), std::min(210, total)});
    } else {
        SplitterCorvane->setSizes({total, 0});
    }
}

// ---------------------------------------------------------------- focus, counter, tabs

int TframeDataset::FocusedStored() const
{
    // The stored index of the focused row, negative when there is none; callers test for >= 0
    // before using it with FRows.
    return FHeaderModel->StoredRow(VTHeader->FocusedRow());
}

bool TframeDataset::HasRows() const { return FHeaderModel->rowCount() > 0; }
// Reads the remaining rows first, so the number is final. HasRows answers from the rows already
// there and does not wait.
int TframeDataset::RowCount() const
{
    AllRowsRead();
    return FHeaderModel->rowCount();
}
bool TframeDataset::HasFocusedRow() const { return FocusedStored() >= 0; }

bool TframeDataset::FocusedRowDeleted() const
{
    const int stored = FocusedStored();
    return stored >= 0 && FRows.Info(stored).Deleted;
}

// Without a focused row the result is a default THeaderData, so callers get no error but an empty
// record.
THeaderData TframeDataset::CurrentHeaderData() const
{
    const int stored = FocusedStored();
    return stored >= 0 ? FRows.HeaderData(stored) : THeaderData();
}

void TframeDataset::FocusChanged(int row, int column)
{
    // The mark columns take no focus.
    if (row >= 0 && column >= 0 && column < 4) {
        // NoUpdate moves the current cell without changing which rows are selected. FFocusColumn
        // takes only values from 4 on below, so the focus is not sent back to a mark column.
        VTHeader->selectionModel()->setCurrentIndex(FHeaderModel->index(row, FFocusColumn),
                                                    QItemSelectionModel::NoUpdate);
        return;
    }
    if (column >= 4) FFocusColumn = column;
    FHeaderModel->SetFocusedCell(row, column);
    const int stored = FHeaderModel->StoredRow(row);
    if (stored < 0) return;
    const TDatasetRows::TRowInfo& info = FRows.Info(stored);
    // Moving along the columns of one row stops here. Code that changed the data of the current
    // row sets FCurrentPlotObsID to 0 before calling this method, which forces the panes to be
    // filled again.
    if (info.PlotObsID != FCurrentPlotObsID) {
        // In a selection view the rows may use different taxon lists, so the list follows the
        // focused row. A row without a plot leaves the last one in place.
        if (info.PlotID != 0) FTaxonListID = info.TaxonlistID;
        FCurrentPlotObsID = info.PlotObsID;
        FCurrentPlotID = info.PlotID;
        UpdateObservationCounter();
        TimerSpecies.start();
        if (PageControl->currentIndex() == tsLocation) TimerStartOSM.start();
        if (PageControl->currentIndex() == tsPhotographs) framePictures->UpdateTable(FCurrentPlotObsID);
    }
}

void TframeDataset::UpdateObservationCounter()
{
    const int row = VTHeader->FocusedRow();
    if (row < 0) return;
    // A negative FRowCount means that no filtered count has been taken yet, and the stored rows
    // are counted instead. While loading goes on, the total grows with each slice.
    const int total = FRowCount < 0 ? FRows.StoredCount() : FRowCount;
    FMainWindow.SetObservationCounter(
        QStringLiteral("Plot observation %1/%2").arg(Thousands(row + 1), Thousands(total)));
}

// Fills a tab when it is opened instead of when the focus moves, so hidden tabs cost nothing.
// FocusChanged keeps the location and photograph tabs up to date while they are open.
void TframeDataset::PageControlChange(int tab)
{
    try {
        switch (tab) {
            case tsLocation:
                // Without a connection the plot is shown on an empty base with a status text.
                TimerStartOSM.start();
                break;
            case tsMetadata:
                frameMetadata->UpdateData(FDatasetID, FCurrentPlotObsID);
                break;
            case tsPhotographs:
                framePictures->UpdateTable(FCurrentPlotObsID);
                break;
            case tsVegetationMap:
                // The map layers are loaded at the first visit only: afterwards the frame reports
                // this dataset's id and the test fails.
                if (frameVegetationMap && frameVegetationMap->DatasetID() != FDatasetID) {
                    try {
                        frameVegetationMap->SetDatasetID(FDatasetID);
                        frameVegetationMap->GetMappingFiles();
                    } catch (const std::exception& e) {
                        GeneralFunctions::ShowError(QStringLiteral("Error while loading GIS layers\n") +
                                                    QString::fromUtf8(e.what()));
                    }
                }
                break;
            case tsDocument:
                // The flag is set before the read, so the document is fetched at most once for
                // this view, and a failed read is not repeated at each visit to the tab. A
                // selection has no document of its own.
                if (!FDocumentRead && IsDatasetView()) {
                    FDocumentRead = true;
                    ++FDocumentReads;
                    FDocumentFile = FMainWindow.Db().GetDatasetDocument(FDatasetID);
                    if (!FDocumentFile.isEmpty()) PdfViewer->LoadFile(FDocumentFile);
                }
                break;
            case tsPlotObservations:
                VTHeader->setFocus();
                break;
            default:
                break;
        }
    } catch (const std::exception& e) {
        GeneralFunctions::ShowError(QString::fromUtf8(e.what()));
    }
}

void TframeDataset::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    ApplySpeciesPaneWidth();
}

// Gives the species pane its stored or default width and the rest to the plots. In a room of 1000
// with a pane of 300 the sizes are 700 and 300. When the rest would fall below a tenth of the
// room, as with 280, the plots ask for 28 and the splitter scales the two to fit.
void TframeDataset::ApplySpeciesPaneWidth()
{
    const int stored = FMainWindow.Registry().ReadInteger(SectionSplitter, objectName(), 0);
    // The room of the two panes: the splitter less its handle.
    const QSplitterHandle* handle = SplitterSpecies->handle(1);
    const int width = SplitterSpecies->contentsRect().width() -
                      (handle ? handle->sizeHint().width() : SplitterSpecies->handleWidth());
    const int pane = stored != 0 ? stored : DefaultSpeciesPaneWidth;
    SplitterSpecies->setSizes({std::max(width - pane, width / 10), pane});
    // Where the splitter's room differs from that by a pixel it scales both panes: sizes of
    // the room it has laid out are then taken exactly.
    const QList<int> laidOut = SplitterSpecies->sizes();
    // For example, sizes laid out as 700 and 299 make a room of 999, and the second call sets 699
    // and 300. It is skipped when the plots would drop below a tenth, where the pane cannot have
    // its full width.
    const int room = laidOut.value(0) + laidOut.value(1);
    if (laidOut.value(1) != pane && room > 0 && room - pane >= room / 10)
        SplitterSpecies->setSizes({room - pane, pane});
}

// ---------------------------------------------------------------- filter and sort

void TframeDataset::ApplyFilter()
{
    // A filter asked for by the user covers every row at once. GetHeaderData calls FilterRows
    // directly, because waiting for all rows would undo the quick first screen.
    FinishLoading();
    FilterRows();
}

void TframeDataset::FilterRows()
{
    // Rows still to be read are filtered as they come.
    const int position = cmxFields->currentIndex() <= 0 ? -1 : cmxFields->currentIndex() - 1;
    // The filter is handed over even without rows, so that it is in force for those that come
    // later. There is no row to focus and the model has nothing to reset.
    if (FRows.StoredCount() == 0) {
        FRows.ApplyFilter(edtFilter->text(), position, chkShowDeletedPlots->isChecked());
        FRowCount = 0;
        return;
    }
    ui::WaitCursor wait;
    // Taken before the filter runs: afterwards the same grid row may show another observation,
    // while the stored index still finds this one.
    const int focused = FocusedStored();
    FRows.ApplyFilter(edtFilter->text(), position, chkShowDeletedPlots->isChecked());
    FHeaderModel->RowsReset();
    FRowCount = FRows.VisibleCount();
    AfterRowsChanged(focused);
}

bool TframeDataset::CanDeFilter() const { return HasRows() && !edtFilter->text().isEmpty(); }

// Removes the text filter only. Deleted plots stay hidden or shown as the check box says.
void TframeDataset::DeFilter()
{
    FinishLoading();
    edtFilter->clear();
    if (FRows.StoredCount() == 0) return;
    ui::WaitCursor wait;
    const int focused = FocusedStored();
    FRows.ApplyFilter(QString(), -1, chkShowDeletedPlots->isChecked());
    FHeaderModel->RowsReset();
    FRowCount = FRows.VisibleCount();
    AfterRowsChanged(focused);
    VTHeader->setFocus();
}

// Puts the focus back after a filter, sort or deletion. If stored row 57 is now grid row 3, row 3
// gets the focus; if it is filtered out, the first row does; with an empty grid only the counter
// and actions are updated.
void TframeDataset::AfterRowsChanged(int focusStored)
{
    int row = focusStored >= 0 ? FRows.VisibleIndexOf(focusStored) : -1;
    if (row < 0 && FHeaderModel->rowCount() > 0) row = 0;
    if (row >= 0) {
        VTHeader->FocusRow(row, FFocusColumn);
        FHeaderModel->SetFocusedCell(row, FFocusColumn);
    }
    UpdateObservationCounter();
    UpdateActions();
}

// The sort key is one of the sk... constants for the id and dataset columns, or the position of a
// field in the field list. Columns that are neither, such as the marks, do not sort.
void TframeDataset::TitleClicked(int column)
{
    int key;
    if (column == 3)
        key = TDatasetRows::skPlotID;
    else if (column == 4)
        key = TDatasetRows::skPlotObsID;
    else if (column == 5 && IsSelectionView())
        key = TDatasetRows::skDataset;
    else if (FHeaderModel->PositionOfColumn(column) >= 0)
        key = FHeaderModel->PositionOfColumn(column);
    else
        return;
    // Everything has to be in before sorting, as later slices would otherwise be appended behind
    // rows that are already in order.
    FinishLoading();
    // A first click on a column sorts ascending, and a further click on the same column turns the
    // order round.
    FSortDescending = column == FSortColumn ? !FSortDescending : false;
    FSortColumn = column;
    const int focused = FocusedStored();
    ui::WaitCursor wait;
    FRows.Sort(key, FSortDescending);
    FHeaderModel->RowsReset();
    VTHeader->SetSortMark(column, FSortDescending);
    AfterRowsChanged(focused);
}

void TframeDataset::SpeciesTitleClicked(int column)
{
    if (column < 0 || column > 2) return;
    FSpeciesSortDescending = column == FSpeciesSortColumn ? !FSpeciesSortDescending : false;
    FSpeciesSortColumn = column;
    FSpeciesModel->SortBy(column, FSpeciesSortDescending);
    VTSpecies->SetSortMark(column, FSpeciesSortDescending);
}

// ---------------------------------------------------------------- keyboard and mouse

bool TframeDataset::eventFilter(QObject* watched, QEvent* event)
{
    // The frame's layout may size the splitter after the frame itself: the pane is set again
    // for the width the splitter then has.
    if (watched == SplitterSpecies && event->type() == QEvent::Resize) ApplySpeciesPaneWidth();
    // The drag handling sees the viewport's events first. What it takes does not reach the
    // toggling below or the grid itself.
    if (watched == VTHeader->viewport() && PlotDragEvent(event)) return true;
    // Rows selected with the mouse, several at once, are toggled into the current selection
    // when the button goes up.
    if (watched == VTHeader->viewport() && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        // Once the grid has taken the release into its selection.
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Tested when the queued call runs, with the release already processed. A plain
                // click selects a single row and must not change the current selection.
                if (VTHeader->SelectedRows().size() < 2) return;
                try {
                    ToggleSelected();
                } catch (const std::exception& e) {
                    GeneralFunctions::ShowError(QString::fromUtf8(e.what()));
                }
            },
            Qt::QueuedConnection);
    }
    // Enter opens the editor on its release only when it was pressed in the grid, not when the
    // press closed a window or an editor above it.
    if (watched == VTHeader && event->type() == QEvent::KeyPress && FLoader) {
        // The rest is read before the grid handles the key, so a key that jumps to the end finds
        // the real last row. After an error the key works on the rows that were read.
        try {
            FinishLoading();
        } catch (const std::exception& e) {
            GeneralFunctions::ShowError(QString::fromUtf8(e.what()));
        }
    }
    if (watched == VTHeader && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // A press that belongs to an open cell editor does not count. GridKeyReleased takes the
        // flag on the release.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) FEnterPressed = !VTHeader->IsEditing();
    }
    if (watched == VTHeader && event->type() == QEvent::KeyPress && FEditMode == emTable &&
        !VTHeader->IsEditing()) {
        auto* key = static_cast<QKeyEvent*>(event);
        const QString text = key->text();
        // Letters, digits and a leading minus start an edit. Ctrl and Alt are excluded, so that
        // shortcuts such as Ctrl+C are not taken for typing.
        const bool typed = !text.isEmpty() &&
                           (text.at(0).isLetterOrNumber() || text.at(0) == QLatin1Char('-')) &&
                           !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
        if (typed) {
            // The typed character reaches the editor that the key opens.
            StartCellEdit();
            // StartCellEdit may have refused, for instance for a deleted row or without the editor
            // role. Then there is no editor to receive the character.
            if (VTHeader->IsEditing()) {
                if (QWidget* editor = QApplication::focusWidget(); editor && editor != VTHeader) {
                    QKeyEvent copy(QEvent::KeyPress, key->key(), key->modifiers(), key->text());
                    QApplication::sendEvent(editor, &copy);
                }
            }
            // The key is used up even when no editor opened; otherwise the view's own keyboard
            // search would jump to a row starting with that character.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TframeDataset::GridKeyReleased(int key, Qt::KeyboardModifiers modifiers)
{
    try {
        if ((key == Qt::Key_Down || key == Qt::Key_Up) && (modifiers & Qt::ShiftModifier) &&
            VTHeader->SelectedRows().size() > 1) {
            FMainWindow.Db().TempClearCurrentSelection(true);
            ToggleSelected();
        } else if (key == Qt::Key_Space) {
            ToggleSelected();
        } else if (key == Qt::Key_Delete) {
            // Deleting and undeleting need the editor role.
            if (IsDatasetView()) {
                if (!FMainWindow.AccessRoles().Contains(arEditor)) return;
                if (FocusedRowDeleted())
                    UndeletePlotObservation();
                else
                    DeletePlotObservation();
            } else {
                // In a selection view the Delete key only takes the observation out of the
                // selection, so no role is asked for.
                DeletePlotObservationFromSelection();
            }
        } else if (key == Qt::Key_Insert) {
            // As the main window's "Add plot observation", for editors only.
            if (FMainWindow.AccessRoles().Contains(arEditor)) EditPlotObservation(true);
        } else if ((key == Qt::Key_Return || key == Qt::Key_Enter) && !VTHeader->IsEditing()) {
            // Reading the flag also clears it, in both edit modes, so one press can open the form
            // at most once. A release that arrives after a dialog was closed with Enter finds it
            // false.
            const bool pressedHere = std::exchange(FEnterPressed, false);
            if (FEditMode == emTable)
                StartCellEdit();
            else if (pressedHere)
                EditPlotObservation(false);
        }
    } catch (const std::exception& e) {
        GeneralFunctions::ShowError(QString::fromUtf8(e.what()));
    }
}

void TframeDataset::GridDoubleClicked(const QModelIndex& index)
{
    if (FEditMode == emTable) {
        // Double clicks on the mark and id columns do nothing in table mode, as those columns hold
        // no editable field.
        if (!FocusedRowDeleted() && index.column() >= FHeaderModel->FixedColumns()) StartCellEdit();
    } else if (HasFocusedRow() && !FocusedRowDeleted()) {
        EditPlotObservation(false);
    }
}

// Opens the observation form for the focused row or for a new observation, and reloads the grid
// only when something was stored. Errors are shown here, so callers need no handling of their own.
void TframeDataset::EditPlotObservation(bool addNew)
{
    try {
        VTHeader->setFocus();
        if (addNew && IsSelectionView()) return;  // plot observations are added to a dataset
        const int stored = HasFocusedRow() ? FocusedStored() : -1;
        TmodDb& db = FMainWindow.Db();
        bool newPlot = true, copyHeader = false, copyLocation = false;
        // The dialog asks what to take over from the focused row. Without such a row there is
        // nothing to copy, and the defaults give an empty observation on a new plot.
        if (addNew && stored >= 0) {
            TformAddNewPlot dialog(FMainWindow, this);
            dialog.exec();
            if (dialog.Cancel()) return;
            newPlot = dialog.NewPlot();
            copyHeader = dialog.CopyHeader();
            copyLocation = dialog.CopyLocation();
        }
        if (!addNew && (stored < 0 || FRows.Info(stored).Deleted)) return;
        TformEditObservation form(FMainWindow);
        // Users without the editor role can open the form too, but only to look.
        form.ReadOnly = !FMainWindow.AccessRoles().Contains(arEditor);
        form.Fields = &FHeaderFields;
        form.ProfileID = FProfileID;
        form.TaxonListID = FTaxonListID;
        form.DatasetID = FDatasetID;
        // The coordinate system for a plot that has none of its own: 28992 is the Dutch national
        // grid and 4326 is WGS 84 longitude and latitude.
        const int srid = db.IsDutchDb() ? 28992 : 4326;
        if (!addNew) {
            const THeaderData h = FRows.HeaderData(stored);
            // A selection can mix datasets, so the dataset and taxon list come from the
            // observation itself and not from this view.
            if (IsSelectionView()) {
                form.DatasetID = db.GetDatasetID(h.PlotObsID);
                form.TaxonListID = h.TaxonlistID;
            }
            form.PlotID = h.PlotID;
            form.PlotObservationID = h.PlotObsID;
            form.HeaderValues = h.Values;
            form.DeletedValues = h.DeletedValues;
            form.Synoptic = h.Synoptic;
            form.NrOfPlotObservations = h.NrOfPlotObservations;
            const int plotSrid = db.GetSRID(h.PlotID);
            form.Srid = plotSrid > 0 ? plotSrid : srid;
            form.LocationRecord = {TformEditObservation::NoLocation, TformEditObservation::NoLocation,
                                   h.LocationUncertainty};
            // Read at once instead of waiting for TimerSpecies: shortly after a move of the focus
            // the model can still hold the species of the previous plot.
            ShowSpeciesData();
            form.SpeciesData = FSpeciesModel->Records();
        } else {
            form.New = true;
            // Id 0 means not stored yet. When the user chose an existing plot, the new observation
            // is attached to the current one.
            form.PlotID = newPlot ? 0 : FCurrentPlotID;
            form.PlotObservationID = 0;
            form.Srid = srid;
            if (copyHeader && stored >= 0) {
                const THeaderData h = FRows.HeaderData(stored);
                form.HeaderValues = h.Values;
                form.DeletedValues = h.DeletedValues;
                form.Synoptic = h.Synoptic;
                form.NrOfPlotObservations = h.NrOfPlotObservations;
                form.SetCopyHeader(true);
                if (copyLocation) {
                    qint64 location = 0;
                    int uncertainty = -1;
                    // The location is copied only when the plot really has one: 0, a negative id
                    // and the NoLocation mark leave the record as the form made it.
                    db.GetLocationID(h.PlotID, location, uncertainty);
                    if (location > 0 && location != TformEditObservation::NoLocation)
                        form.LocationRecord = {h.PlotID, int(location), uncertainty};
                }
            } else {
                // Without a copy the form gets empty values, one for each header field, so that
                // its lists match FHeaderFields.
                form.SetLengthValues(FHeaderFields.Count());
            }
        }
        form.exec();
        if (form.HasDataChanged()) {
            if (addNew) FMainWindow.GetDatasetCounts();
            // Taken out before the reload, because GetHeaderData clears the field list that
            // form.Fields points to.
            const qint64 id = form.PlotObservationID;
            GetHeaderData();
            GoToPlotObservation(id);
        }
        db.Flush();
    } catch (const std::exception& e) {
        GeneralFunctions::ShowError(QString::fromUtf8(e.what()));
    }
}

void TframeDataset::GridClicked(const QModelIndex& index)
{
    // Kept for CopyCellToClipboard, which uses it when no row is selected.
    FLastClickedText = FHeaderModel->CellText(index.row(), index.column());
    // Ctrl and a click on a field column shows the earlier values of that cell. Mark and id
    // columns have no field position, and an empty history shows nothing.
    if (!(QApplication::keyboardModifiers() & Qt::ControlModifier)) return;
    const int position = FHeaderModel->PositionOfColumn(index.column());
    const int stored = FHeaderModel->StoredRow(index.row());
    if (position < 0 || stored < 0) return;
    try {
        const TKSField* f = FHeaderFields[position];
        const QString history =
            FMainWindow.Db().GetHistory(FRows.Info(stored).PlotObsID, f->ID, f->DataType);
        if (!history.isEmpty()) GeneralFunctions::ShowInfo(history);
    } catch (const std::exception& e) {
        GeneralFunctions::ShowError(QString::fromUtf8(e.what()));
    }
}

void TframeDataset::ValidatePlots()
{
    try {
        TmodDb& db = FMainWindow.Db();
        QList<qint64> ids;
        for (const QString& id :
             db.TempPlotObservatoinIDsToCommaString().split(QLatin1Char(','), Qt::SkipEmptyParts))
            ids << id.toLongLong();
        TOccurrenceValidator validator(db, GeneralFunctions::ServerBaseUrl());
        {
            // The block ends the wait cursor and the blocking of input before the messages and the
            // save dialog below, which need the user.
            ui::WaitCursor wait;
            // The windows are painted between the plots; a click on the index could close this
            // view under the check, so no user input reaches a window meanwhile.
            const ui::InputOnlyTo input(nullptr);
            validator.Run(ids, [this](int done, int total) {
                // Whole percents, rounded down: 3 of 8 gives 37. The max guards against dividing
                // by zero when nothing is selected.
                FMainWindow.StatusMessage(
                    QStringLiteral("Checking occurrences: %1%").arg(done * 100 / std::max(total, 1)));
                QCoreApplication::processEvents();
                return true;
            });
            FMainWindow.StatusMessage(QString());
        }
        if (validator.RowsWritten() == 0) {
            GeneralFunctions::ShowInfo(QStringLiteral("Geen enkele soort is gecontroleerd"));
            return;
        }
        QString file = ui::Dialogs().SaveFileName(
            QStringLiteral("Save"),
            QStringLiteral("Excel 2010-2019 (*.xlsx)|*.xlsx|Excel 97-2007 (*.xls)|*.xls|"),
            QStringLiteral("NDFF-Validatie.xlsx"));
        if (file.isEmpty()) return;
        // A name typed without an extension is saved as .xlsx; an extension the user gave is kept.
        if (QFileInfo(file).suffix().isEmpty()) file += QStringLiteral(".xlsx");
        try {
            validator.Book().Save(file);
        } catch (const std::exception& e) {
            GeneralFunctions::ShowWarning(QString::fromUtf8(e.what()));
        }
    } catch (const std::exception& e) {
        GeneralFunctions::ShowError(QString::fromUtf8(e.what()));
    }
}

bool TframeDataset::EditingAllowed(bool warn) const
{
    if (FMainWindow.AccessRoles().Contains(arEditor)) return true;
    if (warn)
        GeneralFunctions::ShowWarning(QStringLiteral(
            "You are not allowed to modify data: log in with the 'Editor' or 'Manager' profile"));
    return false;
}

// Opens the editor of the focused cell after checking, in this order, the column, the role, the
// kind of field and the row. The role is asked before the database is, so a user who may not edit
// gets that message first.
void TframeDataset::StartCellEdit()
{
    const int row = VTHeader->FocusedRow();
    const int stored = FHeaderModel->StoredRow(row);
    if (stored < 0 || FEditMode != emTable) return;
    const int column = FFocusColumn;
    const int position = FHeaderModel->PositionOfColumn(column);
    if (position < 0) return;
    if (!EditingAllowed(true)) return;
    const TKSField* f = FHeaderFields[position];
    const QString name = f->FieldName.toUpper();
    if (TCellEditLink::IsCoordinateField(name) || f->ReadOnly) {
        GeneralFunctions::ShowWarning(
            QStringLiteral("For modifying geographic coordinates swich to form edit mode"));
        return;
    }
    try {
        // The name is compared first, so the query for species runs for this one field and not at
        // every edit.
        if (name == QLatin1String("COVERSCALE") &&
            FMainWindow.Db().PlotHasSpecies(FRows.Info(stored).PlotObsID)) {
            GeneralFunctions::ShowWarning(QStringLiteral(
                "It is not allowed to change the cover scale when the selected plot contains species"));
            return;
        }
    } catch (const std::exception& e) {
        GeneralFunctions::ShowError(QString::fromUtf8(e.what()));
        return;
    }
    // These two are refused without a message; the cell delegate has no editor for numeric fields.
    if (FRows.Info(stored).Deleted || f->DataType == dtNumeric) return;
    VTHeader->edit(FHeaderModel->index(row, column));
}

// ---------------------------------------------------------------- commands

std::vector<int> TframeDataset::SelectedStoredRows() const
{
    // Returns stored indexes, so that callers can go on using them after a filter or sort has
    // changed the grid rows.
    std::vector<int> rows;
    for (int row : VTHeader->SelectedRows()) {
        const int stored = FHeaderModel->StoredRow(row);
        if (stored >= 0) rows.push_back(stored);
    }
    return rows;
}

void TframeDataset::DeletePlotObservation()
{
    const std::vector<int> rows = SelectedStoredRows();
    if (rows.empty()) return;
    const QString question =
        rows.size() == 1
            ? QStringLiteral("Do you want to delete observation %1?").arg(FRows.Info(rows[0]).PlotObsID)
            : QStringLiteral("Do you want to delete %1 observations?").arg(rows.size());
    if (GeneralFunctions::AskYesNo(question)) {
        ui::WaitCursor wait;
        TmodDb& db = FMainWindow.Db();
        const int focused = FocusedStored();
        try {
            InCommittedTransaction(db, [&] {
                for (int stored : rows) {
                    // The row is marked once the database holds the change.
                    db.MarkPlotObservationDeleted(FRows.Info(stored).PlotObsID, true);
                    FRows.Info(stored).Deleted = true;
                }
            });
        } catch (...) {
            // Rows done before the error are committed and marked, so the grid and the dataset
            // counts are brought up to date before the error goes on.
            FHeaderModel->AllChanged();
            FMainWindow.GetDatasetCounts();
            throw;
        }
        FHeaderModel->AllChanged();
        // With deleted plots hidden, the rows just marked have to leave the grid. Marking does not
        // move stored rows, so the index in focused still fits afterwards.
        if (!chkShowDeletedPlots->isChecked()) ApplyFilter();
        AfterRowsChanged(focused);
        FCurrentPlotObsID = 0;  // the species list is read again
        FocusChanged(VTHeader->FocusedRow(), FFocusColumn);
        FMainWindow.LastUpdated();
    }
    FMainWindow.GetDatasetCounts();
}

void TframeDataset::UndeletePlotObservation()
{
    const std::vector<int> rows = SelectedStoredRows();
    if (rows.empty()) return;
    const QString question =
        rows.size() == 1 ? QStringLiteral("Do you want to undelete plot observation %1?")
                               .arg(FRows.Info(rows[0]).PlotObsID)
                         : QStringLiteral("Do you want to undelete %1 plot observations?").arg(rows.size());
    if (GeneralFunctions::AskYesNo(question)) {
        ui::WaitCursor wait;
        TmodDb& db = FMainWindow.Db();
        try {
            InCommittedTransaction(db, [&] {
                for (int stored : rows) {
                    db.MarkPlotObservationDeleted(FRows.Info(stored).PlotObsID, false);
                    FRows.Info(stored).Deleted = false;
                }
            });
        } catch (...) {
            FHeaderModel->AllChanged();
            FMainWindow.GetDatasetCounts();
            throw;
        }
        // No new filter is needed, unlike after deleting: a row that loses its deleted mark is not
        // one that the check box hides.
        FHeaderModel->AllChanged();
        FCurrentPlotObsID = 0;
        FocusChanged(VTHeader->FocusedRow(), FFocusColumn);
        FMainWindow.LastUpdated();
    }
    FMainWindow.GetDatasetCounts();
}

void TframeDataset::DeletePlotObservationFromSelection()
{
    // The view is painted before the cursor moves on; a click on the index that arrived while
    // the selection was rewritten could delete this view under it, so none reaches a window.
    const ui::InputOnlyTo input(nullptr);
    FinishLoading();
    // The last visible row is not removed, so this key does not empty the view one row at a time.
    if (FHeaderModel->rowCount() == 1) return;
    try {
        const std::vector<int> rows = SelectedStoredRows();
        if (rows.empty()) return;
        const int focusedRow = VTHeader->FocusedRow();
        TmodDb& db = FMainWindow.Db();
        std::vector<int> removed;
        // With the room reserved, push_back cannot fail for lack of memory between the database
        // call and the note that the row is gone.
        removed.reserve(rows.size());
        try {
            InCommittedTransaction(db, [&] {
                for (int stored : rows) {
                    db.TempDeletePlotObservationID(FRows.Info(stored).PlotObsID);
                    removed.push_back(stored);
                }
            });
        } catch (...) {
        }
        // Only rows the database let go are removed. If the third of five fails, the first two are
        // committed and leave the grid, and the others stay.
        FRows.Remove(removed);
        FHeaderModel->RowsReset();
        FRowCount = FRows.VisibleCount();
        // The focus keeps its place in the grid, where the row that followed has moved up. If that
        // place no longer exists, the first row gets it.
        const int row = focusedRow >= 0 && focusedRow < FHeaderModel->rowCount() ? focusedRow : 0;
        if (FHeaderModel->rowCount() > 0) VTHeader->FocusRow(row, FFocusColumn);
        RefreshSelectionMarks();
        FMainWindow.UpdateStatusSelectedObservations();
        QApplication::processEvents();
        FCurrentPlotObsID = 0;
        FocusChanged(VTHeader->FocusedRow(), FFocusColumn);
        UpdateObservationCounter();
    } catch (...) {
        // Removing rows from the selection reports nothing.
    }
}

bool TframeDataset::MoveSelectedPlots(bool& _newDataset)
{
    TmodDb& db = FMainWindow.Db();
    QStringList names;
    db.GetDatasets(0, -1, names);
    // The current dataset is no target for its own plots, so it is left out of the names offered.
    // Case is ignored here as in the comparison below.
    for (int i = 0; i < names.size(); ++i)
        if (names[i].compare(FDatasetName, Qt::CaseInsensitive) == 0) {
            names.removeAt(i);
            break;
        }
    QString name;
    GeneralFunctions::InputCombo(QStringLiteral("Move selected plot observations"),
                                 QStringLiteral("Select a name of an existing dataset or enter a new name"),
                                 names, name);
    if (name.isEmpty()) return false;
    const auto inList = [](const QStringList& list, const QString& n) {
        for (const QString& s : list)
            if (s.compare(n, Qt::CaseInsensitive) == 0) return true;
        return false;
    };
    const bool existing = inList(names, name);
    if (!existing) {
        QStringList all;
        db.GetDatasets(0, -1, all);
        if (inList(all, name)) {
            GeneralFunctions::ShowWarning(QStringLiteral(
                "The name you have entered is already in use in a different section of the database"));
            return false;
        }
    }
    const int id = db.StoreDatasetRecord(FDatasetGroupID, FTaxonListID, FProfileID, FCustodianID,
                                         FDeputyCustodianID, -1, QString(), name, QString(), QString());
    if (id == FDatasetID) {
        GeneralFunctions::ShowWarning(QStringLiteral(
            "Enter different name for the target dataset than the one that is currently active"));
        return false;
    }
    if (id < 0) {
        // The name belongs to a dataset of another group or taxon list, which the database
        // refuses to store twice.
        GeneralFunctions::ShowWarning(QStringLiteral(
            "The name you have entered is already in use in a different section of the database"));
        return false;
    }
    // Set only after the checks have passed; when the method returns false the caller's variable
    // may be unchanged.
    _newDataset = !existing;
    int count = 0;
    {
        ui::WaitCursor wait;
        db.MoveSelectedPlots(FDatasetID, id, count);
    }
    GeneralFunctions::ShowInfo(QStringLiteral("%1 plot observations have been moved").arg(count));
    FMainWindow.LastUpdated();
    return true;
}

void TframeDataset::SelectAll(bool _select)
{
    TmodDb& db = FMainWindow.Db();
    const auto repaint = [this] {
        RepaintHeader();
        UpdateObservationCounter();
    };
    FinishLoading();
    try {
        db.TempClearCurrentSelection(true);
        ui::WaitCursor wait;
        if (_select) {
            TArrayOfInt64 ids;
            // Follows the filter: with 40 visible rows of which 2 are deleted, 38 are selected.
            // Hidden rows leave the selection too, because it was cleared just before.
            for (int stored : FRows.Visible())
                if (!FRows.Info(stored).Deleted) ids << FRows.Info(stored).PlotObsID;
            db.TempAddPlotObservationIDs(ids, false);
        }
    } catch (...) {
        // The old selection may already be cleared when adding fails, so the marks are read again
        // from the database in this case too.
        repaint();
        throw;
    }
    repaint();
    FMainWindow.UpdateStatusSelectedObservations();
}

void TframeDataset::ToggleSelected()
{
    VTHeader->setFocus();
    const std::vector<int> rows = SelectedStoredRows();
    TmodDb& db = FMainWindow.Db();
    for (int stored : rows) {
        TDatasetRows::TRowInfo& info = FRows.Info(stored);
        if (info.Deleted) continue;
        db.TempAddPlotObservationID(info.PlotObsID, true);
        info.InSelection = !info.InSelection;
    }
    // A single row moves the focus one down, so pressing Space repeatedly works through
    // consecutive rows. With several rows the focus stays.
    if (rows.size() == 1) {
        const int row = VTHeader->FocusedRow();
        FHeaderModel->RowChanged(row);
        if (row + 1 < FHeaderModel->rowCount()) VTHeader->FocusRow(row + 1, FFocusColumn);
    } else {
        FHeaderModel->AllChanged();
    }
    FMainWindow.UpdateStatusSelectedObservations();
}

void TframeDataset::SelectSinglePlot() { ToggleSelected(); }

void TframeDataset::GoToPlotObservation(qint64 _plotObsID)
{
    // The observation may be among the rows still to be read. One that the filter hides is not
    // found, and then focus and selection stay as they are.
    FinishLoading();
    const int stored = FRows.FindPlotObservation(_plotObsID);
    const int row = stored >= 0 ? FRows.VisibleIndexOf(stored) : -1;
    if (row < 0) return;
    VTHeader->clearSelection();
    VTHeader->FocusRow(row, FFocusColumn, true);
    VTHeader->setFocus();
    FCurrentPlotObsID = _plotObsID;
}

void TframeDataset::GoToFirst()
{
    // Needs no FinishLoading, unlike GoToLast: the first row is there as soon as any row is.
    if (!HasRows()) return;
    VTHeader->FocusRow(0, FFocusColumn);
    UpdateObservationCounter();
}

void TframeDataset::GoToLast()
{
    FinishLoading();
    if (!HasRows()) return;
    VTHeader->FocusRow(FHeaderModel->rowCount() - 1, FFocusColumn);
    UpdateObservationCounter();
}

void TframeDataset::SaveDatasetAsSelection()
{
    QString name;
    // Cancelling and a name of blanks alone both end here without a change. The name is stored
    // without surrounding blanks.
    if (!ui::Dialogs().InputQuery(QStringLiteral("Save selected plot observations to a dataset"),
                                  QStringLiteral("Enter a name for the (existing) dataset"), name, false) ||
        name.trimmed().isEmpty())
        return;
    {
        FinishLoading();
        ui::WaitCursor wait;
        TArrayOfInt64 ids;
        // The ids are gathered from the rows in memory, which is why the remaining ones had to be
        // read first.
        for (int stored : FRows.Order()) ids << FRows.Info(stored).PlotObsID;
        FMainWindow.Db().StoreSelectedPlotObservations(FMainWindow.CurrentDatabase(), name.trimmed(), ids);
    }
    FMainWindow.ReopenDatabase();
}

void TframeDataset::CopyCellToClipboard()
{
    const std::vector<int> rows = SelectedStoredRows();
    QString text;
    if (rows.empty()) {
        text = FLastClickedText;
    } else {
        // Copies the focused column of each selected row, one line per row with a line end after
        // the last as well. The mark columns 0 to 2 have no text to copy and give an empty result.
        const int column = FFocusColumn;
        if (column > 2)
            for (int row : VTHeader->SelectedRows())
                if (FHeaderModel->StoredRow(row) >= 0)
                    text += FHeaderModel->CellText(row, column) + QLatin1Char('\n');
    }
    GeneralFunctions::SetClipboardText(text, true);
}

void TframeDataset::CopyLngLat()
{
    if (FCurrentPlotID <= 0) return;
    int epsg = -1, uncertainty = -1;
    QString wkt;
    double x = 0, y = 0;
    FMainWindow.Db().GetLocation(FCurrentPlotID, epsg, uncertainty, wkt, x, y);
    // Without a geometry nothing is copied, and the clipboard keeps what it had.
    if (wkt.isEmpty()) return;
    double lng = x, lat = y;
    CoordinateConversion::ToWGS84(epsg, x, y, lng, lat);
    // Latitude goes first, as in 52.1,5.2. QString::number writes a decimal point whatever the
    // system's language, so the comma can only be the separator.
    GeneralFunctions::SetClipboardText(Shortest(lat) + QLatin1Char(',') + Shortest(lng), true);
}
