/*
 * Searches the central species list and lets its rows be edited, numbered and submitted. FList
 * backs the editable main grid and FHelper the read-only helper grid; both read from the one
 * source that FSource owns. An edit goes into FList first and the grid is then rebuilt from it, so
 * a grid row and a list row share the same index, and filtering hides rows instead of removing
 * them. A short timer runs StartUp, which loads the look-ups and the rows kept from the last
 * session; done writes column widths and rows back on closing.
 */
#include "ManageQuillmereSpecieslistForm.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "core/DatasnapModule.h"
#include "core/GeneralFunctions.h"
#include "core/MainWindowServices.h"
#include "platform/settings/IniStore.h"
#include "platform/ui/UserDialogs.h"
#include "platform/ui/WebView.h"
#include "reference/CentralSpeciesGrid.h"
#include "reference/Forms/PickListQMRForm.h"
#include "reference/QuillmereSpeciesListModule.h"

using namespace centralspecies;

namespace {

// Settings section for the values this window reads and writes: search text, column widths,
// folders and search addresses.
const QString Section = QStringLiteral("ManageSpecies");
const QString NotConnectedRetrieve =
    QStringLiteral("Unable to retrieve data; you are not connected to the internet");
const QString NotConnectedSubmit =
    QStringLiteral("Unable to submit data; you are not connected to the internet");
// Columns chosen through a pick list and shown as the look-up's text.
const QSet<QString> PickColumns = {"rank", "family_nr", "group_nr"};

// The shades of the colour legend.
const QColor TypeRecordColour(255, 100, 100);
const QColor ExcludeTypeRecordColour(255, 155, 155);
const QColor SynonymColour(192, 192, 192);  // silver
const QColor GreyText(128, 128, 128);

// Plain gives an invalid colour, which FillRows takes as "leave the cell as it is". Assigned
// follows the palette, with the same role as its legend label, so the two match under any theme.
QColor ShadeColour(TCellShade shade, const QPalette& palette)
{
    switch (shade) {
        case TCellShade::Synonym: return SynonymColour;
        case TCellShade::Assigned: return palette.color(QPalette::ToolTipBase);
        case TCellShade::TypeRecord: return TypeRecordColour;
        case TCellShade::ExcludeTypeRecord: return ExcludeTypeRecordColour;
        case TCellShade::Plain: break;
    }
    return {};
}

QLabel* LegendLabel(const QString& text, const QColor& colour, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setMargin(3);
    // The name of the colour is its hex form: 255, 100, 100 becomes #ff6464. Black text is fixed
    // along with the background, as a dark theme would otherwise put light text on it.
    label->setStyleSheet(QStringLiteral("background-color: %1; color: black;").arg(colour.name()));
    return label;
}

// The layout is given the page as its parent, so the page owns both layout and list and no pointer
// to the layout is kept.
QListWidget* CheckList(QWidget* page, const QString& name)
{
    auto* list = new QListWidget(page);
    list->setObjectName(name);
    (new QVBoxLayout(page))->addWidget(list);
    return list;
}

void FillCheckList(QListWidget* list, const QStringList& texts)
{
    list->clear();
    for (const QString& text : texts) {
        auto* item = new QListWidgetItem(text, list);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        // Qt draws a check box just for items that have a check state, so the flag alone would
        // show none.
        item->setCheckState(Qt::Unchecked);
    }
}

}  // namespace

// Both lists exist before the tabs are built, because the slots connected there read them.
TformManageQuillmereSpecieslist::TformManageQuillmereSpecieslist(MainWindowServices& mainWindow,
                                                                 QWidget* parent)
    : TformBase(mainWindow, ComponentName, parent),
      FList(std::make_unique<TCentralSpeciesList>()),
      FHelper(std::make_unique<TCentralSpeciesList>())
{
    setWindowTitle(Caption + QStringLiteral(" [") + GeneralFunctions::ServerHost() +
                   QLatin1Char(']'));
    setWindowFlag(Qt::Window);
    // The window deletes itself when closed, so it has to be created with new and its pointer must
    // not be used after that.
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    resize(1000, 650);
    FList->UserName = GeneralFunctions::GetWindowsUserName();

    PageControl = new QTabWidget(RzPanel1);
    PageControl->setObjectName("PageControl");
    (new QVBoxLayout(RzPanel1))->addWidget(PageControl);
    CreateMainTab();
    CreateOtherTabs();
    PageControl->setCurrentIndex(0);
    // Connected after the tabs are in place, as adding the first page already changes the current
    // index and would call TabChanged.
    connect(PageControl, &QTabWidget::currentChanged, this, [this](int i) { TabChanged(i); });

    edtSpeciesMain->setText(mainWindow.Registry().ReadString(Section, "SearchArg", ""));
    UpdateButtons();

    // The delay of 100 ms lets the event loop show the window before StartUp begins its slow
    // loading. SetSource stops this timer, so whoever supplies a source before it fires has to
    // call StartUp.
    FStartTimer = new QTimer(this);
    FStartTimer->setSingleShot(true);
    FStartTimer->setInterval(100);
    connect(FStartTimer, &QTimer::timeout, this, [this] { StartUp(); });
    FStartTimer->start();
}

