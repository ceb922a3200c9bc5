/*
 * Runs an export as a chain of checks in which each step calls the next: the folder and its old
 * tables, then the taxonomy, then the export with options read from the controls. The taxonomy
 * check leaves the ID and name of the list it found in members, from which the export takes them.
 * FRunning spans the taxonomy check and the export, since both can let user events in. The last
 * step reports its own failures and returns normally, so the dialog closes after those as well.
 */
#include "ExportReridurev2Form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QThread>

#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "core/MainWindowServices.h"
#include "core/Reridure2Format.h"
#include "export/Reridure2Export.h"
#include "platform/dbf/FileNames.h"
#include "platform/ui/UserDialogs.h"

TformExportReridurev2::TformExportReridurev2(MainWindowServices& mainWindow, QWidget* parent)
    : TformExportBase(mainWindow, QStringLiteral("formExportReridurev2"), parent)
{
    setWindowTitle(QStringLiteral("Export to Reridure2 database"));
    setWindowFlag(Qt::Tool);
    setFixedSize(485, 300);
    RzLabel1->setText(QStringLiteral("Folder name"));
    edtFileName->setPlaceholderText(QStringLiteral("Enter full folder  name"));

    chkCreateBackupFile = new QCheckBox(QStringLiteral("Create Reridure2 backup file"), this);
    chkCreateBackupFile->setObjectName(QStringLiteral("chkCreateBackupFile"));
    ClientLayout()->addWidget(chkCreateBackupFile);
    auto* form = new QFormLayout;
    edtDatabaseName = new QLineEdit(this);
    edtDatabaseName->setObjectName(QStringLiteral("edtDatabaseName"));
    edtDatabaseName->setPlaceholderText(QStringLiteral("Enter database name"));
    // Matches the unchecked box at the start, because toggled fires on a change and not for the
    // initial state.
    edtDatabaseName->setEnabled(false);
    form->addRow(QStringLiteral("Name for Reridure2 database"), edtDatabaseName);
    cmxProfile = new QComboBox(this);
    cmxProfile->setObjectName(QStringLiteral("cmxProfile"));
    form->addRow(QStringLiteral("Select profile"), cmxProfile);
    ClientLayout()->addLayout(form);
    chkIncludeAccessRegime = new QCheckBox(QStringLiteral("Include Access Regime"), this);
    chkIncludeAccessRegime->setObjectName(QStringLiteral("chkIncludeAccessRegime"));
    ClientLayout()->addWidget(chkIncludeAccessRegime);
    chkGenRelNumbers =
        new QCheckBox(QStringLiteral("Generate new unique Reridure2 relev\u00e9 numbers"), this);
    chkGenRelNumbers->setObjectName(QStringLiteral("chkGenRelNumbers"));
    ClientLayout()->addWidget(chkGenRelNumbers);
    ClientLayout()->addStretch(1);

    connect(chkCreateBackupFile, &QCheckBox::toggled, edtDatabaseName, &QLineEdit::setEnabled);
    FillProfiles();
}

// The item data carries the profile ID that the export reads back, with 0 for the standard fields.
// A database error becomes a warning, so the dialog still opens with the standard entry.
void TformExportReridurev2::FillProfiles()
{
    cmxProfile->clear();
    cmxProfile->addItem(QStringLiteral("Standard Reridure2 fields"), 0);
    try {
        TOwnedList<TProfile> profiles;
        MainWindow().Db().GetProfiles(profiles);
        for (const auto& profile : profiles) cmxProfile->addItem(profile->Name, profile->ID);
    } catch (const std::exception& e) {
        GeneralFunctions::ShowWarning(QString::fromUtf8(e.what()));
    }
    cmxProfile->setCurrentIndex(0);
}

void TformExportReridurev2::showEvent(QShowEvent* event)
{
    TformExportBase::showEvent(event);
    // FPath holds the folder of the last export started here, so a dialog shown again offers it
    // unless the field already has a text.
    if (edtFileName->text().isEmpty()) edtFileName->setText(FPath);
}

void TformExportReridurev2::SelectFileName()
{
    const QString folder = ui::Dialogs().SelectFolder(QStringLiteral("Select folder"),
                                                      edtFileName->text());
    // An empty answer leaves the folder already entered untouched.
    if (!folder.isEmpty()) edtFileName->setText(folder);
}

