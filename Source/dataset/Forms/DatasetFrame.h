#pragma once
// The dataset view: one row per plot observation of a dataset or of a selection with its header
// values, the species and classification results of the focused row, and the tabs "Plot
// location", "Metadata", "Photographs plot", "Vegetation map" and "Document". The main window
// creates it, hands it what the opened index node says, calls GetHeaderData and then reaches its
// commands (add, delete, undelete, selection, move, go to, edit mode) through the public
// operations below.

#include <QSet>
#include <QTimer>
#include <QWidget>
#include <memory>

#include "core/ConstantsAndTypes.h"
#include "core/KSFields.h"
#include "dataset/DatasetRows.h"
#include "dataset/DatasetRowsLoader.h"
#include "dataset/LastColumnsComparison.h"
#include "platform/workbook/Workbook.h"

class MainWindowServices;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMimeData;
class QSplitter;
class QStandardItemModel;
class QTabWidget;
class QToolBar;
class QAction;
class TCellEditLink;
class TDatasetGridModel;
class TframeDatasetMetadata;
class TframeMap;
class TframeMapOSM;
class TframePictures;
class TPdfView;
class TSpeciesGridModel;
namespace ui {
class VirtualGrid;
}

class TframeDataset : public QWidget {
    Q_OBJECT

public:
    // Tab indexes of PageControl.
    enum TTab { tsPlotObservations, tsLocation, tsMetadata, tsPhotographs, tsVegetationMap,
                tsDocument };
    static constexpr int DefaultSpeciesPaneWidth = 350;
    static inline const QString SectionGeneral = QStringLiteral("General");
    static inline const QString SectionSplitter = QStringLiteral("SplitterPosition");

    TframeDataset(MainWindowServices& mainWindow, QWidget* parent = nullptr);
    ~TframeDataset() override;

    // ----- what the opener hands the view before GetHeaderData (plain assignments)
    void SetIndex(const TIndex& index) { FIndex = index; }
    const TIndex& Index() const { return FIndex; }
    void SetIndexLevel(TIndexType level) { FIndexLevel = level; }
    TIndexType IndexLevel() const { return FIndexLevel; }
    void SetDatasetGroupID(int id) { FDatasetGroupID = id; }
    int DatasetGroupID() const { return FDatasetGroupID; }
    // SelectionDatasetID (-999) for every selection view.
    void SetDatasetID(int id) { FDatasetID = id; }
    int DatasetID() const { return FDatasetID; }
    void SetDatasetName(const QString& name) { FDatasetName = name; }
    const QString& DatasetName() const { return FDatasetName; }
    void SetTaxonListID(int id) { FTaxonListID = id; }
    int TaxonListID() const { return FTaxonListID; }
    void SetProfileID(int id) { FProfileID = id; }
    int ProfileID() const { return FProfileID; }
    void SetCustodianID(int id) { FCustodianID = id; }
    int CustodianID() const { return FCustodianID; }
    void SetDeputyCustodianID(int id) { FDeputyCustodianID = id; }
    int DeputyCustodianID() const { return FDeputyCustodianID; }
    // The view shows the ticked plot observations in place of the current selection.
    void SetTempSelection(bool value) { FTempSelection = value; }
    bool TempSelection() const { return FTempSelection; }
    void SetDocumentTabVisible(bool visible);
    // emNone counts as emForm. Set after GetHeaderData.
    void SetEditMode(TEditMode mode);
    TEditMode EditMode() const { return FEditMode; }

    // Loads fields, columns and the rows of the first screen; the other rows of a dataset or of
    // the current selection follow in slices while the view is shown. Failures propagate after
    // the cursor and the grid are restored and the filter applied.
    void GetHeaderData();
    // Rows are still being read after the first screen.
    bool IsLoading() const { return FLoader != nullptr; }
    // Reads the rows still to come at once. Sorting, filtering, scrolling, going to a row and
    // every command over more than the focused rows do so first.
    void FinishLoading();
    // The plots or selection members of the first screen and of each later slice (0: the
    // rows the screen holds, DefaultSlice).
    static constexpr int DefaultSlice = 2000;
    void SetLoadSlices(int firstScreen, int slice)
    {
        FFirstSlice = firstScreen;
        FSlice = slice;
    }

