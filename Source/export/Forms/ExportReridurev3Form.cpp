/*
 * Copies the current selection into a project database file in one of the user's private folders.
 * At the first show the dialog lists those folders and asks the database how many taxonomies the
 * selection spans; with no folder to offer, a timer reports that and closes the dialog. An export
 * runs from btnExportClick into ExportDatabase, which settles the target path and hands options
 * and feedback callbacks to dbcopy::CopySelection. FTaxonListID links the two phases: it goes
 * through the taxonomy query at show time and into the copy options later, so the dialog must have
 * been shown before an export.
 */
#include "ExportReridurev3Form.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "core/MainWindowServices.h"
#include "export/DatabaseCopy.h"
#include "platform/settings/IniStore.h"
#include "platform/ui/UserDialogs.h"

TformExportReridurev3::TformExportReridurev3(MainWindowServices& mainWindow, QWidget* parent)
    : TformBase(mainWindow, QStringLiteral("formExportReridurev3"), parent)
{
    setWindowTitle(QStringLiteral("Export to Reridure3 database"));
    setWindowFlag(Qt::Tool);
    setFixedSize(427, 220);

    auto* client = new QVBoxLayout(RzPanel1);
    auto* form = new QFormLayout;
    edtDatabaseName = new QLineEdit(RzPanel1);
    edtDatabaseName->setObjectName(QStringLiteral("edtDatabaseName"));
    edtDatabaseName->setPlaceholderText(QStringLiteral("Enter name target database"));
    cmxDatabaseFolder = new QComboBox(RzPanel1);
    cmxDatabaseFolder->setObjectName(QStringLiteral("cmxDatabaseFolder"));
    cmxDatabaseFolder->setToolTip(QStringLiteral("Select a database folder"));
    edtDatasetName = new QLineEdit(RzPanel1);
    edtDatasetName->setObjectName(QStringLiteral("edtDatasetName"));
    edtDatasetName->setPlaceholderText(QStringLiteral("Enter name target dataset (optional)"));
    form->addRow(QStringLiteral("Database name"), edtDatabaseName);
    form->addRow(QStringLiteral("Database folder"), cmxDatabaseFolder);
    form->addRow(QStringLiteral("Dataset name"), edtDatasetName);
    client->addLayout(form);
    lblProgress = new QLabel(RzPanel1);
    lblProgress->setObjectName(QStringLiteral("lblProgress"));
    client->addWidget(lblProgress);
    ProgressBar = new QProgressBar(RzPanel1);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    ProgressBar->setRange(0, 100);
    ProgressBar->setValue(0);
    client->addWidget(ProgressBar);
    client->addStretch(1);

    btnExport = new QPushButton(QStringLiteral("Export"), RzPanel2);
    btnExport->setObjectName(QStringLiteral("btnExport"));
    btnExport->setEnabled(false);
    // The cast relies on the base form giving RzPanel2 a box layout; index 0 puts Export ahead of
    // whatever that layout already holds.
    static_cast<QBoxLayout*>(RzPanel2->layout())->insertWidget(0, btnExport);

    // Started by showEvent when there is no folder to choose. The half second lets the dialog
    // appear first, so the error message does not come up from inside the show event.
    Timer = new QTimer(this);
    Timer->setSingleShot(true);
    Timer->setInterval(500);

    connect(edtDatabaseName, &QLineEdit::textChanged, this,
            &TformExportReridurev3::edtDatabaseNameChange);
    connect(edtDatasetName, &QLineEdit::textChanged, this,
            &TformExportReridurev3::edtDatabaseNameChange);
    connect(btnExport, &QPushButton::clicked, this, &TformExportReridurev3::btnExportClick);
    connect(Timer, &QTimer::timeout, this, &TformExportReridurev3::TimerTimer);
}

void TformExportReridurev3::showEvent(QShowEvent* event)
{
    TformBase::showEvent(event);
    // A dialog can be shown more than once. The lookups below belong to the first show, and a
    // failure in them is not retried later.
    if (FShown) return;
    FShown = true;
    ui::WaitCursor wait;
    try {
        FillDatabaseFolders();
        QString taxonomy;
        if (MainWindow().Db().NrOfTaxonomies(FTaxonListID, taxonomy) > 1) {
            // The selection cannot become one dataset.
            edtDatasetName->setPlaceholderText(QString());
            edtDatasetName->setEnabled(false);
        }
    } catch (const std::exception& e) {
        GeneralFunctions::ShowWarning(QString::fromUtf8(e.what()));
    }
    if (cmxDatabaseFolder->count() > 0)
        edtDatabaseName->setFocus();
    else
        Timer->start();
}

