/*
 * Builds the "Settings" dialog, in which each program folder has an edit, a browse button and an
 * entry in FEdits naming its settings key. Typing or browsing changes an edit's text, and that
 * enables the save action; saving walks FEdits, writes the texts to the settings store and, when
 * the checked folders exist, marks the program for a restart and closes the dialog. The order in
 * which the constructor adds the edits is therefore also the order of checking and writing. The
 * photo box stands apart from this: a click on it changes the open database at once, without the
 * save action.
 */
#include "ManageFoldersForm.h"

#include <QAction>
#include <QCheckBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <exception>

#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "core/MainWindowServices.h"
#include "platform/fs/FileSystem.h"
#include "platform/settings/IniStore.h"
#include "platform/ui/UserDialogs.h"

namespace {

const QString FoldersGeneral = QStringLiteral("General");

}  // namespace

TformManageFolders::TformManageFolders(MainWindowServices& mainWindow, QWidget* parent)
    : TformBaseSave(mainWindow, QStringLiteral("formManageFolders"), parent)
{
    setWindowTitle(QStringLiteral("Settings"));

    // AddFolderEdit takes this grid back from RzPanel1's layout, so it has to be installed before
    // the first folder is added.
    auto* grid = new QGridLayout(RzPanel1);
    grid->setColumnStretch(1, 1);
    grid->setColumnMinimumWidth(1, 360);

    // The three database folders are written as they stand; the others are checked.
    edtPrivateDatabases = AddFolderEdit(
        QStringLiteral("edtPrivateDatabases"), QStringLiteral("Private plot databases"),
        ftPrivateDatabases, QStringLiteral("PrivateDatabaseFolder"), false, false);
    edtSharedDatabases =
        AddFolderEdit(QStringLiteral("edtSharedDatabases"), QStringLiteral("Shared plot databases"),
                      ftSharedDatabases, QStringLiteral("SharedDatabaseFolder"), false, false);
    edtSharedDatabases->setPlaceholderText(
        QStringLiteral("Leave this field empty if there is only a single folder for storing "
                       "databases"));
    edtBackupDatabases =
        AddFolderEdit(QStringLiteral("edtBackupDatabases"), QStringLiteral("Database backups"),
                      ftBackupDatabases, QStringLiteral("BackupDatabaseFolder"), false, false);
    // From here on the texts are checked on saving, in this order. If the EXPERT folder is
    // missing, Maps has already been written, while the folders from CORVANE down to the Hunt
    // duplicates keep their stored values.
    edtMaps = AddFolderEdit(QStringLiteral("edtMaps"), QStringLiteral("Maps"), ftMaps,
                            QStringLiteral("MapsFolder"), true, true);
    edtExpert = AddFolderEdit(QStringLiteral("edtExpert"), QStringLiteral("EXPERT systems"),
                              ftEXPERT, QStringLiteral("ExpertFolder"), true, true);
    edtCorvane =
        AddFolderEdit(QStringLiteral("edtCorvane"), QStringLiteral("CORVANE reference systems"),
                      ftIdentification, QStringLiteral("IdentificationFolder"), true, true);
    edtSelectionCriteria =
        AddFolderEdit(QStringLiteral("edtSelectionCriteria"), QStringLiteral("Selection criteria"),
                      ftSelCriteria, QStringLiteral("SelCriteriaFolder"), true, true);
    edtSelectionsDB =
        AddFolderEdit(QStringLiteral("edtSelectionsDB"), QStringLiteral("Selection database"),
                      ftDbSelections, QStringLiteral("DbSelectionsFolder"), true, true);
    edtHuntDuplicates =
        AddFolderEdit(QStringLiteral("edtHuntDuplicates"), QStringLiteral("Output Hunt duplicates"),
                      ftHuntDuplicates, QStringLiteral("HuntDuplicatesFolder"), true, true);

    cbxStorePhotos = new QCheckBox(QStringLiteral("Store photos in database"), RzPanel1);
    cbxStorePhotos->setObjectName(QStringLiteral("cbxStorePhotos"));
    // The photo storage belongs to the open project database and switches at once.
    const bool open = MainWindow().Db().IsOpen();
    cbxStorePhotos->setEnabled(open);
    // PhotosStored is asked only with an open database; without one the box is shown empty and
    // disabled.
    cbxStorePhotos->setChecked(open && MainWindow().Db().PhotosStored());
    // The signal is clicked and not toggled, so that the setChecked calls in the handler, which
    // put the box back, don't start the handler again.
    connect(cbxStorePhotos, &QCheckBox::clicked, this, &TformManageFolders::cbxStorePhotosClick);
    grid->addWidget(cbxStorePhotos, grid->rowCount(), 1);
    // The empty row after the last one takes the spare height and keeps the edits together at the
    // top.
    grid->setRowStretch(grid->rowCount(), 1);

    actSave = new QAction(QStringLiteral("Save"), this);
    actSave->setObjectName(QStringLiteral("actSave"));
    // Stays disabled until EditChanged reports the first changed text.
    actSave->setEnabled(false);
    connect(actSave, &QAction::triggered, this, &TformManageFolders::actSaveExecute);
    SetSaveAction(actSave);
}

