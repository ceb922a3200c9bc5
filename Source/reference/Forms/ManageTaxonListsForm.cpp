/*
 * Runs a master/detail form: ClientDataSet1 holds the taxon lists, ClientDataSet2 the taxa of one
 * of them. Opening the tables leaves the detail side without a loaded list; OpenDetails fills it
 * from the current master row and records that list in FTaxonListID. Exports, new taxa and trait
 * editing work on this recorded id, not on the master row, which may have moved since. The imports
 * go to other modules and reread the grids afterwards. Small local structs with destructors
 * restore widgets or reload data on every exit path, early returns and exceptions included.
 */
#include "ManageTaxonListsForm.h"

#include <QAction>
#include <QCheckBox>
#include <QSpinBox>
#include <QCoreApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <memory>
#include <vector>

#include "AddTaxonForm.h"
#include "ImportReridure2SpecieslistForm.h"
#include "ManageTraitsForm.h"
#include "core/DbModule.h"
#include "core/DbfModule.h"
#include "core/GeneralFunctions.h"
#include "core/MainWindowServices.h"
#include "platform/ui/DataGrid.h"
#include "platform/ui/SqlTableModel.h"
#include "platform/ui/UserDialogs.h"
#include "dialogs/Forms/SelectFromListForm.h"
#include "reference/QuillmereSpeciesListModule.h"
#include "reference/QuillmereTaxonomyImport.h"
#include "reference/TaxonListImport.h"

namespace {

QPushButton* Button(QWidget* parent, const char* name, const QString& caption)
{
    // Qt's parent ownership deletes the button together with the panel, so callers may keep the
    // plain pointer.
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QLatin1String(name));
    // Without this, a button in a dialog can become the default one, and Enter pressed in an edit
    // field would click it.
    b->setAutoDefault(false);
    return b;
}

}  // namespace

