/*
 * Takes a plot table from a sheet into the database in steps that hand their results on through
 * three string grids. Loading fills the species grid, matching writes taxon and stratum IDs into
 * it, scanning collects the cover values into the cover grid, and grabbing the header fills the
 * header grid, whose columns are then tied to data fields. The order matters, since a step reads
 * what earlier ones left in the grids. The VegetationTable functions do the table work; the form
 * gathers positions from the spin boxes, shows progress and turns an invalid layout into a warning
 * with the focus on the box concerned.
 */
#include "ImportVegetationTableForm.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSaveFile>
#include <QSpinBox>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <stdexcept>

#include "StringGridModel.h"
#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "core/JobReport.h"
#include "core/MainWindowServices.h"
#include "import/CoverValues.h"
#include "import/Forms/ImportErrorLog.h"
#include "import/HeaderValues.h"
#include "import/ImportMatcher.h"
#include "import/ImportProgress.h"
#include "import/SpreadsheetFile.h"
#include "import/VegetationTableImport.h"
#include "platform/ui/UserDialogs.h"
#include "reference/Forms/AddFieldForm.h"

namespace vt = VegetationTable;

namespace {

// Row colours of the species and cover grids: red marks an ID of -1, silver an ID of -2, orange a
// matched name that starts with '~', and green a matched name that differs from the text in the
// sheet.
const QColor TableLightRed(255, 128, 128);
const QColor TableLightOrange(255, 201, 174);
const QColor TableLightGreen(183, 240, 163);
const QColor Silver(192, 192, 192);

// Makes a box for a row or column number. 0 means "not set", which the steps test with <= 0 or >
// 0. The range has to be given, because a QSpinBox stops at 99 by default and sheets can be longer
// than that.
QSpinBox* NewSpin(QWidget* parent)
{
    auto* spin = new QSpinBox(parent);
    spin->setRange(0, 1048576);
    return spin;
}

}  // namespace