void TformManageQuillmereSpecieslist::CreateMainTab()
{
    tabMain = new QWidget(PageControl);
    auto* layout = new QVBoxLayout(tabMain);
    auto* search = new QHBoxLayout;
    edtSpeciesMain = new QLineEdit(tabMain);
    edtSpeciesMain->setObjectName("edtSpeciesMain");
    btnRetrieveMain = new QPushButton(QStringLiteral("Retrieve"), tabMain);
    chkExactMatch = new QCheckBox(QStringLiteral("Exact match"), tabMain);
    chkSynonyms = new QCheckBox(QStringLiteral("Reridure synonyms"), tabMain);
    cmxTaxonLists = new QComboBox(tabMain);
    cmxGroup = new QComboBox(tabMain);
    search->addWidget(edtSpeciesMain, 1);
    search->addWidget(btnRetrieveMain);
    search->addWidget(chkExactMatch);
    search->addWidget(chkSynonyms);
    search->addWidget(new QLabel(QStringLiteral("Taxonomy"), tabMain));
    search->addWidget(cmxTaxonLists);
    search->addWidget(new QLabel(QStringLiteral("Group"), tabMain));
    search->addWidget(cmxGroup);
    layout->addLayout(search);

    DBGridMain = new QTableWidget(tabMain);
    DBGridMain->setObjectName("DBGridMain");
    DBGridMain->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGridMain->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Lets eventFilter see the keys of the grid before the grid does.
    DBGridMain->installEventFilter(this);
    // Bold titles mark the columns that are typed in, not the selection.
    DBGridMain->horizontalHeader()->setHighlightSections(false);
    layout->addWidget(DBGridMain, 1);

    auto* buttons = new QHBoxLayout;
    btnNew = new QPushButton(QStringLiteral("New [+]"), tabMain);
    btnZero = new QPushButton(QStringLiteral("Zero [0]"), tabMain);
    btnEqual = new QPushButton(QStringLiteral("Equal [=]"), tabMain);
    btnEqual->setToolTip(QStringLiteral("Equal numbers for selected qmr_species_nrs"));
    btnSubmit = new QPushButton(QStringLiteral("Submit"), tabMain);
    btnSaveToExcel = new QPushButton(QStringLiteral("Save"), tabMain);
    btnSaveToExcel->setObjectName("btnSaveToExcel");
    btnSaveToExcel->setVisible(MainWindow().IsDeveloper());
    lblNrOfRecords = new QLabel(QStringLiteral("0 records"), tabMain);
    lblMessage = new QLabel(tabMain);
    for (QWidget* w : std::initializer_list<QWidget*>{btnNew, btnZero, btnEqual, btnSubmit,
                                                      btnSaveToExcel, lblNrOfRecords, lblMessage})
        buttons->addWidget(w);
    buttons->addStretch(1);
    lblTypeRecord = LegendLabel(QStringLiteral("Type record"), TypeRecordColour, tabMain);
    lblAssigned = LegendLabel(QStringLiteral("Assigned"),
                              palette().color(QPalette::ToolTipBase), tabMain);
    lblSynonym = LegendLabel(QStringLiteral("Reridure synonym"), SynonymColour, tabMain);
    lblExcludeTypeRecord =
        LegendLabel(QStringLiteral("Exclude & Type record"), ExcludeTypeRecordColour, tabMain);
    for (QLabel* l : {lblTypeRecord, lblAssigned, lblSynonym, lblExcludeTypeRecord})
        buttons->addWidget(l);
    layout->addLayout(buttons);

    // The helper search: read-only rows to take a number from.
    auto* helper = new QHBoxLayout;
    edtSpeciesHelper = new QLineEdit(tabMain);
    edtSpeciesHelper->setObjectName("edtSpeciesHelper");
    btnRetrieveHelper = new QPushButton(QStringLiteral("Retrieve"), tabMain);
    btnEqualize = new QPushButton(tabMain);
    btnEqualize->setObjectName("btnEqualize");
    btnEqualize->setEnabled(false);
    helper->addWidget(edtSpeciesHelper, 1);
    helper->addWidget(btnRetrieveHelper);
    helper->addWidget(btnEqualize, 2);
    layout->addLayout(helper);
    DBGridHelper = new QTableWidget(tabMain);
    DBGridHelper->setObjectName("DBGridHelper");
    DBGridHelper->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGridHelper->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGridHelper->setEditTriggers(QAbstractItemView::NoEditTriggers);
    layout->addWidget(DBGridHelper, 1);
    PageControl->addTab(tabMain, QStringLiteral("Species"));

    // These two entries have fixed places: ApplyMainFilter reads index 0 and 1 by position, and
    // FillLookups keeps them and appends the taxon lists from index 2 on. They are added before
    // the signals are connected, so no filtering starts yet.
    cmxTaxonLists->addItem(QStringLiteral("All taxonomies in use"));
    cmxTaxonLists->addItem(QStringLiteral("All taxonomies"));
    cmxGroup->addItem(QStringLiteral("All groups"), 0);

    connect(btnRetrieveHelper, &QPushButton::clicked, this, [this] { RetrieveHelper(); });
    connect(edtSpeciesHelper, &QLineEdit::returnPressed, this, [this] { RetrieveHelper(); });
    connect(btnEqualize, &QPushButton::clicked, this, [this] { Equalize(); });
    connect(DBGridHelper, &QTableWidget::currentCellChanged, this, [this] { UpdateEqualize(); });
    connect(btnRetrieveMain, &QPushButton::clicked, this, [this] { RetrieveMain(); });
    connect(edtSpeciesMain, &QLineEdit::returnPressed, this, [this] { RetrieveMain(); });
    // Changing this box runs the search again, while the synonym box and the two combo boxes just
    // filter the rows already retrieved.
    connect(chkExactMatch, &QCheckBox::toggled, this, [this] { RetrieveMain(); });
    connect(chkSynonyms, &QCheckBox::toggled, this, [this] { ApplyMainFilter(); });
    connect(cmxTaxonLists, &QComboBox::currentIndexChanged, this, [this] { ApplyMainFilter(); });
    connect(cmxGroup, &QComboBox::currentIndexChanged, this, [this] { ApplyMainFilter(); });
    connect(btnSubmit, &QPushButton::clicked, this, [this] { SubmitCentralChanges(); });
    connect(btnNew, &QPushButton::clicked, this, [this] { NewNumber(); });
    connect(btnZero, &QPushButton::clicked, this, [this] { ZeroNumbers(); });
    connect(btnEqual, &QPushButton::clicked, this, [this] { EqualNumbers(); });
    connect(btnSaveToExcel, &QPushButton::clicked, this, [this] { SaveToExcel(); });
    // This signal also comes for items set by code, so CellEdited relies on FFilling to tell
    // typing from filling.
    connect(DBGridMain, &QTableWidget::cellChanged, this,
            [this](int r, int c) { CellEdited(r, c); });
    connect(DBGridMain, &QTableWidget::cellClicked, this,
            [this](int r, int c) { ToggleBooleanCell(r, c); });
    connect(DBGridMain, &QTableWidget::cellDoubleClicked, this,
            [this](int r, int c) { CellActivated(r, c); });
    connect(DBGridMain, &QTableWidget::currentCellChanged, this, [this] { UpdateButtons(); });
}

