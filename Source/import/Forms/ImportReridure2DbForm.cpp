/*
 * Imports a plot database kept as a folder of dbf tables, with its dictionary and species folders,
 * either once from the choices in the window or as a batch from a protocol workbook. StartImport()
 * picks the way by AutoFile. Both end in ImportDatabase(), which reads most settings from the
 * controls, so the batch first writes each protocol row into those same controls. LockControls()
 * surrounds each run, because progress updates process events and the window could otherwise react
 * to clicks. Errors gather in lstErrors and, for a batch, also in a CSV log.
 */
#include "ImportReridure2DbForm.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSaveFile>
#include <QShortcut>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>
#include <map>

#include "core/CompanionTaxonomy.h"
#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "core/MainWindowServices.h"
#include "core/Reridure2Format.h"
#include "import/Forms/ImportErrorLog.h"
#include "import/Reridure2Geo.h"
#include "import/Reridure2Module.h"
#include "platform/dbf/Table.h"
#include "platform/settings/IniStore.h"
#include "platform/ui/UserDialogs.h"
#include "platform/workbook/DelimitedWriter.h"
#include "platform/workbook/Workbook.h"

namespace {

QString WithDelimiter(const QString& folder)
{
    // An empty folder stays empty, since a lone slash would name the root and make the box count
    // as filled in. "/data/ks" becomes "/data/ks/".
    if (folder.isEmpty() || folder.endsWith(QLatin1Char('/'))) return folder;
    return folder + QLatin1Char('/');
}

// The path with each component matched to an existing entry ignoring case, so that protocol
// rows written with other capitals find their folders.
QString ResolveCase(const QString& path)
{
    // A path that exists as written is returned at once, which saves listing each folder and keeps
    // an exact spelling from being swapped for an entry that differs only in capitals.
    if (QFileInfo::exists(path)) return path;
    const bool trailing = path.endsWith(QLatin1Char('/'));
    const QStringList parts = path.split(QLatin1Char('/'), Qt::KeepEmptyParts);
    // An absolute path is rebuilt from the root; for a relative one the start stays empty and the
    // first component is looked up in the current folder.
    QString current = path.startsWith(QLatin1Char('/')) ? QStringLiteral("/") : QString();
    for (const QString& part : parts) {
        if (part.isEmpty()) continue;
        const QDir dir(current.isEmpty() ? QStringLiteral(".") : current);
        // A component without a match is kept as written, so the result names something that does
        // not exist and the caller's own check fails on it. With /data/popup on disk,
        // "/Data/Popup/" is rebuilt as "/data/popup/".
        QString match = part;
        for (const QString& entry : dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
            if (entry.compare(part, Qt::CaseInsensitive) == 0) {
                match = entry;
                break;
            }
        current += (current.isEmpty() || current.endsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/")) + match;
    }
    // Empty parts are skipped above, which loses a closing slash; it is put back because folder
    // paths in this form are joined to file names without adding one.
    return trailing ? current + QLatin1Char('/') : current;
}

bool FolderExists(const QString& folder) { return QFileInfo(ResolveCase(folder)).isDir(); }

}  // namespace

TformImportReridure2Db::TformImportReridure2Db(MainWindowServices& mainWindow, QWidget* parent)
    : TImportForm(parent), FMain(mainWindow), FDb(mainWindow.Db())
{
    setWindowTitle(Caption);
    setObjectName(QStringLiteral("formImportReridure2Db"));
    auto* root = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    root->addLayout(form);
    // The edit and button are passed as references to the member pointers, which this fills in.
    // The click handler copies the pointer as e, because the reference parameter is gone by the
    // time the button is clicked.
    const auto folderRow = [&](const QString& label, QLineEdit*& edit, QPushButton*& button) {
        auto* row = new QHBoxLayout;
        edit = new QLineEdit(this);
        button = new QPushButton(QStringLiteral("..."), this);
        row->addWidget(edit);
        row->addWidget(button);
        form->addRow(label, row);
        connect(button, &QPushButton::clicked, this, [this, e = edit] { ChooseFolder(e); });
        connect(edit, &QLineEdit::textChanged, this, &TformImportReridure2Db::UpdateActions);
    };
    folderRow(QStringLiteral("* Database to import (folder with database tables and indexes)"),
              edtDirDatabase, btnDirDatabase);
    folderRow(QStringLiteral("* Database dictionary (folder with lookup tables)"), edtDirDictionary,
              btnDirDictionary);
    folderRow(QStringLiteral("* Species list (folder with table)"), edtDirSpecies, btnDirSpecies);
    connect(edtDirDatabase, &QLineEdit::editingFinished, this, [this] {
        if (!FAutoImport) ShowDatabaseInfo();
    });
    lblMetaData = new QLabel(this);
    form->addRow(QString(), lblMetaData);
    cmxDatasetGroup = new QComboBox(this);
    form->addRow(QStringLiteral("* Dataset group name"), cmxDatasetGroup);
    connect(cmxDatasetGroup, &QComboBox::currentIndexChanged, this, &TformImportReridure2Db::UpdateActions);
    cmxCustodian = new QComboBox(this);
    cmxDeputyCustodian = new QComboBox(this);
    cmxCodePage = new QComboBox(this);
    for (QComboBox* c : {cmxCustodian, cmxDeputyCustodian, cmxCodePage}) c->setMaxVisibleItems(25);
    form->addRow(QStringLiteral("Custodian"), cmxCustodian);
    form->addRow(QStringLiteral("Deputy custodian"), cmxDeputyCustodian);
    form->addRow(QStringLiteral("Code page"), cmxCodePage);
    edtMissingValue = new QSpinBox(this);
    edtMissingValue->setRange(-9999999, 100);
    edtMissingValue->setValue(-9999);
    form->addRow(QStringLiteral("Missing value"), edtMissingValue);

    const auto check = [&](const QString& caption, bool ticked) {
        auto* c = new QCheckBox(caption, this);
        c->setChecked(ticked);
        root->addWidget(c);
        return c;
    };
    chkSynToAcceptedNames = check(QStringLiteral("Convert synonyms to accepted taxon names (synonyms "
                                                 "will be stored as original concept)"),
                                  false);
    chkReindex = check(QStringLiteral("Re-index database before import"), true);
    chkOverwritePlotObservations = check(QStringLiteral("Overwrite existing plot observations"), false);
    chkOemToAnsi = check(QStringLiteral("Convert OEM strings to ANSI strings"), false);
    chkDeleteEmptyPlotobservations = check(QStringLiteral("Mark empty plot observation as deleted"), false);
    chkCreateNewGUIDs = check(QStringLiteral("Create new GUIDs'"), false);
    // The two options exclude each other, and each handler unticks the other. They listen to
    // clicked, which setChecked() does not emit, so neither handler sets off the other and values
    // written by the batch raise no warning.
    connect(chkCreateNewGUIDs, &QCheckBox::clicked, this, [this](bool on) {
        if (!on) return;
        GeneralFunctions::ShowWarning(QStringLiteral(
            "Warning. This will delete the dataset that has the same name as the Reridure2 database"));
        chkOverwritePlotObservations->setChecked(false);
    });
    connect(chkOverwritePlotObservations, &QCheckBox::clicked, this, [this](bool on) {
        if (on) chkCreateNewGUIDs->setChecked(false);
    });

    auto* access = new QGroupBox(QStringLiteral("Access regime"), this);
    auto* accessLayout = new QHBoxLayout(access);
    radGrpAccessRegime = new QButtonGroup(this);
    int id = 0;
    // The ids run from 0 to 3 in this order and ImportDatabase() casts the checked one to
    // TAccessRegime, so the captions must stay in the order of that enum.
    for (const char* c : {"Undefined", "Free", "Semi-restricted", "Restricted"}) {
        auto* r = new QRadioButton(QString::fromLatin1(c), access);
        accessLayout->addWidget(r);
        radGrpAccessRegime->addButton(r, id++);
    }
    radGrpAccessRegime->button(0)->setChecked(true);
    root->addWidget(access);

    auto* projects = new QGroupBox(QStringLiteral("Projects to connect the dataset to"), this);
    auto* projectsLayout = new QVBoxLayout(projects);
    chkLstProjects = new QListWidget(projects);
    projectsLayout->addWidget(chkLstProjects);
    root->addWidget(projects);

    auto* format = new QGroupBox(QStringLiteral("Format longitude/latitude"), this);
    auto* formatLayout = new QGridLayout(format);
    radGrpLngLatFormat = new QButtonGroup(this);
    id = 0;
    // As with the access regime, the id becomes a TLngLatFormat, so the order of the captions is
    // part of the meaning.
    for (const char* c : {"Decimal degrees", "Degrees/mins/secs", "Degrees, decimal mins"}) {
        auto* r = new QRadioButton(QString::fromLatin1(c), format);
        formatLayout->addWidget(r, 0, id);
        radGrpLngLatFormat->addButton(r, id++);
    }
    radGrpLngLatFormat->button(0)->setChecked(true);
    edtLngLatWidth = new QSpinBox(format);
    edtLngLatDecimals = new QSpinBox(format);
    // Width and decimals play no part in decimal degrees, the format checked at the start, so both
    // boxes begin disabled and follow the clicks on the format buttons. The upper limit of 100
    // also keeps the values within the quint8 they are cast to.
    for (QSpinBox* s : {edtLngLatWidth, edtLngLatDecimals}) {
        s->setRange(0, 100);
        s->setEnabled(false);
    }
    formatLayout->addWidget(new QLabel(QStringLiteral("Width"), format), 1, 0);
    formatLayout->addWidget(edtLngLatWidth, 1, 1);
    formatLayout->addWidget(new QLabel(QStringLiteral("Decimals"), format), 1, 2);
    formatLayout->addWidget(edtLngLatDecimals, 1, 3);
    connect(radGrpLngLatFormat, &QButtonGroup::idClicked, this, [this](int id) {
        edtLngLatWidth->setEnabled(id != llDecDegrees);
        edtLngLatDecimals->setEnabled(id != llDecDegrees);
    });
    root->addWidget(format);

    root->addWidget(new QLabel(QStringLiteral("Error log"), this));
    lstErrors = new QListWidget(this);
    root->addWidget(lstErrors);
    btnExportErrors = new QPushButton(QStringLiteral("Save error log"), this);
    connect(btnExportErrors, &QPushButton::clicked, this, &TformImportReridure2Db::ExportErrors);
    lblProgress = new QLabel(QStringLiteral("Progress..."), this);
    ProgressBar = new QProgressBar(this);
    ProgressBar->setRange(0, 100);
    root->addWidget(lblProgress);
    root->addWidget(ProgressBar);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnExportErrors);
    buttons->addStretch();
    btnImport = new QPushButton(QStringLiteral("Import"), this);
    btnClose = new QPushButton(QStringLiteral("Close"), this);
    buttons->addWidget(btnImport);
    buttons->addWidget(btnClose);
    root->addLayout(buttons);
    // The box is never shown by this code; it is a switch that starts on and is read at the end of
    // a batch.
    chkOptimizeAfterImport = new QCheckBox(QStringLiteral("Optimize database after import"), this);
    chkOptimizeAfterImport->setChecked(true);
    chkOptimizeAfterImport->hide();
    auto* help = new QShortcut(QKeySequence(Qt::Key_F1), this);
    connect(help, &QShortcut::activated, this,
            [this] { FMain.LaunchHelp(false, QStringLiteral("Import_Reridure_v2_database")); });
    connect(btnImport, &QPushButton::clicked, this, &TformImportReridure2Db::StartImport);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::close);
    Timer = new QTimer(this);
    Timer->setInterval(500);
    Timer->setSingleShot(true);
    // The delayed start goes through the button, and click() does nothing on a disabled button.
    // That is why UpdateActions() enables it for BatchImport whatever the boxes hold.
    connect(Timer, &QTimer::timeout, this, [this] { btnImport->click(); });