void TformExportReridurev3::FillDatabaseFolders()
{
    cmxDatabaseFolder->clear();
    const QString folders = MainWindow().Registry().ReadString(
        QStringLiteral("General"), QStringLiteral("PrivateDatabaseFolder"));
    // Entries are trimmed, and those that are no existing folder are dropped. With "C:/a, ,C:/b"
    // the middle part survives SkipEmptyParts as a blank, becomes empty after trimming and fails
    // isDir, so two folders are listed if both exist.
    for (const QString& folder : folders.split(QLatin1Char(','), Qt::SkipEmptyParts))
        if (QFileInfo(folder.trimmed()).isDir()) cmxDatabaseFolder->addItem(folder.trimmed());
    if (cmxDatabaseFolder->count() > 0) cmxDatabaseFolder->setCurrentIndex(0);
}

void TformExportReridurev3::TimerTimer()
{
    Timer->stop();
    GeneralFunctions::ShowError(NoFolderMessage);
    close();
}

void TformExportReridurev3::edtDatabaseNameChange()
{
    btnExport->setEnabled(!edtDatabaseName->text().isEmpty() && cmxDatabaseFolder->count() > 0);
}

void TformExportReridurev3::SetProgressText(const QString& text)
{
    lblProgress->setText(text);
    // The copy runs on this thread, so without handling events here the new text would not be
    // painted until it ends.
    QCoreApplication::processEvents();
}

void TformExportReridurev3::btnExportClick()
{
    btnExport->setEnabled(false);
    try {
        ExportDatabase();
    } catch (const std::exception& e) {
        ProgressBar->setValue(0);
        SetProgressText(QString());
        // Derives the button state from the present name and folder list instead of simply
        // switching it on, so a retry is possible under the same condition as before.
        edtDatabaseNameChange();
        GeneralFunctions::ShowWarning(QString::fromUtf8(e.what()));
        return;
    }
    close();
}

bool TformExportReridurev3::ExportDatabase()
{
    TmodDb& db = MainWindow().Db();
    const QString name = edtDatabaseName->text().trimmed();
    const QString target = dbcopy::TargetPath(cmxDatabaseFolder->currentText(), name);
    // Tested before the overwrite question, so the database the selection is read from is refused
    // without first asking whether to replace it.
    if (dbcopy::SameFile(target, db.DBMain.DatabaseName())) {
        GeneralFunctions::ShowError(dbcopy::SameFileMessage);
        return false;
    }
    if (QFileInfo::exists(target) &&
        !GeneralFunctions::AskYesNo(
            QStringLiteral("Database '%1' already exists. Overwrite?").arg(name)))
        return false;

    dbcopy::TOptions options;
    options.Target = target;
    // The field is disabled when the selection covers several taxonomies; DatasetName then keeps
    // its default, whatever text the field holds.
    if (edtDatasetName->isEnabled()) options.DatasetName = edtDatasetName->text().trimmed();
    options.TaxonListID = FTaxonListID;
    dbcopy::TFeedback feedback;
    feedback.Status = [this](const QString& text) { SetProgressText(text); };
    feedback.Progress = [this](int percent) {
        ProgressBar->setValue(percent);
        QCoreApplication::processEvents();
    };
    {
        // The inner block ends the wait cursor before the pause on "Ready".
        ui::WaitCursor wait;
        dbcopy::CopySelection(db, options, feedback);
    }
    FWritten = true;
    SetProgressText(QStringLiteral("Ready"));
    // Long enough to read "Ready".
    QElapsedTimer pause;
    pause.start();
    // Handles events in slices of at most 50 ms, and the 10 ms sleep keeps the loop from occupying
    // a processor core. A ReadyPause of 0 skips the body altogether.
    while (pause.elapsed() < ReadyPause) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(10);
    }
    return true;
}
