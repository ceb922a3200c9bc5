/*
 * Collects the description, metadata and map type of a layer and stores them as a mapping file
 * record through the database module. Saving is possible only with a map type chosen, and the
 * position in the combo box is itself the stored type. FStored tells done whether the save step
 * has run: before that, closing without a type is refused and closing with one counts as rejected.
 */
#include "AddMappingFileForm.h"

#include <QAction>
#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPlainTextEdit>

#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "core/MainWindowServices.h"

TformAddMappingFile::TformAddMappingFile(MainWindowServices& mainWindow, QWidget* parent)
    : TformBaseSave(mainWindow, QStringLiteral("formAddMappingFile"), parent)
{
    setWindowTitle(QStringLiteral("Register layer to mapping project"));
    edtGeodatabase = new QLineEdit(RzPanel1);
    edtGeodatabase->setReadOnly(true);
    edtLayer = new QLineEdit(RzPanel1);
    edtLayer->setReadOnly(true);
    edtDescription = new QLineEdit(RzPanel1);
    edtMetadata = new QPlainTextEdit(RzPanel1);
    cmxMappingtype = new QComboBox(RzPanel1);
    cmxMappingtype->addItems(MappingTypeCaptions());
    // Filling an empty combo box selects its first item; this removes that choice so the user has
    // to make one.
    cmxMappingtype->setCurrentIndex(-1);
    auto* form = new QFormLayout(RzPanel1);
    form->addRow(QStringLiteral("Geodatabase/folder"), edtGeodatabase);
    form->addRow(QStringLiteral("Layer"), edtLayer);
    form->addRow(QStringLiteral("Description"), edtDescription);
    form->addRow(QStringLiteral("Metadata"), edtMetadata);
    form->addRow(QStringLiteral("Map type"), cmxMappingtype);

    actSave = new QAction(QStringLiteral("Save"), this);
    connect(actSave, &QAction::triggered, this, &TformAddMappingFile::actSaveExecute);
    SetSaveAction(actSave);
    actSave->setEnabled(false);
    // Connected after the reset above, which is why the action is disabled by hand first. From
    // then on it follows the choice, including one made through SetMappingType.
    connect(cmxMappingtype, &QComboBox::currentIndexChanged, this,
            [this](int index) { actSave->setEnabled(index >= 0); });
}

// The order is part of the stored data: actSaveExecute casts the position to TMappingType, so
// captions must stay in step with that enumeration.
QStringList TformAddMappingFile::MappingTypeCaptions()
{
    return {QStringLiteral("Karteringsvlakken"), QStringLiteral("Karteringslijnen"),
            QStringLiteral("Karteringsbegrenzing"), QStringLiteral("Karteringssoorten"),
            QStringLiteral("Ongedefinieerd")};
}

// With the five captions, 0 to 4 are accepted; other numbers leave nothing selected, which keeps
// saving disabled.
void TformAddMappingFile::SetMappingType(int type)
{
    cmxMappingtype->setCurrentIndex(type >= 0 && type < cmxMappingtype->count() ? type : -1);
}

// The check repeats the condition of the action for calls that do not come through it. Both
// endings call QDialog::done directly and so pass by the checks of the override below.
void TformAddMappingFile::actSaveExecute()
{
    if (cmxMappingtype->currentIndex() < 0) return;
    TMappingFile file;
    file.DatasetID = FDatasetID;
    file.GeoDatabase = edtGeodatabase->text();
    file.Layer = edtLayer->text();
    file.MappingType = TMappingType(cmxMappingtype->currentIndex());
    file.Description = edtDescription->text();
    file.Metadata = edtMetadata->toPlainText();
    try {
        MainWindow().Db().StoreMappingFile(file);
    } catch (const std::exception& e) {
        GeneralFunctions::ShowWarning(QString::fromUtf8(e.what()));
        FStored = true;  // the dialog closes; nothing was registered
        QDialog::done(QDialog::Rejected);
        return;
    }
    FStored = true;
    QDialog::done(QDialog::Accepted);
}

// Every attempt to close that goes through done is tested here. Before a save, a missing map type
// keeps the dialog open with a warning; with a type chosen it closes, but as Rejected whatever
// result was asked for.
void TformAddMappingFile::done(int result)
{
    if (!FStored && cmxMappingtype->currentIndex() < 0) {
        GeneralFunctions::ShowWarning(QStringLiteral("You must select a map type"));
        return;
    }
    QDialog::done(FStored ? result : QDialog::Rejected);
}