// Builds the widgets first, then the models and delegates, whose callbacks read those widgets and
// the grids, and connects the signals last. No database access happens here; showEvent does that,
// once the caller has set the file, dataset and taxon list.
TformImportVegetationTable::TformImportVegetationTable(MainWindowServices& mainWindow,
                                                       QWidget* parent)
    : TImportForm(mainWindow, QStringLiteral("formImportVegetationTable"), parent), FKSFields(true)
{
    setWindowTitle(Caption);
    setMinimumWidth(1100);
    auto* layout = new QVBoxLayout(RzPanel1);
    PageControl = new QTabWidget(RzPanel1);
    layout->addWidget(PageControl);

    // "Species"
    auto* species = new QWidget;
    auto* speciesLayout = new QHBoxLayout(species);
    auto* left = new QVBoxLayout;
    auto* tableBox = new QGroupBox(QStringLiteral("Species"), species);
    auto* tableForm = new QFormLayout(tableBox);
    edtColSpecies = NewSpin(tableBox);
    edtRowSpecies = NewSpin(tableBox);
    edtColLayer = NewSpin(tableBox);
    tableForm->addRow(QStringLiteral("Column with taxa"), edtColSpecies);
    tableForm->addRow(QStringLiteral("Start row taxa"), edtRowSpecies);
    tableForm->addRow(QStringLiteral("Column with strata"), edtColLayer);
    // Qt takes a single '&' in button text as the shortcut mark, so the doubled one is what shows
    // as one ampersand.
    btnMapSpecies = new QPushButton(QStringLiteral("Match taxa && strata"), tableBox);
    tableForm->addRow(btnMapSpecies);
    auto* plotsBox = new QGroupBox(QStringLiteral("Plot observations"), species);
    auto* plotsForm = new QFormLayout(plotsBox);
    edtColPlotsFirst = NewSpin(plotsBox);
    edtColPlotsLast = NewSpin(plotsBox);
    plotsForm->addRow(QStringLiteral("First column plots"), edtColPlotsFirst);
    plotsForm->addRow(QStringLiteral("Last column plots"), edtColPlotsLast);
    btnFindCoverValues = new QPushButton(QStringLiteral("Match cover values"), plotsBox);
    btnFindCoverValues->setToolTip(QStringLiteral("Grab cover values"));
    plotsForm->addRow(btnFindCoverValues);
    auto* headerBox = new QGroupBox(QStringLiteral("Header data"), species);
    auto* headerForm = new QFormLayout(headerBox);
    edtHeaderCaptions = NewSpin(headerBox);
    headerForm->addRow(QStringLiteral("Column with field names"), edtHeaderCaptions);
    btnGrabHeaderdata = new QPushButton(QStringLiteral("Grab header"), headerBox);
    btnGrabHeaderdata->setToolTip(QStringLiteral("Transpose header data"));
    headerForm->addRow(btnGrabHeaderdata);
    left->addWidget(tableBox);
    left->addWidget(plotsBox);
    left->addWidget(headerBox);
    left->addStretch();
    speciesLayout->addLayout(left);
    GridSpecies = NewStringGridView(species);
    speciesLayout->addWidget(GridSpecies, 3);
    auto* right = new QVBoxLayout;
    right->addWidget(new QLabel(QStringLiteral("Map to cover scale"), species));
    cmxCoverscales = new QComboBox(species);
    cmxCoverscales->setMaxVisibleItems(40);
    // Stays disabled until ScanCoverValues has filled the cover grid, as there is nothing to map
    // onto a scale before that.
    cmxCoverscales->setEnabled(false);
    right->addWidget(cmxCoverscales);
    chkSociabilityValues =
        new QCheckBox(QStringLiteral("Cover values with sociability values (1-5)"), species);
    right->addWidget(chkSociabilityValues);
    GridCoverValues = NewStringGridView(species);
    right->addWidget(GridCoverValues);
    speciesLayout->addLayout(right, 1);
    PageControl->addTab(species, QStringLiteral("Species"));

    // "Header"
    auto* header = new QWidget;
    auto* headerLayout = new QVBoxLayout(header);
    auto* headerTop = new QHBoxLayout;
    edtHeaderDataRow = NewSpin(header);
    headerTop->addWidget(new QLabel(QStringLiteral("Start row data"), header));
    headerTop->addWidget(edtHeaderDataRow);
    auto* aliasBox = new QGroupBox(QStringLiteral("Header alias names"), header);
    auto* aliasLayout = new QHBoxLayout(aliasBox);
    edtHeaderRow = NewSpin(aliasBox);
    aliasLayout->addWidget(new QLabel(QStringLiteral("Field names in row"), aliasBox));
    aliasLayout->addWidget(edtHeaderRow);
    edtMatchFields = new QPushButton(QStringLiteral("Match fields"), aliasBox);
    aliasLayout->addWidget(edtMatchFields);
    headerTop->addWidget(aliasBox);
    chkAutoAdd = new QCheckBox(QStringLiteral("Add lookup items automatically"), header);
    headerTop->addWidget(chkAutoAdd);
    headerTop->addStretch();
    headerLayout->addLayout(headerTop);
    GridHeader = NewStringGridView(header);
    headerLayout->addWidget(GridHeader);
    PageControl->addTab(header, QStringLiteral("Header"));

    FErrorLog = new importforms::TImportErrorLog(*PageControl);
    lstErrors = FErrorLog->List();
    btnSaveErrorLog = FErrorLog->SaveButton();

    QHBoxLayout* bottom = NewStatusRow(RzPanel1);
    btnImport = new QPushButton(QStringLiteral("Import"), RzPanel1);
    btnStop = new QPushButton(QStringLiteral("Stop"), RzPanel1);
    btnStop->setEnabled(false);
    bottom->addWidget(btnStop);
    bottom->addWidget(btnImport);
    layout->addLayout(bottom);

    // Grids.
    FSpeciesModel = new TStringGridModel(FSpeciesGrid, this);
    // Row 0 holds the column headings, which DeleteSheetColumn renumbers, so it is closed to
    // typing, and so is column 0.
    FSpeciesModel->Editable = [](int col, int row) { return row > 0 && col > 0; };
    // Only the layer ID column is checked. A bad entry is emptied rather than refused: "7" stays,
    // "12" gives the error and becomes empty, and "abc" becomes empty without a message.
    FSpeciesModel->Validate = [](int col, int row, QString& text) {
        if (col != vt::scLayerID) return true;
        bool ok = false;
        const int v = text.trimmed().toInt(&ok);
        if (ok && (v < 0 || v > 9))
            GeneralFunctions::ShowError(QStringLiteral("Value must be >= 0 and <= 9"));
        if (!ok || v < 0 || v > 9) text.clear();
        return true;
    };
    // The first test that applies decides the colour, so the order counts. A name such as "~Poa"
    // also differs from the sheet text and would turn green if the '~' test came after the last
    // one. The box values are sheet columns, so the offset is added to get past the grid's own
    // leading columns.
    FSpeciesModel->CellColour = [this](int col, int row) -> QColor {
        if (row == 0) return {};
        const int speciesCol = edtColSpecies->value() + vt::SheetColumnOffset;
        const int strataCol = edtColLayer->value() + vt::SheetColumnOffset;
        if (col == vt::scTaxon || col == vt::scStratum) return palette().toolTipBase().color();
        const QString id = FSpeciesGrid.Cell(vt::scTaxonID, row);
        if (col == speciesCol && id == QLatin1String("-1")) return TableLightRed;
        if (col == speciesCol && id == QLatin1String("-2")) return Silver;
        // The strata column is optional. Without the > 0 test, a box left at 0 would still point
        // at a grid column and colour it.
        if (edtColLayer->value() > 0 && col == strataCol &&
            FSpeciesGrid.Cell(vt::scLayerID, row) == QLatin1String("-1"))
            return TableLightRed;
        const QString matched = FSpeciesGrid.Cell(vt::scTaxon, row);
        if (col == speciesCol && matched.startsWith(QLatin1Char('~'))) return TableLightOrange;
        // Rows above the first taxon hold header data and have no matched name to compare, so
        // green starts at the row set in the box.
        if (col == speciesCol && edtRowSpecies->value() > 0 && row >= edtRowSpecies->value() &&
            matched != FSpeciesGrid.Cell(col, row))
            return TableLightGreen;
        return {};
    };
    FSpeciesModel->Hint = [this](int col, int row) {
        return row == 0 && !FSpeciesGrid.Cell(col, 0).isEmpty()
                   ? QStringLiteral("Click here to delete the column")
                   : QString();
    };
    GridSpecies->setModel(FSpeciesModel);
    FSpeciesDelegate = new TGridComboDelegate(GridSpecies);
    // The taxon column gets kind 2, as its list follows what is typed, and the stratum column kind
    // 1, a fixed list of layers. The other cells and the heading row get 0 and no list.
    FSpeciesDelegate->ComboKind = [](int col, int row) {
        return row == 0 ? 0 : col == vt::scTaxon ? 2 : col == vt::scStratum ? 1 : 0;
    };
    FSpeciesDelegate->Items = [this](int col, int) {
        return col == vt::scTaxon ? FTaxonCandidates.Names() : Captions(FVegetionLayers);
    };
    FSpeciesDelegate->TextEdited = [this](QComboBox& combo, int, int, const QString& text) {
        FTaxonCandidates.TextEdited(combo, text, MainWindow().Db(), FTaxonListID);
    };
    // The index counts in the list that Items offered, so FTaxonCandidates and FVegetionLayers
    // must keep the order in which they were shown. A negative index means that no entry was
    // picked, and the row keeps its ID.
    FSpeciesDelegate->Chosen = [this](int col, int row, int at) {
        if (at < 0) return;
        if (col == vt::scTaxon) {
            ChooseTaxon(row, at);
        } else if (col == vt::scStratum && at < int(FVegetionLayers.size())) {
            // The cell shows the caption, but the ID in the layer column is what the colouring
            // tests, so the two have to change together.
            FSpeciesGrid.SetCell(vt::scLayerID, row,
                                 QString::number(FVegetionLayers[size_t(at)].Object->ID));
            FSpeciesModel->CellChanged(vt::scLayerID, row);
        }
    };
    GridSpecies->setItemDelegate(FSpeciesDelegate);

    FCoverModel = new TStringGridModel(FCoverGrid, this);
    FCoverModel->CellColour = [this](int col, int row) -> QColor {
        if (row == 0) return {};
        if (col == vt::ccCode) return palette().toolTipBase().color();
        if (col == vt::ccFound && FCoverGrid.Cell(vt::ccID, row) == QLatin1String("-1"))
            return TableLightRed;
        return {};
    };
    // The drop-down offers the codes of the chosen scale. They are read from FCoverValues each
    // time the list is asked for, so another scale needs no new delegate.
    FCoverDelegate = EditColumnByDropDown(GridCoverValues, FCoverModel, vt::ccCode, 1, [this] {
        QStringList items;
        for (const auto& c : FCoverValues) items << c.first;
        return items;
    });
    FCoverDelegate->VisibleRows = 35;
    // Picking a code stores its ID. The repaint is asked for the found value and not for the code,
    // because the red of that cell depends on the ID just written.
    FCoverDelegate->Chosen = [this](int, int row, int at) {
        if (at < 0 || at >= int(FCoverValues.size())) return;
        FCoverGrid.SetCell(vt::ccID, row, QString::number(FCoverValues[size_t(at)].second));
        FCoverModel->CellChanged(vt::ccFound, row);
    };

    FHeaderModel = new TStringGridModel(FHeaderGrid, this);
    // Columns 0 and 1 and the rows above hrField are fixed; what lies beyond can be corrected by
    // hand before the import.
    FHeaderModel->Editable = [](int col, int row) { return col >= 2 && row >= vt::hrField; };
    FHeaderModel->CellColour = [this](int col, int row) -> QColor {
        if (col >= 2 && row >= vt::hrField && row <= vt::hrMultiplier)
            return palette().toolTipBase().color();
        return {};
    };
    FHeaderModel->Hint = [](int col, int row) {
        return row == 0 && col >= 2 ? QStringLiteral("Click here to add a new field") : QString();
    };
    GridHeader->setModel(FHeaderModel);
    FHeaderDelegate = new TGridComboDelegate(GridHeader);
    FHeaderDelegate->ComboKind = [](int col, int row) {
        return col >= 1 && (row == vt::hrField || row == vt::hrDateFormat) ? 1 : 0;
    };
    // The row decides the list: date formats in the hrDateFormat row, field captions otherwise.
    FHeaderDelegate->Items = [this](int, int row) {
        if (row == vt::hrDateFormat) return HeaderValues::DateFormats();
        QStringList items;
        for (const auto& f : FFields) items << f.first;
        return items;
    };
    // Ties a header column to a field. An entry with ID 12 writes "12" into the field ID row,
    // while the empty entry, with ID 0, clears both the ID and the caption, so that the column has
    // no field. A chosen date format is plain text and needs no ID, hence the early return.
    FHeaderDelegate->Chosen = [this](int col, int row, int at) {
        if (row != vt::hrField || at < 0 || at >= int(FFields.size())) return;
        const int id = FFields[size_t(at)].second;
        FHeaderGrid.SetCell(col, vt::hrFieldID, id > 0 ? QString::number(id) : QString());
        if (id <= 0) FHeaderGrid.SetCell(col, vt::hrField, {});
        FHeaderModel->CellChanged(col, vt::hrField);
    };
    GridHeader->setItemDelegate(FHeaderDelegate);

    connect(GridSpecies, &QTableView::clicked, this,
            [this](const QModelIndex& i) { ShowCellClicked(i); });
    connect(GridHeader, &QTableView::clicked, this, [this](const QModelIndex& i) {
        if (i.row() == vt::hrImage && i.column() >= 2) AddField(i.column());
    });
    // Turns a step into a slot. Clicks are dropped while an import runs, because Import lets the
    // event loop handle events and a step would then change the grids under it. Exceptions are
    // shown here, as they must not escape into Qt's signal handling. The inner lambda takes no
    // arguments, so it also fits toggled(bool) and activated(int).
    const auto run = [this](void (TformImportVegetationTable::*step)()) {
        return [this, step] {
            if (FBusy) return;
            GeneralFunctions::ShowingErrors([this, step] { (this->*step)(); });
        };
    };
    connect(btnMapSpecies, &QPushButton::clicked, this, run(&TformImportVegetationTable::MatchSpecies));
    connect(btnFindCoverValues, &QPushButton::clicked, this,
            run(&TformImportVegetationTable::ScanCoverValues));
    // The setting changes how the cells are read, so the list of found values is collected again
    // on each switch.
    connect(chkSociabilityValues, &QCheckBox::toggled, this,
            run(&TformImportVegetationTable::ScanCoverValues));
    connect(cmxCoverscales, &QComboBox::activated, this,
            run(&TformImportVegetationTable::LoadCoverValues));
    connect(btnGrabHeaderdata, &QPushButton::clicked, this,
            run(&TformImportVegetationTable::GrabHeader));
    connect(edtMatchFields, &QPushButton::clicked, this, run(&TformImportVegetationTable::MatchFields));
    // Not wrapped in run, since Import tests FBusy and catches exceptions itself.
    connect(btnImport, &QPushButton::clicked, this, [this] { Import(); });
    // Only raises a flag and ends nothing by itself. Import lowers it at the start of a run, so an
    // old request does not carry over.
    connect(btnStop, &QPushButton::clicked, this, [this] { FStopRequested = true; });

    // The load starts from the event loop half a second after showEvent, so the window can appear
    // before the sheet dialog or a long read holds it up.
    Timer = new QTimer(this);
    Timer->setSingleShot(true);
    Timer->setInterval(500);
    connect(Timer, &QTimer::timeout, this,
            [this] { GeneralFunctions::ShowingErrors([this] { LoadSpreadsheet(); }); });
    PageControl->setCurrentIndex(0);
}

