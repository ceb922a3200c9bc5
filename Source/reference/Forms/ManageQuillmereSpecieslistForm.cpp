#include "ManageQuillmereSpecieslistForm.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QDir>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "core/DatasnapModule.h"
#include "core/GeneralFunctions.h"
#include "core/MainWindowServices.h"
#include "platform/settings/IniStore.h"
#include "platform/ui/UserDialogs.h"
#include "reference/Forms/PickListQMRForm.h"
#include "reference/QuillmereSpeciesListModule.h"

using namespace centralspecies;

namespace {

const QString Section = QStringLiteral("ManageSpecies");
const QString NotConnectedRetrieve =
    QStringLiteral("Unable to retrieve data; you are not connected to the internet");
const QString NotConnectedSubmit =
    QStringLiteral("Unable to submit data; you are not connected to the internet");
const QSet<QString> FlagColumns = {"type_record", "exclude"};
// Columns chosen through a pick list and shown as the look-up's text.
const QSet<QString> PickColumns = {"rank", "family_nr", "group_nr"};

QList<std::pair<int, QString>> LookupRows(TCentralSpeciesSource& source, const QString& sql)
{
    QList<std::pair<int, QString>> rows;
    for (const QVariantList& row : source.Lookup(sql).Rows)
        rows.append({row.value(0).toString().toInt(), row.value(1).toString()});
    return rows;
}
const QSet<QString> ReadOnlyColumns = {"qmr_species_nr", "flora_list",  "ks_species_nr",
                                       "ks_synonym",     "changed_by",  "changed_on",
                                       "type_record",    "exclude",     "count"};

}  // namespace