// The order of the tabs is free to change, since TabChanged compares page pointers and not
// indexes.
void TformManageQuillmereSpecieslist::CreateOtherTabs()
{
    tabTaxonLists = new QWidget(PageControl);
    LbxChkFloras = CheckList(tabTaxonLists, QStringLiteral("LbxChkFloras"));
    PageControl->addTab(tabTaxonLists, QStringLiteral("Taxon lists"));
    tabDistribution = new QWidget(PageControl);
    LbxChkCountries = CheckList(tabDistribution, QStringLiteral("LbxChkCountries"));
    PageControl->addTab(tabDistribution, QStringLiteral("Distribution"));
    const auto webTab = [this](const QString& caption) {
        auto* view = new ui::WebView(PageControl);
        PageControl->addTab(view, caption);
        return view;
    };
    FWBPESI = webTab(QStringLiteral("PESI search"));
    FWBThePlantList = webTab(QStringLiteral("The Plant List search"));
    FWBGoogle = webTab(QStringLiteral("Google search"));
    FWBHelp = webTab(QStringLiteral("Help"));

    // Maintenance of the central list, for the maintainer only.
    tabMaintenance = new QWidget(PageControl);
    auto* maintenance = new QVBoxLayout(tabMaintenance);
    btnUpdateQmrNrs = new QPushButton(QStringLiteral("Update Qmr numbers"), tabMaintenance);
    btnUpdateFamilyNrs = new QPushButton(QStringLiteral("Update family numbers"), tabMaintenance);
    btnImportKS2 = new QPushButton(QStringLiteral("Import KS2 species list"), tabMaintenance);
    for (QPushButton* b : {btnUpdateQmrNrs, btnUpdateFamilyNrs, btnImportKS2}) {
        b->setAutoDefault(false);
        maintenance->addWidget(b, 0, Qt::AlignLeft);
    }
    maintenance->addStretch(1);
    const int maintenanceTab =
        PageControl->addTab(tabMaintenance, QStringLiteral("Update Quillmere taxon database"));
    // Hiding the tab is for the eye; RunMaintenance checks for the developer again before it does
    // anything.
    PageControl->setTabVisible(maintenanceTab, MainWindow().IsDeveloper());
    connect(btnUpdateQmrNrs, &QPushButton::clicked, this, [this] { UpdateQmrNrs(); });
    connect(btnUpdateFamilyNrs, &QPushButton::clicked, this, [this] { UpdateFamilyNrs(); });
    connect(btnImportKS2, &QPushButton::clicked, this, [this] { ImportKSSpecieslist(); });
}

TformManageQuillmereSpecieslist::~TformManageQuillmereSpecieslist() = default;

// The lists keep plain pointers, so they are switched to the new source before the move into
// FSource destroys the old one. After the move the parameter is empty, so the order cannot be
// turned round. Stopping the timer keeps StartUp from running by itself afterwards.
void TformManageQuillmereSpecieslist::SetSource(std::unique_ptr<TCentralSpeciesSource> source)
{
    FStartTimer->stop();
    FList->SetSource(source.get());
    FHelper->SetSource(source.get());
    FSource = std::move(source);
}

void TformManageQuillmereSpecieslist::StartUp()
{
    // StartUp can also be called directly; the stopped timer then does not run it a second time.
    FStartTimer->stop();
    lblMessage->setText(QStringLiteral("Loading tables..."));
    DBGridMain->hide();
    LoadLookupTables();
    // The help page is brought to the front for its navigation and the main tab put back after it.
    // TabChanged does nothing for either page, so no web search starts.
    PageControl->setCurrentWidget(FWBHelp);
    FWBHelp->Navigate(GeneralFunctions::ServerBaseUrlFixed() + HelpPage);
    PageControl->setCurrentWidget(tabMain);
    DBGridMain->show();
    chkSynonyms->setChecked(false);
    ApplyMainFilter();
    const QString search = MainWindow().Registry().ReadString(Section, "SearchArg", "");
    edtSpeciesMain->setText(search);
    edtSpeciesHelper->setText(search);
    lblMessage->clear();
}

