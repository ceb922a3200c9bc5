/*
 * Lets the user pick a workbook, tick its sheets and import their observations into the dataset.
 * The path comes from SetFileName or the file dialog, and ListSheets turns it into a checkable
 * list. ImportSheets collects the ticked rows, loads those sheets and imports them inside RunBusy,
 * then fills the message list, writes an error report if there were errors, shows one summary and
 * closes the dialog. The dataset and taxon list IDs must be set before the import, since both
 * start at 0.
 */
#include "ImportCactusObservationsForm.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QSaveFile>
#include <QStyle>
#include <QVBoxLayout>

#include "core/GeneralFunctions.h"
#include "core/MainWindowServices.h"
#include "import/CactusImport.h"
#include "platform/ui/UserDialogs.h"

TformImportCactusObservations::TformImportCactusObservations(MainWindowServices& mainWindow,
                                                             QWidget* parent)
    : TImportListForm(mainWindow, QStringLiteral("formImportCactusObservations"), parent)
{
    setWindowTitle(Caption);
    setMinimumSize(440, 440);
    auto* layout = new QVBoxLayout(RzPanel1);
    layout->addWidget(new QLabel(QStringLiteral("File to be imported"), RzPanel1));
    edtFilename = NewPathEdit(QStringLiteral("edtFilename"), [this] { edtFilenameButtonClick(); });
    layout->addWidget(edtFilename);
    layout->addWidget(new QLabel(QStringLiteral("Sheets to be imported"), RzPanel1));
    lstSheets = new QListWidget(RzPanel1);
    lstSheets->setObjectName(QStringLiteral("lstSheets"));
    layout->addWidget(lstSheets, 1);
    AddMessageList(*layout, QStringLiteral("Errors"));

    actSave = new QAction(QStringLiteral("Save"), this);
    actSave->setObjectName(QStringLiteral("actSave"));
    connect(actSave, &QAction::triggered, this, &TformImportCactusObservations::ImportSheets);
    SetSaveAction(actSave);
}

void TformImportCactusObservations::SetFileName(const QString& fileName)
{
    edtFilename->setText(fileName);
}

// A path given through SetFileName before the dialog opens is listed here, on the first show.
// FShown keeps a later hide and show from listing again, which would clear the user's ticks.
void TformImportCactusObservations::showEvent(QShowEvent* event)
{
    TImportListForm::showEvent(event);
    if (FShown) return;
    FShown = true;
    if (!edtFilename->text().isEmpty()) ListSheets();
}

void TformImportCactusObservations::edtFilenameButtonClick()
{
    const QString file = ui::Dialogs().OpenFileName(
        QStringLiteral("Open"),
        QStringLiteral("Excel 2010-2019 (*.xlsx)|*.xlsx|Excel 97-2007 (*.xls)|*.xls|"),
        QFileInfo(edtFilename->text()).path());
    if (file.isEmpty()) return;
    edtFilename->setText(file);
    ListSheets();
}

void TformImportCactusObservations::ListSheets()
{
    // Cleared before the file is read, so a workbook that cannot be opened leaves an empty list
    // and not the sheets of the previous one.
    lstSheets->clear();
    try {
        for (const QString& name : CactusImport::SheetNames(edtFilename->text().trimmed())) {
            auto* item = new QListWidgetItem(name, lstSheets);
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(Qt::Unchecked);
        }
    } catch (const std::exception& e) {
        GeneralFunctions::ShowWarning(QString::fromUtf8(e.what()));
    }
}

// An empty result covers three cases alike: the user keeps the existing file, the file cannot be
// opened, or the commit fails. QSaveFile writes to a temporary file and replaces the target only
// in commit, so a failed write leaves an older report intact.
QString TformImportCactusObservations::SaveErrors(const QStringList& errors)
{
    const QString path =
        QDir(QFileInfo(edtFilename->text().trimmed()).absolutePath()).filePath(ErrorFileName);
    if (QFileInfo::exists(path) &&
        !GeneralFunctions::AskYesNo(
            QStringLiteral("The file '%1' exists already. Replace it?").arg(path)))
        return {};
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) return {};
    file.write(errors.join(QLatin1Char('\n')).toUtf8() + '\n');
    return file.commit() ? path : QString();
}

void TformImportCactusObservations::ImportSheets()
{
    if (FBusy) return;
    // The row numbers double as sheet indexes for LoadSheets, so the list must keep the order in
    // which SheetNames returned the names. With the first and third sheets ticked, indexes holds 0
    // and 2.
    std::vector<int> indexes;
    for (int i = 0; i < lstSheets->count(); ++i)
        if (lstSheets->item(i)->checkState() == Qt::Checked) indexes.push_back(i);
    if (indexes.empty()) {
        GeneralFunctions::ShowWarning(NoSheetMessage);
        return;
    }
    // Declared outside the lambda because the messages and the summary below read it after the run
    // has ended.
    CactusImport::TResult result;
    if (const auto failure = RunBusy(false, [&] {
            const std::vector<workbook::Sheet> sheets =
                CactusImport::LoadSheets(edtFilename->text().trimmed(), indexes);
            result = CactusImport::ImportSheets(MainWindow().Db(), FDatasetID, FTaxonListID, sheets,
                                                Progress());
        })) {
        GeneralFunctions::ShowError(QStringLiteral("Import failed\n") + *failure);
        return;
    }
    lstErrors->addItems(result.Notes);
    lstErrors->addItems(result.Errors);
    // One summary of the whole import.
    QStringList summary{QStringLiteral("%1 observations imported from %2 rows")
                            .arg(result.Stored)
                            .arg(result.Rows)};
    if (result.Duplicates > 0)
        summary << QStringLiteral("%1 rows were found twice and stored once").arg(result.Duplicates);
    summary << result.Notes;
    // Notes go into the report too, but they alone do not cause one. With 2 notes and 3 errors the
    // file gets 5 lines, while the summary for an unsaved report speaks of 3 error lines.
    const QStringList lines = result.Notes + result.Errors;
    if (!result.Errors.isEmpty()) {
        const QString path = SaveErrors(lines);
        if (!path.isEmpty())
            summary << QStringLiteral("An error report is saved as '") + path + QLatin1Char('\'');
        else
            summary << QStringLiteral("%1 error lines; no error report was saved")
                           .arg(result.Errors.size());
    }
    GeneralFunctions::ShowInfo(summary.join(QLatin1Char('\n')));
    accept();
}
