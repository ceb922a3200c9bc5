/*
 * Runs a dialog that exports the current selection as a standard XML package, either in UTF-8 or
 * in ANSI with a chosen character set. The constructor restores the last encoding and character
 * set, and the first showEvent counts the taxonomies and turns the dialog away when there is more
 * than one. The encoding choice drives the rest: radGrpEncodingClick fills or empties the
 * character set list and switches the ANSI-only options, and actSaveUpdate decides whether Save is
 * available. WriteXMLFile turns the widgets and the taxonomy found at show time into writer
 * options, and done stores the settings.
 */
#include "ExportXMLStandardForm.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QVBoxLayout>

#include "ExportFileRow.h"
#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "core/MainWindowServices.h"
#include "export/StandardXml.h"
#include "platform/settings/IniStore.h"
#include "platform/ui/RadioGroup.h"
#include "platform/ui/UserDialogs.h"

TformExportXMLStandard::TformExportXMLStandard(MainWindowServices& mainWindow, QWidget* parent)
    : TformBaseSave(mainWindow, QStringLiteral("formExportXMLStandard"), parent)
{
    setWindowTitle(QStringLiteral("Export to Reridure  Standard XML file"));
    setWindowFlag(Qt::Tool);
    setFixedSize(480, 350);
    auto* layout = new QVBoxLayout(RzPanel1);
    const exportforms::TFileRow fileRow = exportforms::MakeFileRow(RzPanel1, QStringLiteral("edtFilename"));
    edtFilename = fileRow.Edit;
    exportforms::AskFileNameOnClick(edtFilename, fileRow.FolderButton, Filter,
                                    QStringLiteral(".xml"));
    layout->addLayout(fileRow.Layout);

    // The item order is fixed: index 0 for ANSI and 1 for UTF-8 are compared throughout the form
    // and stored in the settings, so swapping the items would reverse remembered choices.
    radGrpEncoding = ui::RadioGroup::Make(
        QStringLiteral("radGrpEncoding"), QStringLiteral("Encoding"),
        {QStringLiteral("ANSI (RERIDURE 2, JUICE)"), QStringLiteral("UTF-8 (RERIDURE 3)")},
        RzPanel1);
    radAnsi = radGrpEncoding->Button(0);
    radUtf8 = radGrpEncoding->Button(1);
    layout->addWidget(radGrpEncoding);

    auto* charset = new QFormLayout;
    cmxCharacterset = new QComboBox(RzPanel1);
    cmxCharacterset->setObjectName(QStringLiteral("cmxCharacterset"));
    cmxCharacterset->setMaxVisibleItems(25);
    charset->addRow(QStringLiteral("Characterset"), cmxCharacterset);
    layout->addLayout(charset);

    chkExcludeRemarks =
        new QCheckBox(QStringLiteral("Exclude remarks from output (JUICE)"), RzPanel1);
    chkExcludeRemarks->setObjectName(QStringLiteral("chkExcludeRemarks"));
    chkOnlyStandardFields = new QCheckBox(QStringLiteral("Only included standard fields"), RzPanel1);
    chkOnlyStandardFields->setObjectName(QStringLiteral("chkOnlyStandardFields"));
    chkCompleteLookupTables = new QCheckBox(
        QStringLiteral("Include complete lookup tables linked to non-standard fields"), RzPanel1);
    chkCompleteLookupTables->setObjectName(QStringLiteral("chkCompleteLookupTables"));
    layout->addWidget(chkExcludeRemarks);
    layout->addWidget(chkOnlyStandardFields);
    layout->addWidget(chkCompleteLookupTables);
    // This text stands until the first showEvent has finished its taxonomy count and clears it.
    labelStatus = new QLabel(QStringLiteral("Checking taxonomy..."), RzPanel1);
    labelStatus->setObjectName(QStringLiteral("labelStatus"));
    layout->addWidget(labelStatus);
    ProgressBar = new QProgressBar(RzPanel1);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    ProgressBar->setRange(0, 100);
    ProgressBar->setValue(0);
    layout->addWidget(ProgressBar);
    layout->addStretch(1);

    actSave = new QAction(QStringLiteral("Save"), this);
    actSave->setObjectName(QStringLiteral("actSave"));
    connect(actSave, &QAction::triggered, this, &TformExportXMLStandard::actSaveExecute);
    SetSaveAction(actSave);

    // The settings of the last export.
    FDutch = mainWindow.Db().IsDutchDb();
    // With nothing stored the default of 1 selects UTF-8.
    const int encodingIndex =
        mainWindow.Registry().ReadInteger(SettingsSection, QStringLiteral("Encoding"), 1);
    radGrpEncoding->SetItemIndex(encodingIndex);
    if (encodingIndex == 0) {
        // The list must be filled before the stored index can be checked against its size or
        // selected.
        FillCharacterSets();
        const int index =
            mainWindow.Registry().ReadInteger(SettingsSection, QStringLiteral("CharacterSet"), -1);
        // A stored index outside the list falls back to no selection: with 10 sets, 9 is restored,
        // while 10 or -1 gives -1 and Save waits for a choice.
        cmxCharacterset->setCurrentIndex(index >= 0 && index < cmxCharacterset->count() ? index
                                                                                       : -1);
    }
    // Setting the index from code does not raise the buttons' clicked signal, so the dependent
    // widgets are brought in line here. For ANSI the list is already filled, so FillCharacterSets
    // returns at once and the restored selection survives.
    radGrpEncodingClick();
    chkCompleteLookupTables->setEnabled(FDutch);

    for (QRadioButton* button : {radAnsi, radUtf8})
        connect(button, &QRadioButton::clicked, this, &TformExportXMLStandard::radGrpEncodingClick);
    connect(chkOnlyStandardFields, &QCheckBox::toggled, this,
            &TformExportXMLStandard::chkOnlyStandardFieldsClick);
    connect(edtFilename, &QLineEdit::textChanged, this, &TformExportXMLStandard::actSaveUpdate);
    connect(cmxCharacterset, &QComboBox::currentIndexChanged, this,
            &TformExportXMLStandard::actSaveUpdate);
    actSaveUpdate();
}