TformManageQuillmereSpecieslist::TformManageQuillmereSpecieslist(MainWindowServices& mainWindow,
                                                                 QWidget* parent)
    : TformBase(mainWindow, ComponentName, parent)
{
    setWindowTitle(Caption);
    setWindowFlag(Qt::Window);
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    resize(1000, 650);

    PageControl = new QTabWidget(RzPanel1);
    PageControl->setObjectName("PageControl");
    (new QVBoxLayout(RzPanel1))->addWidget(PageControl);
    auto* mainPage = new QWidget(PageControl);
    auto* layout = new QVBoxLayout(mainPage);
    auto* search = new QHBoxLayout;
    edtSpeciesMain = new QLineEdit(RzPanel1);
    edtSpeciesMain->setObjectName("edtSpeciesMain");
    btnRetrieveMain = new QPushButton(QStringLiteral("Retrieve"), RzPanel1);
    chkExactMatch = new QCheckBox(QStringLiteral("Exact match"), RzPanel1);
    chkSynonyms = new QCheckBox(QStringLiteral("Reridure synonyms"), RzPanel1);
    cmxTaxonLists = new QComboBox(RzPanel1);
    cmxGroup = new QComboBox(RzPanel1);
    search->addWidget(edtSpeciesMain, 1);
    search->addWidget(btnRetrieveMain);
    search->addWidget(chkExactMatch);
    search->addWidget(chkSynonyms);
    search->addWidget(new QLabel(QStringLiteral("Taxonomy"), RzPanel1));
    search->addWidget(cmxTaxonLists);
    search->addWidget(new QLabel(QStringLiteral("Group"), RzPanel1));
    search->addWidget(cmxGroup);
    layout->addLayout(search);

    DBGridMain = new QTableWidget(RzPanel1);
    DBGridMain->setObjectName("DBGridMain");
    DBGridMain->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGridMain->setSelectionMode(QAbstractItemView::ExtendedSelection);
    layout->addWidget(DBGridMain, 1);

    auto* buttons = new QHBoxLayout;
    btnNew = new QPushButton(QStringLiteral("New [+]"), RzPanel1);
    btnZero = new QPushButton(QStringLiteral("Zero [0]"), RzPanel1);
    btnEqual = new QPushButton(QStringLiteral("Equal [=]"), RzPanel1);
    btnEqual->setToolTip(QStringLiteral("Equal numbers for selected qmr_species_nrs"));
    btnSubmit = new QPushButton(QStringLiteral("Submit"), RzPanel1);
    lblNrOfRecords = new QLabel(QStringLiteral("0 records"), RzPanel1);
    lblMessage = new QLabel(RzPanel1);
    for (QWidget* w : {static_cast<QWidget*>(btnNew), static_cast<QWidget*>(btnZero),
                       static_cast<QWidget*>(btnEqual), static_cast<QWidget*>(btnSubmit),
                       static_cast<QWidget*>(lblNrOfRecords), static_cast<QWidget*>(lblMessage)})
        buttons->addWidget(w);
    buttons->addStretch(1);
    layout->addLayout(buttons);

    // The helper search: read-only rows to take a number from.
    auto* helper = new QHBoxLayout;
    edtSpeciesHelper = new QLineEdit(mainPage);
    edtSpeciesHelper->setObjectName("edtSpeciesHelper");
    btnRetrieveHelper = new QPushButton(QStringLiteral("Retrieve"), mainPage);
    btnEqualize = new QPushButton(mainPage);
    btnEqualize->setObjectName("btnEqualize");
    btnEqualize->setEnabled(false);
    helper->addWidget(edtSpeciesHelper, 1);
    helper->addWidget(btnRetrieveHelper);
    helper->addWidget(btnEqualize, 2);
    layout->addLayout(helper);
    DBGridHelper = new QTableWidget(mainPage);
    DBGridHelper->setObjectName("DBGridHelper");
    DBGridHelper->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGridHelper->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGridHelper->setEditTriggers(QAbstractItemView::NoEditTriggers);
    layout->addWidget(DBGridHelper, 1);
    connect(btnRetrieveHelper, &QPushButton::clicked, this, [this] { RetrieveHelper(); });
    connect(edtSpeciesHelper, &QLineEdit::returnPressed, this, [this] { RetrieveHelper(); });
    connect(btnEqualize, &QPushButton::clicked, this, [this] { Equalize(); });
    connect(DBGridHelper, &QTableWidget::currentCellChanged, this, [this] { UpdateEqualize(); });
    PageControl->addTab(mainPage, QStringLiteral("Species"));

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
    PageControl->setTabVisible(maintenanceTab, mainWindow.IsDeveloper());
    PageControl->setCurrentIndex(0);
    connect(btnUpdateQmrNrs, &QPushButton::clicked, this, [this] { UpdateQmrNrs(); });
    connect(btnUpdateFamilyNrs, &QPushButton::clicked, this, [this] { UpdateFamilyNrs(); });
    connect(btnImportKS2, &QPushButton::clicked, this, [this] { ImportKSSpecieslist(); });

    cmxTaxonLists->addItem(QStringLiteral("All taxonomies in use"));
    cmxTaxonLists->addItem(QStringLiteral("All taxonomies"));
    cmxGroup->addItem(QStringLiteral("All groups"), 0);

    connect(btnRetrieveMain, &QPushButton::clicked, this, [this] { RetrieveMain(); });
    connect(edtSpeciesMain, &QLineEdit::returnPressed, this, [this] { RetrieveMain(); });
    connect(chkExactMatch, &QCheckBox::toggled, this, [this] { RetrieveMain(); });
    connect(chkSynonyms, &QCheckBox::toggled, this, [this] { ApplyMainFilter(); });
    connect(cmxTaxonLists, &QComboBox::currentIndexChanged, this, [this] { ApplyMainFilter(); });
    connect(cmxGroup, &QComboBox::currentIndexChanged, this, [this] { ApplyMainFilter(); });
    connect(btnSubmit, &QPushButton::clicked, this, [this] { SubmitCentralChanges(); });
    connect(btnNew, &QPushButton::clicked, this, [this] { NewNumber(); });
    connect(btnZero, &QPushButton::clicked, this, [this] { ZeroNumbers(); });
    connect(btnEqual, &QPushButton::clicked, this, [this] { EqualNumbers(); });
    connect(DBGridMain, &QTableWidget::cellChanged, this,
            [this](int r, int c) { CellEdited(r, c); });
    connect(DBGridMain, &QTableWidget::cellDoubleClicked, this,
            [this](int r, int c) { CellActivated(r, c); });
    connect(DBGridMain, &QTableWidget::currentCellChanged, this, [this] { UpdateButtons(); });

    edtSpeciesMain->setText(mainWindow.Registry().ReadString(Section, "SearchArg", ""));
    UpdateButtons();

    FStartTimer = new QTimer(this);
    FStartTimer->setSingleShot(true);
    FStartTimer->setInterval(100);
    connect(FStartTimer, &QTimer::timeout, this, [this] {
        lblMessage->setText(QStringLiteral("Loading tables..."));
        LoadLookupTables();
        lblMessage->clear();
    });
    FStartTimer->start();
}