// Common frame of the maintenance actions: it turns away users who are not developers, makes a
// module for this one operation and turns an exception into a warning. SpeciesListModule, when
// set, supplies the module instead of the default one.
void TformManageQuillmereSpecieslist::RunMaintenance(
    const std::function<void(TmodQuillmereSpeciesList&)>& operation)
{
    if (!MainWindow().IsDeveloper()) return;
    try {
        std::unique_ptr<TmodQuillmereSpeciesList> module =
            SpeciesListModule ? SpeciesListModule()
                              : std::make_unique<TmodQuillmereSpeciesList>(MainWindow());
        operation(*module);
    } catch (const std::exception& e) {
        GeneralFunctions::ShowWarning(QString::fromUtf8(e.what()));
    }
}

void TformManageQuillmereSpecieslist::UpdateQmrNrs()
{
    RunMaintenance([](TmodQuillmereSpeciesList& module) {
        // The inner block ends the wait cursor before the message box opens; the other maintenance
        // actions use the same block.
        int count = 0;
        {
            ui::WaitCursor wait;
            count = module.UpdateQmrNrs();
        }
        GeneralFunctions::ShowInfo(QStringLiteral("%1 taxon records have been udated").arg(count));
    });
}

void TformManageQuillmereSpecieslist::UpdateFamilyNrs()
{
    RunMaintenance([](TmodQuillmereSpeciesList& module) {
        {
            ui::WaitCursor wait;
            module.UpdateFamilyNrs();
        }
        GeneralFunctions::ShowInfo(QStringLiteral("Ready"));
    });
}

void TformManageQuillmereSpecieslist::ImportKSSpecieslist()
{
    // Checked here as well as in RunMaintenance, because the folder question and the stored
    // setting come before that call.
    if (!MainWindow().IsDeveloper()) return;
    settings::IniStore& store = MainWindow().Registry();
    QString folder = store.ReadString(Section, ListsFolderKey, QString());
    // The folder is asked for once and then remembered. Cancelling the dialog stores nothing and
    // ends the import.
    if (folder.isEmpty()) {
        folder = ui::Dialogs().SelectFolder(ListsFolderTitle, QString());
        if (folder.isEmpty()) return;
        store.WriteString(Section, ListsFolderKey, folder);
    }
    // Without a stored path the errors go to errors.txt inside the chosen folder.
    const QString errorsFile =
        store.ReadString(Section, ErrorsFileKey, QDir(folder).filePath(QStringLiteral("errors.txt")));
    RunMaintenance([&](TmodQuillmereSpeciesList& module) {
        TmodQuillmereSpeciesList::TLoadResult result;
        {
            ui::WaitCursor wait;
            result = module.ImportKSSpecieslist(folder, errorsFile);
        }
        if (result.Errors.isEmpty())
            GeneralFunctions::ShowInfo(
                QStringLiteral("%1 taxa have been loaded").arg(result.Stored));
        else
            GeneralFunctions::ShowWarning(
                QStringLiteral("%1 taxa have been loaded; %2 could not be stored (see '%3')")
                    .arg(result.Stored)
                    .arg(result.Errors.size())
                    .arg(errorsFile));
    });
}

void TformManageQuillmereSpecieslist::SaveToExcel()
{
    if (!MainWindow().IsDeveloper()) return;
    // An export folder in the settings comes first; the personal folder stands in when there is
    // none.
    const QString folder = MainWindow().Registry().ReadString(
        Section, ExportFolderKey,
        GeneralFunctions::GetSpecialFolder(GeneralFunctions::TSpecialFolder::Personal));
    RunMaintenance([&](TmodQuillmereSpeciesList& module) {
        {
            ui::WaitCursor wait;
            module.SaveToExcel(folder);
        }
        GeneralFunctions::ShowInfo(QStringLiteral("Export ready"));
    });
}

// Connects on first need and keeps the source for later calls. A failure has already been reported
// when this returns false, so callers simply stop.
bool TformManageQuillmereSpecieslist::EnsureSource()
{
    if (FSource) return true;
    try {
        SetSource(std::make_unique<TPgCentralSpeciesSource>(
            TmodDatasnap(MainWindow()).QmrEUParams()));
        return true;
    } catch (const std::exception& e) {
        GeneralFunctions::ShowWarning(QStringLiteral("Unable to connect to the data server:\n") +
                                      QString::fromUtf8(e.what()));
        return false;
    }
}

QString TformManageQuillmereSpecieslist::CacheFile(const QString& name) const
{
    return QDir(MainWindow().GetFolder(ftCDS)).filePath(name);
}

void TformManageQuillmereSpecieslist::LoadLookupTables()
{
    if (MainWindow().ConnectedToInternet() && !FSource) {
        try {
            SetSource(std::make_unique<TPgCentralSpeciesSource>(
                TmodDatasnap(MainWindow()).QmrEUParams()));
        } catch (const std::exception&) {
            // Not reachable: the cache files stand in, and a retrieval says why.
        }
    }
    // Without a connection the look-ups get a null source, even if one was made earlier, and work
    // from the cache folder.
    TCentralSpeciesSource* source = MainWindow().ConnectedToInternet() ? FSource.get() : nullptr;
    FillLookups(LoadLookups(source, MainWindow().GetFolder(ftCDS),
                            [this](const QString& problem) { MainWindow().StatusMessage(problem); }));
    LoadRowsFiles();
}