// Adds one row of label, edit and browse button to the grid and registers the edit for saving. The
// edit starts with the folder now in use as MainWindow gives it, which can be a default that has
// no key in the store.
QLineEdit* TformManageFolders::AddFolderEdit(const QString& name, const QString& caption,
                                             TFolderType kind, const QString& key, bool checked,
                                             bool presetBrowse)
{
    auto* grid = static_cast<QGridLayout*>(RzPanel1->layout());
    const int row = grid->rowCount();
    auto* edit = new QLineEdit(MainWindow().GetFolder(kind), RzPanel1);
    edit->setObjectName(name);
    auto* label = new QLabel(caption, RzPanel1);
    label->setBuddy(edit);
    auto* browse = new QToolButton(RzPanel1);
    // The prefix of three letters is swapped, so "edtMaps" gives "btnMaps".
    browse->setObjectName(QStringLiteral("btn") + name.mid(3));
    browse->setText(QStringLiteral("..."));
    grid->addWidget(label, row, 0);
    grid->addWidget(edit, row, 1);
    grid->addWidget(browse, row, 2);
    // Connected after the edit has got its text, so filling it doesn't count as a change.
    // EditChanged uses actSave, which the constructor creates later; no text may change before
    // that.
    connect(edit, &QLineEdit::textChanged, this, &TformManageFolders::EditChanged);
    connect(browse, &QToolButton::clicked, this,
            [this, edit, caption, presetBrowse] { Browse(edit, caption, presetBrowse); });
    FEdits.push_back({edit, key, checked});
    return edit;
}

void TformManageFolders::Browse(QLineEdit* edit, const QString& caption, bool preset)
{
    // Without preset the dialog gets an empty start folder instead of the edit's present text. An
    // empty result leaves the edit as it was.
    const QString folder = ui::Dialogs().SelectFolder(caption, preset ? edit->text() : QString());
    if (!folder.isEmpty()) edit->setText(folder);
}

void TformManageFolders::EditChanged()
{
    FChanged = true;
    actSave->setEnabled(true);
}

bool TformManageFolders::FolderTextValid(const QString& text)
{
    if (text.trimmed().isEmpty()) return true;
    bool valid = true;
    // The split keeps empty parts, so "C:/a,,C:/b" or a comma at the end is invalid. The loop goes
    // on after a bad part, so that one call warns about each of them.
    for (const QString& part : text.split(QLatin1Char(','))) {
        const QString folder = part.trimmed();
        if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
            GeneralFunctions::ShowWarning(MsgFolderMissing.arg(folder));
            valid = false;
        }
    }
    return valid;
}

void TformManageFolders::cbxStorePhotosClick(bool checked)
{
    TmodDb& db = MainWindow().Db();
    // Whether photos are stored is read from the presence of the Picture column, not from the
    // setting, so a column that already fits the choice isn't added or removed again.
    const bool hasColumn =
        db.ColumnExists(db.DBMain, QStringLiteral("Pictures"), QStringLiteral("Picture"));
    // The box has already changed when the click arrives; a refusal has to tick it again.
    if (!checked && !GeneralFunctions::AskYesNo(MsgRemovePhotos)) {
        cbxStorePhotos->setChecked(true);
        return;
    }
    try {
        // The setting follows the column also when the two disagreed before.
        if (checked && !hasColumn) db.StorePhotos(true);
        if (!checked && hasColumn) db.StorePhotos(false);
        // Comes after the column change: if StorePhotos throws, the setting keeps its old value.
        db.SetPhotosStored(checked);
    } catch (const std::exception& e) {
        GeneralFunctions::ShowWarning(MsgPhotosFailed + QString::fromUtf8(e.what()));
        // The box shows what the database holds.
        cbxStorePhotos->setChecked(!checked);
        return;
    }
    MainWindow().LastUpdated();
}

bool TformManageFolders::SaveFolderSettings()
{
    settings::IniStore& registry = MainWindow().Registry();
    // An empty text brings back the folder's default (it would otherwise name the root or
    // the working folder).
    for (const TFolderEdit& e : FEdits) {
        // The unchecked folders go first, so they are written even when a checked folder turns out
        // to be invalid.
        if (e.Checked) continue;
        const QString text = e.Edit->text().trimmed();
        if (text.isEmpty())
            registry.DeleteKey(FoldersGeneral, e.Key);
        else
            registry.WriteString(FoldersGeneral, e.Key, text);
    }
    bool allValid = true;
    for (const TFolderEdit& e : FEdits) {
        if (!e.Checked) continue;
        if (!FolderTextValid(e.Edit->text())) {
            allValid = false;
            break;
        }
        const QString text = e.Edit->text().trimmed();
        if (text.isEmpty())
            registry.DeleteKey(FoldersGeneral, e.Key);
        else
            registry.WriteString(FoldersGeneral, e.Key, fs::WithTrailingDelimiter(text));
    }
    // Also runs after an invalid folder, since the keys before it have been changed.
    registry.Sync();
    if (!allValid) return false;
    GeneralFunctions::ShowWarning(MsgRestartNeeded);
    // Set before accept, so that code reacting to the closing already finds RestartRequested true.
    FRestartRequested = true;
    accept();
    return true;
}

void TformManageFolders::actSaveExecute()
{
    try {
        SaveFolderSettings();
        MainWindow().LastUpdated();
        // After an invalid folder the flag is still false, and the dialog stays open for
        // correction.
        if (FRestartRequested) MainWindow().EndProgram();
    } catch (const std::exception& e) {
        ui::Dialogs().Message(ui::MessageKind::Error, QString::fromUtf8(e.what()));
    }
}