TformImportVegetationTable::~TformImportVegetationTable() = default;

// A window can be shown more than once, for example after being hidden. A running timer or a
// filled species grid means that the set-up was done, and repeating it would throw away the user's
// matches. After a cancelled load the grid is empty, so the next show offers the file again.
void TformImportVegetationTable::showEvent(QShowEvent* event)
{
    TImportForm::showEvent(event);
    if (Timer->isActive() || FSpeciesGrid.RowCount() > 0) return;
    GeneralFunctions::ShowingErrors([this] {
        TmodDb& db = MainWindow().Db();
        // The database and the taxon list must be set before LoadData, which has no arguments and
        // can take them only from there.
        FOriginalTaxonConcepts.SetDb(&db);
        FOriginalTaxonConcepts.SetTaxonListID(FTaxonListID);
        FOriginalTaxonConcepts.LoadData();
        setWindowTitle(QStringLiteral("%1 [%2]").arg(Caption, FSpreadsheetFile));
        PageControl->setCurrentIndex(0);
        FCoverScales.clear();
        db.GetCoverScales(FCoverScales);
        cmxCoverscales->clear();
        // The combo and FCoverScales keep the same order, because the current index is later used
        // to look up the scale ID.
        for (const auto& s : FCoverScales) cmxCoverscales->addItem(s.Caption);
        // A QComboBox selects its first item when it is filled. Going back to -1 makes the user
        // choose a scale, and GrabHeader tests for exactly this.
        cmxCoverscales->setCurrentIndex(-1);
        FVegetionLayers.clear();
        db.GetVegetationLayers(FVegetionLayers);
        LoadFields();
        vt::FillCoverGrid({}, FCoverGrid);
        FCoverModel->Reload();
    });
    Timer->start();
}