    lblProgress->clear();
    if (FDb.IsDutchDb()) {
        // These controls are kept in a list because LockControls() enables the window's children
        // again after a run and must then disable this set once more.
        FDutchLocked = {format, access, cmxCodePage, cmxCustodian, cmxDeputyCustodian, projects};
        for (QWidget* w : FDutchLocked) w->setEnabled(false);
        chkOemToAnsi->setChecked(true);
    }
    // From here on, filling the group combo and the boxes fires UpdateActions(), which uses
    // btnImport and all four inputs, so this has to follow the creation of the controls.
    FDb.GetDatasetGroups(cmxDatasetGroup);
    settings::IniStore& reg = FMain.Registry();
    edtDirDatabase->setText(reg.ReadString(SettingsSection, QStringLiteral("DatabasePath")));
    edtDirDictionary->setText(reg.ReadString(SettingsSection, QStringLiteral("PopupPath")));
    edtDirSpecies->setText(reg.ReadString(SettingsSection, QStringLiteral("SpeciesPath")));
    UpdateActions();
}

TformImportReridure2Db::~TformImportReridure2Db() = default;

void TformImportReridure2Db::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The lists are filled at the first show only; filling them again when the window reappears
    // would throw away the user's choices.
    if (FShown) return;
    FShown = true;
    FillCodePages();
    FillCustodians();
    FillProjects();
    LoadWorldMap();
    // A batch takes the group from each protocol row. For a manual import with several groups none
    // is preselected, which keeps Import disabled until the user decides; a single group is left
    // as it is.
    if (BatchImport)
        Timer->start();
    else if (cmxDatasetGroup->count() > 1)
        cmxDatasetGroup->setCurrentIndex(-1);
    UpdateActions();
    edtDirDatabase->setFocus();
}