    // ----- queries of the action gates
    bool IsSelectionView() const { return FDatasetID == SelectionDatasetID; }
    bool IsDatasetView() const { return !IsSelectionView(); }
    // Rows that pass the filter (RowCount: once every row is read).
    bool HasRows() const;
    int RowCount() const;
    bool HasFocusedRow() const;
    bool FocusedRowDeleted() const;
    qint64 CurrentPlotObsID() const { return FCurrentPlotObsID; }
    qint64 CurrentPlotID() const { return FCurrentPlotID; }
    // The focused row's plot observation; empty record (ids 0) when none is focused.
    THeaderData CurrentHeaderData() const;
    const TKSFields& HeaderFields() const { return FHeaderFields; }
    const TKSFields& SpeciesFields() const { return FSpeciesFields; }

    // ----- commands (the main window's actions and the view's own)
    void DeletePlotObservation();
    void UndeletePlotObservation();
    void DeletePlotObservationFromSelection();
    // True when plots were moved; _newDataset then tells whether the target was created.
    bool MoveSelectedPlots(bool& _newDataset);
    void SelectAll(bool _select);
    // Toggles the selected rows in the current selection (the space bar).
    void SelectSinglePlot();
    void GoToPlotObservation(qint64 _plotObsID);
    void GoToFirst();
    void GoToLast();
    void SaveDatasetAsSelection();
    void CopyCellToClipboard();
    void CopyLngLat();
    // Table edit mode: starts editing the focused cell after the checks of the field.
    void StartCellEdit();
    // The filter of the search box and the column chooser; "Deactivate filter".
    void ApplyFilter();
    void DeFilter();
    bool CanDeFilter() const;
    // Repaints the plot-observation list (after the current selection changed elsewhere).
    void RepaintHeader();
    // "Compare last two columns": the texts of the last two header fields of every row that is
    // not deleted, counted, in the window "Compare DARA with EXPERT" (shown modally).
    LastColumnsComparison::TResult CountLastTwoColumns() const;
    void CompareLastTwoColumns();
    // "Classify plot observation with EXPERT": the view's expert window (made once, modeless)
    // on the focused plot observation, classified at once.
    void ExpertSystem();
    // "Manage profile": the profile window on the view's profile; afterwards, also after an
    // error, the main window opens the dataset again, which replaces this view.
    void ManageProfile();
    // Assigning plot observations to another plot by dragging them (by their "PlotObsID"
    // cells, editors only) onto its row with Ctrl and the left button held: a drop is taken
    // only from this grid; after the question the selected rows' plot observations go to the
    // plot of the row and the rows below it, in selection order.
    bool AcceptsPlotDrop(const QMimeData* data, Qt::KeyboardModifiers modifiers,
                         Qt::MouseButtons buttons) const;
    void AssignToPlotOfRow(int row);
    // The gates of the view's own actions, evaluated again.
    void UpdateActions();
    // Opens the plot observation editor on the focused row, or (addNew) on a new plot
    // observation after the dialog "Add a new plot observation" (none when the view has no
    // rows: a new plot). Reloads the view and focuses the observation when it was stored.
    void EditPlotObservation(bool addNew);
    // Occurrence validation of the rare species of the current selection with the validation
    // service; the answers are saved as a workbook the user names.
    void ValidatePlots();
    // "Plot data sheets": the header data of the selected rows, one block per plot
    // observation, as a PDF file the user names and as a workbook of the same name (".xlsx"),
    // which is written also when the PDF cannot be. Nothing without selected rows.
    void ExportToPdf();
    // The one sheet of those blocks: "Plot observation: <id>", then a caption and value line
    // per header field of the standard set, in field order.
    workbook::Workbook PlotDataSheets() const;

    // The syntaxon-name rule of the classification grid.
    static QString SyntaxonName(const QString& description);

    // ----- widgets (public for the tests and the main window's menus)
    QTabWidget* PageControl = nullptr;
    ui::VirtualGrid* VTHeader = nullptr;
    ui::VirtualGrid* VTSpecies = nullptr;
    ui::VirtualGrid* VTCorvane = nullptr;
    QLineEdit* edtFilter = nullptr;
    QComboBox* cmxFields = nullptr;
    QCheckBox* chkShowDeletedPlots = nullptr;
    QCheckBox* chkDeletedTaxa = nullptr;
    QCheckBox* chkVernacularNames = nullptr;
    QLabel* lblSpeciesCount = nullptr;
    QSplitter* SplitterSpecies = nullptr;
    QSplitter* SplitterCorvane = nullptr;
    QToolBar* ToolBar = nullptr;
    QAction* actFirstRecord = nullptr;
    QAction* actLastRecord = nullptr;
    QAction* actDeFilter = nullptr;
    QAction* actCopyCellToClipboard = nullptr;
    QAction* actCopyLngLat = nullptr;
    QAction* actSaveDatasetAsSelection = nullptr;
    QAction* actSelectObservations = nullptr;
    QAction* actExpertSystem = nullptr;
    QAction* actManageProfile = nullptr;
    QAction* actCompareLastTwoColumns = nullptr;
    QAction* actExportToPdf = nullptr;
    // The popup menu of the plot grid: the view's actions among the main window's.
    QMenu* popupHeader = nullptr;
    TframeDatasetMetadata* frameMetadata = nullptr;
    TframeMapOSM* frameLocation = nullptr;
    TframePictures* framePictures = nullptr;
    TframeMap* frameVegetationMap = nullptr;
    TPdfView* PdfViewer = nullptr;
    QTimer TimerSpecies;
    QTimer TimerStartOSM;
    QTimer TimerStartVUDA;
    QTimer TimerLoadRows;  // reads the next slice of rows