// Empties the grid before reading, so a failed or cancelled load leaves no rows of an earlier
// sheet behind. A read error is shown here and ends the load; the grid is filled only when there
// is a sheet.
void TformImportVegetationTable::LoadSpreadsheet()
{
    FSpeciesGrid.Clear();
    FSpeciesModel->Reload();
    ShowProgress(QStringLiteral("Loading...."));
    // Clears the progress text in its destructor, so it goes away on each way out: the early
    // returns, an exception and the normal end. MatchSpecies and ScanCoverValues use the same
    // device.
    struct THide {
        TformImportVegetationTable* Form;
        ~THide() { Form->ShowProgress({}); }
    } hide{this};
    std::optional<workbook::Sheet> sheet;
    try {
        // Asks which sheet to take and gives back its position in the list of names: the second of
        // three gives 1. A cancelled dialog gives -1.
        sheet = SpreadsheetFile::Load(FSpreadsheetFile, [](const QStringList& names) {
            QString value;
            if (!ui::Dialogs().InputCombo(QStringLiteral("Available sheets in Excel file"),
                                          QStringLiteral("Select a sheet"), names, value, {}))
                return -1;
            return int(names.indexOf(value));
        });
    } catch (const std::exception& e) {
        GeneralFunctions::ShowError(QString::fromUtf8(e.what()));
        return;
    }
    if (!sheet) return;
    vt::FillSpeciesGrid(*sheet, FSpeciesGrid, Progress());
    FSpeciesModel->Reload();
    // Set after the reload, since a QTableView can hide or size only columns its model already
    // has. The hidden columns carry the IDs; the user works with the names beside them.
    GridSpecies->setColumnWidth(vt::scTaxon, 200);
    GridSpecies->setColumnWidth(vt::scStratum, 80);
    GridSpecies->setColumnHidden(vt::scTaxonID, true);
    GridSpecies->setColumnHidden(vt::scLayerID, true);
    GridCoverValues->setColumnHidden(vt::ccID, true);
}