void TformImportReridure2Db::closeEvent(QCloseEvent* event)
{
    // While an import runs the boxes are not saved, since in a batch they hold the folders of the
    // current protocol row.
    if (!FBusy) {
        settings::IniStore& reg = FMain.Registry();
        reg.WriteString(SettingsSection, QStringLiteral("DatabasePath"), edtDirDatabase->text());
        reg.WriteString(SettingsSection, QStringLiteral("PopupPath"), edtDirDictionary->text());
        reg.WriteString(SettingsSection, QStringLiteral("SpeciesPath"), edtDirSpecies->text());
    }
    TImportForm::closeEvent(event);
}

void TformImportReridure2Db::LoadWorldMap()
{
    const QString maps = WithDelimiter(FMain.MapsFolder());
    QString folder, split, plain;
    if (FDb.IsDutchDb()) {
        folder = QStringLiteral("Netherlands/");
        split = QStringLiteral("netherlands_split.shp");
        plain = QStringLiteral("netherlands.shp");
    } else if (FDb.IsEVADb()) {
        folder = QStringLiteral("Europe/");
        split = QStringLiteral("countries_split.shp");
        plain = QStringLiteral("countries.shp");
    } else {
        folder = QStringLiteral("World/");
        split = QStringLiteral("World_Countries_split.shp");
        plain = QStringLiteral("World_Countries.shp");
    }
    // The "_split" map is preferred and the plain one is the fallback. An empty FWorldMapFile is
    // the sign for "no map", so the name is cleared only after the warning has used it.
    FWorldMapFile = maps + folder + split;
    if (!QFileInfo::exists(FWorldMapFile)) FWorldMapFile = maps + folder + plain;
    if (!QFileInfo::exists(FWorldMapFile)) {
        // The import then runs without the country check.
        GeneralFunctions::ShowWarning(QStringLiteral("Unable to load ") + FWorldMapFile);
        FWorldMapFile.clear();
    }
}