TformManageQuillmereSpecieslist::~TformManageQuillmereSpecieslist() = default;

void TformManageQuillmereSpecieslist::SetSource(std::unique_ptr<TCentralSpeciesSource> source)
{
    FStartTimer->stop();
    FList.reset();
    FSource = std::move(source);
    FHelper.reset();
    if (FSource) FList = std::make_unique<TCentralSpeciesList>(*FSource);
    if (FSource) FHelper = std::make_unique<TCentralSpeciesList>(*FSource);
    if (FList) FList->UserName = GeneralFunctions::GetWindowsUserName();
}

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
    if (!MainWindow().IsDeveloper()) return;
    settings::IniStore& store = MainWindow().Registry();
    QString folder = store.ReadString(Section, ListsFolderKey, QString());
    if (folder.isEmpty()) {
        folder = ui::Dialogs().SelectFolder(ListsFolderTitle, QString());
        if (folder.isEmpty()) return;
        store.WriteString(Section, ListsFolderKey, folder);
    }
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

void TformManageQuillmereSpecieslist::LoadLookupTables()
{
    if (!MainWindow().ConnectedToInternet()) return;
    if (!FSource) {
        try {
            SetSource(std::make_unique<TPgCentralSpeciesSource>(
                TmodDatasnap(MainWindow()).QmrEUParams()));
        } catch (const std::exception&) {
            return;  // the look-ups stay empty; a retrieval says why
        }
    }
    const QSignalBlocker b1(cmxTaxonLists), b2(cmxGroup);
    try {
        const pg::Result floras = FSource->Lookup(
            QStringLiteral("SELECT id, short_name FROM species_floras ORDER BY id"));
        while (cmxTaxonLists->count() > 2) cmxTaxonLists->removeItem(2);
        for (const QVariantList& row : floras.Rows)
            cmxTaxonLists->addItem(row.value(1).toString(), row.value(0).toString().toInt());
    } catch (const std::exception&) {
    }
    try {
        FGroups = LookupRows(*FSource,
                             QStringLiteral("SELECT id, name FROM species_groups ORDER BY id"));
        while (cmxGroup->count() > 1) cmxGroup->removeItem(1);
        for (const auto& [id, name] : FGroups) cmxGroup->addItem(name, id);
    } catch (const std::exception&) {
    }
    try {
        FTaxonRanks = LookupRows(
            *FSource, QStringLiteral("SELECT id, description FROM species_taxon_ranks ORDER BY id"));
    } catch (const std::exception&) {
    }
    try {
        FFamilies = LookupRows(
            *FSource, QStringLiteral("SELECT id, scientific_name FROM species_families ORDER BY id"));
    } catch (const std::exception&) {
    }
}

