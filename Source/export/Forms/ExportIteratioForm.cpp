/*
 * Collects a file name and up to five header fields and writes them with the iteratio functions.
 * The first show fills the five lists from the current selection, and a choice of local type then
 * unlocks the other four. The save action is enabled while the file name is not empty; it runs
 * ExportFile and closes the form if nothing was thrown. ExportFile can also be called directly,
 * and then the caller has to handle the exceptions.
 */
#include "ExportIteratioForm.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QFormLayout>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "ExportFileRow.h"
#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "core/MainWindowServices.h"
#include "export/IteratioInput.h"
#include "platform/ui/UserDialogs.h"

TformExportIteratio::TformExportIteratio(MainWindowServices& mainWindow, QWidget* parent)
    : TformBaseSave(mainWindow, QStringLiteral("formExportIteratio"), parent)
{
    setWindowTitle(QStringLiteral("Export to ITERATIO"));
    setWindowFlag(Qt::Tool);
    resize(480, 300);
    auto* layout = new QVBoxLayout(RzPanel1);
    auto* form = new QFormLayout;
    edtFileName = new QLineEdit(RzPanel1);
    edtFileName->setObjectName(QStringLiteral("edtFileName"));
    edtFileName->setToolTip(QStringLiteral("Enter full file name"));
    edtFileName->setPlaceholderText(QStringLiteral("Enter full file name"));
    QAction* folder = edtFileName->addAction(style()->standardIcon(QStyle::SP_DirOpenIcon),
                                             QLineEdit::TrailingPosition);
    folder->setObjectName(QStringLiteral("edtFileNameButton"));
    // The last argument is left at its default, so a press into the box opens the save dialog even
    // when a name is already there.
    exportforms::AskFileNameOnClick(edtFileName, folder, Filter, QStringLiteral(".csv"));
    form->addRow(QStringLiteral("File name"), edtFileName);
    auto combo = [&](const char* name, const char* caption) {
        auto* box = new QComboBox(RzPanel1);
        box->setObjectName(QLatin1String(name));
        form->addRow(QString::fromUtf8(caption), box);
        return box;
    };
    cmxLocType = combo("cmxLocType", "Lokaal type");
    cmxLandType1 = combo("cmxLandType1", "Landelijk-type 1");
    cmxLandType2 = combo("cmxLandType2", "Landelijk-type 2");
    cmxAddField1 = combo("cmxAddField1", "Additioneel veld 1");
    cmxAddField2 = combo("cmxAddField2", "Additioneel veld 2");
    for (QComboBox* box : {cmxLandType1, cmxLandType2, cmxAddField1, cmxAddField2})
        box->setEnabled(false);
    layout->addLayout(form);
    ProgressBar = new QProgressBar(RzPanel1);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    ProgressBar->setRange(0, 100);
    ProgressBar->setValue(0);
    layout->addWidget(ProgressBar);
    layout->addStretch(1);

    actSave = new QAction(QStringLiteral("Save"), this);
    actSave->setObjectName(QStringLiteral("actSave"));
    connect(actSave, &QAction::triggered, this, &TformExportIteratio::actSaveExecute);
    SetSaveAction(actSave);
    connect(edtFileName, &QLineEdit::textChanged, this, &TformExportIteratio::actSaveUpdate);
    connect(cmxLocType, &QComboBox::currentIndexChanged, this,
            &TformExportIteratio::cmxLocTypeChange);
    // No textChanged has come yet, so the first state of the action is set by hand: disabled while
    // the box is empty.
    actSaveUpdate();
}

void TformExportIteratio::showEvent(QShowEvent* event)
{
    TformBaseSave::showEvent(event);
    // The lists are filled on the first show only, so a later one does not wipe the user's
    // choices. For the same reason a name given with SetFilename reaches the box only if it is set
    // before that show.
    if (FShown) return;
    FShown = true;
    edtFileName->setText(Ffilename);
    // Lets the form paint itself before the query for the fields starts.
    QCoreApplication::processEvents();
    try {
        FillFieldCombos();
    } catch (const std::exception& e) {
        GeneralFunctions::ShowWarning(QString::fromUtf8(e.what()));
    }
}

void TformExportIteratio::FillFieldCombos()
{
    ui::WaitCursor wait;
    const auto fields = iteratio::FieldsOfSelection(MainWindow().Db());
    for (QComboBox* box : {cmxLocType, cmxLandType1, cmxLandType2, cmxAddField1, cmxAddField2}) {
        // Adding the first item to an empty list selects it. With signals on, that would run
        // cmxLocTypeChange and unlock the other lists before the user chose anything; the index of
        // -1 afterwards leaves each list without a choice.
        const QSignalBlocker block(box);
        box->clear();
        for (const auto& field : fields) box->addItem(field.Description, field.ID);
        box->setCurrentIndex(-1);
    }
}

// Nothing locks the four lists again once a local type has been chosen.
void TformExportIteratio::cmxLocTypeChange()
{
    if (cmxLocType->currentIndex() < 0) return;
    for (QComboBox* box : {cmxLandType1, cmxLandType2, cmxAddField1, cmxAddField2})
        box->setEnabled(true);
}

void TformExportIteratio::actSaveUpdate()
{
    actSave->setEnabled(!edtFileName->text().isEmpty());
}

void TformExportIteratio::ExportFile()
{
    const QString fileName = iteratio::CsvFileName(edtFileName->text());
    // Shows the user the name that is really written.
    edtFileName->setText(fileName);
    std::vector<int> ids;
    // Lists without a choice are left out and the order of the boxes is kept. With field 7 as
    // local type, 12 as second national type and nothing else, ids is {7, 12} and localType is 7;
    // without a local type localType is 0.
    for (QComboBox* box : {cmxLocType, cmxLandType1, cmxLandType2, cmxAddField1, cmxAddField2})
        if (box->currentIndex() >= 0) ids.push_back(box->currentData().toInt());
    const int localType = cmxLocType->currentIndex() >= 0 ? cmxLocType->currentData().toInt() : 0;
    ui::WaitCursor wait;
    iteratio::WriteFile(MainWindow().Db(), fileName, ids, localType, [this](int percent) {
        ProgressBar->setValue(percent);
        QCoreApplication::processEvents();
    });
}

void TformExportIteratio::actSaveExecute()
{
    try {
        ExportFile();
    } catch (const std::exception& e) {
        // After a failure the form stays open with its choices, and the bar starts again from
        // zero.
        ProgressBar->setValue(0);
        GeneralFunctions::ShowWarning(QString::fromUtf8(e.what()));
        return;
    }
    close();
}