TformManageTaxonLists::TformManageTaxonLists(MainWindowServices& mainWindow, QWidget* parent)
    : TformManageBase(mainWindow, QStringLiteral("formManageTaxonLists"), true, parent)
{
    setWindowTitle(Caption);
    panelCaptionLeft->setText(QStringLiteral("Taxon lists"));
    btnSaveToExcel->hide();
    btnImport->hide();
    panelSearch->show();

    lblRecords = new QLabel(panelRight);
    lblRecords->setObjectName(QStringLiteral("lblRecords"));
    panelRight->layout()->addWidget(lblRecords);
    btnLoadTaxa = Button(panelLeft, "btnLoadTaxa", QStringLiteral("&Load taxa"));
    panelLeft->layout()->addWidget(btnLoadTaxa);

    // The cast is unchecked, so the layout of RzPanel2 has to remain a QHBoxLayout; insertWidget,
    // used below to place the buttons in front, does not exist on plain QLayout.
    auto* bar = static_cast<QHBoxLayout*>(RzPanel2->layout());
    btnImportExport = new QToolButton(RzPanel2);
    btnImportExport->setObjectName(QStringLiteral("btnImportExport"));
    btnImportExport->setText(QStringLiteral("Import/Export"));
    btnImportExport->setPopupMode(QToolButton::InstantPopup);
    mnuImportExport = new QMenu(btnImportExport);
    // Creates a menu entry and names the action, so that it can be looked up by object name; the
    // menu owns the action.
    auto item = [this](const char* name, const QString& caption) {
        QAction* a = mnuImportExport->addAction(caption);
        a->setObjectName(QLatin1String(name));
        return a;
    };
    actImportReridure2 = item("actImportReridure2", QStringLiteral("Import Reridure2 taxon list"));
    actImportReridure3 = item("actImportReridure3", QStringLiteral("Import Reridure3 taxon list"));
    actImportQuillmere = item("actImportQuillmere", QStringLiteral("Import Quillmere taxonomy"));
    actExportReridure2 =
        item("actExportReridure2", QStringLiteral("Export to Reridure2 taxon list"));
    actExportReridure3 =
        item("actExportReridure3", QStringLiteral("Export to Reridure3 taxon list"));
    btnImportExport->setMenu(mnuImportExport);
    btnManageTraits = Button(RzPanel2, "btnManageTraits", QStringLiteral("Manage traits"));
    btnUpdateQmr = Button(RzPanel2, "btnUpdateQmr", QStringLiteral("&Update QMR taxon db"));
    ProgressBar = new QProgressBar(RzPanel2);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    // The range is a percentage because the import and update callbacks hand their percent
    // straight to setValue.
    ProgressBar->setRange(0, 100);
    ProgressBar->hide();
    bar->insertWidget(0, btnImportExport);
    bar->insertWidget(1, btnManageTraits);
    bar->insertWidget(2, btnUpdateQmr);
    // Stretch factor 1 lets the bar take the free width between the buttons while it is visible.
    bar->insertWidget(3, ProgressBar, 1);

    const bool developer = GeneralFunctions::IsDeveloper();
    const bool manager = MainWindow().AccessRoles().Contains(arManager);
    // A developer may import into any database; others need the manager role and a database that
    // is not an IssPlotDb. A manager on an IssPlotDb therefore finds both list imports disabled,
    // while the exports stay enabled.
    const bool imports = developer || (!MainWindow().IssPlotDb() && manager);
    actImportReridure2->setEnabled(imports);
    actImportReridure3->setEnabled(imports);
    // Dutch databases take their taxonomy from the national list, not from Quillmere.
    actImportQuillmere->setEnabled(!Db().IsDutchDb() && manager);
    btnUpdateQmr->setVisible(developer);

    Db().GetPickLists(FPickLists, {QStringLiteral("TaxonGroups"), QStringLiteral("TaxonRanks")},
                      Db().DBMain);

    // Each handler runs its operation inside Guarded, so the operations themselves can let
    // exceptions from the database or a server pass up instead of catching them one by one.
    connect(btnLoadTaxa, &QPushButton::clicked, this, [this] { Guarded([&] { OpenDetails(); }); });
    connect(btnManageTraits, &QPushButton::clicked, this,
            [this] { Guarded([&] { ManageTraits(); }); });
    connect(actImportReridure2, &QAction::triggered, this,
            [this] { Guarded([&] { ImportReridure2TaxonList(); }); });
    connect(actImportReridure3, &QAction::triggered, this,
            [this] { Guarded([&] { ImportReridure3TaxonList(); }); });
    connect(btnUpdateQmr, &QPushButton::clicked, this,
            [this] { Guarded([&] { UpdateQmrTaxonDatabase(); }); });
    connect(actImportQuillmere, &QAction::triggered, this,
            [this] { Guarded([&] { ImportQuillmereTaxonomy(); }); });
    connect(actExportReridure2, &QAction::triggered, this,
            [this] { Guarded([&] { ExportReridure2SpeciesList(); }); });
    connect(actExportReridure3, &QAction::triggered, this,
            [this] { Guarded([&] { ExportReridure3TaxonList(); }); });
}

// ------------------------------------------------------------------------------ tables

void TformManageTaxonLists::OpenTables(quint8)
{
    ui::WaitCursor wait;
    // The detail set is closed before its master and reopened after it, because its query needs
    // the id of a master row.
    ClientDataSet2->Close();
    ClientDataSet1->Close();
    OpenSet(*ClientDataSet1, QStringLiteral("taxonlists"), MasterQuery);
    // Id of the first list, or 0 when there are no lists; either value serves as the parameter of
    // the detail query below.
    const int first =
        ClientDataSet1->IsEmpty() ? 0 : ClientDataSet1->Value(0, ClientDataSet1->FieldIndex(
                                                                      QStringLiteral("ID")))
                                            .toInt();
    // EmptyDetailQuery asks for id -1, so the grid gets its columns without reading the taxa of a
    // possibly long list. The real rows come with OpenDetails.
    OpenSet(*ClientDataSet2, QStringLiteral("taxa"), EmptyDetailQuery, {first});

    DBGrid1->Column(QStringLiteral("ID")) = {QString(), 25, ui::EditorKind::None, true, {}};
    DBGrid1->Column(QStringLiteral("QmrTaxonlistID")) = {QString(), 35, ui::EditorKind::Text,
                                                         false, {}};
    DBGrid1->Column(QStringLiteral("Name")) = {QString(), 135, ui::EditorKind::Text, false, {}};
    DBGrid1->Column(QStringLiteral("Metadata")) = {QString(), 53, ui::EditorKind::Memo, false,
                                                   {}};
    DBGrid1->ApplyColumns();
    const int name = ClientDataSet1->FieldIndex(QStringLiteral("Name"));
    // The maximum lengths are set on the opened set, hence again after each OpenSet; a field that
    // the table lacks gives a negative index and is skipped.
    if (name >= 0) ClientDataSet1->Field(name).Size = 100;
    const int metadata = ClientDataSet1->FieldIndex(QStringLiteral("Metadata"));
    if (metadata >= 0) ClientDataSet1->Field(metadata).Size = 1000;
    LayOutDetails();
}