// Finds the box by comparing the exception text with the table below, so the texts here must equal
// the thrown ones to the letter. After a change on one side only, the warning still appears but
// the focus no longer moves. The result is false in every case.
bool TformImportVegetationTable::ShowLayoutWarning(const std::exception& e)
{
    const QString message = QString::fromUtf8(e.what());
    GeneralFunctions::ShowWarning(message);
    const std::pair<const char*, QSpinBox*> edits[] = {
        {"Set column # for species names", edtColSpecies},
        {"Set row # for first species name", edtRowSpecies},
        {"Set column # for first plot", edtColPlotsFirst},
        {"Set column # for last plot", edtColPlotsLast},
        {"Set column # for header captions", edtHeaderCaptions},
        {"Set start row # from data", edtHeaderDataRow},
        {"Set row # for header fields", edtHeaderRow}};
    for (const auto& [text, edit] : edits)
        if (message == QLatin1String(text)) {
            // These two boxes sit on the Header tab, and a widget on a hidden page cannot show the
            // focus, so the tab is switched first.
            if (edit == edtHeaderDataRow || edit == edtHeaderRow) PageControl->setCurrentIndex(1);
            edit->setFocus();
        }
    return false;
}

namespace {
// Copies the box values as they stand: sheet numbers, 0 for "not set", without the grid offset.
// The two row numbers of the Header tab are not part of the layout; Import and MatchFields read
// those boxes directly.
vt::TLayout LayoutOf(const TformImportVegetationTable& f)
{
    vt::TLayout l;
    l.ColSpecies = f.edtColSpecies->value();
    l.RowSpecies = f.edtRowSpecies->value();
    l.ColLayer = f.edtColLayer->value();
    l.ColPlotsFirst = f.edtColPlotsFirst->value();
    l.ColPlotsLast = f.edtColPlotsLast->value();
    l.ColHeaderCaptions = f.edtHeaderCaptions->value();
    return l;
}
}  // namespace

