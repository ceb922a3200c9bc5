/*
 * Collects a folder, a column separator and the taxon option, and hands them with the IDs set by
 * the caller to the GBIF import. The import runs inside RunBusy, reporting its line count through
 * a callback and its progress through Progress(). Its log goes into the message list, and a
 * failure text or a ready message ends the run without closing the dialog.
 */
#include "ImportGBIFForm.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QStyle>
#include <QVBoxLayout>

#include "core/GeneralFunctions.h"
#include "core/MainWindowServices.h"
#include "import/GbifOccurrenceImport.h"
#include "platform/ui/UserDialogs.h"

TformImportGBIF::TformImportGBIF(MainWindowServices& mainWindow, QWidget* parent)
    : TImportListForm(mainWindow, QStringLiteral("formImportGBIF"), parent)
{
    setWindowTitle(Caption);
    resize(520, 460);
    auto* layout = new QVBoxLayout(RzPanel1);
    auto* form = new QFormLayout;
    edtFolder = NewPathEdit(QStringLiteral("edtFolder"), [this] { edtFolderButtonClick(); });
    form->addRow(QStringLiteral("Folder with csv files"), edtFolder);
    cmxSeparator = new QComboBox(RzPanel1);
    cmxSeparator->setObjectName(QStringLiteral("cmxSeparator"));
    // The first three entries must stay in the order of the separators array in ImportFiles, which
    // is indexed by the position chosen here. The empty fourth entry stands for no choice.
    cmxSeparator->addItems({QStringLiteral("TAB"), QStringLiteral("Comma"),
                            QStringLiteral("Semicolon"), QString()});
    cmxSeparator->setCurrentIndex(0);
    form->addRow(QStringLiteral("Column separator"), cmxSeparator);
    layout->addLayout(form);
    chkIncludeNonMatchingTaxa = new QCheckBox(QStringLiteral("Include non-mtaching taxa"), RzPanel1);
    chkIncludeNonMatchingTaxa->setObjectName(QStringLiteral("chkIncludeNonMatchingTaxa"));
    chkIncludeNonMatchingTaxa->setChecked(true);
    layout->addWidget(chkIncludeNonMatchingTaxa);
    labelCount = new QLabel(QStringLiteral("Records processed: 0"), RzPanel1);
    labelCount->setObjectName(QStringLiteral("labelCount"));
    layout->addWidget(labelCount);
    AddMessageList(*layout, QStringLiteral("Log"));

    actImport = new QAction(QStringLiteral("Import"), this);
    actImport->setObjectName(QStringLiteral("actImport"));
    connect(actImport, &QAction::triggered, this, &TformImportGBIF::ImportFiles);
    SetSaveAction(actImport);
}

void TformImportGBIF::edtFolderButtonClick()
{
    const QString folder =
        ui::Dialogs().SelectFolder(QStringLiteral("Folder with csv files"), edtFolder->text());
    if (!folder.isEmpty()) edtFolder->setText(folder);
}

void TformImportGBIF::ImportFiles()
{
    if (FBusy) return;
    static const QChar separators[] = {QLatin1Char('\t'), QLatin1Char(','), QLatin1Char(';')};
    const int choice = cmxSeparator->currentIndex();
    // The index is -1 when nothing is selected and 3 for the empty entry; both would read outside
    // the three-element array.
    if (choice < 0 || choice > 2) {
        GeneralFunctions::ShowWarning(NoSeparatorMessage);
        return;
    }
    GbifOccurrenceImport::TSettings settings;
    settings.TaxonListID = FTaxonListID;
    settings.DatasetID = FDatasetID;
    settings.ProfileID = FProfileID;
    settings.Separator = separators[choice];
    settings.IncludeNonMatchingTaxa = chkIncludeNonMatchingTaxa->isChecked();
    const auto failure = RunBusy(true, [&] {
        const GbifOccurrenceImport::TResult result = GbifOccurrenceImport::ImportFiles(
            MainWindow().Db(), edtFolder->text().trimmed(), settings, Progress(),
            [this](qint64 lines) {
                labelCount->setText(QStringLiteral("Records processed: %1").arg(lines));
                // The import runs inside this call, so the label is repainted only if events are
                // handled here. That also lets clicks through, which is why ImportFiles begins
                // with the FBusy test.
                QCoreApplication::processEvents();
            });
        // Reached only when the import returns normally; after an exception there is no result,
        // and the failure text is shown instead.
        lstErrors->addItems(result.Log);
    });
    if (failure)
        GeneralFunctions::ShowWarning(*failure);
    else
        GeneralFunctions::ShowInfo(ReadyMessage);
}
