/*
 * Imports a species list from a dbf file or an xlsx workbook into a named taxon list and shows the
 * log of the run. The Import action is enabled once the path exists and a name is present; Import
 * then picks the route by file extension. Both routes store the taxon list record first, because
 * the reader needs its id, and then hand the file to specieslistimport with hooks for progress,
 * messages and name conflicts. FTaxonListID keeps the list of the latest run, and a later workbook
 * run uses it to clear away that list.
 */
#include "ImportReridure2SpecieslistForm.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>

#include "SpeciesMismatchForm.h"
#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "core/MainWindowServices.h"
#include "platform/ui/UserDialogs.h"
#include "reference/SpeciesListImport.h"

TformImportReridure2Specieslist::TformImportReridure2Specieslist(MainWindowServices& mainWindow,
                                                                 QWidget* parent)
    : TformBaseSave(mainWindow, QStringLiteral("formImportReridure2Specieslist"), parent)
{
    setWindowTitle(Caption);
    setFixedHeight(467);
    setMinimumWidth(577);
    auto* form = new QFormLayout(RzPanel1);
    auto* pathRow = new QHBoxLayout();
    edtPath = new QLineEdit(RzPanel1);
    edtPath->setObjectName(QStringLiteral("edtPath"));
    btnBrowse = new QToolButton(RzPanel1);
    btnBrowse->setObjectName(QStringLiteral("btnBrowse"));
    btnBrowse->setText(QStringLiteral("..."));
    pathRow->addWidget(edtPath, 1);
    pathRow->addWidget(btnBrowse);
    form->addRow(QStringLiteral("Full path to species list"), pathRow);
    cmxName = new QComboBox(RzPanel1);
    cmxName->setObjectName(QStringLiteral("cmxName"));
    cmxName->setEditable(true);
    // A typed name stays in the edit field and is not added to the drop-down, so the list keeps
    // showing just the stored taxonomies.
    cmxName->setInsertPolicy(QComboBox::NoInsert);
    cmxName->setToolTip(QStringLiteral("Select a name from the drop-down list or enter a new name"));
    form->addRow(QStringLiteral("Name for  taxon list"), cmxName);
    chkOEM = new QCheckBox(QStringLiteral("Convert OEM strings to ANSI strings"), RzPanel1);
    chkOEM->setObjectName(QStringLiteral("chkOEM"));
    form->addRow(chkOEM);
    lstLog = new QListWidget(RzPanel1);
    lstLog->setObjectName(QStringLiteral("lstLog"));
    form->addRow(lstLog);
    lblMessage = new QLabel(RzPanel1);
    lblMessage->setObjectName(QStringLiteral("lblMessage"));
    form->addRow(lblMessage);
    ProgressBar = new QProgressBar(RzPanel1);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    ProgressBar->setRange(0, 100);
    ProgressBar->setValue(0);
    form->addRow(ProgressBar);

    MainWindow().Db().GetTaxonomies(FTaxonomies);
    for (const auto& t : FTaxonomies)
        cmxName->addItem(t.Caption, t.Object ? t.Object->ID : 0);
    cmxName->setCurrentIndex(-1);
    // The name starts empty, so a list is not overwritten merely because it came first in the
    // drop-down.
    cmxName->setEditText(QString());

    // The action has to exist before the connections below are made, since UpdateImport uses it at
    // each change of path or name.
    actImport = new QAction(QStringLiteral("Import"), this);
    actImport->setObjectName(QStringLiteral("actImport"));
    SetSaveAction(actImport);
    connect(edtPath, &QLineEdit::textChanged, this, &TformImportReridure2Specieslist::UpdateImport);
    connect(cmxName, &QComboBox::editTextChanged, this,
            &TformImportReridure2Specieslist::UpdateImport);
    connect(btnBrowse, &QToolButton::clicked, this, &TformImportReridure2Specieslist::Browse);
    connect(actImport, &QAction::triggered, this, [this] {
        try {
            Import();
        } catch (const std::exception& e) {
            // An exception can leave a phase text and a half-filled bar behind; both are cleared
            // before the message appears.
            lblMessage->clear();
            ProgressBar->setValue(0);
            GeneralFunctions::ShowError(QString::fromUtf8(e.what()));
        }
    });
    // The signals report later changes only, so the starting state is set by hand.
    UpdateImport();
}

void TformImportReridure2Specieslist::UpdateImport()
{
    actImport->setEnabled(QFileInfo::exists(edtPath->text()) &&
                          !cmxName->currentText().isEmpty());
}

void TformImportReridure2Specieslist::Browse()
{
    const QString file =
        ui::Dialogs().OpenFileName(QStringLiteral("Species list"), Filter, edtPath->text());
    if (file.isEmpty()) return;
    edtPath->setText(file);
    if (cmxName->currentText().isEmpty())
        chkOEM->setEnabled(!file.endsWith(QLatin1String(".xlsx"), Qt::CaseInsensitive));
}

void TformImportReridure2Specieslist::ShowLog(const QStringList& lines)
{
    lstLog->addItems(lines);
}

void TformImportReridure2Specieslist::Import()
{
    const QString path = edtPath->text();
    const QString name = cmxName->currentText().trimmed();
    // UpdateImport does not trim, so a name of spaces enables the action but ends here without
    // storing anything.
    if (name.isEmpty()) return;
    // The comparison ignores case: "LIST.XLSX" goes to the workbook import, and any other
    // extension is read as dbf.
    if (QFileInfo(path).suffix().compare(QLatin1String("xlsx"), Qt::CaseInsensitive) == 0)
        ImportWorkbook(path, name);
    else
        ImportDbf(path, name);
}