// Looks up the taxa and strata of the sheet and writes the results into the grid rows. A missing
// position comes back as std::invalid_argument and becomes a warning; other exceptions go on to
// the caller.
void TformImportVegetationTable::MatchSpecies()
{
    ui::WaitCursor wait;
    try {
        const vt::TLayout layout = LayoutOf(*this);
        // Shown only when both positions are set, so no "Matching..." flashes up before a warning
        // about a missing one.
        if (layout.ColSpecies > 0 && layout.RowSpecies > 0) ShowProgress(QStringLiteral("Matching..."));
        struct THide {
            TformImportVegetationTable* Form;
            ~THide() { Form->ShowProgress({}); }
        } hide{this};
        vt::MatchSpecies(MainWindow().Db(), FOriginalTaxonConcepts, FTaxonListID, layout,
                         FSpeciesGrid, Progress());
    } catch (const std::invalid_argument& e) {
        ShowLayoutWarning(e);
    }
    // Runs after a warning too, so the view shows the grid as the matching left it.
    FSpeciesModel->Reload();
}

// Collects the cover values from the plot columns and lists them in the cover grid, replacing the
// former list and its mapping.
void TformImportVegetationTable::ScanCoverValues()
{
    try {
        const vt::TLayout layout = LayoutOf(*this);
        ShowProgress(QStringLiteral("Scan cover values..."));
        struct THide {
            TformImportVegetationTable* Form;
            ~THide() { Form->ShowProgress({}); }
        } hide{this};
        const QStringList values =
            vt::ScanCoverValues(layout, FSpeciesGrid, chkSociabilityValues->isChecked(), Progress());
        // Keeps the last plot column as it was at the scan; GrabHeader and Import take the count
        // from here. With 25 in the box it stays 25 until the next scan, whatever the box says
        // meanwhile.
        FColCount = layout.ColPlotsLast;
        vt::FillCoverGrid(values, FCoverGrid);
        // A new scan maps the new list onto the chosen scale again, so no value keeps a code
        // mapped for another one.
        if (!FCoverValues.empty()) MapCoverValues();
        cmxCoverscales->setEnabled(true);
    } catch (const std::invalid_argument& e) {
        ShowLayoutWarning(e);
    }
    FCoverModel->Reload();
}

// Fetches the codes of the chosen scale and maps the found values onto them. The old codes are
// dropped first, so without a valid choice the drop-down has nothing to offer, and ScanCoverValues
// skips its mapping when the list is empty.
void TformImportVegetationTable::LoadCoverValues()
{
    FCoverValues.clear();
    const int at = cmxCoverscales->currentIndex();
    if (at < 0 || at >= int(FCoverScales.size())) return;
    TOwnedList<TCoverValue> values;
    MainWindow().Db().GetCoverValues(FCoverScales[size_t(at)].Object->ID, values);
    for (const auto& v : values) FCoverValues.emplace_back(v->CoverCode, v->ScaleID);
    MapCoverValues();
}

// Shared by a new scan and a new scale, so both map in the same way. The pairs are held as code
// and ID, whereas TCoverCode takes the ID first, hence the swap.
void TformImportVegetationTable::MapCoverValues()
{
    std::vector<CoverValues::TCoverCode> codes;
    for (const auto& [code, id] : FCoverValues) codes.push_back({id, code});
    vt::MapCoverValues(codes, FCoverGrid);
    FCoverModel->Reload();
}

