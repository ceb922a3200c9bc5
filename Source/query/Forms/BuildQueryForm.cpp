/*
 * Builds the window in which a plot query is put together, run, saved and restored. The grids,
 * polygons, GIS layers and option controls are the working copy of the criteria: Criteria()
 * gathers them into one TQueryCriteria and SetCriteria() spreads such a value back over them.
 * Edits in the header and species grids come back through cellChanged, where species names are
 * matched against the database and Y/N texts follow their check boxes. FUpdating and signal
 * blockers keep the form's own writes from starting that again. FRunning bars closing, dropping
 * files and a second run while a query is busy.
 */
#include "BuildQueryForm.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "core/MainWindowServices.h"
#include "dialogs/Forms/PicklistForm.h"
#include "maps/Forms/MapFrame.h"
#include "maps/Forms/MapOSMFrame.h"
#include "platform/gis/CoordinateSystem.h"
#include "platform/gis/Geometry.h"
#include "platform/gis/MapCanvas.h"
#include "platform/gis/Transformation.h"
#include "platform/gis/VectorLayer.h"
#include "platform/settings/IniStore.h"
#include "platform/ui/InputOnlyTo.h"
#include "platform/ui/RadioGroup.h"
#include "platform/ui/UserDialogs.h"
#include "platform/ui/WindowFit.h"
#include "platform/workbook/Reader.h"
#include "platform/workbook/WorkbookError.h"
#include "query/CriteriaWorkbook.h"
#include "query/QueryRun.h"
#include "query/SpatialSelection.h"

namespace {

// Checked() compares with this text exactly, so a cell that holds anything else, a lower-case "y"
// or nothing at all, counts as not ticked.
const QString Yes = QStringLiteral("Y");
const QString No = QStringLiteral("N");
constexpr int MaxNameLength = 255;

// A table cell has no item until one is set, so a cell that was never filled reads the same as an
// empty one. Callers can therefore read whole rows without testing for null.
QString Cell(const QTableWidget* grid, int row, int col)
{
    const QTableWidgetItem* item = grid->item(row, col);
    return item ? item->text() : QString();
}

bool Checked(const QTableWidget* grid, int row, int col)
{
    return Cell(grid, row, col) == Yes;
}

// Creates the missing item on demand and hands it to the grid, which owns it from then on. This is
// what lets the setters below work on rows that insertRow has just added and that have no items
// yet.
QTableWidgetItem* ItemAt(QTableWidget* grid, int row, int col)
{
    QTableWidgetItem* item = grid->item(row, col);
    if (!item) {
        item = new QTableWidgetItem;
        grid->setItem(row, col, item);
    }
    return item;
}

void SetCell(QTableWidget* grid, int row, int col, const QString& text)
{
    ItemAt(grid, row, col)->setText(text);
}

// Check boxes keep their state as the cell text "Y" or "N".
void SetCheck(QTableWidget* grid, int row, int col, bool ticked)
{
    QTableWidgetItem* item = ItemAt(grid, row, col);
    // The cell must not be editable as text, or an editor could leave something other than Y or N
    // in it. The flags, the check state and the text can each raise cellChanged, so code that
    // fills rows blocks the grid's signals or sets FUpdating first.
    item->setFlags((item->flags() | Qt::ItemIsUserCheckable) & ~Qt::ItemIsEditable);
    item->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
    item->setText(ticked ? Yes : No);
}

// Only typing is blocked; the cell can still be selected and clicked, which HeaderCellClicked
// relies on to open the field list from the read-only field name.
void SetReadOnly(QTableWidget* grid, int row, int col, const QString& text)
{
    QTableWidgetItem* item = ItemAt(grid, row, col);
    item->setText(text);
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
}

// Text that is no whole number gives 0, as does an empty cell: " 12 " becomes 12, "12x" and ""
// become 0. A FieldID of 0 therefore stands for a row without a field.
int IntOf(const QString& text)
{
    return text.trimmed().toInt();
}

// A drop-down list of fixed texts.
class TListDelegate : public QStyledItemDelegate {
public:
    TListDelegate(const QStringList& items, QObject* parent)
        : QStyledItemDelegate(parent), FItems(items)
    {
    }
    // The view deletes the editor it gets here, so nothing has to be kept. The current text is
    // filled in afterwards by setEditorData.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&,
                          const QModelIndex&) const override
    {
        auto* box = new QComboBox(parent);
        box->addItems(FItems);
        box->setMaxVisibleItems(25);
        return box;
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        auto* box = static_cast<QComboBox*>(editor);
        // A text that is not in the list gives -1, which is raised to 0 so that the box shows its
        // first entry. Committing such an editor then writes that first entry into the cell, even
        // if the user chose nothing.
        box->setCurrentIndex(std::max(0, int(FItems.indexOf(index.data().toString()))));
    }
    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override
    {
        model->setData(index, static_cast<QComboBox*>(editor)->currentText());
    }

private:
    QStringList FItems;
};

// The value editor of a header row: none for a NULL operator, an edit box with an ellipsis
// button for lookup fields and text fields above "REMARKS", a plain edit box otherwise.
class TValueDelegate : public QStyledItemDelegate {
public:
    // The form is needed for its HeaderGrid and PickFieldValues, and it is also the parent, so the
    // delegate cannot outlive the pointer it keeps. The second argument is the ID of the "REMARKS"
    // field, looked up by the form before the grid is made.
    TValueDelegate(TformBuildQuery* form, int remarks)
        : QStyledItemDelegate(form), FForm(form), FRemarks(remarks)
    {
    }
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override
    {
        // The kind of editor depends on the other cells of the same row, read at the moment the
        // editor opens. A later change of field or operator takes effect the next time the value
        // cell is edited.
        const QTableWidget* grid = FForm->HeaderGrid;
        const int row = index.row();
        // Returning no editor makes the value cell impossible to type in. HeaderCellChanged does
        // the other half: it empties the value as soon as an operator containing NULL is chosen.
        if (Cell(grid, row, TformBuildQuery::hcOperator).contains(QStringLiteral("NULL")))
            return nullptr;
        const int type = IntOf(Cell(grid, row, TformBuildQuery::hcFieldType));
        const int fieldID = IntOf(Cell(grid, row, TformBuildQuery::hcFieldID));
        // This compares texts, not numbers. An empty cell and "0" are not greater than "0", while
        // "12" is, and SetHeaderField never writes a negative ID, so the test comes down to "has a
        // lookup list".
        const bool lookup = Cell(grid, row, TformBuildQuery::hcFieldListID) > QLatin1String("0");
        // Without a positive "REMARKS" ID the rule for text fields is switched off, since every
        // field ID would otherwise lie above it. With the ID at 40, say, a text field 41 gets the
        // button and a text field 40 without a lookup list gets the plain box.
        const bool ellipsis =
            (type == dtInteger && lookup) || (type == dtText && FRemarks > 0 && fieldID > FRemarks);
        if (!ellipsis && !lookup) return QStyledItemDelegate::createEditor(parent, option, index);
        auto* host = new QWidget(parent);
        // The editor lies on top of the cell. Without a filled background the old cell text could
        // show through where the edit box and the button leave room.
        host->setAutoFillBackground(true);
        auto* layout = new QHBoxLayout(host);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        auto* edit = new QLineEdit(host);
        // The name is the key by which setEditorData and setModelData recognise this composite
        // editor. If no child of this name is found, they fall back to the standard handling of a
        // plain editor, so all three places must use the same text.
        edit->setObjectName(QStringLiteral("valueEdit"));
        auto* button = new QToolButton(host);
        button->setText(QStringLiteral("..."));
        layout->addWidget(edit, 1);
        layout->addWidget(button);
        // The view gives the focus to the host widget; the proxy passes it on to the edit box, so
        // that the user can type at once.
        host->setFocusProxy(edit);
        TformBuildQuery* form = FForm;
        // The pick list fills the edit box, not the cell. The cell gets the text through
        // setModelData when the editor is committed, just as if it had been typed. Using the host
        // as context ends the connection together with the editor.
        QObject::connect(button, &QToolButton::clicked, host,
                         [form, edit, row] { edit->setText(form->PickFieldValues(row)); });
        return host;
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        if (auto* edit = editor->findChild<QLineEdit*>(QStringLiteral("valueEdit")))
            edit->setText(index.data().toString());
        else
            QStyledItemDelegate::setEditorData(editor, index);
    }
    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override
    {
        if (auto* edit = editor->findChild<QLineEdit*>(QStringLiteral("valueEdit")))
            model->setData(index, edit->text());
        else
            QStyledItemDelegate::setModelData(editor, model, index);
    }

private:
    TformBuildQuery* FForm;
    int FRemarks;
};

// The species name editor: an editable drop-down whose candidates are looked up while typing.
class TNameDelegate : public QStyledItemDelegate {
public:
    // The taxon list ID is held by reference to the form's member. When SetCriteria puts another
    // list in force, the name lookup follows without a new delegate, but the referenced int must
    // live as long as the delegate does.
    TNameDelegate(TmodDb& db, const int& taxonListID, QObject* parent)
        : QStyledItemDelegate(parent), FDb(db), FTaxonListID(taxonListID)
    {
    }
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&,
                          const QModelIndex&) const override
    {
        auto* box = new QComboBox(parent);
        box->setEditable(true);
        box->setMaxVisibleItems(25);
        // Pressing Enter in an editable combo box would normally add the typed text to its items;
        // here the items are lookup results only.
        box->setInsertPolicy(QComboBox::NoInsert);
        QObject::connect(box, &QComboBox::editTextChanged, box,
                         [this, box](const QString& text) { LookUp(box, text); });
        return box;
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        // Setting the text counts as typing for the box, so LookUp can run on the existing name as
        // soon as the editor opens, for instance when that name has exactly seven characters.
        static_cast<QComboBox*>(editor)->setEditText(index.data().toString());
    }
    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override
    {
        model->setData(index, static_cast<QComboBox*>(editor)->currentText());
    }