// FCountries and the country check list are matched by index in ShowDistribution, so both have to
// come from the same look-ups.
void TformManageQuillmereSpecieslist::FillLookups(const TLookups& lookups)
{
    // Removing and adding entries moves the current index; unblocked, that would run the filter in
    // the middle of the refill.
    const QSignalBlocker b1(cmxTaxonLists), b2(cmxGroup);
    FTaxonRanks = lookups.TaxonRanks;
    FFamilies = lookups.Families;
    FGroups = lookups.Groups;
    FFloras = lookups.Floras;
    FCountries = lookups.Countries;
    while (cmxTaxonLists->count() > 2) cmxTaxonLists->removeItem(2);
    for (const auto& [id, name] : FFloras) cmxTaxonLists->addItem(name, id);
    while (cmxGroup->count() > 1) cmxGroup->removeItem(1);
    for (const auto& [id, name] : FGroups) cmxGroup->addItem(name, id);
    FillCheckList(LbxChkFloras, lookups.FloraChecks);
    FillCheckList(LbxChkCountries, lookups.CountryChecks);
}

void TformManageQuillmereSpecieslist::LoadRowsFiles()
{
    for (auto [list, name] : {std::pair{FList.get(), MainRowsFile},
                              std::pair{FHelper.get(), HelperRowsFile}}) {
        // A missing file is normal on first use and leaves that list empty. A file that cannot be
        // read is reported in the status line and does not stop the other one.
        if (!QFileInfo::exists(CacheFile(name))) continue;
        try {
            list->LoadFromFile(CacheFile(name));
        } catch (const std::exception& e) {
            MainWindow().StatusMessage(QString::fromUtf8(e.what()));
        }
    }
    // Set after the attempt to load, which allows done to write both files on closing.
    FRowsLoaded = true;
    lblNrOfRecords->setText(QString::number(FList->RowCount()) + QStringLiteral(" records"));
    FillGrid();
    FillHelperGrid();
}

void TformManageQuillmereSpecieslist::SaveRowsFiles()
{
    for (auto [list, name] : {std::pair{FList.get(), MainRowsFile},
                              std::pair{FHelper.get(), HelperRowsFile}}) {
        // Each list has its own try block, so a failure with the first still lets the second be
        // written.
        try {
            list->SaveToFile(CacheFile(name));
        } catch (const std::exception& e) {
            GeneralFunctions::ShowWarning(QString::fromUtf8(e.what()));
        }
    }
}

// Accepting, rejecting and closing a dialog all arrive here; FClosed makes the saving happen once.
void TformManageQuillmereSpecieslist::done(int result)
{
    if (!FClosed) {
        FClosed = true;
        FStartTimer->stop();
        // A grid that was not filled yet has no columns, and storing its widths would replace the
        // kept ones with nothing.
        if (DBGridMain->columnCount() > 0) {
            QList<int> widths;
            for (int c = 0; c < DBGridMain->columnCount(); ++c)
                widths << DBGridMain->columnWidth(c);
            MainWindow().Registry().WriteString(Section, ColumnWidthKey, StoredColumnWidths(widths));
        }
        // A window closed before it loaded the last session's rows leaves them alone.
        if (FRowsLoaded) {
            lblMessage->setText(QStringLiteral(" Saving files..."));
            // Saving blocks the event loop, so the message has to be painted at once to be seen.
            lblMessage->repaint();
            SaveRowsFiles();
            lblMessage->clear();
        }
    }
    TformBase::done(result);
}

// The tests run from cheap to costly: empty text, connection, unsaved changes, refused search,
// source, parsed text. The text is remembered and copied to the helper box even if a later test
// ends the search.
void TformManageQuillmereSpecieslist::RetrieveMain()
{
    const QString text = edtSpeciesMain->text();
    if (text.trimmed().isEmpty()) return;
    MainWindow().Registry().WriteString(Section, "SearchArg", text);
    edtSpeciesHelper->setText(text);
    if (!MainWindow().ConnectedToInternet()) {
        GeneralFunctions::ShowWarning(NotConnectedRetrieve);
        return;
    }
    // Asked before the search because Retrieve loads its result into the same list that holds the
    // edits.
    if (FList->HasChanges() &&
        GeneralFunctions::AskYesNo(
            QStringLiteral("Data has been changed. Do you want to save the changes?")))
        SubmitCentralChanges();
    if (const QString refusal = MainSearchRefusal(text, chkExactMatch->isChecked());
        !refusal.isEmpty()) {
        GeneralFunctions::ShowWarning(refusal);
        return;
    }
    if (!EnsureSource()) return;
    const TSearchParams params = ParseSearchText(text);
    if (!params.Refusal.isEmpty()) {
        GeneralFunctions::ShowWarning(params.Refusal);
        return;
    }
    lblMessage->setText(QStringLiteral(" Retrieving data..."));
    try {
        FList->Retrieve(params);
    } catch (const std::exception& e) {
        GeneralFunctions::ShowWarning(QString::fromUtf8(e.what()));
    }
    // Runs after a failed retrieval too, so that the grid shows what the list now holds.
    FillGrid();
    lblNrOfRecords->setText(QString::number(FList->RowCount()) + QStringLiteral(" records"));
    // The helper shows the rows of the current row's number.
    if (const int r = ShownRow(); r >= 0 && FList->IntValue(r, "qmr_species_nr") > 0) {
        // With no current cell ShownRow gives the first row, so its number usually fills the
        // helper box. A row numbered 512 puts "512" there and on the clipboard and retrieves the
        // helper rows; a row with number 0 leaves the helper as it was.
        const QString number = QString::number(FList->IntValue(r, "qmr_species_nr"));
        edtSpeciesHelper->setText(number);
        QApplication::clipboard()->setText(number);
        RetrieveHelper();
    }
    lblMessage->clear();
}