void TformExportXMLStandard::FillCharacterSets()
{
    // A filled list is left alone, which keeps the user's selection when ANSI is clicked again.
    if (cmxCharacterset->count() > 0) return;
    // Adding the first item to an empty combo box makes it current and would signal a change; the
    // block hides this until the selection is put back to none, so the user has to pick a set.
    const QSignalBlocker block(cmxCharacterset);
    for (const auto& set : standardxml::CharacterSets)
        cmxCharacterset->addItem(QStringLiteral("%1 (%2)").arg(QLatin1String(set.Name),
                                                               QLatin1String(set.Description)),
                                 QLatin1String(set.Name));
    cmxCharacterset->setCurrentIndex(-1);
}

int TformExportXMLStandard::EncodingIndex() const
{
    return radGrpEncoding->ItemIndex();
}

void TformExportXMLStandard::SetStatus(const QString& text)
{
    labelStatus->setText(text);
    QCoreApplication::processEvents();
}

void TformExportXMLStandard::showEvent(QShowEvent* event)
{
    TformBaseSave::showEvent(event);
    if (FShown) return;
    // Set before events are processed, so a further show event cannot start the check a second
    // time.
    FShown = true;
    // Lets the dialog paint its checking text before the count keeps the GUI thread busy.
    QCoreApplication::processEvents();
    quint16 count = 0;
    try {
        ui::WaitCursor wait;
        // Fills in the taxon list and taxonomy that WriteXMLFile later passes on, so the export
        // depends on this having run.
        count = MainWindow().Db().NrOfTaxonomies(FTaxonListID, FTaxonomy);
    } catch (const std::exception& e) {
        labelStatus->clear();
        GeneralFunctions::ShowError(QString::fromUtf8(e.what()));
        // Queued, so the dialog is rejected from the event loop after this show event has
        // returned, not in the middle of being shown.
        QMetaObject::invokeMethod(this, &QDialog::reject, Qt::QueuedConnection);
        return;
    }
    labelStatus->clear();
    // A count of 0 or 1 leaves the dialog open.
    if (count > 1) {
        GeneralFunctions::ShowWarning(
            QStringLiteral("The selection covers more than one taxonomy (%1).\nOnly ONE "
                           "taxonomy may be applied to the selection.")
                .arg(count));
        QMetaObject::invokeMethod(this, &QDialog::reject, Qt::QueuedConnection);
    }
}