private:
    // The candidates for a genus and a blank, a text ending in "/" or "*", or seven characters.
    void LookUp(QComboBox* box, const QString& typed) const
    {
        // LookUp runs at each change of the text but queries the database only at certain points.
        // "Poa " (one blank, at the end) does, "Quercus" does because it has seven characters,
        // "Car*" does and searches for "Car"; "Poa" and "Quercus r" do not and leave the list as
        // it was.
        if (typed.isEmpty()) {
            box->clear();
            return;
        }
        if (typed.size() > MaxNameLength || typed.size() < 2) return;
        QString text = typed;
        const bool marked = text.endsWith(QLatin1Char('/')) || text.endsWith(QLatin1Char('*'));
        // The first blank must also be the last character, so only the blank that closes the first
        // word counts. A second word ended with a blank does not trigger another search.
        const bool genus =
            text.endsWith(QLatin1Char(' ')) && text.indexOf(QLatin1Char(' ')) == text.size() - 1;
        if (!marked && !genus && text.size() != 7) return;
        if (marked) text.chop(1);
        TCaptionList<TTaxon> taxa;
        // A failed lookup is passed over silently and the old candidates stay. This runs on
        // keystrokes, where a warning box would interrupt the typing; the name is matched again in
        // SpeciesCellChanged, which does report errors.
        try {
            FDb.GetTaxa(FTaxonListID, taxa, true, false, text.trimmed());
        } catch (const std::exception&) {
            return;
        }
        // Clearing the box and setting its text would raise editTextChanged and enter LookUp
        // again. The block holds until the end of the method.
        const QSignalBlocker block(box);
        box->clear();
        for (const auto& taxon : taxa) box->addItem(taxon.Caption);
        // clear() also empties the edit line, so the typed text has to be put back. A closing "/"
        // or "*" is gone by now; a closing blank is kept, because only the search text was
        // trimmed.
        box->setEditText(text);
        if (box->count() > 0) box->showPopup();
    }

    TmodDb& FDb;
    const int& FTaxonListID;
};

}  // namespace

// The order matters. The taxon list, the "REMARKS" field ID and the EVA flag must be known before
// CreateControls, which hands them to delegates and uses them to enable or hide check boxes, and
// the controls must exist before ReadSettings fills them.
TformBuildQuery::TformBuildQuery(MainWindowServices& mainWindow, QWidget* parent)
    : TformBase(mainWindow, FormName, parent)
{
    setWindowFlag(Qt::Window, true);
    setModal(false);
    // Qt frees the form after it is closed, so it must not be used by its opener after that. It is
    // also why closeEvent refuses to close during a run, which still works on this object.
    setAttribute(Qt::WA_DeleteOnClose);
    setAcceptDrops(true);
    // The species of an earlier query builder are no longer the selected ones.
    mainWindow.SetSelectedSpecies(QString());
    TmodDb& db = mainWindow.Db();
    FFieldIDRemarks = db.GetFieldID(QStringLiteral("REMARKS"), doHeaderData);
    FTaxonListID = mainWindow.CurrentTaxonListID();
    // The dataset choice is taken once, when the window opens. The field list, the field values
    // and the run all use this value, so a later change of selection in the main window does not
    // alter a query that is being built.
    FSelectedDatasets = mainWindow.SelectedDatasets();
    FEvaDb = db.IsEVADb();
    CreateControls();
    ReadSettings();
    RadGrpCurrentSelection->setEnabled(db.TempCount() > 0);
    UpdateCaption();
    // Index 4 is the options page. A location uncertainty limit kept from an earlier session
    // restricts the result, and opening on this page puts it in view.
    if (edtMaxUncertainty->value() != 0) PageControl->setCurrentIndex(4);
}

TformBuildQuery::~TformBuildQuery() = default;

// Carries out a command and shows the text of a std::exception as a warning instead of letting it
// leave a Qt slot. The exception ends the whole of the work passed in, so code that must go on
// with the next item, such as dropEvent with its files, wraps each item in its own Run.
void TformBuildQuery::Run(const std::function<void()>& work)
{
    try {
        work();
    } catch (const std::exception& e) {
        GeneralFunctions::ShowWarning(QString::fromUtf8(e.what()));
    }
}

// ---------------------------------------------------------------- layout

void TformBuildQuery::CreateControls()
{
    // Creates the widgets first and connects them last. Adding tabs already changes the current
    // page, and UpdateSpatialPageControls touches edtBuffer and chkPlotsOutsiteBoundaries, which
    // are made after the tabs; the connections and the first call of that method therefore stand
    // at the end.
    auto* layout = new QVBoxLayout(RzPanel1);
    auto* top = new QHBoxLayout;
    radPlotType = new ui::RadioGroup(RzPanel1);
    radPlotType->setObjectName(QStringLiteral("radPlotType"));
    // The order of the items is part of the code: Criteria() casts the item index straight to
    // TPlotType. An item added or moved here needs the same change in that enumeration. The
    // geo-referencing group works the same way.
    radPlotType->SetItems({QStringLiteral("Single relevés only"),
                           QStringLiteral("Synoptic relevés only"),
                           QStringLiteral("Single and synoptic relevés")});
    radPlotType->SetItemIndex(0);
    RadGrpCurrentSelection = new ui::RadioGroup(RzPanel1);
    RadGrpCurrentSelection->setObjectName(QStringLiteral("RadGrpCurrentSelection"));
    RadGrpCurrentSelection->SetItems({QStringLiteral("Clear current selection"),
                                      QStringLiteral("Extend current selection"),
                                      QStringLiteral("Restict current selection")});
    RadGrpCurrentSelection->SetItemIndex(0);
    top->addWidget(radPlotType);
    top->addWidget(RadGrpCurrentSelection);
    layout->addLayout(top);

    PageControl = new QTabWidget(RzPanel1);
    PageControl->setObjectName(QStringLiteral("PageControl"));
    // Other methods address the pages by position: 0 is the spatial page in
    // UpdateSpatialPageControls, dropEvent and RestoreCriteria, and 4 the options page in the
    // constructor. Inserting a page in between shifts these numbers.
    PageControl->addTab(CreateSpatialPage(), QStringLiteral("Spatial constrain"));
    PageControl->addTab(CreateHeaderPage(), QStringLiteral("Header data"));
    PageControl->addTab(CreateSpeciesPage(1), QStringLiteral("Species data (include)"));
    PageControl->addTab(CreateSpeciesPage(2), QStringLiteral("Species data (exclude)"));
    PageControl->addTab(CreateOptionsPage(), QStringLiteral("Options"));
    layout->addWidget(PageControl, 1);

    Progress = new QProgressBar(RzPanel1);
    Progress->setRange(0, 100);
    Progress->setVisible(false);
    layout->addWidget(Progress);

    // The bottom bar: beside the base window's "Close".
    auto* bar = static_cast<QHBoxLayout*>(RzPanel2->layout());
    btnClose->setText(QStringLiteral("&Close"));
    lblSelectedObservations = new QLabel(RzPanel2);
    lblSelectedObservations->setObjectName(QStringLiteral("lblSelectedObservations"));
    btnCriteria = new QToolButton(RzPanel2);
    btnCriteria->setObjectName(QStringLiteral("btnCriteria"));
    btnCriteria->setText(QStringLiteral("Criteria"));
    btnCriteria->setToolTip(QStringLiteral("Save/Restore criteria to disk"));
    btnCriteria->setPopupMode(QToolButton::InstantPopup);
    mnuCriteria = new QMenu(btnCriteria);
    actSaveToFile = mnuCriteria->addAction(QStringLiteral("Save to file"));
    actRestoreFromFile = mnuCriteria->addAction(QStringLiteral("Restore from file"));
    btnCriteria->setMenu(mnuCriteria);
    btnClearCriteria = new QPushButton(QStringLiteral("Clear criteria"), RzPanel2);
    btnClearCriteria->setObjectName(QStringLiteral("btnClearCriteria"));
    btnClearCriteria->setToolTip(QStringLiteral("Clear criteria"));
    btnClearCriteria->setAutoDefault(false);
    edtBuffer = new QDoubleSpinBox(RzPanel2);
    edtBuffer->setObjectName(QStringLiteral("edtBuffer"));
    edtBuffer->setRange(0, 25000);
    edtBuffer->setSingleStep(100);
    edtBuffer->setDecimals(0);
    edtBuffer->setPrefix(QStringLiteral("Buffer (m) "));
    chkPlotsOutsiteBoundaries =
        new QCheckBox(QStringLiteral("Plots outside map boundaries"), RzPanel2);
    chkPlotsOutsiteBoundaries->setObjectName(QStringLiteral("chkPlotsOutsiteBoundaries"));
    actExecute = new QAction(QStringLiteral("Execute"), this);
    actExecute->setObjectName(QStringLiteral("actExecute"));
    btnExecute = new QPushButton(QStringLiteral("Execute"), RzPanel2);
    btnExecute->setObjectName(QStringLiteral("btnExecute"));
    btnExecute->setAutoDefault(false);
    bar->insertWidget(0, btnCriteria);
    bar->insertWidget(1, btnClearCriteria);
    bar->insertWidget(2, edtBuffer);
    bar->insertWidget(3, chkPlotsOutsiteBoundaries);
    bar->insertWidget(4, lblSelectedObservations, 1);
    // The insert position is one before the last item, counted after the other widgets went in, so
    // the button lands in front of whatever ends the bar.
    bar->insertWidget(bar->count() - 1, btnExecute);

    // The button only triggers the action, so every way of starting the query ends in the one
    // connection below, with its error handling.
    connect(btnExecute, &QPushButton::clicked, actExecute, &QAction::trigger);
    connect(actExecute, &QAction::triggered, this, [this] { Run([this] { ExecuteQuery(); }); });
    connect(actSaveToFile, &QAction::triggered, this, [this] { Run([this] { SaveCriteria(); }); });
    connect(actRestoreFromFile, &QAction::triggered, this,
            [this] { Run([this] { RestoreCriteria(); }); });
    connect(btnClearCriteria, &QPushButton::clicked, this,
            [this] { Run([this] { ClearCriteria(); }); });
    connect(PageControl, &QTabWidget::currentChanged, this,
            [this] { UpdateSpatialPageControls(); });
    connect(SpatialPages, &QTabWidget::currentChanged, this,
            [this] { UpdateSpatialPageControls(); });
    UpdateSpatialPageControls();
}