// Moves the header rows of the sheet into the header grid and opens the Header tab. It goes ahead
// only with the positions set, a scale chosen and every found value mapped, so these gaps are
// closed before the user turns to the fields.
void TformImportVegetationTable::GrabHeader()
{
    try {
        const vt::TLayout layout = LayoutOf(*this);
        if (layout.ColHeaderCaptions <= 0) throw std::invalid_argument("Set column # for header captions");
        if (layout.ColPlotsFirst <= 0) throw std::invalid_argument("Set column # for first plot");
        // Warns directly instead of throwing, because ShowLayoutWarning can put the focus on spin
        // boxes only.
        if (cmxCoverscales->currentIndex() < 0) {
            GeneralFunctions::ShowWarning(
                QStringLiteral("Select a cover scale that matches the values found"));
            cmxCoverscales->setFocus();
            return;
        }
        // Starts at 1 to skip the headings. With the IDs 14, -1 and 15 it stops at the second
        // value, and an empty ID counts as unmapped too.
        for (int row = 1; row < FCoverGrid.RowCount(); ++row) {
            const QString id = FCoverGrid.Cell(vt::ccID, row);
            if (id.isEmpty() || id == QLatin1String("-1")) {
                GeneralFunctions::ShowWarning(QStringLiteral("Not all cover values have been mapped"));
                GridCoverValues->setFocus();
                return;
            }
        }
        vt::GrabHeader(layout, FColCount, FSpeciesGrid, FHeaderGrid);
    } catch (const std::invalid_argument& e) {
        ShowLayoutWarning(e);
        return;
    }
    FHeaderModel->Reload();
    // The field IDs stay in the grid for the import, but the user sees only the captions. The row
    // can be hidden only once the reloaded model has it.
    GridHeader->setRowHidden(vt::hrFieldID, true);
    PageControl->setCurrentIndex(1);
    ui::WaitCursor wait;
    GridHeader->resizeColumnsToContents();
}

void TformImportVegetationTable::MatchFields()
{
    if (edtHeaderRow->value() <= 0) {
        GeneralFunctions::ShowWarning(QStringLiteral("Set row # for header fields"));
        edtHeaderRow->setFocus();
        return;
    }
    // The row is passed one higher than the box shows: 1 in the box gives 2.
    vt::MatchFields(FKSFields, edtHeaderRow->value() + 1, vt::hrFieldID, vt::hrField, FHeaderGrid);
    FHeaderModel->Reload();
}

// Runs at the first show and again after AddField, so the old list is cleared first. FFields is
// derived from FKSFields and must be rebuilt with it, or the drop-down would offer other fields
// than those Import is given.
void TformImportVegetationTable::LoadFields()
{
    FKSFields.Clear();
    MainWindow().Db().GetFields(FKSFields, 0, false);
    FFields = vt::FieldChoices(FKSFields);
}

// Lets the user define a new field and ties it to the clicked header column. A field ID of -1
// means that none was made, and the column stays as it was. The lists are read again before the
// cells are set, so the new field is known to the drop-down and to the import.
void TformImportVegetationTable::AddField(int col)
{
    GeneralFunctions::ShowingErrors([&] {
        TformAddField form(MainWindow(), this);
        form.SetStoreInProfile(true);
        form.SetProfileID(MainWindow().Db().GetProfileID(FDatasetID));
        form.exec();
        if (form.FieldID() == -1) return;
        LoadFields();
        FHeaderGrid.SetCell(col, vt::hrFieldID, QString::number(form.FieldID()));
        FHeaderGrid.SetCell(col, vt::hrField, form.FieldDescription());
        FHeaderModel->Reload();
    });
}

void TformImportVegetationTable::ChooseTaxon(int row, int index)
{
    // Choose is given the ID and name columns and fills both for the row; the view is told only
    // when it reports success.
    if (FTaxonCandidates.Choose(index, FSpeciesGrid, row, vt::scTaxonID, vt::scTaxon))
        FSpeciesModel->CellChanged(vt::scTaxon, row);
}