// Accepting and rejecting a QDialog both end here, so the choices are remembered after a cancel
// too. The flag keeps a repeated call from writing them again.
void TformExportXMLStandard::done(int result)
{
    if (!FSettingsWritten) {
        FSettingsWritten = true;
        MainWindow().Registry().WriteInteger(SettingsSection, QStringLiteral("Encoding"),
                                             EncodingIndex());
        // What is stored is the position in the list, not the name, so reordering
        // standardxml::CharacterSets would change what a remembered value means. Under UTF-8 the
        // list is empty and -1 is stored.
        MainWindow().Registry().WriteInteger(SettingsSection, QStringLiteral("CharacterSet"),
                                             cmxCharacterset->currentIndex());
    }
    TformBaseSave::done(result);
}

void TformExportXMLStandard::radGrpEncodingClick()
{
    const bool ansi = EncodingIndex() == 0;
    if (ansi) {
        FillCharacterSets();
    } else {
        // The cleared selection is not signalled; the actSaveUpdate call at the end covers it.
        const QSignalBlocker block(cmxCharacterset);
        cmxCharacterset->clear();
        chkExcludeRemarks->setChecked(false);
        // If the box was checked, this fires toggled, and chkOnlyStandardFieldsClick then makes
        // the lookup table option available again for a Dutch database.
        chkOnlyStandardFields->setChecked(false);
    }
    cmxCharacterset->setEnabled(ansi);
    chkExcludeRemarks->setEnabled(ansi);
    chkOnlyStandardFields->setEnabled(ansi);
    actSaveUpdate();
}

void TformExportXMLStandard::chkOnlyStandardFieldsClick()
{
    if (chkOnlyStandardFields->isChecked()) {
        // Complete lookup tables belong to non-standard fields, so the option is cleared as well
        // as disabled when those fields are left out.
        chkCompleteLookupTables->setChecked(false);
        chkCompleteLookupTables->setEnabled(false);
    } else {
        chkCompleteLookupTables->setEnabled(FDutch);
    }
}

void TformExportXMLStandard::actSaveUpdate()
{
    const int encoding = EncodingIndex();
    // UTF-8 needs only a file name, while ANSI needs a character set too: encoding 0 with list
    // index -1 keeps Save disabled, as does encoding -1.
    actSave->setEnabled(!edtFilename->text().trimmed().isEmpty() && encoding >= 0 &&
                        (encoding == 1 || cmxCharacterset->currentIndex() >= 0));
}

void TformExportXMLStandard::WriteXMLFile()
{
    standardxml::TOptions options;
    options.FileName = edtFilename->text().trimmed();
    options.Utf8 = EncodingIndex() == 1;
    // The item data holds the bare set name; the visible text also carries the description and
    // would not do as a value.
    options.CharacterSet = options.Utf8 ? QString() : cmxCharacterset->currentData().toString();
    // The ANSI-only options are tied to the encoding here again, so a UTF-8 package is written
    // without them whatever the boxes hold.
    options.ExcludeRemarks = !options.Utf8 && chkExcludeRemarks->isChecked();
    options.OnlyStandardFields = !options.Utf8 && chkOnlyStandardFields->isChecked();
    options.CompleteLookupTables = FDutch && chkCompleteLookupTables->isChecked();
    options.FileVersion = FFileVersion;
    options.TaxonListID = FTaxonListID;
    options.Taxonomy = FTaxonomy;
    standardxml::TFeedback feedback;
    feedback.Status = [this](const QString& text) { SetStatus(text); };
    feedback.Progress = [this](int percent) {
        // Repaints only when the number changes: reports of 3, 3, 3 and 4 on a bar at 3 cause one
        // update.
        if (percent != ProgressBar->value()) {
            ProgressBar->setValue(percent);
            QCoreApplication::processEvents();
        }
    };
    standardxml::WritePackage(MainWindow().Db(), options, feedback);
}

void TformExportXMLStandard::actSaveExecute()
{
    try {
        ui::WaitCursor wait;
        WriteXMLFile();
    } catch (const std::exception& e) {
        // A failed run can leave the bar partway, so bar and status are reset before the error box
        // opens.
        ProgressBar->setValue(0);
        labelStatus->clear();
        GeneralFunctions::ShowError(QString::fromUtf8(e.what()));
    }
    close();
}