QWidget* TformBuildQuery::CreateSpatialPage()
{
    // The sub-pages are added in a fixed order, and index 2, the GIS file page, is tested by
    // number in UpdateSpatialPageControls and dropEvent.
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    SpatialPages = new QTabWidget(page);
    SpatialPages->setObjectName(QStringLiteral("SpatialPages"));
    SpatialPages->setTabPosition(QTabWidget::South);

    // The location page: a polygon typed, pasted or taken from a GIS file; the location map
    // sets it through SetDrawnPolygon.
    auto* location = new QWidget;
    auto* locationLayout = new QVBoxLayout(location);
    const int epsg = query::TSpatialSelection::DrawingEpsg(MainWindow().Db().IsDutchDb());
    frameLocation = new TframeMapOSM(MainWindow(), location);
    frameLocation->setObjectName(QStringLiteral("frameLocation"));
    // The map works in the drawing projection, the one in which SetDrawnPolygon keeps the polygon,
    // so a polygon that arrives with this EPSG code needs no transformation.
    frameLocation->SetSRID(epsg);
    frameLocation->PrepareGIS(mmQuery);
    locationLayout->addWidget(frameLocation, 3);
    connect(frameLocation, &TframeMapOSM::geometryChanged, this,
            [this](const QString& wkt, int srid) {
                // "-": the drawn polygon was removed.
                Run([&] { SetDrawnPolygon(wkt == QLatin1String("-") ? QString() : wkt, srid); });
            });
    locationLayout->addWidget(new QLabel(
        QStringLiteral("Polygon as WKT (EPSG %1), e.g. POLYGON((x1 y1, x2 y2, x3 y3, x1 y1))")
            .arg(epsg)));
    edtPolygon = new QPlainTextEdit(location);
    edtPolygon->setObjectName(QStringLiteral("edtPolygon"));
    locationLayout->addWidget(edtPolygon, 1);
    auto* buttons = new QHBoxLayout;
    auto* use = new QPushButton(QStringLiteral("Use polygon"), location);
    use->setObjectName(QStringLiteral("btnUsePolygon"));
    auto* load = new QPushButton(QStringLiteral("Polygons from GIS file..."), location);
    load->setObjectName(QStringLiteral("btnPolygonsFromFile"));
    auto* clear = new QPushButton(QStringLiteral("Clear polygons"), location);
    clear->setObjectName(QStringLiteral("btnClearPolygons"));
    for (QPushButton* b : {use, load, clear}) {
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    lblPolygons = new QLabel(location);
    lblPolygons->setObjectName(QStringLiteral("lblPolygons"));
    buttons->addWidget(lblPolygons, 1);
    locationLayout->addLayout(buttons);
    connect(use, &QPushButton::clicked, this, [this] { Run([this] { UsePolygonText(); }); });
    connect(load, &QPushButton::clicked, this, [this] {
        Run([this] {
            // A cancelled dialog gives an empty name and leaves the polygons in use untouched. The
            // dialog is inside Run too, so an error from the dialog or from reading the file ends
            // as a warning.
            const QString file = ui::Dialogs().OpenFileName(
                QStringLiteral("GIS file"),
                QStringLiteral(
                    "GIS files (*.shp;*.gpkg;*.kml;*.geojson)|*.shp;*.gpkg;*.kml;*.geojson"),
                MainWindow().GetFolder(ftMaps));
            if (!file.isEmpty()) UsePolygonsOfLayer(file);
        });
    });
    connect(clear, &QPushButton::clicked, this, [this] { ClearPolygons(); });
    SpatialPages->addTab(location, QStringLiteral("OpenStreetMap"));

    BoundingBoxesGrid = new QTableWidget(BoxRowCount, 5, page);
    BoundingBoxesGrid->setObjectName(QStringLiteral("BoundingBoxesGrid"));
    BoundingBoxesGrid->setHorizontalHeaderLabels(
        {QString(), QStringLiteral("Longitude min"), QStringLiteral("Latitude min"),
         QStringLiteral("Longitude max"), QStringLiteral("Latitude max")});
    BoundingBoxesGrid->verticalHeader()->hide();
    // Column 0 holds only the row number; the coordinates are in columns 1 to 4, which is why the
    // loops over this grid start at 1. Those cells get no items here, and Cell() reads them as
    // empty.
    for (int r = 0; r < BoxRowCount; ++r)
        SetReadOnly(BoundingBoxesGrid, r, 0, QString::number(r + 1));
    SpatialPages->addTab(BoundingBoxesGrid, QStringLiteral("Bounding boxes"));

    FframeMap = new TframeMap(MainWindow(), page);
    FframeMap->SetParentForm(this);
    SpatialPages->addTab(FframeMap, QStringLiteral("GIS file"));
    layout->addWidget(SpatialPages);
    // Needs lblPolygons, so it comes after the location page has been built.
    UpdatePolygonLabel();
    return page;
}

QWidget* TformBuildQuery::CreateHeaderPage()
{
    // Creates the grid, its delegates and its first rows, and connects the signals last so that
    // filling the rows does not reach HeaderCellChanged. The grid takes no ownership of the
    // delegates; their parent, this form, frees them.
    HeaderGrid = new QTableWidget;
    HeaderGrid->setObjectName(QStringLiteral("HeaderGrid"));
    HeaderGrid->setColumnCount(hcCount);
    HeaderGrid->setHorizontalHeaderLabels(
        {QString(), QStringLiteral("FieldID"), QStringLiteral("FieldType"),
         QStringLiteral("FieldListID"), QStringLiteral("LookupDataID"),
         QStringLiteral("Field name"), QStringLiteral("Comparison operant"),
         QStringLiteral("Value"), QStringLiteral("Select"), QStringLiteral("Logical operant"),
         QStringLiteral("Include NULL")});
    HeaderGrid->verticalHeader()->hide();
    const bool debug = GeneralFunctions::DebuggerAttached();
    // The four ID columns are working data: SetHeaderField writes them, and the value editor and
    // Criteria() read them back. They are shown only under a debugger, but must stay filled.
    for (int c = hcFieldID; c <= hcLookupDataID; ++c) HeaderGrid->setColumnHidden(c, !debug);
    HeaderGrid->setColumnWidth(hcFieldName, 220);
    HeaderGrid->setColumnWidth(hcValue, 220);
    HeaderGrid->setEditTriggers(QAbstractItemView::AllEditTriggers);
    HeaderGrid->setItemDelegateForColumn(hcOperator,
                                         new TListDelegate(query::ComparisonOperants(), this));
    HeaderGrid->setItemDelegateForColumn(hcLogical,
                                         new TListDelegate(query::LogicalOperants(), this));
    HeaderGrid->setItemDelegateForColumn(hcValue, new TValueDelegate(this, FFieldIDRemarks));
    SetUpHeaderGrid(HeaderRowCount);
    ui::FitColumnsToCaptions(HeaderGrid);
    connect(HeaderGrid, &QTableWidget::cellChanged, this,
            [this](int row, int column) { HeaderCellChanged(row, column); });
    connect(HeaderGrid, &QTableWidget::cellClicked, this,
            [this](int row, int column) { HeaderCellClicked(row, column); });
    return HeaderGrid;
}

// Adds what is missing and leaves existing cells alone, apart from the row number. It can
// therefore also lengthen a filled grid, as SetCriteria does. New rows start with Select ticked
// and Include NULL not ticked. SetUpSpeciesGrid differs: it resets each row.
void TformBuildQuery::SetUpHeaderGrid(int rows)
{
    const QSignalBlocker block(HeaderGrid);
    HeaderGrid->setRowCount(rows);
    for (int r = 0; r < rows; ++r) {
        SetReadOnly(HeaderGrid, r, hcRow, QString::number(r + 1));
        for (int c = hcFieldID; c <= hcFieldName; ++c)
            if (!HeaderGrid->item(r, c)) SetReadOnly(HeaderGrid, r, c, QString());
        for (int c : {int(hcOperator), int(hcValue), int(hcLogical)})
            if (!HeaderGrid->item(r, c)) SetCell(HeaderGrid, r, c, QString());
        if (!HeaderGrid->item(r, hcSelect)) SetCheck(HeaderGrid, r, hcSelect, true);
        if (!HeaderGrid->item(r, hcIncludeNull)) SetCheck(HeaderGrid, r, hcIncludeNull, false);
    }
}

// Builds one of the two equal species pages. Page 1 holds the species to include and page 2 those
// to exclude; the number picks the member pointers set here and is captured in the connections, so
// that one set of handlers serves both grids.
QWidget* TformBuildQuery::CreateSpeciesPage(int page)
{
    auto* widget = new QWidget;
    auto* layout = new QVBoxLayout(widget);
    auto* grid = new QTableWidget(widget);
    grid->setObjectName(page == 1 ? QStringLiteral("SpeciesGrid1")
                                  : QStringLiteral("SpeciesGrid2"));
    grid->setColumnCount(scCount);
    grid->setHorizontalHeaderLabels(query::TCriteriaWorkbook::SpeciesCaptions());
    grid->verticalHeader()->hide();
    grid->setColumnHidden(scID, !GeneralFunctions::DebuggerAttached());
    grid->setColumnWidth(scName, 300);
    grid->setEditTriggers(QAbstractItemView::AllEditTriggers);
    grid->setItemDelegateForColumn(scName,
                                   new TNameDelegate(MainWindow().Db(), FTaxonListID, this));
    (page == 1 ? SpeciesGrid1 : SpeciesGrid2) = grid;
    // Must run after the member pointer is set and before cellChanged is connected, since the
    // default texts would otherwise be treated as user input.
    SetUpSpeciesGrid(grid, SpeciesRowCount);
    ui::FitColumnsToCaptions(grid);
    layout->addWidget(grid, 1);

    auto* options = new QGridLayout;
    auto* minimum = new QSpinBox(widget);
    minimum->setObjectName(page == 1 ? QStringLiteral("edtMinNrOfSpecies1")
                                     : QStringLiteral("edtMinNrOfSpecies2"));
    // The range starts at 1, which matches UpdateMandatoryCount: without mandatory species at
    // least one species is still asked for.
    minimum->setRange(1, 100);
    minimum->setValue(1);
    (page == 1 ? edtMinNrOfSpecies1 : edtMinNrOfSpecies2) = minimum;
    options->addWidget(
        new QLabel(QStringLiteral("Min. # of species to be present (incl. mandatory species)")), 0,
        0);
    options->addWidget(minimum, 0, 1);
    auto* import = new QPushButton(QStringLiteral("Import taxon names"), widget);
    import->setToolTip(QStringLiteral("Import taxon names from Excel file"));
    import->setAutoDefault(false);
    options->addWidget(import, 0, 2);
    auto* children = new QCheckBox(QStringLiteral("Add children automatically"), widget);
    children->setObjectName(page == 1 ? QStringLiteral("chkAddChildren1")
                                      : QStringLiteral("chkAddChildren2"));
    auto* synonyms =
        new QCheckBox(QStringLiteral("Add synonyms/accepted names automatically"), widget);
    synonyms->setObjectName(page == 1 ? QStringLiteral("chkAddSynonymsOrAcceptedNames1")
                                      : QStringLiteral("chkAddSynonymsOrAcceptedNames2"));
    // Synonyms are looked up within a taxon list, so the option makes no sense without one.
    // ReadSettings, WriteSettings and SpeciesCellChanged test the same condition.
    synonyms->setEnabled(FTaxonListID != 0);
    (page == 1 ? chkAddChildren1 : chkAddChildren2) = children;
    (page == 1 ? chkAddSynonymsOrAcceptedNames1 : chkAddSynonymsOrAcceptedNames2) = synonyms;
    options->addWidget(children, 1, 0);
    options->addWidget(synonyms, 1, 1, 1, 2);
    layout->addLayout(options);

    connect(import, &QPushButton::clicked, this,
            [this, page] { Run([this, page] { ImportTaxonNames(page); }); });
    connect(grid, &QTableWidget::cellChanged, this,
            [this, page](int row, int column) { SpeciesCellChanged(page, row, column); });
    return widget;
}

// Puts each row back to its defaults, whatever it held: no ID, no name, not mandatory, 0 to 100
// percent, selected. ClearCriteria uses it with the current row count to empty a grid without
// shrinking it.
void TformBuildQuery::SetUpSpeciesGrid(QTableWidget* grid, int rows)
{
    const QSignalBlocker block(grid);
    grid->setRowCount(rows);
    for (int r = 0; r < rows; ++r) {
        SetReadOnly(grid, r, scRow, QString::number(r + 1));
        SetReadOnly(grid, r, scID, QString());
        SetCell(grid, r, scName, QString());
        SetCheck(grid, r, scMandatory, false);
        SetCell(grid, r, scMin, QStringLiteral("0"));
        SetCell(grid, r, scMax, QStringLiteral("100"));
        SetCheck(grid, r, scSelect, true);
    }
}

QWidget* TformBuildQuery::CreateOptionsPage()
{
    auto* page = new QWidget;
    auto* layout = new QGridLayout(page);
    edtMaxSpeciesPerPlotObs = new QSpinBox(page);
    edtMaxSpeciesPerPlotObs->setObjectName(QStringLiteral("edtMaxSpeciesPerPlotObs"));
    edtMaxSpeciesPerPlotObs->setRange(0, 500);
    edtMaxSpeciesPerPlotObs->setSingleStep(10);
    layout->addWidget(new QLabel(QStringLiteral("Maximum number of species per plot observation")),
                      0, 0);
    layout->addWidget(edtMaxSpeciesPerPlotObs, 0, 1);
    layout->addWidget(new QLabel(QStringLiteral("(0 = no restriction)")), 0, 2);
    edtMaxUncertainty = new QSpinBox(page);
    edtMaxUncertainty->setObjectName(QStringLiteral("edtMaxUncertainty"));
    edtMaxUncertainty->setRange(0, 1000000);
    edtMaxUncertainty->setSingleStep(10);
    layout->addWidget(
        new QLabel(QStringLiteral("Exclude plots with a location uncertainty greater than")), 1, 0);
    layout->addWidget(edtMaxUncertainty, 1, 1);
    layout->addWidget(new QLabel(QStringLiteral("meter (0 = no restriction)")), 1, 2);
    chkExclPlotsWithoutLocUncertainty = new QCheckBox(
        QStringLiteral("Exclude plot observations with no location uncertainy given"), page);
    chkExclPlotsWithoutLocUncertainty->setObjectName(
        QStringLiteral("chkExclPlotsWithoutLocUncertainty"));
    layout->addWidget(chkExclPlotsWithoutLocUncertainty, 2, 0, 1, 3);
    chkExcludePlotObsWithRestrictedAccess = new QCheckBox(
        QStringLiteral("Exclude plot observations with a restricted access regime\n(also excludes "
                       "plots that are not available for EVA)"),
        page);
    chkExcludePlotObsWithRestrictedAccess->setObjectName(
        QStringLiteral("chkExcludePlotObsWithRestrictedAccess"));
    chkExcludeReSurveyPlots = new QCheckBox(
        QStringLiteral("Exclude ReSurvey plot observations (except FOR_EVA='Y')"), page);
    chkExcludeReSurveyPlots->setObjectName(QStringLiteral("chkExcludeReSurveyPlots"));
    // The two check boxes exist in every database but are shown only for an EVA one. Criteria()
    // tests FEvaDb again, so a hidden box has no effect even if a restored file ticked it.
    chkExcludePlotObsWithRestrictedAccess->setVisible(FEvaDb);
    chkExcludeReSurveyPlots->setVisible(FEvaDb);
    layout->addWidget(chkExcludePlotObsWithRestrictedAccess, 3, 0, 1, 3);
    layout->addWidget(chkExcludeReSurveyPlots, 4, 0, 1, 3);
    rgpGeoreferencing = new ui::RadioGroup(page);
    rgpGeoreferencing->setObjectName(QStringLiteral("rgpGeoreferencing"));
    rgpGeoreferencing->setTitle(QStringLiteral(" Geo-referencing "));
    rgpGeoreferencing->SetItems({QStringLiteral("Include all plots"),
                                 QStringLiteral("Only include geo-referenced plots"),
                                 QStringLiteral("Exclude geo-referenced plots")});
    rgpGeoreferencing->SetItemIndex(0);
    layout->addWidget(rgpGeoreferencing, 5, 0, 1, 3);
    layout->setRowStretch(6, 1);
    return page;
}

// ---------------------------------------------------------------- settings, caption, close

void TformBuildQuery::ReadSettings()
{
    // Without a taxon list the synonym boxes are disabled and keep their initial state; the stored
    // values are neither read here nor overwritten by WriteSettings, so they survive for a session
    // that has a list.
    settings::IniStore& store = MainWindow().Registry();
    chkAddChildren1->setChecked(store.ReadBool(Section, QStringLiteral("AddChildren1"), false));
    chkAddChildren2->setChecked(store.ReadBool(Section, QStringLiteral("AddChildren2"), false));
    if (FTaxonListID != 0) {
        chkAddSynonymsOrAcceptedNames1->setChecked(
            store.ReadBool(Section, QStringLiteral("AddSynonymsOrAcceptedNames1"), false));
        chkAddSynonymsOrAcceptedNames2->setChecked(
            store.ReadBool(Section, QStringLiteral("AddSynonymsOrAcceptedNames2"), false));
    }
    edtMaxUncertainty->setValue(
        store.ReadInteger(Section, QStringLiteral("MaxLocationUncertainty"), 0));
}

// Called from closeEvent only, so the settings change when the window closes, not while the user
// works.
void TformBuildQuery::WriteSettings()
{
    settings::IniStore& store = MainWindow().Registry();
    store.WriteBool(Section, QStringLiteral("AddChildren1"), chkAddChildren1->isChecked());
    store.WriteBool(Section, QStringLiteral("AddChildren2"), chkAddChildren2->isChecked());
    if (FTaxonListID != 0) {
        store.WriteBool(Section, QStringLiteral("AddSynonymsOrAcceptedNames1"),
                        chkAddSynonymsOrAcceptedNames1->isChecked());
        store.WriteBool(Section, QStringLiteral("AddSynonymsOrAcceptedNames2"),
                        chkAddSynonymsOrAcceptedNames2->isChecked());
    }
    store.WriteInteger(Section, QStringLiteral("MaxLocationUncertainty"),
                       edtMaxUncertainty->value());
    store.WriteInteger(Section, QStringLiteral("MaxSpeciesPerPlotObs"),
                       edtMaxSpeciesPerPlotObs->value());
}

// A running query still has ExecuteQuery on the stack, and closing would let Qt delete the form
// beneath it. Ignoring the event keeps the window until the run is over.
void TformBuildQuery::closeEvent(QCloseEvent* event)
{
    if (FRunning) {
        event->ignore();
        return;
    }
    try {
        WriteSettings();
    } catch (...) {
        // Closing never fails on the settings store.
    }
    TformBase::closeEvent(event);
}

void TformBuildQuery::UpdateCaption()
{
    // Only the base name is shown, so "C:/data/dunes.2.xlsx" gives 'dunes.2': completeBaseName
    // cuts at the last dot.
    const QString file =
        FRestoredFile.isEmpty()
            ? QString()
            : QStringLiteral("'%1'").arg(QFileInfo(FRestoredFile).completeBaseName());
    QString taxonomy;
    // The taxonomy name is decoration; if it cannot be read, the title appears without it and the
    // window still opens.
    try {
        taxonomy = MainWindow().Db().GetTaxonomyName(FTaxonListID);
    } catch (const std::exception&) {
    }
    // Both texts go in through one arg call. With two calls in a row, a file name holding "%2"
    // would be taken for the second place holder.
    setWindowTitle(QStringLiteral("Build and run query %1  [Taxonomy: %2]").arg(file, taxonomy));
}

void TformBuildQuery::UpdateSpatialPageControls()
{
    // The buffer and the option for plots outside the boundaries belong to the layers of the GIS
    // file page, so they show only when that page is visible. Hiding them does not reset them:
    // Criteria() reads their values on every page.
    const bool gis = PageControl->currentIndex() == 0 && SpatialPages->currentIndex() == 2;
    edtBuffer->setVisible(gis);
    chkPlotsOutsiteBoundaries->setVisible(gis);
}

// Files are accepted on any page here; whether they are used is decided in dropEvent, by the page
// shown at that moment.
void TformBuildQuery::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TformBuildQuery::dropEvent(QDropEvent* event)
{
    if (FRunning) return;
    // Files dropped while the page "GIS file" is shown become layers of the GIS map.
    if (PageControl->currentIndex() != 0 || SpatialPages->currentIndex() != 2) return;
    // Each file gets its own Run, so one that cannot be opened gives a warning and the ones after
    // it are still added.
    for (const QUrl& url : event->mimeData()->urls())
        Run([this, url] { AddGisLayer(url.toLocalFile()); });
    event->acceptProposedAction();
}

// ---------------------------------------------------------------- criteria <-> grids

QTableWidget* TformBuildQuery::SpeciesGrid(int page) const
{
    return page == 1 ? SpeciesGrid1 : SpeciesGrid2;
}

QSpinBox* TformBuildQuery::MinNrOfSpecies(int page) const
{
    return page == 1 ? edtMinNrOfSpecies1 : edtMinNrOfSpecies2;
}

// Reads the whole form into one value without changing it. Text still in an open cell editor is
// not in the grid yet, so ExecuteQuery and SaveCriteria call CommitEditor on the grids first.
query::TQueryCriteria TformBuildQuery::Criteria() const
{
    query::TQueryCriteria c;
    // Blank rows go along as well. Entry i of the list is thus row i of the grid, and SetCriteria
    // can put each row back in its old place.
    for (int r = 0; r < HeaderGrid->rowCount(); ++r) {
        query::THeaderRow h;
        h.FieldID = IntOf(Cell(HeaderGrid, r, hcFieldID));
        h.DataType = IntOf(Cell(HeaderGrid, r, hcFieldType));
        h.FieldListID = IntOf(Cell(HeaderGrid, r, hcFieldListID));
        h.LookupDataID = IntOf(Cell(HeaderGrid, r, hcLookupDataID));
        h.FieldName = Cell(HeaderGrid, r, hcFieldName);
        h.Operator = Cell(HeaderGrid, r, hcOperator);
        h.Value = Cell(HeaderGrid, r, hcValue);
        h.Select = Checked(HeaderGrid, r, hcSelect);
        h.LogicalOperant = Cell(HeaderGrid, r, hcLogical);
        h.IncludeNull = Checked(HeaderGrid, r, hcIncludeNull);
        c.Header.push_back(h);
    }
    for (int page = 1; page <= 2; ++page) {
        query::TSpeciesCriteria& s = page == 1 ? c.Include : c.Exclude;
        const QTableWidget* grid = SpeciesGrid(page);
        // The count comes from the grid and not from SpeciesRowCount, because InsertTaxaBelow may
        // have made the grid longer.
        for (int r = 0; r < grid->rowCount(); ++r) {
            query::TSpeciesRow row;
            row.ID = Cell(grid, r, scID);
            row.Name = Cell(grid, r, scName);
            row.Mandatory = Checked(grid, r, scMandatory);
            row.MinPercentage = Cell(grid, r, scMin);
            row.MaxPercentage = Cell(grid, r, scMax);
            row.Select = Checked(grid, r, scSelect);
            s.Rows.push_back(row);
        }
        s.MinNrOfSpecies = MinNrOfSpecies(page)->value();
        s.AddChildren = (page == 1 ? chkAddChildren1 : chkAddChildren2)->isChecked();
        s.AddSynonymsOrAcceptedNames =
            (page == 1 ? chkAddSynonymsOrAcceptedNames1 : chkAddSynonymsOrAcceptedNames2)
                ->isChecked();
    }
    c.Geometries = FGeometries;
    // The four values stay text, in the order of the columns: longitude min, latitude min,
    // longitude max, latitude max. A box that was not filled in gives four empty texts.
    for (int r = 0; r < BoundingBoxesGrid->rowCount(); ++r)
        c.BoundingBoxes.push_back({Cell(BoundingBoxesGrid, r, 1), Cell(BoundingBoxesGrid, r, 2),
                                   Cell(BoundingBoxesGrid, r, 3), Cell(BoundingBoxesGrid, r, 4)});
    // Layers are listed by path, because a path is what SetCriteria can open again. The run does
    // not use this list: ExecuteQuery hands it the open layers themselves.
    for (gis::VectorLayer* layer : VectorLayers())
        if (!layer->Path().isEmpty()) c.GisLayers << layer->Path();
    c.TaxonListID = FTaxonListID;
    query::TQueryOptions& o = c.Options;
    // A group with nothing chosen would give a negative index, which is no value of the
    // enumeration; it is raised to 0, the first choice.
    o.PlotType = query::TPlotType(qMax(0, radPlotType->ItemIndex()));
    o.SelectionMode = RadGrpCurrentSelection->isEnabled()
                          ? query::TSelectionMode(qMax(0, RadGrpCurrentSelection->ItemIndex()))
                          : query::smClear;
    o.MaxSpeciesPerPlotObs = edtMaxSpeciesPerPlotObs->value();
    o.MaxLocationUncertainty = edtMaxUncertainty->value();
    o.ExcludeWithoutUncertainty = chkExclPlotsWithoutLocUncertainty->isChecked();
    o.ExcludeRestrictedAccess = FEvaDb && chkExcludePlotObsWithRestrictedAccess->isChecked();
    o.ExcludeReSurveyPlots = FEvaDb && chkExcludeReSurveyPlots->isChecked();
    o.GeoReferencing = query::TGeoReferencing(qMax(0, rgpGeoreferencing->ItemIndex()));
    o.Buffer = edtBuffer->value();
    o.PlotsOutsideBoundaries = chkPlotsOutsiteBoundaries->isChecked();
    return c;
}

// Fills the controls from a criteria value, in the order grids, polygons, layers, options.
// FUpdating stays set for nearly all of it, so no stored name is matched again and no children are
// added a second time. Polygons that cannot be read are left out and reported once, after the form
// is complete.
void TformBuildQuery::SetCriteria(const query::TQueryCriteria& c)
{
    FUpdating = true;
    {
        const QSignalBlocker block(HeaderGrid);
        // The grid grows if the criteria hold more rows and never shrinks. Rows beyond the given
        // ones keep their content, so RestoreCriteria clears the form before it comes here.
        SetUpHeaderGrid(std::max<int>(HeaderGrid->rowCount(), int(c.Header.size())));
        for (size_t i = 0; i < c.Header.size(); ++i) {
            const int r = int(i);
            const query::THeaderRow& h = c.Header[i];
            // A row without a field gets empty ID cells instead of zeros. IntOf() reads both as 0,
            // so the round trip through Criteria() gives the same numbers.
            const bool field = h.FieldID != 0;
            SetReadOnly(HeaderGrid, r, hcFieldID, field ? QString::number(h.FieldID) : QString());
            SetReadOnly(HeaderGrid, r, hcFieldType,
                        field ? QString::number(h.DataType) : QString());
            SetReadOnly(HeaderGrid, r, hcFieldListID,
                        field ? QString::number(h.FieldListID) : QString());
            SetReadOnly(HeaderGrid, r, hcLookupDataID,
                        field ? QString::number(h.LookupDataID) : QString());
            SetReadOnly(HeaderGrid, r, hcFieldName, h.FieldName);
            SetCell(HeaderGrid, r, hcOperator, h.Operator);
            SetCell(HeaderGrid, r, hcValue, h.Value);
            SetCheck(HeaderGrid, r, hcSelect, h.Select);
            SetCell(HeaderGrid, r, hcLogical, h.LogicalOperant);
            SetCheck(HeaderGrid, r, hcIncludeNull, h.IncludeNull);
        }
    }
    for (int page = 1; page <= 2; ++page) {
        const query::TSpeciesCriteria& s = page == 1 ? c.Include : c.Exclude;
        QTableWidget* grid = SpeciesGrid(page);
        {
            const QSignalBlocker block(grid);
            // Lengthening resets the rows, which does no harm because each of them is written in
            // the loop that follows.
            if (grid->rowCount() < int(s.Rows.size())) SetUpSpeciesGrid(grid, int(s.Rows.size()));
            for (size_t i = 0; i < s.Rows.size(); ++i) {
                const int r = int(i);
                const query::TSpeciesRow& row = s.Rows[i];
                SetReadOnly(grid, r, scID, row.ID);
                SetCell(grid, r, scName, row.Name);
                SetCheck(grid, r, scMandatory, row.Mandatory);
                // An empty limit is replaced by the widest one, 0 for the minimum and 100 for the
                // maximum, the same values a new row starts with.
                SetCell(grid, r, scMin,
                        row.MinPercentage.isEmpty() ? QStringLiteral("0") : row.MinPercentage);
                SetCell(grid, r, scMax,
                        row.MaxPercentage.isEmpty() ? QStringLiteral("100") : row.MaxPercentage);
                SetCheck(grid, r, scSelect, row.Select);
            }
        }
        // Colouring comes after the Select and ID cells are in place, since it reads both. The
        // signal blocker has ended here, and changing a colour raises cellChanged too; FUpdating
        // is what makes SpeciesCellChanged ignore it.
        for (int r = 0; r < grid->rowCount(); ++r) ColourSpeciesRow(grid, r);
        MinNrOfSpecies(page)->setValue(s.MinNrOfSpecies);
        (page == 1 ? chkAddChildren1 : chkAddChildren2)->setChecked(s.AddChildren);
    }
    FGeometries.clear();
    bool failed = false;
    for (const QString& wkt : c.Geometries) {
        try {
            // Parsing serves as a test only: the result is dropped and the original text is kept.
            // One unreadable polygon does not cost the others.
            gis::Geometry::FromWkt(wkt);
            FGeometries << wkt;
        } catch (const std::exception&) {
            failed = true;
        }
    }
    edtPolygon->setPlainText(FGeometries.join(QLatin1Char('\n')));
    UpdatePolygonLabel();
    {
        // The restored polygon is shown on the map (the map holds one).
        const QSignalBlocker block(frameLocation);
        if (FGeometries.isEmpty()) {
            frameLocation->ClearMap();
        } else {
            try {
                frameLocation->DrawPolygon(FGeometries.first());
            } catch (const std::exception&) {
                failed = true;
            }
        }
    }
    // The grid has a fixed number of rows: rows without a stored box are emptied, and boxes past
    // the last row are not shown.
    for (int r = 0; r < BoundingBoxesGrid->rowCount(); ++r)
        for (int col = 1; col <= 4; ++col)
            SetCell(BoundingBoxesGrid, r, col,
                    size_t(r) < c.BoundingBoxes.size() ? c.BoundingBoxes[size_t(r)][size_t(col - 1)]
                                                       : QString());
    // Layers are added to those already on the map, and each in its own Run, so a file that has
    // been moved gives a warning while the rest of the criteria is still restored.
    for (const QString& path : c.GisLayers) Run([this, path] { AddGisLayer(path); });
    // The taxon list comes with the criteria and replaces the one taken from the main window.
    // Names typed from now on are matched in it, and UpdateCaption below shows its name.
    FTaxonListID = c.TaxonListID;
    const query::TQueryOptions& o = c.Options;
    edtMaxSpeciesPerPlotObs->setValue(o.MaxSpeciesPerPlotObs);
    edtMaxUncertainty->setValue(o.MaxLocationUncertainty);
    chkExcludePlotObsWithRestrictedAccess->setChecked(o.ExcludeRestrictedAccess);
    rgpGeoreferencing->SetItemIndex(int(o.GeoReferencing));
    FUpdating = false;
    UpdateCaption();
    if (failed)
        GeneralFunctions::ShowWarning(QStringLiteral("Error while restoring spatial query"));
}

// Grey text marks a row that is not selected. An orange name marks a selected row whose ID is
// "-1", a name not found in the database. A blank row has an empty ID, not "-1", and stays plain.
// Empty brushes restore the default colours, so the method can be called again after each change.
void TformBuildQuery::ColourSpeciesRow(QTableWidget* grid, int row)
{
    const bool ticked = Checked(grid, row, scSelect);
    const QBrush text = ticked ? QBrush() : QBrush(QColor(128, 128, 128));
    for (int c = scID; c < scCount; ++c)
        if (QTableWidgetItem* item = grid->item(row, c)) item->setForeground(text);
    if (QTableWidgetItem* name = grid->item(row, scName))
        name->setBackground(ticked && Cell(grid, row, scID) == QLatin1String("-1")
                                ? QBrush(QColor(255, 128, 0))
                                : QBrush());
}

// ---------------------------------------------------------------- header rows

void TformBuildQuery::HeaderCellClicked(int row, int column)
{
    if (column == hcFieldName) Run([this, row] { PickField(row); });
}

// Keeps cells of one row consistent after an edit. Ticking a box changes only its check state,
// while Checked() and Criteria() read the text, so the text is brought into line here. The blocker
// keeps these writes from calling the method again.
void TformBuildQuery::HeaderCellChanged(int row, int column)
{
    if (FUpdating) return;
    const QSignalBlocker block(HeaderGrid);
    if (column == hcSelect || column == hcIncludeNull) {
        QTableWidgetItem* item = HeaderGrid->item(row, column);
        item->setText(item->checkState() == Qt::Checked ? Yes : No);
    } else if (column == hcOperator &&
               Cell(HeaderGrid, row, hcOperator).contains(QStringLiteral("NULL"))) {
        SetCell(HeaderGrid, row, hcValue, QString());
    }
}

void TformBuildQuery::LoadFields()
{
    // The fields are read at the first use and kept for the life of the window. An empty result is
    // not remembered, so the next click tries again.
    if (FFields.Count() > 0) return;
    const QString caption = windowTitle();
    setWindowTitle(QStringLiteral("Loading data fields..."));
    ui::WaitCursor wait;
    const PIndex node = MainWindow().CurrentIndexData();
    // Only with the database itself as current node and no project in force are the fields of all
    // datasets asked for, by an empty dataset text; otherwise the datasets chosen when the window
    // opened limit the list.
    const bool all = node && node->Level == itDatabase && MainWindow().Project() == 0;
    try {
        MainWindow().Db().GetHeaderFields(all ? QString() : FSelectedDatasets, false, FFields,
                                          false, false, false);
    } catch (...) {
        setWindowTitle(caption);
        throw;
    }
    setWindowTitle(caption);
}

// Puts a field in a row, with "=" as operator, replacing the operator that was there. A value
// typed earlier stays. The grid's signals are blocked, so HeaderCellChanged does not see these
// writes.
void TformBuildQuery::SetHeaderField(int row, const TKSField& field)
{
    const QSignalBlocker block(HeaderGrid);
    SetReadOnly(HeaderGrid, row, hcFieldID, QString::number(field.ID));
    SetReadOnly(HeaderGrid, row, hcFieldType, QString::number(int(field.DataType)));
    // A field without a lookup list may carry a negative table ID; it is stored as 0, the value
    // that the tests for a lookup list take as "none".
    SetReadOnly(HeaderGrid, row, hcFieldListID, QString::number(std::max(0, field.LookupTableID)));
    SetReadOnly(HeaderGrid, row, hcLookupDataID, QString::number(field.LookupDataID));
    SetReadOnly(HeaderGrid, row, hcFieldName, field.Description);
    SetCell(HeaderGrid, row, hcOperator, QStringLiteral("="));
    // Two conditions need an operand between them, and it is kept in the upper row. Filling row 2
    // thus sets "AND" in row 1, but only if nothing was chosen there.
    if (row > 0 && Cell(HeaderGrid, row - 1, hcLogical).isEmpty())
        SetCell(HeaderGrid, row - 1, hcLogical, QStringLiteral("AND"));
}

// Offers the fields by description and returns by ID, so two fields with the same description stay
// distinct. Without Save nothing in the row changes.
void TformBuildQuery::PickField(int row)
{
    LoadFields();
    TPickList list;
    for (int i = 0; i < FFields.Count(); ++i)
        list.Add(std::make_unique<TPickItem>(FFields[i]->ID, FFields[i]->Description));
    TformPickList pick(MainWindow(), this);
    pick.SetCheckboxes(false);
    pick.Fill(list);
    pick.exec();
    if (!pick.Saved()) return;
    for (int i = 0; i < FFields.Count(); ++i)
        if (FFields[i]->ID == pick.SelectedValue()) {
            SetHeaderField(row, *FFields[i]);
            return;
        }
}

// Returns the new text for the value editor and writes nothing to the grid. Whenever nothing can
// be chosen, or the user cancels, it gives back the current cell text, so the caller can assign
// the result without a test.
QString TformBuildQuery::PickFieldValues(int row)
{
    const QString current = Cell(HeaderGrid, row, hcValue);
    const int fieldID = IntOf(Cell(HeaderGrid, row, hcFieldID));
    if (fieldID <= 0) {
        GeneralFunctions::ShowWarning(QStringLiteral("Select a field name first"));
        return current;
    }
    TCaptionList<TIdName> values;
    {
        ui::WaitCursor wait;
        const PIndex node = MainWindow().CurrentIndexData();
        // Here a missing node and a dataset group also count as "all", unlike in LoadFields, so
        // the values offered can come from more datasets than the field list did.
        const bool all = !node || node->Level == itDatabase || node->Level == itDatasetGroup;
        MainWindow().Db().GetFieldValues(all ? QString() : FSelectedDatasets, fieldID,
                                         IntOf(Cell(HeaderGrid, row, hcFieldListID)) > 0,
                                         TKSDataType(IntOf(Cell(HeaderGrid, row, hcFieldType))),
                                         values);
    }
    if (values.empty()) {
        GeneralFunctions::ShowWarning(
            QStringLiteral("Sorry, no values found for the selected field"));
        return current;
    }
    const QStringList captions = Captions(values);
    TformPickList pick(MainWindow(), this);
    pick.SetCheckboxes(true);
    // The values keep the order in which the database gave them, and the current text is passed
    // along to Fill.
    pick.SetSortNeeded(false);
    pick.Fill(captions, current);
    pick.exec();
    if (!pick.Saved()) return current;
    QStringList ticked;
    for (int i = 0; i < pick.ListView->count(); ++i)
        if (pick.ListView->item(i)->checkState() == Qt::Checked)
            ticked << pick.ListView->item(i)->text();
    // Ticked values are joined with ";", so "Dune" and "Marsh" give "Dune;Marsh". If none is
    // ticked, the row that has the focus is taken, so a single value can be chosen without ticking
    // it.
    if (!ticked.isEmpty()) return ticked.join(QLatin1Char(';'));
    QListWidgetItem* focused = pick.ListView->currentItem();
    return focused ? focused->text() : QString();
}

// ---------------------------------------------------------------- species rows

void TformBuildQuery::SetSpeciesName(int page, int row, const QString& name)
{
    // The write raises cellChanged, so the name is matched, coloured and expanded by
    // SpeciesCellChanged exactly as if it had been typed. Setting the text that is already there
    // raises no signal and so does nothing.
    QTableWidget* grid = SpeciesGrid(page);
    SetCell(grid, row, scName, name);
}

// Handles an edit in a species grid. A new name is looked up, its ID stored or set to -1, the row
// coloured, and then, if asked for, its children or synonyms are added below. All of it runs with
// FUpdating set, since each write to the row would otherwise enter this method again.
void TformBuildQuery::SpeciesCellChanged(int page, int row, int column)
{
    if (FUpdating) return;
    QTableWidget* grid = SpeciesGrid(page);
    FUpdating = true;
    // Clears the flag on every way out, the early returns included. Left set, it would make the
    // grids ignore all further edits.
    struct Reset {
        bool& Flag;
        ~Reset() { Flag = false; }
    } reset{FUpdating};
    if (column == scMandatory || column == scSelect) {
        QTableWidgetItem* item = grid->item(row, column);
        item->setText(item->checkState() == Qt::Checked ? Yes : No);
        if (column == scMandatory) UpdateMandatoryCount(page);
        ColourSpeciesRow(grid, row);
        return;
    }
    if (column != scName) return;
    QString name = Cell(grid, row, scName).trimmed();
    // Emptying the name frees the row: the ID goes, so InsertTaxaBelow may reuse the row, and
    // Mandatory and Select are switched off. Typing a known name later ticks Select again.
    if (name.isEmpty()) {
        SetReadOnly(grid, row, scID, QString());
        SetCheck(grid, row, scMandatory, false);
        SetCheck(grid, row, scSelect, false);
        SetCell(grid, row, scMin, QStringLiteral("0"));
        SetCell(grid, row, scMax, QStringLiteral("100"));
        ColourSpeciesRow(grid, row);
        return;
    }
    TmodDb& db = MainWindow().Db();
    int id = -1;
    Run([&] {
        QString matched = name;
        // With a taxon list the lookup may change the text it is given, and the matched spelling
        // then replaces the typed one. Without a list the name stays as typed. If the lookup
        // throws, Run shows the reason, id remains -1 and the row is treated as not found.
        id = FTaxonListID != 0 ? db.GetTaxonID(matched, FTaxonListID, false)
                               : db.GetQMRSpeciesID(name);
        if (id > 0 && !matched.isEmpty() && FTaxonListID != 0) SetCell(grid, row, scName, matched);
    });
    SetReadOnly(grid, row, scID, QString::number(id > 0 ? id : -1));
    // Select is ticked only for a match. A name that is not found keeps the state it had, so in a
    // selected row it turns orange in ColourSpeciesRow.
    if (id > 0) SetCheck(grid, row, scSelect, true);
    ColourSpeciesRow(grid, row);
    if (id <= 0) return;
    const bool children = (page == 1 ? chkAddChildren1 : chkAddChildren2)->isChecked();
    const bool synonyms =
        (page == 1 ? chkAddSynonymsOrAcceptedNames1 : chkAddSynonymsOrAcceptedNames2)->isChecked();
    // At most one kind of expansion is done, and children come first if both boxes are ticked. The
    // taxa added are written with signals blocked, so they are not expanded in their turn.
    if (children)
        Run([&] { AddChildTaxa(page, row); });
    else if (synonyms && FTaxonListID != 0)
        Run([&] { AddSynonymsOrAcceptedNames(page, row); });
}

// Sets the minimum number of species to the number of mandatory ones, but to at least 1: three
// ticked rows give 3, none gives 1. It runs only when a Mandatory box changes, so the user can
// raise the number afterwards.
void TformBuildQuery::UpdateMandatoryCount(int page)
{
    const QTableWidget* grid = SpeciesGrid(page);
    int count = 0;
    for (int r = 0; r < grid->rowCount(); ++r) count += Checked(grid, r, scMandatory) ? 1 : 0;
    MinNrOfSpecies(page)->setValue(std::max(1, count));
}

// Writes the taxa under the given row. A following row without an ID is reused; otherwise a row is
// inserted and the rest moves down. With row 4 free and row 5 taken, two taxa below row 3 go to
// row 4 and to a new row 5, and the old row 5 becomes row 6. Nothing already matched is
// overwritten.
void TformBuildQuery::InsertTaxaBelow(int page, int row, const TOwnedList<TTaxon>& taxa)
{
    QTableWidget* grid = SpeciesGrid(page);
    // The flag is saved and put back rather than cleared, because SpeciesCellChanged calls this
    // with the flag set and still depends on it.
    const bool updating = FUpdating;
    FUpdating = true;
    const QSignalBlocker block(grid);
    int target = row;
    for (const auto& taxon : taxa) {
        ++target;
        if (target >= grid->rowCount() || !Cell(grid, target, scID).isEmpty()) {
            grid->insertRow(target);
        }
        SetReadOnly(grid, target, scID, QString::number(taxon->ID));
        SetCell(grid, target, scName, taxon->Name);
        SetCheck(grid, target, scMandatory, false);
        SetCell(grid, target, scMin, QStringLiteral("0"));
        SetCell(grid, target, scMax, QStringLiteral("100"));
        SetCheck(grid, target, scSelect, true);
        ColourSpeciesRow(grid, target);
    }
    // Inserted rows have no number and shift the ones below, so the whole column is numbered
    // again.
    for (int r = 0; r < grid->rowCount(); ++r) SetReadOnly(grid, r, scRow, QString::number(r + 1));
    FUpdating = updating;
}

void TformBuildQuery::AddChildTaxa(int page, int row)
{
    ui::WaitCursor wait;
    TOwnedList<TTaxon> children;
    const QTableWidget* grid = SpeciesGrid(page);
    // With a taxon list the children are found by name, and the cell already holds the matched
    // spelling because SpeciesCellChanged wrote it first. Without a list the ID in the row is
    // used.
    if (FTaxonListID != 0)
        MainWindow().Db().GetChildrenTaxon(Cell(grid, row, scName), children);
    else
        MainWindow().Db().GetChildrenTaxon(IntOf(Cell(grid, row, scID)), children);
    InsertTaxaBelow(page, row, children);
}

void TformBuildQuery::AddSynonymsOrAcceptedNames(int page, int row)
{
    ui::WaitCursor wait;
    TOwnedList<TTaxon> taxa;
    // Needs a row with a matched ID and a taxon list; SpeciesCellChanged checks both before it
    // calls this.
    MainWindow().Db().GetSynonymsOrAcceptedNames(FTaxonListID,
                                                 IntOf(Cell(SpeciesGrid(page), row, scID)), taxa);
    InsertTaxaBelow(page, row, taxa);
}

void TformBuildQuery::ImportTaxonNames(int page)
{
    // Reads names or numbers from the first column of the first sheet and writes them from the top
    // of the grid, over what is there. Rows below the last imported one keep their content.
    // Matching is done here, with signals blocked, so SpeciesCellChanged does not look up each
    // name again.
    const QString file = ui::Dialogs().OpenFileName(
        QStringLiteral("Import taxon names"),
        QStringLiteral("Excel 2010-2019 (*.xlsx)|*.xlsx|Excel 97-2007 (*.xls)|*.xls|"),
        MainWindow().GetFolder(ftSelCriteria));
    if (file.isEmpty()) return;
    ui::WaitCursor wait;
    std::unique_ptr<workbook::Reader> reader = workbook::OpenReader(file);
    if (reader->SheetNames().isEmpty()) return;
    reader->OpenSheet(0);
    QTableWidget* grid = SpeciesGrid(page);
    TmodDb& db = MainWindow().Db();
    FUpdating = true;
    struct Reset {
        bool& Flag;
        ~Reset() { Flag = false; }
    } reset{FUpdating};
    const QSignalBlocker block(grid);
    int target = 0;
    int notMatching = 0;
    int row = 0;
    std::vector<workbook::Cell> cells;
    // The import stops when the grid is full; it does not add rows. Blank cells in the sheet are
    // skipped without using up a grid row.
    while (reader->NextRow(row, cells) && target < grid->rowCount()) {
        const QString text = cells.empty() ? QString() : cells[0].Display().trimmed();
        if (text.isEmpty()) continue;
        bool number = false;
        const int legacy = text.toInt(&number);
        int id = -1;
        QString name = text;
        if (number) {
            // A cell that is a whole number is taken as a taxon number, not as a name. If it is
            // found, the scientific name replaces it in the grid; if not, the number itself stays
            // visible as the name.
            id = db.GetTaxonID(legacy, FTaxonListID);
            if (id > 0) name = db.GetTaxon(id).ScientificName;
        } else {
            // Short rank marks are written out before the lookup: "Poa alpina s. vivipara" becomes
            // "Poa alpina subsp. vivipara". The blanks on both sides belong to the search text, so
            // an "s." at the end of a name is left alone, and only the first occurrence is
            // replaced.
            if (const qsizetype at = name.indexOf(QStringLiteral(" s. ")); at >= 0)
                name.replace(at, 4, QStringLiteral(" subsp. "));
            if (const qsizetype at = name.indexOf(QStringLiteral(" v. ")); at >= 0)
                name.replace(at, 4, QStringLiteral(" var. "));
            QString matched = name;
            id = FTaxonListID != 0 ? db.GetTaxonID(matched, FTaxonListID, false)
                                   : db.GetQMRSpeciesID(name);
        }
        SetReadOnly(grid, target, scID, QString::number(id > 0 ? id : -1));
        SetCell(grid, target, scName, name);
        SetCheck(grid, target, scMandatory, false);
        SetCell(grid, target, scMin, QStringLiteral("0"));
        SetCell(grid, target, scMax, QStringLiteral("100"));
        // Names that are not found are imported unselected. They appear in grey and not in orange,
        // and the warning at the end gives their number.
        SetCheck(grid, target, scSelect, id > 0);
        ColourSpeciesRow(grid, target);
        if (id <= 0) ++notMatching;
        ++target;
    }
    if (notMatching > 0)
        GeneralFunctions::ShowWarning(
            QStringLiteral("%1 species names are not matching").arg(notMatching));
}

// ---------------------------------------------------------------- spatial constraints

void TformBuildQuery::UpdatePolygonLabel()
{
    lblPolygons->setText(FGeometries.isEmpty()
                             ? QStringLiteral("No polygon")
                             : QStringLiteral("%1 polygon(s) in use").arg(FGeometries.size()));
}

// Makes one polygon the only spatial constraint, or removes all polygons if the text is blank. The
// text is parsed, tested and transformed before any member changes, so an error leaves the former
// polygons in use. The caller must catch the exception, as the map and the button do through Run.
void TformBuildQuery::SetDrawnPolygon(const QString& wkt, int epsg)
{
    if (wkt.trimmed().isEmpty()) {
        FGeometries.clear();
        edtPolygon->clear();
        UpdatePolygonLabel();
        return;
    }
    gis::Geometry polygon = gis::Geometry::FromWkt(wkt);
    if (polygon.Type() != gis::GeometryType::Polygon)
        throw gis::Error(QStringLiteral("Not a polygon: %1").arg(wkt.left(80)));
    const int target = query::TSpatialSelection::DrawingEpsg(MainWindow().Db().IsDutchDb());
    QString text = wkt.trimmed();
    // A positive EPSG code that differs from the drawing projection leads to a transformation. A
    // code of 0 or less is taken to mean that the coordinates are already in that projection.
    // Without a transformation the user's own text is kept, not a rewritten one.
    if (epsg > 0 && epsg != target)
        text = polygon
                   .Transformed(gis::Transformation(gis::CoordinateSystem::FromEpsg(epsg),
                                                    gis::CoordinateSystem::FromEpsg(target)))
                   .ToWkt();
    FGeometries = QStringList{text};
    edtPolygon->setPlainText(text);
    UpdatePolygonLabel();
}

void TformBuildQuery::UsePolygonText()
{
    // Typed coordinates carry no projection, so they are taken to be in the drawing projection,
    // the one named in the label above the edit box.
    SetDrawnPolygon(edtPolygon->toPlainText(),
                    query::TSpatialSelection::DrawingEpsg(MainWindow().Db().IsDutchDb()));
}

// Replaces the polygons in use by those of a GIS file. Points and lines in the file are skipped.
// The members change only at the end, so a file without a projection or without polygons raises an
// error and leaves the former polygons as they were.
void TformBuildQuery::UsePolygonsOfLayer(const QString& path)
{
    std::unique_ptr<gis::VectorLayer> layer = gis::VectorLayer::Open(path);
    // Without a known projection the shapes could not be brought into the drawing projection, and
    // would be compared with plots in the wrong place.
    if (layer->Epsg() <= 0) throw query::SpatialError(query::TSpatialSelection::UnknownProjection);
    const int target = query::TSpatialSelection::DrawingEpsg(MainWindow().Db().IsDutchDb());
    const gis::Transformation transformation(gis::CoordinateSystem::FromEpsg(layer->Epsg()),
                                             gis::CoordinateSystem::FromEpsg(target));
    QStringList polygons;
    for (int s = 0; s < layer->ShapeCount(); ++s) {
        const gis::Geometry& shape = layer->ShapeGeometry(s);
        if (shape.Type() != gis::GeometryType::Polygon) continue;
        polygons << (layer->Epsg() == target ? shape : shape.Transformed(transformation)).ToWkt();
    }
    if (polygons.isEmpty())
        throw query::SpatialError(QStringLiteral("'%1' holds no polygon").arg(path));
    FGeometries = polygons;
    edtPolygon->setPlainText(polygons.join(QLatin1Char('\n')));
    UpdatePolygonLabel();
}

void TformBuildQuery::AddGisLayer(const QString& path)
{
    std::unique_ptr<gis::VectorLayer> layer = gis::VectorLayer::Open(path);
    // The path must be set before the layer is moved to the map, as the pointer is empty
    // afterwards. Criteria() saves only layers that have a path, so without this line the layer
    // would be missing from a saved query.
    layer->SetPath(path);
    FframeMap->GIS->Add(std::move(layer));
}

// Gives plain pointers to layers that the map owns. They are valid only as long as the layers stay
// on the map, so they should be fetched when needed, as the run does, and not be kept.
std::vector<gis::VectorLayer*> TformBuildQuery::VectorLayers() const
{
    std::vector<gis::VectorLayer*> layers;
    for (int i = 0; i < FframeMap->GIS->LayerCount(); ++i)
        if (gis::Layer* layer = FframeMap->GIS->LayerAt(i); layer->IsVector())
            layers.push_back(static_cast<gis::VectorLayer*>(layer));
    return layers;
}

// ---------------------------------------------------------------- criteria and the run

void TformBuildQuery::ClearCriteria()
{
    // Empties the criteria and the map but keeps the number of grid rows. The file name is cleared
    // before the caption is made, and RestoreCriteria therefore sets its file name only after
    // calling this.
    FRestoredFile.clear();
    UpdateCaption();
    rgpGeoreferencing->SetItemIndex(0);
    // Setting the colours further down raises cellChanged outside any signal blocker; the flag
    // stops SpeciesCellChanged from treating that as input. It goes off before the polygons and
    // layers are cleared, which do not touch these grids.
    FUpdating = true;
    for (int r = 0; r < BoundingBoxesGrid->rowCount(); ++r)
        for (int c = 1; c <= 4; ++c) SetCell(BoundingBoxesGrid, r, c, QString());
    {
        const QSignalBlocker block(HeaderGrid);
        for (int r = 0; r < HeaderGrid->rowCount(); ++r) {
            for (int c = hcFieldID; c <= hcFieldName; ++c) SetReadOnly(HeaderGrid, r, c, QString());
            SetCell(HeaderGrid, r, hcOperator, QString());
            SetCell(HeaderGrid, r, hcValue, QString());
            SetCheck(HeaderGrid, r, hcSelect, true);
            SetCell(HeaderGrid, r, hcLogical, QString());
        }
    }
    for (int page = 1; page <= 2; ++page) {
        QTableWidget* grid = SpeciesGrid(page);
        SetUpSpeciesGrid(grid, grid->rowCount());
        for (int r = 0; r < grid->rowCount(); ++r) ColourSpeciesRow(grid, r);
        MinNrOfSpecies(page)->setValue(1);
    }
    FUpdating = false;
    ClearPolygons();
    FframeMap->GIS->DeleteAll();
}

void TformBuildQuery::ClearPolygons()
{
    // The map forgets its polygon too, so that a new one can be drawn at once.
    {
        const QSignalBlocker block(frameLocation);
        frameLocation->ClearMap();
    }
    // The empty text makes SetDrawnPolygon clear the list, the edit box and the label; the EPSG
    // code is not looked at in that case.
    SetDrawnPolygon(QString(), 0);
}

// Text in an open cell editor reaches the grid only when the editor is committed. Taking the
// current index away makes the view commit and close it, and setting it again returns the user to
// the same cell. With no current cell there is nothing to commit.
static void CommitEditor(QTableWidget* grid)
{
    const QModelIndex current = grid->currentIndex();
    if (!current.isValid()) return;
    grid->setCurrentIndex(QModelIndex());
    grid->setCurrentIndex(current);
}

// Runs the query on the criteria now in the form and returns what the run reports, or false if a
// run is already busy. An exception from the run goes on to the caller; the Running object below
// restores the window in that case too.
bool TformBuildQuery::ExecuteQuery()
{
    if (FRunning) return false;
    // This must come before the window is locked and before Criteria() reads the grids. A
    // committed species name is still matched and expanded by SpeciesCellChanged, so the query
    // sees the complete rows.
    for (QTableWidget* grid : {HeaderGrid, SpeciesGrid1, SpeciesGrid2, BoundingBoxesGrid})
        CommitEditor(grid);
    // The progress processes events: while the run goes, no command of the window may change
    // the criteria or free the layers the run reads, and no user input reaches any window (a
    // command of the main window could close the database the run reads).
    const ui::InputOnlyTo input(nullptr);
    // Locks the form for as long as the object lives. The destructor unlocks it after an exception
    // as well; otherwise the window could neither be used nor closed. FRunning is needed besides
    // the disabled panels, because closing and dropping files do not go through them.
    struct Running {
        TformBuildQuery& Form;
        explicit Running(TformBuildQuery& form) : Form(form)
        {
            Form.FRunning = true;
            Form.RzPanel1->setEnabled(false);
            Form.RzPanel2->setEnabled(false);
        }
        ~Running()
        {
            Form.RzPanel1->setEnabled(true);
            Form.RzPanel2->setEnabled(true);
            Form.FRunning = false;
        }
    } running(*this);
    // Lets the disabled state be painted before the long work starts.
    QCoreApplication::processEvents();
    query::TQueryRun run(MainWindow(), MainWindow().Db());
    run.SelectedDatasets = FSelectedDatasets;
    // The layers are passed as plain pointers into the map, so none may be removed before Execute
    // returns.
    run.Layers = VectorLayers();
    run.Label = [this](const QString& text) {
        lblSelectedObservations->setText(text);
        // Repainting at once shows the text without waiting for the event loop, which does not
        // turn while the run computes.
        lblSelectedObservations->repaint();
    };
    run.Progress = [this](int percent) {
        Progress->setVisible(true);
        Progress->setValue(percent);
        QCoreApplication::processEvents();
    };
    const bool done = run.Execute(Criteria());
    Progress->setVisible(false);
    // The species looked for are the main window's selected species (the GIS file export
    // offers their names); an archive database keeps none.
    if (!FEvaDb) {
        QStringList ids;
        for (int id : run.IncludeTaxa()) ids << QString::number(id);
        // The IDs become one text with commas: 12 and 40 give "12,40". A run without species to
        // include gives an empty text, which replaces the former selection in the main window.
        FSelectedSpecies = ids.join(QLatin1Char(','));
        MainWindow().SetSelectedSpecies(FSelectedSpecies);
    }
    RadGrpCurrentSelection->setEnabled(MainWindow().Db().TempCount() > 0);
    // The slots run while the form is still locked: a call to close() from one of them is ignored,
    // and a new ExecuteQuery returns false.
    emit QueryExecuted();
    return done;
}

void TformBuildQuery::SaveCriteria()
{
    for (QTableWidget* grid : {HeaderGrid, SpeciesGrid1, SpeciesGrid2, BoundingBoxesGrid})
        CommitEditor(grid);
    // The file last restored is proposed again. A name ending in ".zip" gets the new extension, so
    // "dunes.zip" is offered as "dunes.xlsx". If nothing was restored, the criteria folder is
    // proposed instead.
    QString proposed = FRestoredFile;
    if (proposed.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive))
        proposed = proposed.left(proposed.size() - 4) + QStringLiteral(".xlsx");
    if (proposed.isEmpty()) proposed = MainWindow().GetFolder(ftSelCriteria);
    QString file = ui::Dialogs().SaveFileName(
        QStringLiteral("Save criteria"), QStringLiteral("Excel file (*.xlsx)|*.xlsx"), proposed);
    if (file.isEmpty()) return;
    if (!file.endsWith(QLatin1String(".xlsx"), Qt::CaseInsensitive))
        file += QStringLiteral(".xlsx");
    // After a failed save the method ends here, before it offers to delete older files, so the
    // earlier criteria are not lost. Exceptions of other types go on to Run.
    try {
        query::TCriteriaWorkbook::Save(Criteria(), file);
    } catch (const workbook::WorkbookError& e) {
        GeneralFunctions::ShowWarning(e.Message());
        return;
    }
    const QStringList older = query::TCriteriaWorkbook::OlderFiles(file);
    if (older.isEmpty()) return;
    QStringList names;
    for (const QString& f : older) names << QFileInfo(f).fileName();
    // Deleting is for good, so the names are listed, the default answer is no, and anything but a
    // clear yes keeps the files.
    if (ui::Dialogs().Ask(QStringLiteral("Delete the older criteria files beside it (%1)?")
                              .arg(names.join(QStringLiteral(", "))),
                          false) != ui::Answer::Yes)
        return;
    for (const QString& f : older) QFile::remove(f);
}