void TformImportReridure2Db::FillCodePages()
{
    cmxCodePage->clear();
    // Entry 0 is blank and stands for "no code page". ImportDatabase() therefore accepts only an
    // index above 0, and the batch falls back to 0 for an unknown page.
    cmxCodePage->addItem(QString(), -1);
    try {
        TOwnedList<TIdName> pages;
        // A failure here costs only the list: the blank entry is already in place, so an import
        // without a code page remains possible.
        FDb.GetCodePages(pages);
        for (const auto& p : pages) cmxCodePage->addItem(p->Name, p->ID);
    } catch (const std::exception& e) {
        GeneralFunctions::ShowWarning(QString::fromUtf8(e.what()));
    }
}

void TformImportReridure2Db::FillCustodians()
{
    TOwnedList<TCustodian> list;
    FDb.GetCustodians(list);
    for (QComboBox* c : {cmxCustodian, cmxDeputyCustodian}) {
        c->clear();
        for (const auto& item : list) c->addItem(item->NameCustodian, item->ID);
        // The first item added to an empty combo becomes current by itself; resetting to -1 keeps
        // a custodian from being assigned without a choice.
        c->setCurrentIndex(-1);
    }
}

void TformImportReridure2Db::FillProjects()
{
    chkLstProjects->clear();
    TOwnedList<TProject> list;
    FDb.GetProjects(list);
    for (const auto& p : list) {
        auto* item = new QListWidgetItem(p->Name, chkLstProjects);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
        // The project id travels with the item, so ImportDatabase() can collect the ticked
        // projects without asking the database again.
        item->setData(Qt::UserRole, p->ID);
    }
    if (list.empty()) chkLstProjects->setEnabled(false);
}

void TformImportReridure2Db::ChooseFolder(QLineEdit* edit)
{
    const QString folder = ui::Dialogs().SelectFolder(QStringLiteral("Select folder"), edit->text());
    if (!folder.isEmpty()) edit->setText(folder);
}

void TformImportReridure2Db::ShowDatabaseInfo()
{
    lblMetaData->clear();
    const QString folder = WithDelimiter(edtDirDatabase->text());
    // The file is looked for in lower case first and then in any capitals, so KSWIN.DBF is found
    // on a file system that tells them apart.
    const QString file = ResolveCase(folder + Reridure2Format::KsWinFile.toLower());
    if (folder.isEmpty() || !QFileInfo::exists(file)) return;
    try {
        dbf::Table t(file);
        t.Open(dbf::OpenMode::ReadOnly);
        // The information comes from the first record; an empty table leaves the label blank, as a
        // missing file does.
        if (t.Eof()) return;
        QString dictionary = t.String(QStringLiteral("DICTIONARY")).trimmed();
        if (dictionary.isEmpty()) dictionary = QStringLiteral("default");
        lblMetaData->setText(QStringLiteral("Taxonomy: %1; Popup: %2")
                                 .arg(t.String(QStringLiteral("FLORA")).trimmed(), dictionary));
    } catch (const std::exception&) {
        // A damaged kswin.dbf only leaves the information out.
    }
}

void TformImportReridure2Db::UpdateActions()
{
    // Only presence is checked here, not whether the folders exist. The species, dictionary and
    // database boxes and a dataset group are all required, except in a batch, which fills them
    // itself later.
    btnImport->setEnabled(BatchImport ||
                          (!edtDirDatabase->text().isEmpty() && !edtDirDictionary->text().isEmpty() &&
                           !edtDirSpecies->text().isEmpty() && cmxDatasetGroup->currentIndex() >= 0));
}

void TformImportReridure2Db::LockControls(bool lock)
{
    FBusy = lock;
    // Events are processed before and after the switch, so input already waiting is handled first
    // and the new state is painted before long work blocks the window.
    QCoreApplication::processEvents();
    // Only direct children are switched. Controls inside the group boxes are blocked through their
    // parent and keep their own state, so the width and decimals boxes come back disabled if they
    // were so before.
    for (QWidget* w : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        // The progress bar and the error list stay enabled so that the user can follow the run and
        // scroll through the messages.
        if (qobject_cast<QProgressBar*>(w) || qobject_cast<QListWidget*>(w)) continue;
        w->setEnabled(!lock);
    }
    if (!lock)
        for (QWidget* w : FDutchLocked) w->setEnabled(false);
    QCoreApplication::processEvents();
}

void TformImportReridure2Db::StartImport()
{
    if (!AutoFile.isEmpty() && QFileInfo::exists(AutoFile)) {
        // The result of the batch means "close the window". It is false only when some database
        // was not imported, so the window then stays open; problems found before the first import,
        // already shown as warnings, return true as well.
        if (RunBatchImport(AutoFile)) close();
    } else
        RunImport();
    activateWindow();
}

bool TformImportReridure2Db::RunImport()
{
    lstErrors->clear();
    QCoreApplication::processEvents();
    LockControls(true);
    bool ok = false;
    try {
        ok = ImportDatabase();
    } catch (const std::exception& e) {
        GeneralFunctions::ShowError(QString::fromUtf8(e.what()));
    }
    // The first ": " in a message becomes a tab, which separates the part before it from the text:
    // "12: unknown species" turns into "12", a tab and "unknown species". Later colons stay.
    // Messages without one are left alone.
    for (int i = 0; i < lstErrors->count(); ++i) {
        QListWidgetItem* item = lstErrors->item(i);
        QString text = item->text();
        const int p = text.indexOf(QLatin1String(": "));
        if (p >= 0) text.replace(p, 2, QLatin1Char('\t'));
        item->setText(text);
    }
    if (ok)
        GeneralFunctions::ShowInfo(QStringLiteral("Database imported with %1 errors").arg(lstErrors->count()));
    // Unlocking enables btnImport along with the other children, so UpdateActions() has to come
    // after it to restore the rule for the button.
    LockControls(false);
    UpdateActions();
    FMain.LastUpdated();
    return ok;
}