void TformManageQuillmereSpecieslist::RetrieveHelper()
{
    if (edtSpeciesHelper->text().trimmed().isEmpty()) return;
    if (!MainWindow().ConnectedToInternet()) {
        GeneralFunctions::ShowWarning(NotConnectedRetrieve);
        return;
    }
    if (!EnsureSource()) return;
    const TSearchParams params = ParseSearchText(edtSpeciesHelper->text());
    if (!params.Refusal.isEmpty()) GeneralFunctions::ShowWarning(params.Refusal);
    try {
        FHelper->Retrieve(params);
    } catch (const std::exception& e) {
        GeneralFunctions::ShowWarning(QString::fromUtf8(e.what()));
    }
    FillHelperGrid();
}

// Grid row r is made from list row r, and the other methods count on that when they pass row
// numbers to the list. The main flag decides whether cells may be typed in.
void TformManageQuillmereSpecieslist::FillRows(QTableWidget* grid, const TCentralSpeciesList& list,
                                                bool main)
{
    grid->clear();
    grid->setRowCount(list.RowCount());
    grid->setColumnCount(int(list.Columns().size()));
    QStringList titles;
    for (const QString& c : list.Columns()) titles << ColumnTitle(c);
    grid->setHorizontalHeaderLabels(titles);
    const bool maintainer = MainWindow().IsDeveloper();
    for (int r = 0; r < list.RowCount(); ++r)
        for (int c = 0; c < list.Columns().size(); ++c) {
            const QString& name = list.Columns()[c];
            auto* item = new QTableWidgetItem(list.Value(r, name).toString());
            // Qt must not flip check boxes by itself: ToggleBooleanCell changes the list and the
            // grid is redrawn from that.
            Qt::ItemFlags flags = item->flags() & ~Qt::ItemIsUserCheckable;
            if (const auto* lookup = LookupOf(name)) {
                // An id found in the look-up is shown as its text; 0 or an id without an entry
                // keeps the value's own text.
                const int id = list.IntValue(r, name);
                for (const auto& entry : *lookup)
                    if (entry.first == id && id != 0) item->setText(entry.second);
            }
            if (IsCheckBoxColumn(name)) {
                item->setText(QString());
                item->setCheckState(list.IntValue(r, name) != 0 ? Qt::Checked : Qt::Unchecked);
            }
            if (!main || IsReadOnlyColumn(c, name, maintainer) || IsCheckBoxColumn(name) ||
                LookupOf(name))
                flags &= ~Qt::ItemIsEditable;
            item->setFlags(flags);
            const TCellLook look = CellLook(list, r, c);
            if (const QColor shade = ShadeColour(look.Shade, palette()); shade.isValid()) {
                item->setBackground(shade);
                item->setForeground(QColor(Qt::black));
            }
            // Comes after the shade so that grey wins over the black text set for shaded cells.
            if (look.Grey) item->setForeground(GreyText);
            if (look.StruckOut) {
                QFont font = item->font();
                font.setStrikeOut(true);
                item->setFont(font);
            }
            grid->setItem(r, c, item);
        }
    ApplyGridLayout(grid);
}

// Both grids use the one stored width setting, read against their own columns. A width of 0 or
// less leaves the grid's own width in place.
void TformManageQuillmereSpecieslist::ApplyGridLayout(QTableWidget* grid)
{
    const QList<int> widths = ColumnWidths(
        MainWindow().Registry().ReadString(Section, ColumnWidthKey, QString()),
        grid == DBGridMain ? FList->Columns() : FHelper->Columns());
    for (int c = 0; c < widths.size(); ++c)
        if (widths[c] > 0) grid->setColumnWidth(c, widths[c]);
    if (grid != DBGridMain) return;
    const bool maintainer = MainWindow().IsDeveloper();
    for (int c = 0; c < grid->columnCount(); ++c) {
        QTableWidgetItem* title = grid->horizontalHeaderItem(c);
        if (!title) continue;
        QFont font = title->font();
        font.setBold(!IsReadOnlyColumn(c, FList->Columns()[c], maintainer));
        title->setFont(font);
    }
}

void TformManageQuillmereSpecieslist::FillHelperGrid()
{
    FillRows(DBGridHelper, *FHelper, false);
    // Making the first row current lets its number be assigned without another click.
    if (FHelper->RowCount() > 0) DBGridHelper->setCurrentCell(0, 0);
    UpdateEqualize();
}

// A number can be assigned when the main row is no synonym and has number 0 while the helper row
// has one above 0. The row is also held against the size of the list, because FHelper may already
// have 3 new rows while the grid still stands on row 7 of the old ones.
void TformManageQuillmereSpecieslist::UpdateEqualize()
{
    const int main = CurrentRow();
    const int help = DBGridHelper->currentRow();
    const bool ok = main >= 0 && help >= 0 && help < FHelper->RowCount() &&
                    FList->IntValue(main, "ks_synonym") == 0 &&
                    FList->IntValue(main, "qmr_species_nr") == 0 &&
                    FHelper->IntValue(help, "qmr_species_nr") > 0;
    // The two names go in with one arg call, so a "%3" inside the genus name is not taken for a
    // placeholder.
    btnEqualize->setText(ok ? QStringLiteral("Assign qmr_species_nr %1 to %2 %3")
                                  .arg(FHelper->IntValue(help, "qmr_species_nr"))
                                  .arg(FList->Value(main, "genus_name").toString(),
                                       FList->Value(main, "species_name").toString())
                            : QString());
    btnEqualize->setEnabled(ok);
}