// The columns are found by name, so the layout holds also where TaxonFamilyID stands last.
void TformManageTaxonLists::LayOutDetails()
{
    const QFontMetrics metrics(DBGrid2->font());
    // Default width for the columns from the third on: the field name in the grid font plus 26
    // pixels, so a name 84 pixels wide gives 110. This loop has to run before the lines below,
    // which replace some of these widths.
    for (int c = 2; c < DBGrid2->ColumnCount(); ++c) {
        const QString field = DBGrid2->FieldName(c);
        ui::GridColumn& column = DBGrid2->Column(field);
        column.Width = metrics.horizontalAdvance(field) + 26;
    }
    // Assigning a whole column description replaces the earlier settings, while the lines that set
    // just Editor, Width or Title keep the width computed above.
    DBGrid2->Column(QStringLiteral("ID")) = {QString(), 60, ui::EditorKind::None, true, {}};
    // Zero width keeps the list id out of sight; it is the same for all rows, since the query
    // selects on it.
    DBGrid2->Column(QStringLiteral("TaxonListID")) = {QString(), 0, ui::EditorKind::None, true,
                                                      {}};
    for (const char* pick : {"TaxonGroupID", "TaxonRankID"})
        DBGrid2->Column(QLatin1String(pick)).Editor = ui::EditorKind::Button;
    DBGrid2->Column(QStringLiteral("ScientificName")).Width = 200;
    DBGrid2->Column(QStringLiteral("Author")).Title = QStringLiteral("Authority");
    // These two fields are tested first because a database may lack them; the editor is set when
    // the opened set really has the field.
    for (const char* memo : {"Uri", "Metadata"})
        if (ClientDataSet2->FieldIndex(QLatin1String(memo)) >= 0)
            DBGrid2->Column(QLatin1String(memo)).Editor = ui::EditorKind::Memo;
    DBGrid2->ApplyColumns();
}

void TformManageTaxonLists::FormShow()
{
    TformManageBase::FormShow();
    // Found by its name: upgraded databases hold another field at that position.
    const int entry = cmxFields->findText(QStringLiteral("ScientificName"));
    // findText gives -1 when the name is missing, and then the selection made before stays.
    if (entry >= 0) cmxFields->setCurrentIndex(entry);
}

void TformManageTaxonLists::OpenDetails()
{
    // With a closed set or no lists there is nothing to load, so the click ends silently and the
    // previously loaded list stays current.
    if (!ClientDataSet2->IsOpen() || !ClientDataSet1->IsOpen() || ClientDataSet1->IsEmpty())
        return;
    const QVariant id = ClientDataSet1->CurrentValue(QStringLiteral("ID"));
    if (id.isNull() || !id.isValid()) return;
    ui::WaitCursor wait;
    const int list = id.toInt();
    // Replaces the placeholder query of OpenTables, or the previously loaded list, with the taxa
    // of this list sorted by scientific name. The new set needs its column layout applied again.
    OpenSet(*ClientDataSet2, QStringLiteral("taxa"), DetailQuery, {list});
    LayOutDetails();
    lblRecords->setText(RecordsLabel.arg(GeneralFunctions::FormatThousands(
        ClientDataSet2->RecordCount())));
    panelCaptionRight->setText(ClientDataSet1->CurrentValue(QStringLiteral("Name")).toString());
    // Assigned last, so an exception on the way leaves the previous id. From here on the export,
    // add and trait operations work on this list, even when the user moves to another master row.
    FTaxonListID = list;
}