    TDatasetGridModel& HeaderModel() { return *FHeaderModel; }
    TSpeciesGridModel& SpeciesModel() { return *FSpeciesModel; }
    QStandardItemModel& CorvaneModel() { return *FCorvaneModel; }
    TDatasetRows& Rows() { return FRows; }
    TCellEditLink& CellEditor() { return *FCellEdit; }
    // The path of the document shown, empty until the tab was visited with a document.
    const QString& DocumentFile() const { return FDocumentFile; }
    int DocumentReads() const { return FDocumentReads; }

    void ShowSpeciesData();
    void ShowCorvaneData();

protected:
    void resizeEvent(QResizeEvent* event) override;
    // The species pane as stored (350 pixels when none is), the rest to the header pane.
    void ApplySpeciesPaneWidth();
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildLayout();
    void BuildCommands();
    // A drag over or a drop on the plot grid's viewport; false for other events.
    bool PlotDragEvent(QEvent* event);
    void BuildColumns();
    // Reads the next slice of at most `keys` plots or selection members and shows its rows.
    void LoadSlice(int keys);
    // FinishLoading for the queries that read every row.
    void AllRowsRead() const;
    void FilterRows();
    void FocusChanged(int row, int column);
    void UpdateObservationCounter();
    void TitleClicked(int column);
    void SpeciesTitleClicked(int column);
    void GridKeyReleased(int key, Qt::KeyboardModifiers modifiers);
    void GridDoubleClicked(const QModelIndex& index);
    void GridClicked(const QModelIndex& index);
    void PageControlChange(int tab);
    void RefreshSelectionMarks();
    // The marks of the rows stored from `first` on, by the members last read.
    void MarkSelection(int first);
    void ToggleSelected();
    // The selected grid rows' stored rows, in selection order.
    std::vector<int> SelectedStoredRows() const;
    int FocusedStored() const;
    void AfterRowsChanged(int focusStored);
    bool EditingAllowed(bool warn) const;
    void ReadSettings();

    MainWindowServices& FMainWindow;
    TIndex FIndex;
    TIndexType FIndexLevel = itDatabase;
    int FDatasetID = 0;
    QString FDatasetName;
    int FDatasetGroupID = 0;
    int FTaxonListID = 0;
    int FProfileID = 0;
    int FCustodianID = -1;
    int FDeputyCustodianID = -1;
    bool FTempSelection = false;
    TEditMode FEditMode = emForm;
    bool FMappingProject = false;
    qint64 FCurrentPlotObsID = 0;
    qint64 FCurrentPlotID = 0;
    int FFocusColumn = 4;
    QString FLastClickedText;
    int FRowCount = -1;  // rows that pass the filter; -1 until the first filter run
    int FSortColumn = -1;
    bool FSortDescending = false;
    int FSpeciesSortColumn = -1;
    bool FSpeciesSortDescending = false;
    QString FDocumentFile;
    bool FDocumentRead = false;
    int FDocumentReads = 0;
    bool FLoading = false;
    bool FEnterPressed = false;

    TKSFields FHeaderFields{true};
    TKSFields FSpeciesFields{true};
    TDatasetRows FRows;
    std::unique_ptr<TDatasetRowsLoader> FLoader;  // while rows are still to be read
    int FFirstSlice = 0;
    int FSlice = DefaultSlice;
    QSet<qint64> FSelectionMembers;
    TDatasetGridModel* FHeaderModel = nullptr;
    TSpeciesGridModel* FSpeciesModel = nullptr;
    QStandardItemModel* FCorvaneModel = nullptr;
    TCellEditLink* FCellEdit = nullptr;
};