// Works out the button state anew and uses it as the precondition, so a direct call obeys the same
// rules as a click.
void TformManageQuillmereSpecieslist::Equalize()
{
    UpdateEqualize();
    if (!btnEqualize->isEnabled()) return;
    const int main = CurrentRow();
    FList->SetValue(main, QStringLiteral("qmr_species_nr"),
                    FHelper->IntValue(DBGridHelper->currentRow(), "qmr_species_nr"));
    FillGrid();
    // Refilling clears the grid and with it the current cell, so the row noted before is made
    // current again. It now has a number, which turns the button off.
    DBGridMain->setCurrentCell(main, 0);
    UpdateEqualize();
}

// FFilling keeps the items being set from reaching CellEdited, which would refill the grid from
// within the refill. The filter follows, since the rows may now belong to other records.
void TformManageQuillmereSpecieslist::FillGrid()
{
    FFilling = true;
    FillRows(DBGridMain, *FList, true);
    FFilling = false;
    ApplyMainFilter();
    UpdateButtons();
}

void TformManageQuillmereSpecieslist::ApplyMainFilter()
{
    TFilter filter;
    filter.Synonyms = chkSynonyms->isChecked();
    filter.Maintainer = MainWindow().IsDeveloper();
    const int flora = cmxTaxonLists->currentIndex();
    // Index 0, or no selection, means the lists in use, 1 means all of them, and from 2 on a
    // single list whose id is the entry's data. Index 3 is thus the second list that FillLookups
    // added.
    filter.Floras = flora <= 0 ? TFilter::InUse : flora == 1 ? TFilter::All : TFilter::One;
    filter.FloraId = cmxTaxonLists->currentData().toInt();
    filter.GroupId = cmxGroup->currentData().toInt();
    // Bounded by both counts, as the list can hold new rows before the grid has been rebuilt.
    for (int r = 0; r < FList->RowCount() && r < DBGridMain->rowCount(); ++r)
        DBGridMain->setRowHidden(r, !FList->Passes(r, filter));
}

int TformManageQuillmereSpecieslist::CurrentRow() const
{
    const int r = DBGridMain->currentRow();
    return r >= 0 && r < FList->RowCount() ? r : -1;
}

// Falls back to the first row when no cell is current, so the web and distribution tabs have a
// species to show; -1 means the list is empty.
int TformManageQuillmereSpecieslist::ShownRow() const
{
    const int r = CurrentRow();
    return r >= 0 ? r : FList->RowCount() > 0 ? 0 : -1;
}

// Rows hidden by the filter are left out, so Zero and Equal do not change records the user cannot
// see. Qt gives the selection in no fixed order, hence the sort: rows picked as 5 and then 2 come
// back as 2, 5.
QList<int> TformManageQuillmereSpecieslist::SelectedRows() const
{
    QList<int> rows;
    for (const QModelIndex& i : DBGridMain->selectionModel()->selectedRows())
        if (!DBGridMain->isRowHidden(i.row())) rows << i.row();
    std::sort(rows.begin(), rows.end());
    return rows;
}

// New and Zero exclude each other: the current row either has number 0 and may get one, or has one
// above 0 that may be cleared.
void TformManageQuillmereSpecieslist::UpdateButtons()
{
    const int r = CurrentRow();
    btnSubmit->setEnabled(FList->HasChanges());
    btnNew->setEnabled(r >= 0 && FList->IntValue(r, "qmr_species_nr") == 0);
    btnZero->setEnabled(r >= 0 && FList->IntValue(r, "qmr_species_nr") > 0);
    UpdateEqualize();
}

void TformManageQuillmereSpecieslist::CellEdited(int row, int column)
{
    if (FFilling) return;
    FList->SetValue(row, FList->Columns()[column], DBGridMain->item(row, column)->text());
    // One changed value can alter the look of other cells, so the whole grid is redrawn and the
    // edited cell made current again.
    FillGrid();
    DBGridMain->setCurrentCell(row, column);
}

// Null means the column has no look-up and shows its plain value. The pointers refer to members,
// so they see the entries of the latest FillLookups.
const TLookupList* TformManageQuillmereSpecieslist::LookupOf(const QString& column) const
{
    if (column == QLatin1String("rank")) return &FTaxonRanks;
    if (column == QLatin1String("family_nr")) return &FFamilies;
    if (column == QLatin1String("group_nr")) return &FGroups;
    if (column == QLatin1String("flora_list")) return &FFloras;
    return nullptr;
}

void TformManageQuillmereSpecieslist::PickValue(int row, int column)
{
    if (row < 0 || row >= FList->RowCount() || column < 0 || column >= FList->Columns().size())
        return;
    const QString name = FList->Columns()[column];
    if (!PickColumns.contains(name)) return;
    TformPickListQMR pick(this);
    // LookupOf is used without a null test, so any column added to PickColumns needs a look-up
    // there too.
    pick.Fill(*LookupOf(name));
    pick.exec();
    // Closing the pick list without a choice leaves the cell as it was; ids of 0 or less cannot be
    // chosen.
    if (pick.SelectedItem <= 0) return;
    FList->SetValue(row, name, pick.SelectedItem);
    FillGrid();
    DBGridMain->setCurrentCell(row, column);
}