// Loads criteria from the given file, or asks for one if the name is empty. A cancelled dialog
// leaves the form as it is; once a file is chosen, the present criteria are cleared before it is
// read.
void TformBuildQuery::RestoreCriteria(const QString& fileName)
{
    QString file = fileName;
    if (file.isEmpty())
        file = ui::Dialogs().OpenFileName(QStringLiteral("Restore criteria"),
                                          QStringLiteral("Excel file (*.xlsx)|*.xlsx"),
                                          MainWindow().GetFolder(ftSelCriteria));
    if (file.isEmpty()) return;
    ClearCriteria();
    FRestoredFile = file;
    UpdateCaption();
    if (!file.endsWith(QLatin1String(".xlsx"), Qt::CaseInsensitive)) return;
    // Loading starts from the state of the cleared form, so whatever the file does not set keeps
    // the value of its control. The header rows are replaced by a fixed number of blank ones, so
    // that their count does not depend on the grid.
    query::TQueryCriteria criteria = Criteria();
    criteria.Header.assign(query::TCriteriaWorkbook::HeaderRows, query::THeaderRow());
    QString failure;
    // The errors are collected and not shown at once, so that the part read before the error still
    // reaches the form. The two specific types are caught first because they bring their own text.
    try {
        query::TCriteriaWorkbook::Load(file, criteria);
    } catch (const query::CriteriaError& e) {
        failure = e.Text();
    } catch (const workbook::WorkbookError& e) {
        failure = e.Message();
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    // Comes before the warning: when the message appears, the form already shows what could be
    // read.
    SetCriteria(criteria);
    if (!failure.isEmpty())
        GeneralFunctions::ShowWarning(query::TCriteriaWorkbook::NotACriteriaFile +
                                      QLatin1Char('\n') + failure);
    PageControl->setCurrentIndex(0);
    SpatialPages->setCurrentIndex(0);
}