namespace {

// The hooks hold plain pointers to the form and its widgets, so they may be used only while the
// form exists; both imports pass them to a single call.
specieslistimport::Hooks MakeHooks(QWidget* owner, QProgressBar* bar, QLabel* message)
{
    specieslistimport::Hooks hooks;
    hooks.Progress = [bar](int percent) {
        bar->setValue(percent);
        // Repaints the bar during the long run, while leaving out clicks and keys so that the user
        // cannot start a second import in the middle of this one.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    };
    hooks.Phase = [message](const QString& text) {
        message->setText(text);
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    };
    hooks.Mismatch = [owner](int number, const QString& fileName, const QString& storedName,
                             bool fileSynonym, bool storedSynonym) {
        TformSpeciesMismatch dialog(owner);
        dialog.SetSpeciesNr(number);
        dialog.edtKS2Name->setText(fileName);
        dialog.edtKS3Name->setText(storedName);
        dialog.lblKS2Synonym->setVisible(fileSynonym);
        dialog.lblKS3Synonym->setVisible(storedSynonym);
        // The import waits here for the user. The result of exec is not used: the decision is read
        // from RetVal, and the names are returned as they stand in the edit fields, including any
        // changes.
        dialog.exec();
        return specieslistimport::TMismatchAnswer{dialog.RetVal(), dialog.edtKS2Name->text(),
                                                  dialog.edtKS3Name->text()};
    };
    return hooks;
}

}  // namespace

void TformImportReridure2Specieslist::ImportDbf(const QString& path, const QString& name)
{
    TmodDb& db = MainWindow().Db();
    const int chosen = cmxName->currentIndex();
    // An editable combo box can keep its index while other text is typed, so the entry counts as
    // picked only if its text still equals the edit field.
    const bool picked = chosen >= 0 && cmxName->itemText(chosen) == cmxName->currentText();
    if (!picked) {
        // Picking a name from the list counts as consent; typing an existing one does not. With
        // "Plants" stored and "plants" typed, picked is false, the names match without regard to
        // case, and the question appears. Answering no leaves before anything is stored.
        for (const auto& t : FTaxonomies)
            if (t.Caption.compare(name, Qt::CaseInsensitive) == 0) {
                if (!GeneralFunctions::AskYesNo(NameInUse.arg(name))) return;
                break;
            }
    }
    FTaxonListID = static_cast<int>(db.StoreTaxonListRecord(name, QString(), -1));
    // Set as soon as the list record is stored, so Imported is true even if reading the species
    // fails afterwards.
    FImported = true;
    lstLog->clear();
    struct Reset {
        QProgressBar* Bar;
        // A destructor resets the bar on a normal return as well as on an exception.
        ~Reset() { Bar->setValue(0); }
    } reset{ProgressBar};
    const specieslistimport::Result result =
        specieslistimport::ImportDbf(db, FTaxonListID, path, MakeHooks(this, ProgressBar, lblMessage),
                                     chkOEM->isChecked() ? specieslistimport::OemCodePage : 0);
    ShowLog(result.Log);
    if (!result.Committed) GeneralFunctions::ShowWarning(result.Warning);
    // Called also when the species were not committed, because the list record above has been
    // stored by then.
    MainWindow().LastUpdated();
}

void TformImportReridure2Specieslist::ImportWorkbook(const QString& path, const QString& name)
{
    TmodDb& db = MainWindow().Db();
    // The list of the previous run goes, unless something uses it.
    if (FTaxonListID > 0) {
        // Adds the uses by taxa and by datasets into one number; ?1 stands in both places but is
        // bound once. No taxa and 2 datasets give 2, so the user is asked. On the first run
        // FTaxonListID is 0 and this check is skipped.
        auto used = db.DBMain.Prepare(QStringLiteral(
            "SELECT (SELECT COUNT(*) FROM taxa WHERE taxonlistid = ?1) + (SELECT COUNT(*) FROM "
            "datasets WHERE taxonlistid = ?1)"));
        used->Bind_Int(1, FTaxonListID);
        used->Step();
        if (used->Column_Int(0) > 0) {
            // Yes keeps the used list in place and goes on to store the record below; no stops
            // with everything unchanged.
            if (!GeneralFunctions::AskYesNo(TaxonomyInUse.arg(name))) return;
        } else {
            auto drop = db.DBMain.Prepare(QStringLiteral("DELETE FROM taxonlists WHERE id = ?"));
            drop->Bind_Int(1, FTaxonListID);
            drop->Step();
        }
    }
    FTaxonListID = static_cast<int>(db.StoreTaxonListRecord(name, QString(), -1));
    FImported = true;
    lstLog->clear();
    struct Reset {
        QProgressBar* Bar;
        QLabel* Message;
        ~Reset()
        {
            Bar->setValue(0);
            Message->clear();
        }
    } reset{ProgressBar, lblMessage};
    // Declared outside the block so that the wait cursor is gone before a warning is shown.
    specieslistimport::Result result;
    {
        ui::WaitCursor wait;
        result = specieslistimport::ImportWorkbook(db, FTaxonListID, path,
                                                   MakeHooks(this, ProgressBar, lblMessage));
    }
    // Reset would clear the text only after the warning has been closed, so it is cleared here
    // first.
    lblMessage->clear();
    ShowLog(result.Log);
    if (!result.Committed) GeneralFunctions::ShowWarning(result.Warning);
    MainWindow().LastUpdated();
}