// Removes a sheet column the user does not need. The grid's own columns, up to the stratum, cannot
// be removed, and neither can the column with the species names, on which the matching rests.
void TformImportVegetationTable::DeleteSheetColumn(int gridCol)
{
    if (gridCol <= vt::scStratum || gridCol >= FSpeciesGrid.ColCount()) return;
    const int sheetCol = gridCol - vt::SheetColumnOffset;
    if (sheetCol == edtColSpecies->value()) {
        GeneralFunctions::ShowWarning(QStringLiteral("Better not delete the column with species names"));
        return;
    }
    if (!GeneralFunctions::AskYesNo(QStringLiteral("Delete column %1").arg(sheetCol))) return;
    FSpeciesGrid.DeleteColumn(gridCol);
    // The headings are the numbers the user types into the boxes, so they must run without a gap:
    // after column 4 is deleted, the former column 5 gets the heading 4.
    for (int c = vt::scStratum + 1; c < FSpeciesGrid.ColCount(); ++c)
        FSpeciesGrid.SetCell(c, 0, QString::number(c - vt::SheetColumnOffset));
    FSpeciesModel->Reload();
}

// A click on a heading offers to delete that column; a click on a species name copies it to the
// clipboard. Nothing happens during an import, which still reads the grid.
void TformImportVegetationTable::ShowCellClicked(const QModelIndex& index)
{
    if (FBusy) return;
    if (index.row() == 0 && index.column() > vt::scStratum) {
        DeleteSheetColumn(index.column());
        return;
    }
    // Columns need the offset but rows do not: the heading takes grid row 0, so sheet row 1 is
    // grid row 1.
    const int speciesCol = edtColSpecies->value() + vt::SheetColumnOffset;
    if (edtRowSpecies->value() > 0 && index.row() >= edtRowSpecies->value() &&
        index.column() == speciesCol)
        GeneralFunctions::ShowingErrors([&] {
            GeneralFunctions::SetClipboardText(FSpeciesGrid.Cell(speciesCol, index.row()), true);
        });
}

// Hands the grids and settings to the import routine and shows the outcome. After a failure the
// window stays open for another try; after a success it closes, unless there are messages to read.
void TformImportVegetationTable::Import()
{
    if (FBusy) return;
    // Must be set before processEvents below, which can deliver another click: a second call then
    // returns at once.
    FBusy = true;
    FStopRequested = false;
    btnImport->setEnabled(false);
    btnStop->setEnabled(true);
    FErrorLog->Clear();
    FplotObsIDs.clear();
    // Lets the changed buttons and the emptied log be painted before the long call.
    QCoreApplication::processEvents();
    bool done = false;
    QStringList errors;
    QString report;
    try {
        vt::TImportSettings s;
        s.Layout = LayoutOf(*this);
        s.ColCount = FColCount;
        s.WithSociability = chkSociabilityValues->isChecked();
        const int scale = cmxCoverscales->currentIndex();
        // Without a chosen scale the index is -1 and the ID becomes 0.
        s.CoverScaleID =
            scale >= 0 && scale < int(FCoverScales.size()) ? FCoverScales[size_t(scale)].Object->ID : 0;
        s.DatasetID = FDatasetID;
        s.TaxonListID = FTaxonListID;
        s.StartRowData = edtHeaderDataRow->value();
        s.FieldNamesRow = edtHeaderRow->value();
        s.AutoAddLookupItems = chkAutoAdd->isChecked();
        ShowProgress(QStringLiteral("Import species..."));
        const vt::TImportResult result =
            vt::Import(MainWindow().Db(), FOriginalTaxonConcepts, s, FSpeciesGrid, FCoverGrid,
                       FHeaderGrid, FKSFields, Progress());
        FplotObsIDs = result.PlotObservationIDs;
        errors = result.Errors;
        report = JobReport::Imported(result.PlotObservationIDs.size(),
                                     MainWindow().Db().GetDatasetName(FDatasetID),
                                     result.UnmatchedTaxa);
        MainWindow().LastUpdated();
        done = true;
    } catch (const std::invalid_argument& e) {
        // This handler has to stand before the general one, as std::invalid_argument is a
        // std::exception too and would otherwise never reach the layout warning.
        ShowProgress({});
        ShowLayoutWarning(e);
    } catch (const std::exception& e) {
        ShowProgress({});
        GeneralFunctions::ShowWarning(QString::fromUtf8(e.what()));
    }
    ShowProgress({});
    FBusy = false;
    btnStop->setEnabled(false);
    // Only a failed run gets its Import button back. After a success it stays disabled even if the
    // window remains open, so the same table is not imported a second time.
    if (!done) {
        btnImport->setEnabled(true);
        return;
    }
    GeneralFunctions::ShowInfo(report);
    if (!FErrorLog->ShowMessages(errors)) accept();
}