// Creates at most one level: with only "/data" present, "/data/a" is made but "/data/a/b" is
// refused. The warning names the folder above, since that is the one that has to exist.
bool TformExportReridurev2::CheckFolder(const QString& folder)
{
    const QFileInfo info(folder);
    if (info.isDir()) return true;
    const QString above = info.absolutePath() + QLatin1Char('/');
    if (QFileInfo(above).isDir() && QDir().mkdir(folder)) return true;
    GeneralFunctions::ShowWarning(QStringLiteral("Folder '%1'does not exist").arg(above));
    return false;
}

void TformExportReridurev2::actExportExecute()
{
    // Progress and status updates can deliver a second click while an export is under way; it is
    // dropped here.
    if (FRunning) return;
    const QString folder = edtFileName->text().trimmed();
    try {
        if (!CheckFolder(folder)) return;
        // Tables of an earlier database in the folder go only when the user says so.
        QStringList existing;
        QStringList files = ks2export::TableFiles(true);
        files << Reridure2Format::SpeciesFile;
        for (const QString& file : files) {
            const QString found = dbf::ExistingFile(QDir(folder).filePath(file));
            if (!found.isEmpty()) existing << found;
        }
        if (!existing.isEmpty()) {
            // Answering no ends the action before a file is touched and leaves the dialog open for
            // another folder.
            if (!GeneralFunctions::AskYesNo(OverwriteQuestion.arg(folder))) return;
            for (const QString& file : existing) QFile::remove(file);
        }
        FRunning = true;
        CheckTaxonomy();
    } catch (const std::exception& e) {
        // Without this reset a failure would block further attempts from the same dialog, which
        // stays open here.
        FRunning = false;
        ProgressBar->setValue(0);
        GeneralFunctions::ShowWarning(QString::fromUtf8(e.what()));
        return;
    }
    FRunning = false;
    close();
}

void TformExportReridurev2::CheckTaxonomy()
{
    int count = 0;
    {
        // The inner block ends the wait cursor before a warning or the export follows.
        ui::WaitCursor wait;
        ShowStatus(QStringLiteral("Checking taxonomy..."));
        count = MainWindow().Db().NrOfTaxonomies(FTaxonListID, FTaxonListName);
    }
    // The export works with a single taxon list, so a count of 0 is refused just as 2 or more are.
    if (count != 1) {
        GeneralFunctions::ShowWarning(MoreTaxonomiesMessage.arg(count));
        return;
    }
    ExportDatabase();
}

void TformExportReridurev2::ExportDatabase()
{
    // The name matters for the backup file alone, so an empty one is accepted while the box is
    // unchecked.
    if (chkCreateBackupFile->isChecked() && edtDatabaseName->text().trimmed().isEmpty()) {
        GeneralFunctions::ShowWarning(NoNameMessage);
        return;
    }
    FPath = edtFileName->text().trimmed();
    ks2export::TOptions options;
    options.Folder = FPath;
    options.ProfileID = cmxProfile->currentData().toInt();
    options.IncludeAccessRegime = chkIncludeAccessRegime->isChecked();
    options.GenerateNumbers = chkGenRelNumbers->isChecked();
    options.Backup = chkCreateBackupFile->isChecked();
    options.DatabaseName = edtDatabaseName->text().trimmed();
    options.DatasetName = FDatasetName;
    options.TaxonListID = FTaxonListID;
    options.TaxonListName = FTaxonListName;
    ks2export::TFeedback feedback;
    feedback.Status = [this](const QString& text) { ShowStatus(text); };
    feedback.Progress = [this](int percent) {
        ProgressBar->setValue(percent);
        QCoreApplication::processEvents();
    };
    qint64 replaced = 0;
    try {
        // The cursor belongs to the try block, so it is restored before the error message in the
        // handler appears.
        ui::WaitCursor wait;
        replaced = ks2export::ExportDatabase(MainWindow().Db(), options, feedback);
    } catch (const std::exception& e) {
        ProgressBar->setValue(0);
        ShowStatus(QString());
        GeneralFunctions::ShowError(QString::fromUtf8(e.what()));
        return;
    }
    ShowStatus(QStringLiteral("Ready"));
    QElapsedTimer pause;
    pause.start();
    // Keeps "Ready" visible for ReadyPause milliseconds before the dialog closes. Events are
    // handled meanwhile so that the window keeps repainting, and the short sleep stops the loop
    // from using a full processor core.
    while (pause.elapsed() < ReadyPause) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(10);
    }
    // Comes after the pause and only when the export returned a count above 0, so an export
    // without replacements ends without a message box.
    if (replaced > 0) GeneralFunctions::ShowWarning(ks2export::ReplacedLettersMessage(replaced));
}