bool TformImportReridure2Db::ImportDatabase()
{
    TArrayOfInteger projects;
    for (int i = 0; i < chkLstProjects->count(); ++i)
        if (chkLstProjects->item(i)->checkState() == Qt::Checked)
            projects << chkLstProjects->item(i)->data(Qt::UserRole).toInt();
    // The slash is written back into the boxes, so the paths read below and those saved on closing
    // all end in one.
    for (QLineEdit* e : {edtDirDatabase, edtDirDictionary, edtDirSpecies})
        e->setText(WithDelimiter(e->text()));

    TmodReridure2 module(FDb, FMain);
    // The destructor copies the flora found by the module into FAssignedFlora on every way out,
    // exceptions included. It is declared after the module and so is destroyed before it, while
    // Module is still valid. The batch reads FAssignedFlora after the import.
    struct AssignedFlora {
        QString& Target;
        TmodReridure2& Module;
        ~AssignedFlora() { Target = Module.AssignedFlora; }
    } keepFlora{FAssignedFlora, module};
    const QString mapping = FMain.ApplicationFolder() + QStringLiteral("AutoImport/Field_Mapping.xlsx");
    if (QFileInfo::exists(mapping)) module.LoadFieldMapping(mapping);
    // Both files are optional extras for this kind of database; a name that is empty or not on
    // disk is skipped without a message.
    if (FMain.IssPlotDb()) {
        if (!FFormationFile.isEmpty() && QFileInfo::exists(FFormationFile))
            module.LoadPlotFormations(FFormationFile);
        if (!FLocationFile.isEmpty() && QFileInfo::exists(FLocationFile))
            module.LoadPlotLocations(FLocationFile);
    }

    module.AutoImport = FAutoImport;
    module.SynonymsToAcceptedNames = chkSynToAcceptedNames->isChecked();
    // Processing events here keeps the label painted during the import. It also lets input
    // through, so the controls have to be locked by the caller.
    module.OnLabel = [this](const QString& text) {
        lblProgress->setText(text);
        QCoreApplication::processEvents();
    };
    module.Progress = Progress();
    module.DatabasePath = ResolveCase(edtDirDatabase->text());
    module.DictionaryPath = ResolveCase(edtDirDictionary->text());
    module.SpecieslistPath = ResolveCase(edtDirSpecies->text());
    module.TaxonListAbbr = FTaxonListAbbr;
    module.DutchVersion = FDb.IsDutchDb();
    // The button rule demands a group for a manual import, so this fallback to the first group
    // matters for calls that do not depend on that rule.
    if (cmxDatasetGroup->currentIndex() < 0 && cmxDatasetGroup->count() > 0)
        cmxDatasetGroup->setCurrentIndex(0);
    module.DatasetGroup = cmxDatasetGroup->currentText();
    // Here and for the deputy, -1 tells the module that no custodian was chosen; currentData()
    // without a selection would convert to 0 instead.
    module.Custodian = cmxCustodian->currentIndex() >= 0 ? cmxCustodian->currentData().toInt() : -1;
    module.DeputyCustodian =
        cmxDeputyCustodian->currentIndex() >= 0 ? cmxDeputyCustodian->currentData().toInt() : -1;
    module.AssociatedCustodian = FAssociatedCustodian;
    module.CodePage = cmxCodePage->currentIndex() > 0 ? cmxCodePage->currentData().toInt() : -1;
    module.Reindex = chkReindex->isChecked();
    // checkedId() gives -1 when no button is checked, which is not a value of the enum; max()
    // turns it into the first one.
    module.AccessRegime = TAccessRegime(std::max(0, radGrpAccessRegime->checkedId()));
    module.GIVD = FGIVD;
    module.HideSpecies = FHideSpecies;
    module.MissingValue = edtMissingValue->value();
    module.Dataset = FDataset;
    module.OemTranslate = chkOemToAnsi->isChecked();
    module.OverwritePlotsObservations = chkOverwritePlotObservations->isChecked();
    module.MarkEmptyPlotsAsDeleted = chkDeleteEmptyPlotobservations->isChecked();
    module.CreateNewGUIDs = chkCreateNewGUIDs->isChecked();
    module.Projects = projects;
    module.FormatLngLat = {TLngLatFormat(std::max(0, radGrpLngLatFormat->checkedId())),
                           quint8(edtLngLatWidth->value()), quint8(edtLngLatDecimals->value())};
    TReridure2GisGeo geo(FMain.ApplicationFolder() + QStringLiteral("Maps/Europe/DEM/EU_dem_100m.tif"),
                         FWorldMapFile, FDb.IsEVADb() ? QStringLiteral("CODE") : QStringLiteral("ISO2"),
                         FDb.IsEVADb(), 5000);
    // The module gets only a pointer, so geo has to live in this function until Import() has
    // returned.
    module.Geo = &geo;
    bool ok = false;
    try {
        ok = module.Import();
    } catch (...) {
        // The messages collected before the failure are saved for the list, then the exception
        // goes on to RunImport() or the batch loop, which reports it. Without this step they would
        // be lost with the module.
        lstErrors->addItems(module.Errors);
        throw;
    }
    lstErrors->addItems(module.Errors);
    return ok;
}