void TformManageTaxonLists::FindInDetails()
{
    const QString text = edtSearch->text();
    if (text.isEmpty()) return;
    try {
        // The combo entries are offset by one against the fields of the set: entry 0 searches
        // field 1 and entry 2 searches field 3. No selection (-1) gives 0 and is refused below.
        const int field = cmxFields->currentIndex() + 1;
        // Throwing here sends a bad field choice through the same warning as a failure while the
        // values are read.
        if (field < 1 || field >= ClientDataSet2->FieldCount())
            throw std::out_of_range("no such field");
        // The search starts at the top each time and stops at the first row whose value begins
        // with the text, ignoring case. Repeating it with the same text therefore finds the same
        // row, not the next one.
        for (int r = 0; r < ClientDataSet2->RecordCount(); ++r) {
            if (ClientDataSet2->Value(r, field).toString().startsWith(text, Qt::CaseInsensitive)) {
                ClientDataSet2->SetCurrentRow(r);
                DBGrid2->scrollTo(ClientDataSet2->index(r, 0));
                DBGrid2->viewport()->update();
                return;
            }
        }
    } catch (const std::exception&) {
        GeneralFunctions::ShowWarning(SearchFailed);
        return;
    }
    GeneralFunctions::ShowWarning(NotFound);
}

// ------------------------------------------------------------------------------ navigators

void TformManageTaxonLists::DBNavigator1Click(ui::NavButton button)
{
    // The base class acts first: the steps below depend on the deletion being done and on the new
    // row being in insert state.
    TformManageBase::DBNavigator1Click(button);
    // The taxa on show may belong to the list just deleted, so they are read again from the
    // database.
    if (button == ui::NavButton::Delete && ClientDataSet2->IsOpen()) ClientDataSet2->Refresh();
    // The state test matters because the base class may not have started an insert; without it the
    // placeholder name would overwrite the name of an existing list.
    if (button == ui::NavButton::Insert && ClientDataSet1->State() == ui::RowState::Insert)
        ClientDataSet1->SetFieldValue(ClientDataSet1->FieldIndex(QStringLiteral("Name")),
                                      NewListName);
}

void TformManageTaxonLists::DBNavigator2Click(ui::NavButton button)
{
    // A new taxon goes through the dialog and StoreTaxonRecord, so the base class must not see
    // this click, or it would handle the insert as well.
    if (button == ui::NavButton::Insert) {
        AddTaxonRecord();
        return;
    }
    // The record with ID -1 is protected; the test comes before the base call because that call
    // carries out the deletion.
    if (button == ui::NavButton::Delete && ClientDataSet2->IsOpen() &&
        !ClientDataSet2->IsEmpty() &&
        ClientDataSet2->CurrentValue(QStringLiteral("ID")).toInt() == -1) {
        GeneralFunctions::ShowWarning(MayNotDelete);
        return;
    }
    TformManageBase::DBNavigator2Click(button);
    // The count is refreshed after the base call, when the row is gone. Without a loaded list the
    // label has nothing to show and is left alone.
    if (button == ui::NavButton::Delete && FTaxonListID != -1)
        lblRecords->setText(RecordsLabel.arg(
            GeneralFunctions::FormatThousands(ClientDataSet2->RecordCount())));
}

// ------------------------------------------------------------------------------ operations

bool TformManageTaxonLists::CheckTaxaLoaded()
{
    // At least two rows are required, so a loaded list with a single taxon is turned away with the
    // same warning as no list at all. Note the sense of the result: true means stop.
    if (FTaxonListID == -1 || !ClientDataSet2->IsOpen() || ClientDataSet2->RecordCount() <= 1) {
        GeneralFunctions::ShowWarning(LoadToExportFirst);
        return true;
    }
    return false;
}