void TformManageQuillmereSpecieslist::CellActivated(int row, int column)
{
    if (column >= 0 && column < FList->Columns().size() &&
        PickColumns.contains(FList->Columns()[column]))
        PickValue(row, column);
}

void TformManageQuillmereSpecieslist::ToggleBooleanCell(int row, int column)
{
    // The key handler passes the current row as it stands, which is -1 when there is none, so the
    // range is tested here.
    if (row < 0 || row >= FList->RowCount() || column < 0 || column >= FList->Columns().size() ||
        !IsToggleColumn(FList->Columns()[column]))
        return;
    FList->ToggleFlag(row, FList->Columns()[column]);
    FillGrid();
    DBGridMain->setCurrentCell(row, column);
}

bool TformManageQuillmereSpecieslist::eventFilter(QObject* watched, QEvent* event)
{
    // Enter and Space on a flag of the main grid flip it, as a click does.
    if (watched == DBGridMain && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        const int column = DBGridMain->currentColumn();
        if ((key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) &&
            column >= 0 && column < FList->Columns().size() &&
            IsToggleColumn(FList->Columns()[column])) {
            ToggleBooleanCell(DBGridMain->currentRow(), column);
            // Swallows the key, or the grid would go on to handle it as well.
            return true;
        }
    }
    return TformBase::eventFilter(watched, event);
}

// The page is filled on each change to it, from the row that ShownRow gives at that moment. Tabs
// not named here need nothing.
void TformManageQuillmereSpecieslist::TabChanged(int index)
{
    QWidget* page = PageControl->widget(index);
    if (page == tabDistribution)
        ShowDistribution();
    else if (page == FWBPESI)
        ShowWebSearch(FWBPESI, PesiUrlKey, DefaultPesiUrl, &PesiSearchUrl);
    else if (page == FWBThePlantList)
        ShowWebSearch(FWBThePlantList, ThePlantListUrlKey, DefaultThePlantListUrl,
                      &ThePlantListSearchUrl);
    else if (page == FWBGoogle)
        ShowWebSearch(FWBGoogle, WebSearchUrlKey, DefaultWebSearchUrl, &WebSearchUrl);
}

void TformManageQuillmereSpecieslist::ShowDistribution()
{
    // Cleared before the row is looked up, so an empty list does not leave the marks of an earlier
    // species.
    for (int i = 0; i < LbxChkCountries->count(); ++i)
        LbxChkCountries->item(i)->setCheckState(Qt::Unchecked);
    const int row = ShownRow();
    if (row < 0) return;
    // The check list can be used for type records and is greyed for other rows, though their sites
    // are still marked.
    LbxChkCountries->setEnabled(FList->IntValue(row, "type_record") != 0);
    const QStringList sites = DistributionSites(FList->Value(row, "distribution").toString());
    for (int i = 0; i < LbxChkCountries->count() && i < FCountries.size(); ++i)
        if (sites.contains(FCountries[i])) LbxChkCountries->item(i)->setCheckState(Qt::Checked);
}

void TformManageQuillmereSpecieslist::ShowWebSearch(
    ui::WebView* view, const QString& key, const QString& defaultUrl,
    QString (*address)(const QString&, const QString&))
{
    const int row = ShownRow();
    if (row < 0) return;
    const QString name = SearchName(FList->Value(row, "genus_name").toString(),
                                    FList->Value(row, "species_name").toString());
    if (name.isEmpty()) return;
    QString base = MainWindow().Registry().ReadString(Section, key, defaultUrl).trimmed();
    // A setting that is blank counts as missing. The closing slash is added when needed, so the
    // address function gets its base in one form: "abc" and "abc/" both arrive as "abc/".
    if (base.isEmpty()) base = defaultUrl;
    if (!base.endsWith(QLatin1Char('/'))) base += QLatin1Char('/');
    view->Navigate(address(base, name));
}

void TformManageQuillmereSpecieslist::SubmitCentralChanges()
{
    if (!MainWindow().ConnectedToInternet()) {
        GeneralFunctions::ShowWarning(NotConnectedSubmit);
        return;
    }
    lblMessage->setText(QStringLiteral(" Submitting data..."));
    // Changes are tested first, so no connection is made when there is nothing to send. Submit
    // reports a failure through its returned text, and an empty text means success.
    if (FList->HasChanges() && EnsureSource())
        if (const QString error = FList->Submit(); !error.isEmpty())
            GeneralFunctions::ShowWarning(error);
    lblMessage->clear();
    UpdateButtons();
}

void TformManageQuillmereSpecieslist::NewNumber()
{
    const int r = CurrentRow();
    if (r < 0 || !EnsureSource()) return;
    if (const QString error = FList->NewNumber(r); !error.isEmpty())
        GeneralFunctions::ShowWarning(error);
    // Redrawn after an error as well, so the grid matches the list; the row is selected again
    // because the refill dropped the selection.
    FillGrid();
    DBGridMain->selectRow(r);
}

void TformManageQuillmereSpecieslist::ZeroNumbers()
{
    // Works on the visible selected rows, whereas the button is enabled by the number of the
    // current row.
    FList->Zero(SelectedRows());
    FillGrid();
}

void TformManageQuillmereSpecieslist::EqualNumbers()
{
    // A refusal returns before the refill and so keeps the selection, which the user can then
    // correct.
    if (const QString error = FList->Equal(SelectedRows()); !error.isEmpty()) {
        GeneralFunctions::ShowWarning(error);
        return;
    }
    FillGrid();
    DBGridMain->clearSelection();
}