void TformImportReridure2Db::ExportErrors()
{
    GeneralFunctions::ShowingErrors([this] {
        importforms::TImportErrorLog::SaveList(*lstErrors, QStringLiteral("ImportKS2Errors.txt"));
    });
}

// ------------------------------------------------------------------------------------ batch

bool TformImportReridure2Db::RunBatchImport(const QString& protocolFile)
{
    // This is handed to the module by ImportDatabase() and also keeps ShowDatabaseInfo() from
    // running when a path box finishes editing.
    FAutoImport = true;
    if (FMain.IssPlotDb()) {
        FFormationFile.clear();
        FLocationFile = FMain.ApplicationFolder() +
                        QStringLiteral("AutoImport/sPlot_metadata_2015-04-11_with_LAT, LON & PRECISION.xlsx");
    }
    workbook::Workbook book;
    try {
        book = workbook::Workbook::Load(protocolFile);
    } catch (const std::exception& e) {
        GeneralFunctions::ShowWarning(QString::fromUtf8(e.what()));
        return true;
    }
    // One protocol can serve several databases, with a sheet named after each. If none fits, the
    // user may pick one; cancelling leaves the index negative and ends the batch with a warning.
    int sheetIndex = book.IndexOfSheet(FMain.CurrentDatabase());
    if (sheetIndex < 0) {
        QStringList names;
        for (int i = 0; i < book.SheetCount(); ++i) names << book.SheetAt(i).Name();
        QString chosen;
        if (ui::Dialogs().InputCombo(QStringLiteral("Sheet names in Excel file"),
                                     QStringLiteral("Select a sheet"), names, chosen, QString()))
            sheetIndex = book.IndexOfSheet(chosen);
        if (sheetIndex < 0) {
            GeneralFunctions::ShowWarning(
                QStringLiteral("No match of database name with one of the sheets in the Excel file"));
            return true;
        }
    }
    const workbook::Sheet& sheet = book.SheetAt(sheetIndex);
    // Columns are found by their heading in any order and any capitals. Blank headings are
    // ignored, while a repeated one stops the batch, as it would be unclear which column counts.
    std::map<QString, int> header;
    for (int c = 0; c < sheet.ColCount(); ++c) {
        const QString h = sheet.Text(0, c).trimmed().toLower();
        if (h.isEmpty()) continue;
        if (!header.emplace(h, c).second) {
            GeneralFunctions::ShowWarning(QStringLiteral("Duplicate column header '%1'").arg(h));
            return true;
        }
    }
    if (!header.count(QStringLiteral("import"))) {
        GeneralFunctions::ShowWarning(QStringLiteral("The very first column header 'Import' is missing"));
        return true;
    }
    // A column that is absent reads as empty text, so every column but "Import" is optional for
    // this lookup. DataPath is the exception in form: its separators are converted and a closing
    // slash is added, because folder names are appended to it directly.
    const auto cell = [&](const char* name, int row) {
        const auto it = header.find(QString::fromLatin1(name).toLower());
        if (it == header.end()) return QString();
        QString v = sheet.Text(row, it->second).trimmed();
        if (it->first == QLatin1String("datapath")) v = WithDelimiter(QDir::fromNativeSeparators(v));
        return v;
    };
    // Row 0 holds the headings, so at most rows 1 to 999 are looked at. Any text in the Import
    // column selects a row.
    const int lastRow = std::min(sheet.RowCount(), 1000);
    std::vector<int> rows;
    for (int r = 1; r < lastRow; ++r)
        if (!cell("Import", r).isEmpty()) rows.push_back(r);

    struct TFolders {
        QString Database, Species, Dictionary, Prefix;
    };
    const auto foldersOf = [&](int r) {
        TFolders f;
        const QString dataPath = cell("DataPath", r);
        QString base = dataPath;
        const QString db = cell("DbName", r);
        // A normal database lies in Data/ below DataPath, next to Species/ and Popup/. A resurvey
        // path already points at the folder holding the databases, so the name is appended as
        // written and the 14 characters of "Data/Resurvey/" are cut out to find the shared
        // folders: "/ks/Data/Resurvey/" gives the base "/ks/".
        if (!dataPath.toLower().contains(QLatin1String("resurvey")))
            f.Database = base + QStringLiteral("Data/") + GeneralFunctions::UpperFirst(db) + QLatin1Char('/');
        else {
            f.Database = dataPath + db + QLatin1Char('/');
            const int p = base.indexOf(QLatin1String("Data/Resurvey/"), 0, Qt::CaseInsensitive);
            if (p >= 0) base.remove(p, 14);
        }
        QString species = cell("SpeciesList", r);
        // A dash in third place marks a two-letter prefix. "NL-Flora" gives the prefix "NL-" and
        // the folder name from "Flora"; the prefix later becomes FTaxonListAbbr. A name without it
        // is used whole.
        if (species.size() >= 3 && species[2] == QLatin1Char('-')) {
            f.Prefix = species.left(3);
            species = species.mid(3);
        }
        f.Species = base + QStringLiteral("Species/") + GeneralFunctions::UpperFirst(species) + QLatin1Char('/');
        f.Dictionary = base + QStringLiteral("Popup/");
        if (!cell("PopupList", r).isEmpty()) f.Dictionary += cell("PopupList", r) + QLatin1Char('/');
        return f;
    };

    // Every folder problem of every row, before anything is imported.
    bool foldersOk = true;
    for (int r : rows) {
        const TFolders f = foldersOf(r);
        if (FolderExists(f.Database)) {
            for (const char* t : {"kshabita", "ksabund", "remarks", "ksadmin"})
                if (!QFileInfo::exists(ResolveCase(f.Database + QString::fromLatin1(t) + QStringLiteral(".dbf")))) {
                    GeneralFunctions::ShowWarning(QStringLiteral("File '../%1/%2.dbf' does not exist")
                                                      .arg(QDir(f.Database).dirName(), QString::fromLatin1(t)));
                    foldersOk = false;
                }
        } else {
            GeneralFunctions::ShowWarning(QStringLiteral("Data folder '%1' does not exist").arg(f.Database));
            foldersOk = false;
        }
        if (!FolderExists(f.Species)) {
            GeneralFunctions::ShowWarning(QStringLiteral("Species list folder '%1' does not exist").arg(f.Species));
            foldersOk = false;
        }
        // Without a PopupList the shared Popup/ folder is used, and its presence is not checked
        // here.
        if (!cell("PopupList", r).isEmpty() && !FolderExists(f.Dictionary)) {
            GeneralFunctions::ShowWarning(QStringLiteral("Popup folder '%1' does not exist").arg(f.Dictionary));
            foldersOk = false;
        }
    }
    // One bad row stops the whole batch, so the user gets all the warnings at once and no database
    // has been changed yet.
    if (!foldersOk) return true;

    // The batch log goes beside the protocol workbook that the user chose.
    FBatchLog = QFileInfo(protocolFile).absoluteDir().filePath(QStringLiteral("KS3ImportErrors.csv"));
    QStringList log = {QStringLiteral("Database,Releve,Error")};
    // The whole log is written anew after each database, replacing the earlier file on commit. If
    // the batch breaks off, the file still covers the databases finished before. A log from a
    // former batch in that folder is overwritten.
    const auto writeLog = [&] {
        QSaveFile out(FBatchLog);
        if (!out.open(QIODevice::WriteOnly) ||
            out.write((log.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8()) < 0 || !out.commit())
            throw std::runtime_error(QStringLiteral("Unable to create file '%1'").arg(FBatchLog).toStdString());
    };
    const auto logLine = [&](const QString& db, const QString& line) {
        // For the Dutch database, messages that mention PROJECT or AUTHOR after the first colon
        // are left out of the log; they still show in lstErrors.
        if (FDb.IsDutchDb()) {
            const int colon = line.indexOf(QLatin1Char(':'));
            const QString rest = colon >= 0 ? line.mid(colon + 1) : line;
            if (rest.contains(QLatin1String("PROJECT")) || rest.contains(QLatin1String("AUTHOR"))) return;
        }
        // The text before the first colon becomes the Releve column: "12: bad date" gives "12" and
        // "bad date". A line without a colon leaves that column empty and goes whole into Error.
        const int colon = line.indexOf(QLatin1Char(':'));
        const QString releve = colon >= 0 ? line.left(colon).trimmed() : QString();
        const QString error = colon >= 0 ? line.mid(colon + 1).trimmed() : line.trimmed();
        log << workbook::AlwaysQuotedLine({db, releve, error}, QLatin1Char(','));
    };

    bool allOk = true;
    for (int r : rows) {
        lstErrors->clear();
        QCoreApplication::processEvents();
        const TFolders f = foldersOf(r);
        edtDirDatabase->setText(f.Database);
        edtDirSpecies->setText(f.Species);
        edtDirDictionary->setText(f.Dictionary);
        const QString group = cell("DbGroup", r);
        // A group that is not in the list yet is added, so the protocol can name a new one; it is
        // then selected by text like the others.
        if (cmxDatasetGroup->findText(group) < 0) cmxDatasetGroup->addItem(group);
        cmxDatasetGroup->setCurrentIndex(cmxDatasetGroup->findText(group));
        for (auto [name, combo] : {std::pair{"CustodianID", cmxCustodian}, std::pair{"DeputyCustodianID", cmxDeputyCustodian}}) {
            bool okId = false;
            const int idValue = cell(name, r).toInt(&okId);
            // An id that is empty, not a number or not in the list clears the choice, so the
            // custodian of the previous row cannot carry over.
            combo->setCurrentIndex(okId ? combo->findData(idValue) : -1);
        }
        bool okAssoc = false;
        FAssociatedCustodian = cell("AssociatedCustodianID", r).toInt(&okAssoc);
        if (!okAssoc) FAssociatedCustodian = -1;
        // Format, width and decimals go back to their defaults first, because a row with an empty
        // GeoRef sets none of them and would otherwise inherit those of the row before.
        radGrpLngLatFormat->button(0)->setChecked(true);
        edtLngLatWidth->setValue(0);
        edtLngLatDecimals->setValue(0);
        const QString geo = cell("GeoRef", r);
        if (geo == QLatin1String("DegreesDecMin"))
            radGrpLngLatFormat->button(llDegreesDecMin)->setChecked(true);
        else if (geo.left(13) == QLatin1String("DegreesMinSec")) {
            radGrpLngLatFormat->button(llDegreesMinSec)->setChecked(true);
            bool okW = false, okD = false;
            // The digits follow the 13 letters of the name: two for the width and one for the
            // decimals. "DegreesMinSec102" gives width 10 and decimals 2, and a width of 8 has to
            // be written "08".
            const int w = geo.mid(13, 2).toInt(&okW);
            const int d = geo.mid(15, 1).toInt(&okD);
            if (!okW || !okD)
                throw std::invalid_argument(QStringLiteral("'%1' is not a valid integer value").arg(geo).toStdString());
            edtLngLatWidth->setValue(w);
            edtLngLatDecimals->setValue(d);
        }
        FGIVD = cell("GIVD-Code", r);
        int position = 0;
        for (const char* p : {"EVA", "BrBl", "sPlot"}) {
            // The three columns belong to the first three projects by position, not by name, so
            // the order in which GetProjects() lists them matters. Columns beyond the end of a
            // shorter list are ignored.
            if (position < chkLstProjects->count())
                chkLstProjects->item(position)->setCheckState(
                    cell(p, r).compare(QLatin1String("x"), Qt::CaseInsensitive) == 0 ? Qt::Checked : Qt::Unchecked);
            ++position;
        }
        bool okPage = false;
        const int page = cell("CodePage", r).toInt(&okPage);
        // An empty, malformed or unknown page selects the blank entry 0, which ImportDatabase()
        // passes on as -1.
        cmxCodePage->setCurrentIndex(okPage ? std::max(0, cmxCodePage->findData(page)) : 0);
        const auto ticked = [&](const char* name) {
            return cell(name, r).compare(QLatin1String("x"), Qt::CaseInsensitive) == 0;
        };
        FHideSpecies = ticked("HideSpecies");
        FDataset = cell("Dataset", r);
        // The Dutch database has the conversion on whatever the protocol says, matching the tick
        // set in the constructor.
        chkOemToAnsi->setChecked(FDb.IsDutchDb() || ticked("OemConversion"));
        chkOverwritePlotObservations->setChecked(ticked("Overwrite"));
        chkDeleteEmptyPlotobservations->setChecked(ticked("DeleteEmptyPlots"));
        bool okMissing = false;
        const int missing = cell("MissingValue", r).toInt(&okMissing);
        // Without a valid number the form's own default of -9999 is restored, so that a value from
        // an earlier row does not stay behind.
        edtMissingValue->setValue(okMissing ? missing : -9999);
        // Any text in SynConversion switches this on, unlike the columns above, which need an "x".
        chkSynToAcceptedNames->setChecked(!cell("SynConversion", r).isEmpty());
        FTaxonListAbbr = f.Prefix;
        QCoreApplication::processEvents();
        LockControls(true);
        const QString dbName = cell("DbName", r);
        bool ok = false;
        try {
            // The batch calls this directly instead of RunImport(), which would show a message box
            // for each database and replace the ": " that logLine() splits at.
            ok = ImportDatabase();
            if (!ok) logLine(dbName, QStringLiteral("Not imported"));
        } catch (const std::exception& e) {
            // The import of this database was rolled back; the batch goes on with the next.
            logLine(dbName, QStringLiteral(": ") + QString::fromUtf8(e.what()));
        }
        if (ok && !cell("QmrSpecListID", r).isEmpty()) {
            bool okQmr = false;
            const int qmr = cell("QmrSpecListID", r).toInt(&okQmr);
            // The id is stored as a quint16, so anything outside 0 to 65535 is refused instead of
            // being wrapped by the cast; 65536 would otherwise become 0.
            if (!okQmr || qmr < 0 || qmr > 65535)
                throw std::invalid_argument(
                    QStringLiteral("'%1' is not a valid integer value").arg(cell("QmrSpecListID", r)).toStdString());
            // When the module has reported a flora, the list name is built from it with the row's
            // prefix: "NL-" and "Flora" give "NL-Flora". Otherwise the SpeciesList cell is used,
            // which still contains its prefix.
            const QString list = FAssignedFlora.isEmpty() ? cell("SpeciesList", r) : FTaxonListAbbr + FAssignedFlora;
            FDb.StoreQmrSpeciesListID(list, quint16(qmr));
        }
        // ImportDatabase() has put the module's messages in the list even if it failed, so they
        // follow the line about the failure in the log.
        for (int i = 0; i < lstErrors->count(); ++i) logLine(dbName, lstErrors->item(i)->text());
        writeLog();
        allOk = allOk && ok;
        LockControls(false);
    }
    GeneralFunctions::ShowInfo(QStringLiteral("Error log in '%1'").arg(QFileInfo(FBatchLog).absolutePath()));
    // This runs once after all rows, not per database, and also when some of them failed.
    if (chkOptimizeAfterImport->isChecked() && FDb.IsDutchDb()) UpdateNLSpecieslist(FDb);
    return allOk;
}