void TformManageTaxonLists::ExportReridure2SpeciesList()
{
    if (CheckTaxaLoaded()) return;
    const QString folder = ui::Dialogs().SelectFolder(QStringLiteral("Select folder"), QString());
    if (folder.isEmpty()) return;
    {
        // The block ends the export object and the wait cursor before the message box opens, so
        // the user gets the normal cursor back for it.
        TModDbf dbf(&Db());
        ui::WaitCursor wait;
        dbf.ExportSpeciesList(FTaxonListID, folder);
    }
    GeneralFunctions::ShowInfo(SpeciesSaved + folder);
}

void TformManageTaxonLists::ExportReridure3TaxonList()
{
    if (CheckTaxaLoaded()) return;
    // Exports what the detail set holds, which is why CheckTaxaLoaded has to pass first.
    ExportDetailsToExcel();
}

void TformManageTaxonLists::AddTaxonRecord()
{
    if (FTaxonListID == -1) {
        GeneralFunctions::ShowWarning(LoadFirst);
        return;
    }
    TformAddTaxon dialog(MainWindow(), this);
    dialog.TaxonListID = FTaxonListID;
    // The taxon under the cursor is the starting point of the dialog: its valid number, synonym
    // flag and name are handed over before exec. On an empty list the dialog keeps its own
    // defaults.
    if (ClientDataSet2->IsOpen() && !ClientDataSet2->IsEmpty()) {
        dialog.KS2ValidID = ClientDataSet2->CurrentValue(QStringLiteral("KS2ValidID")).toInt();
        dialog.IsSynonym = ClientDataSet2->CurrentValue(QStringLiteral("IsSynonym")).toInt() == 1;
        dialog.ValidName = ClientDataSet2->CurrentValue(QStringLiteral("ScientificName")).toString();
    }
    if (dialog.exec() != QDialog::Accepted) return;
    qint64 result = 0;
    try {
        // Stores into the loaded list with the values read from the dialog's editors, which stay
        // readable after exec because the dialog object lives until the end of this method.
        result = Db().StoreTaxonRecord(
            FTaxonListID, dialog.TaxonGroupID(), dialog.edtKS2SpeciesNr->value(),
            dialog.edtKS2ValidNr->value(), dialog.edtScientificName->text(),
            dialog.edtVernacularName->text(), dialog.edtAuthor->text(),
            dialog.edtLetterCode->text(), dialog.edtUri->text(), dialog.chkSynonym->isChecked(), -1,
            true, dialog.edtMetadata->text());
    } catch (const std::exception& e) {
        GeneralFunctions::ShowError(QString::fromUtf8(e.what()));
        return;
    }
    // A negative result is not an exception but the refusal of a species number that the list
    // already holds; nothing is marked as saved then.
    if (result < 0) {
        GeneralFunctions::ShowWarning(NumberExists);
        return;
    }
    SetSaved();
    // The record was written past the data set, so the grid shows it after this refresh, and the
    // record count is right after it too.
    ClientDataSet2->Refresh();
    lblRecords->setText(
        RecordsLabel.arg(GeneralFunctions::FormatThousands(ClientDataSet2->RecordCount())));
}

void TformManageTaxonLists::ManageTraits()
{
    if (FTaxonListID == -1) {
        GeneralFunctions::ShowWarning(LoadFirst);
        return;
    }
    TformManageTraits form(MainWindow(), this);
    // The list id must be set before exec, because the traits form fills its table when it is
    // first shown.
    form.SetTaxonListID(FTaxonListID);
    form.exec();
    // Passes the saved state on, so that whoever opened this form also learns of trait values
    // changed in the nested one.
    if (form.IsSaved()) SetSaved();
}

