/*
 * Runs a small dialog that writes one dataset's plot data to an XML file and then checks the
 * result. The opener passes in database, dataset, taxon list, profile and version through the
 * setters before a save, and the widgets supply the file name and the content choices. Save leads
 * through actSaveExecute to ExportXMLFile, which gathers both into one options record for the
 * envelope writer. Progress comes back as text through SetStatus, and failures come back as
 * exceptions that actSaveExecute shows.
 */
#include "ExportXMLReridureSDForm.h"

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

#include "ExportFileRow.h"
#include "core/GeneralFunctions.h"
#include "core/MainWindowServices.h"
#include "export/ReridureSdEnvelope.h"
#include "platform/ui/RadioGroup.h"
#include "platform/ui/UserDialogs.h"

TformExportReridureSD::TformExportReridureSD(MainWindowServices& mainWindow, QWidget* parent)
    : TformBaseSave(mainWindow, QStringLiteral("formExportReridureSD"), parent)
{
    setWindowTitle(QStringLiteral("Export to ReridureSD XML files"));
    setWindowFlag(Qt::Tool);
    resize(480, 300);
    auto* layout = new QVBoxLayout(RzPanel1);
    const exportforms::TFileRow fileRow = exportforms::MakeFileRow(RzPanel1, QStringLiteral("edtFilename"));
    edtFilename = fileRow.Edit;
    exportforms::AskFileNameOnClick(edtFilename, fileRow.FolderButton, Filter,
                                    QStringLiteral(".xml"), true);
    layout->addLayout(fileRow.Layout);

    // The items in the order of the taxon-list choices of the envelope.
    radGrpTaxa = ui::RadioGroup::Make(QStringLiteral("radGrpTaxa"),
                                      QStringLiteral("Include in taxon list"),
                                      {QStringLiteral("Scientific names only"),
                                       QStringLiteral("Scientific and vernacular names"),
                                       QStringLiteral("Vernacular names only")},
                                      RzPanel1);
    // The buttons are fetched by the envelope's own enum values, so the captions above must keep
    // the enum's order; ExportXMLFile relies on the same match when it casts the item index back.
    radScientific = radGrpTaxa->Button(reriduresd::taScientific);
    radScientificVernacular = radGrpTaxa->Button(reriduresd::taScientificAndVernacular);
    radVernacular = radGrpTaxa->Button(reriduresd::taVernacular);
    chkIncludeSynonyms = new QCheckBox(QStringLiteral("Include synonyms"), radGrpTaxa);
    chkIncludeSynonyms->setObjectName(QStringLiteral("chkIncludeSynonyms"));
    radGrpTaxa->layout()->addWidget(chkIncludeSynonyms);
    layout->addWidget(radGrpTaxa);
    chkOnlyIncldeuHeaderdata = new QCheckBox(QStringLiteral("Only include header data "), RzPanel1);
    chkOnlyIncldeuHeaderdata->setObjectName(QStringLiteral("chkOnlyIncldeuHeaderdata"));
    layout->addWidget(chkOnlyIncldeuHeaderdata);
    labelStatus = new QLabel(RzPanel1);
    labelStatus->setObjectName(QStringLiteral("labelStatus"));
    layout->addWidget(labelStatus);
    layout->addStretch(1);

    // The action has to exist before the text signal is connected and the file name filled in,
    // because actSaveUpdate dereferences it.
    actSave = new QAction(QStringLiteral("Save"), this);
    actSave->setObjectName(QStringLiteral("actSave"));
    connect(actSave, &QAction::triggered, this, &TformExportReridureSD::actSaveExecute);
    SetSaveAction(actSave);
    connect(edtFilename, &QLineEdit::textChanged, this, &TformExportReridureSD::actSaveUpdate);
    if (mainWindow.IsDeveloper()) edtFilename->setText(QStringLiteral("d:\\testsd.xml"));
    // An edit that is still empty has sent no textChanged, so the first state of Save is set by
    // hand.
    actSaveUpdate();
}

void TformExportReridureSD::showEvent(QShowEvent* event)
{
    TformBaseSave::showEvent(event);
    labelStatus->clear();
}

void TformExportReridureSD::SetStatus(const QString& text)
{
    labelStatus->setText(text);
    // The export runs in the GUI thread, so without this the new text would not be painted until
    // the export ended.
    QCoreApplication::processEvents();
}

void TformExportReridureSD::actSaveUpdate()
{
    actSave->setEnabled(!edtFilename->text().isEmpty());
}

void TformExportReridureSD::ExportXMLFile()
{
    reriduresd::TOptions options;
    options.FileName = edtFilename->text().trimmed();
    options.Database = FDatabase;
    options.DatasetID = FDatasetID;
    options.TaxonListID = FTaxonListID;
    options.ProfileID = FProfileID;
    // An item index of -1, meaning no choice, becomes 0 and so the first item; 0, 1 and 2 pass
    // unchanged.
    options.Taxa = static_cast<reriduresd::TTaxa>(std::max(0, radGrpTaxa->ItemIndex()));
    options.IncludeSynonyms = chkIncludeSynonyms->isChecked();
    options.OnlyHeaderData = chkOnlyIncldeuHeaderdata->isChecked();
    options.FileVersion = FFileVersion;
    reriduresd::TFeedback feedback;
    feedback.Status = [this](const QString& text) { SetStatus(text); };
    reriduresd::WriteEnvelope(MainWindow().Db(), options, feedback);
    // An empty string means the check found nothing. A parse error only warns and does not throw,
    // so actSaveExecute still goes on to close the dialog.
    const QString error = reriduresd::CheckXml(options.FileName);
    if (!error.isEmpty())
        GeneralFunctions::ShowWarning(QStringLiteral("Error detected in XML file\n") + error);
}

void TformExportReridureSD::actSaveExecute()
{
    try {
        // Declared inside the try block, so it is destroyed before the handler opens its error
        // box.
        ui::WaitCursor wait;
        ExportXMLFile();
    } catch (const std::exception& e) {
        labelStatus->clear();
        GeneralFunctions::ShowError(QString::fromUtf8(e.what()));
        return;  // the dialog stays open, so the choices can be mended
    }
    labelStatus->clear();
    close();
}