void TformManageQuillmereSpecieslist::RetrieveMain()
{
    const QString text = edtSpeciesMain->text();
    if (text.trimmed().isEmpty()) return;
    MainWindow().Registry().WriteString(Section, "SearchArg", text);
    if (!MainWindow().ConnectedToInternet()) {
        GeneralFunctions::ShowWarning(NotConnectedRetrieve);
        return;
    }
    if (FList && FList->HasChanges() &&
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
    FillGrid();
    lblNrOfRecords->setText(QString::number(FList->RowCount()) + QStringLiteral(" records"));
    // The helper shows the rows of the current row's number.
    if (const int r = CurrentRow(); r >= 0 && FList->IntValue(r, "qmr_species_nr") > 0) {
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

void TformManageQuillmereSpecieslist::FillHelperGrid()
{
    DBGridHelper->clear();
    DBGridHelper->setRowCount(FHelper ? FHelper->RowCount() : 0);
    DBGridHelper->setColumnCount(FHelper ? int(FHelper->Columns().size()) : 0);
    if (FHelper) {
        DBGridHelper->setHorizontalHeaderLabels(FHelper->Columns());
        for (int r = 0; r < FHelper->RowCount(); ++r)
            for (int c = 0; c < FHelper->Columns().size(); ++c)
                DBGridHelper->setItem(
                    r, c, new QTableWidgetItem(FHelper->Value(r, FHelper->Columns()[c]).toString()));
        if (FHelper->RowCount() > 0) DBGridHelper->setCurrentCell(0, 0);
    }
    UpdateEqualize();
}

void TformManageQuillmereSpecieslist::UpdateEqualize()
{
    const int main = CurrentRow();
    const int help = DBGridHelper->currentRow();
    const bool ok = main >= 0 && FHelper && help >= 0 && help < FHelper->RowCount() &&
                    FList->IntValue(main, "ks_synonym") == 0 &&
                    FList->IntValue(main, "qmr_species_nr") == 0 &&
                    FHelper->IntValue(help, "qmr_species_nr") > 0;
    btnEqualize->setText(ok ? QStringLiteral("Assign qmr_species_nr %1 to %2 %3")
                                  .arg(FHelper->IntValue(help, "qmr_species_nr"))
                                  .arg(FList->Value(main, "genus_name").toString(),
                                       FList->Value(main, "species_name").toString())
                            : QString());
    btnEqualize->setEnabled(ok);
}

void TformManageQuillmereSpecieslist::Equalize()
{
    UpdateEqualize();
    if (!btnEqualize->isEnabled()) return;
    const int main = CurrentRow();
    FList->SetValue(main, QStringLiteral("qmr_species_nr"),
                    FHelper->IntValue(DBGridHelper->currentRow(), "qmr_species_nr"));
    FillGrid();
    DBGridMain->setCurrentCell(main, 0);
    UpdateEqualize();
}

void TformManageQuillmereSpecieslist::FillGrid()
{
    FFilling = true;
    DBGridMain->clear();
    DBGridMain->setRowCount(FList ? FList->RowCount() : 0);
    DBGridMain->setColumnCount(FList ? int(FList->Columns().size()) : 0);
    if (FList) {
        QStringList titles;
        for (const QString& c : FList->Columns()) {
            QString t = c;
            if (const int i = int(t.indexOf(QLatin1String("_nr"))); i >= 0) t.remove(i, 3);
            titles << t;
        }
        DBGridMain->setHorizontalHeaderLabels(titles);
        for (int r = 0; r < FList->RowCount(); ++r)
            for (int c = 0; c < FList->Columns().size(); ++c) {
                const QString name = FList->Columns()[c];
                QString text = FList->Value(r, name).toString();
                const auto* lookup = LookupOf(name);
                if (lookup) {
                    const int id = FList->IntValue(r, name);
                    for (const auto& entry : *lookup)
                        if (entry.first == id && id != 0) text = entry.second;
                }
                auto* item = new QTableWidgetItem(text);
                if (ReadOnlyColumns.contains(name) || lookup)
                    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
                DBGridMain->setItem(r, c, item);
            }
    }
    FFilling = false;
    ApplyMainFilter();
    UpdateButtons();
}

void TformManageQuillmereSpecieslist::ApplyMainFilter()
{
    if (!FList) return;
    TFilter filter;
    filter.Synonyms = chkSynonyms->isChecked();
    filter.Maintainer = MainWindow().IsDeveloper();
    const int flora = cmxTaxonLists->currentIndex();
    filter.Floras = flora <= 0 ? TFilter::InUse : flora == 1 ? TFilter::All : TFilter::One;
    filter.FloraId = cmxTaxonLists->currentData().toInt();
    filter.GroupId = cmxGroup->currentData().toInt();
    for (int r = 0; r < FList->RowCount() && r < DBGridMain->rowCount(); ++r)
        DBGridMain->setRowHidden(r, !FList->Passes(r, filter));
}

int TformManageQuillmereSpecieslist::CurrentRow() const
{
    const int r = DBGridMain->currentRow();
    return FList && r >= 0 && r < FList->RowCount() ? r : -1;
}

QList<int> TformManageQuillmereSpecieslist::SelectedRows() const
{
    QList<int> rows;
    for (const QModelIndex& i : DBGridMain->selectionModel()->selectedRows())
        if (!DBGridMain->isRowHidden(i.row())) rows << i.row();
    std::sort(rows.begin(), rows.end());
    return rows;
}

void TformManageQuillmereSpecieslist::UpdateButtons()
{
    const int r = CurrentRow();
    btnSubmit->setEnabled(FList && FList->HasChanges());
    btnNew->setEnabled(r >= 0 && FList->IntValue(r, "qmr_species_nr") == 0);
    btnZero->setEnabled(r >= 0 && FList->IntValue(r, "qmr_species_nr") > 0);
    UpdateEqualize();
}

void TformManageQuillmereSpecieslist::CellEdited(int row, int column)
{
    if (FFilling || !FList) return;
    FList->SetValue(row, FList->Columns()[column], DBGridMain->item(row, column)->text());
    FillGrid();
    DBGridMain->setCurrentCell(row, column);
}

const QList<std::pair<int, QString>>* TformManageQuillmereSpecieslist::LookupOf(
    const QString& column) const
{
    if (column == QLatin1String("rank")) return &FTaxonRanks;
    if (column == QLatin1String("family_nr")) return &FFamilies;
    if (column == QLatin1String("group_nr")) return &FGroups;
    return nullptr;
}

void TformManageQuillmereSpecieslist::PickValue(int row, int column)
{
    if (!FList || row < 0 || row >= FList->RowCount() || column < 0 ||
        column >= FList->Columns().size())
        return;
    const QString name = FList->Columns()[column];
    const auto* lookup = LookupOf(name);
    if (!lookup) return;
    TformPickListQMR pick(this);
    pick.Fill(*lookup);
    pick.exec();
    if (pick.SelectedItem <= 0) return;
    FList->SetValue(row, name, pick.SelectedItem);
    FillGrid();
    DBGridMain->setCurrentCell(row, column);
}

void TformManageQuillmereSpecieslist::CellActivated(int row, int column)
{
    if (FList && column >= 0 && column < FList->Columns().size() &&
        PickColumns.contains(FList->Columns()[column])) {
        PickValue(row, column);
        return;
    }
    if (!FList || !FlagColumns.contains(FList->Columns()[column])) return;
    FList->ToggleFlag(row, FList->Columns()[column]);
    FillGrid();
    DBGridMain->setCurrentCell(row, column);
}

void TformManageQuillmereSpecieslist::SubmitCentralChanges()
{
    if (!MainWindow().ConnectedToInternet()) {
        GeneralFunctions::ShowWarning(NotConnectedSubmit);
        return;
    }
    if (!FList) return;
    lblMessage->setText(QStringLiteral(" Submitting data..."));
    if (const QString error = FList->Submit(); !error.isEmpty())
        GeneralFunctions::ShowWarning(error);
    lblMessage->clear();
    UpdateButtons();
}

void TformManageQuillmereSpecieslist::NewNumber()
{
    const int r = CurrentRow();
    if (r < 0) return;
    if (const QString error = FList->NewNumber(r); !error.isEmpty())
        GeneralFunctions::ShowWarning(error);
    FillGrid();
    DBGridMain->selectRow(r);
}

void TformManageQuillmereSpecieslist::ZeroNumbers()
{
    if (!FList) return;
    FList->Zero(SelectedRows());
    FillGrid();
}

void TformManageQuillmereSpecieslist::EqualNumbers()
{
    if (!FList) return;
    if (const QString error = FList->Equal(SelectedRows()); !error.isEmpty()) {
        GeneralFunctions::ShowWarning(error);
        return;
    }
    FillGrid();
    DBGridMain->clearSelection();
}