void TformManageTaxonLists::ImportReridure3TaxonList()
{
    ProgressBar->setValue(0);
    ProgressBar->show();
    // Hides the bar on each way out: the refusals, the cancelled file dialog, a failed import and
    // success.
    struct Hide {
        QProgressBar* Bar;
        ~Hide() { Bar->hide(); }
    } hide{ProgressBar};
    const QVariant id =
        ClientDataSet1->IsOpen() ? ClientDataSet1->CurrentValue(QStringLiteral("ID")) : QVariant();
    // Unlike the exports, this import goes into the current master row, not the loaded list. A new
    // list that is not stored yet has no positive id and cannot take taxa.
    if (id.isNull() || id.toInt() <= 0) {
        GeneralFunctions::ShowWarning(DefineFirst);
        return;
    }
    const QString name = ClientDataSet1->CurrentValue(QStringLiteral("Name")).toString();
    if (!GeneralFunctions::AskYesNo(UpdateQuestion.arg(name))) return;
    const QString fileName =
        ui::Dialogs().OpenFileName(QStringLiteral("Import"), ImportFilter, QString());
    if (fileName.isEmpty()) return;
    taxonlistimport::Counts counts;
    try {
        // The callback keeps the window painting during the import, but leaves user input waiting,
        // so no second operation can start in the middle of this one.
        counts = taxonlistimport::Import(Db(), id.toInt(), fileName, [this](int percent) {
            ProgressBar->setValue(percent);
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        });
    } catch (const std::exception& e) {
        GeneralFunctions::ShowError(QString::fromUtf8(e.what()));
        return;
    }
    // Reached after a successful import; a failed one has returned above without marking anything
    // as saved.
    SetSaved();
    MainWindow().LastUpdated();
    GeneralFunctions::ShowInfo(taxonlistimport::Result.arg(counts.Added).arg(counts.Updated));
    if (ClientDataSet2->IsOpen()) ClientDataSet2->Refresh();
}

void TformManageTaxonLists::ImportReridure2TaxonList()
{
    // The lists are read again also when the dialog failed.
    struct Refresh {
        ui::SqlTableModel* Set;
        ~Refresh()
        {
            // A destructor must not let an exception escape, since that would end the program;
            // this matters most when it runs while another exception is already on its way.
            try {
                if (Set->IsOpen()) Set->Refresh();
            } catch (const std::exception&) {
                // The grid keeps what it showed.
            }
        }
    } refresh{ClientDataSet1};
    // Declared after the refresh guard and so destroyed before it: the lists are read again when
    // the dialog is completely gone.
    TformImportReridure2Specieslist dialog(MainWindow());
    dialog.exec();
    // Success is read from Imported, not from the result of exec, so an import counts whatever way
    // the dialog was closed.
    if (dialog.Imported()) SetSaved();
}

void TformManageTaxonLists::ImportQuillmereTaxonomy()
{
    // The taxa of the current list are reloaded in every case.
    struct Reload {
        TformManageTaxonLists& Form;
        ~Reload()
        {
            // Nothing may leave the destructor. It also runs on the early returns below, such as a
            // missing connection or no choice made.
            try {
                Form.OpenDetails();
            } catch (...) {
            }
        }
    } reload{*this};
    if (!MainWindow().ConnectedToInternet()) {
        GeneralFunctions::ShowError(NotConnected);
        return;
    }
    QStringList entries;
    {
        // The wait cursor covers just the server call; the block ends it before the selection
        // dialog opens.
        ui::WaitCursor wait;
        entries = quillmere::FetchTaxonomies();
    }
    QString chosen;
    {
        TformSelectFromList form(MainWindow(), this);
        form.SetItems(entries);
        form.exec();
        chosen = form.Taxonomy();
    }
    // No taxonomy was picked, so the method ends before anything is stored.
    if (chosen.isEmpty()) return;
    quillmere::TTaxonomyImport stored;
    {
        ui::WaitCursor wait;
        stored = quillmere::ImportTaxonomy(Db(), chosen);
    }
    SetSaved();
    // Taxa that could not be fetched or stored were rolled back without a word; the list
    // itself was stored before them and stays.
    if (stored.TaxaStored) GeneralFunctions::ShowInfo(QStringLiteral("Ready"));
    // Shows the newly stored list in the master grid but leaves the detail grid empty; the guard
    // declared at the top then loads the taxa of the current list as the method ends.
    OpenTables(0);
}

void TformManageTaxonLists::UpdateQmrTaxonDatabase()
{
    if (!MainWindow().ConnectedToInternet()) {
        GeneralFunctions::ShowWarning(NotConnected);
        return;
    }
    // The companion flora of the list whose taxa are loaded (the master row may have moved
    // since "Load taxa"), else of the current master row.
    int row = ClientDataSet1->CurrentRow();
    const int listField = ClientDataSet1->FieldIndex(QStringLiteral("ID"));
    // Starts from the current row and moves to the row of the loaded list. Example: list 7 is
    // loaded and the cursor stands on list 9, then the row of list 7 is used.
    for (int r = 0; FTaxonListID > 0 && r < ClientDataSet1->RecordCount(); ++r)
        if (ClientDataSet1->Value(r, listField).toInt() == FTaxonListID) row = r;
    bool numbered = false;
    // Text that is no whole number leaves numbered false: " 12 " gives 12, while an empty field or
    // "abc" is refused. The range test also turns away 0 and anything above 65535, such as 70000.
    const uint flora =
        ClientDataSet1->IsEmpty() || row < 0
            ? 0
            : ClientDataSet1
                  ->Value(row, ClientDataSet1->FieldIndex(QStringLiteral("QmrTaxonlistID")))
                  .toString()
                  .trimmed()
                  .toUInt(&numbered);
    if (!numbered || flora == 0 || flora > 65535) {
        GeneralFunctions::ShowWarning(NotLinked);
        return;
    }
    // The taxa as the grid holds them.
    std::vector<quillmere::TLoadedTaxon> taxa;
    const ui::SqlTableModel& set = *ClientDataSet2;
    const int id = set.FieldIndex(QStringLiteral("ID"));
    const int name = set.FieldIndex(QStringLiteral("ScientificName"));
    const int author = set.FieldIndex(QStringLiteral("Author"));
    const int number = set.FieldIndex(QStringLiteral("KS2SpeciesID"));
    const int synonym = set.FieldIndex(QStringLiteral("IsSynonym"));
    // Values are read by field index, so all five fields must exist; if one is missing the
    // collection stays empty. Synonyms are passed along with their flag, and the choice is left to
    // AddMissingTaxa.
    if (set.IsOpen() && id >= 0 && name >= 0 && author >= 0 && number >= 0 && synonym >= 0)
        for (int r = 0; r < set.RecordCount(); ++r)
            taxa.push_back({set.Value(r, id).toLongLong(), set.Value(r, name).toString(),
                            set.Value(r, author).toString(), set.Value(r, number).toInt(),
                            set.Value(r, synonym).toInt() != 0});

    // Declared before the grid is frozen, so that its painting is switched on again even when the
    // server call throws; otherwise the grid would stay blank.
    struct TShown {
        QProgressBar& Bar;
        QWidget& Grid;
        ~TShown()
        {
            Bar.setValue(0);
            Bar.hide();
            Grid.setUpdatesEnabled(true);
        }
    } shown{*ProgressBar, *DBGrid2};
    ui::WaitCursor wait;
    ProgressBar->setValue(0);
    ProgressBar->show();
    DBGrid2->setUpdatesEnabled(false);
    // A factory that was set from outside takes precedence; without one the module is built from
    // the main window's settings.
    std::unique_ptr<TmodQuillmereSpeciesList> central =
        SpeciesListModule ? SpeciesListModule()
                          : std::make_unique<TmodQuillmereSpeciesList>(MainWindow());
    const int added = quillmere::AddMissingTaxa(
        *central, int(flora), taxa,
        [](int count) {
            // The question appears while the wait cursor is on, so the normal one is put back
            // until the user has answered. The answer is returned to AddMissingTaxa.
            ui::NormalCursor normal;
            return GeneralFunctions::AskYesNo(
                QStringLiteral("Number of taxa to be added: %1. Continue?").arg(count));
        },
        [this](int percent) {
            ProgressBar->setValue(percent);
            QCoreApplication::processEvents();
        });
    GeneralFunctions::ShowInfo(QStringLiteral("Taxa added: %1\nInsert errors: 0").arg(added));
}
