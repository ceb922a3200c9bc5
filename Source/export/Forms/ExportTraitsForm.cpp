/*
 * Lets the user tick species traits and writes their summaries per plot observation to a file. The
 * first show fills the list with the trait fields, keeping each field ID in its item; ticks and
 * the file name then decide through actSaveUpdate whether Save is available. actSaveExecute guards
 * the run with FRunning and calls SaveTraits, which passes the options and the ticked IDs to
 * TTraitSummaries and lets the file suffix choose the output format. Events are handled while the
 * calculation runs, so the guard is what stops a second run from starting inside the first.
 */
#include "ExportTraitsForm.h"

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QRadioButton>
#include <QStyle>
#include <QVBoxLayout>
#include <stdexcept>

#include "core/ConstantsAndTypes.h"
#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "core/KSFields.h"
#include "core/MainWindowServices.h"
#include "export/ExcelExportModule.h"
#include "platform/ui/UserDialogs.h"
#include "platform/workbook/FileFilters.h"

namespace {

// The group needs a layout before the first call, since layout() is used without a check. Radio
// buttons under one parent exclude each other in Qt, so each group box forms its own choice and
// should get one button with checked set to true.
QRadioButton* AddRadio(QGroupBox* group, const QString& caption, bool checked)
{
    auto* radio = new QRadioButton(caption, group);
    radio->setChecked(checked);
    group->layout()->addWidget(radio);
    return radio;
}

}  // namespace

QString TformExportTraits::SaveFilter()
{
    // The shapefile entry is joined on without a separator of its own, so DialogFilter has to end
    // in one.
    return workbook::WritableFilter(TExcelExport::DialogFilter +
                                    QStringLiteral("Shapefile (*.shp)|*.shp"));
}

TformExportTraits::TformExportTraits(MainWindowServices& mainWindow, QWidget* parent)
    : TformBaseSave(mainWindow, QStringLiteral("formExportTraits"), parent)
{
    setWindowTitle(QStringLiteral("Export traits"));
    setWindowFlag(Qt::Tool);
    setSizeGripEnabled(true);
    setMinimumSize(400, 400);
    resize(450, 480);

    auto* layout = new QVBoxLayout(RzPanel1);
    auto* fileRow = new QHBoxLayout;
    auto* fileLabel = new QLabel(QStringLiteral("File name"), RzPanel1);
    edtFilename = new QLineEdit(RzPanel1);
    edtFilename->setObjectName(QStringLiteral("edtFilename"));
    edtFilename->setToolTip(QStringLiteral("Enter full file name"));
    // Typing is blocked, so the name comes from the save dialog, where a missing suffix is filled
    // in.
    edtFilename->setReadOnly(true);
    QAction* browse = edtFilename->addAction(style()->standardIcon(QStyle::SP_DirOpenIcon),
                                             QLineEdit::TrailingPosition);
    browse->setObjectName(QStringLiteral("edtFilenameButton"));
    connect(browse, &QAction::triggered, this, &TformExportTraits::edtFilenameButtonClick);
    fileLabel->setBuddy(edtFilename);
    fileRow->addWidget(fileLabel);
    fileRow->addWidget(edtFilename, 1);
    layout->addLayout(fileRow);

    chklstIndicators = new QListWidget(RzPanel1);
    chklstIndicators->setObjectName(QStringLiteral("chklstIndicators"));
    layout->addWidget(chklstIndicators, 1);

    radGrpCalcNominal = new QGroupBox(QStringLiteral("Calculation with nominal values"), RzPanel1);
    radGrpCalcNominal->setObjectName(QStringLiteral("radGrpCalcNominal"));
    new QVBoxLayout(radGrpCalcNominal);
    radNominalNumber = AddRadio(radGrpCalcNominal, QStringLiteral("Number"), true);
    radNominalPresence = AddRadio(radGrpCalcNominal, QStringLiteral("Presence (%)"), false);
    radNominalWeighted = AddRadio(radGrpCalcNominal, QStringLiteral("Weighted (%)"), false);
    layout->addWidget(radGrpCalcNominal);

    chkContinuesData = new QCheckBox(QStringLiteral("Treat traits as continues data"), RzPanel1);
    chkContinuesData->setObjectName(QStringLiteral("chkContinuesData"));
    layout->addWidget(chkContinuesData);

    radGrpCalcOrdinal = new QGroupBox(QStringLiteral("Calculation with ordinal values"), RzPanel1);
    radGrpCalcOrdinal->setObjectName(QStringLiteral("radGrpCalcOrdinal"));
    new QVBoxLayout(radGrpCalcOrdinal);
    radOrdinalPresence = AddRadio(radGrpCalcOrdinal, QStringLiteral("Presence"), true);
    radOrdinalWeighted = AddRadio(radGrpCalcOrdinal, QStringLiteral("Weighted -%"), false);
    radOrdinalWeightedSqrt =
        AddRadio(radGrpCalcOrdinal, QStringLiteral("Weighted - Sqrt(%)"), false);
    // Matches the unticked chkContinuesData: one of the two calculation groups is visible at a
    // time, and the nominal one comes first.
    radGrpCalcOrdinal->setVisible(false);
    layout->addWidget(radGrpCalcOrdinal);

    ProgressBar = new QProgressBar(RzPanel1);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    ProgressBar->setRange(0, 100);
    ProgressBar->setValue(0);
    layout->addWidget(ProgressBar);

    actSave = new QAction(QStringLiteral("Save"), this);
    actSave->setObjectName(QStringLiteral("actSave"));
    connect(actSave, &QAction::triggered, this, &TformExportTraits::actSaveExecute);
    SetSaveAction(actSave);

    // The clicked signal reports user clicks and not setChecked calls. Code that sets the box
    // itself must also call chkContinuesDataClick, or the visible group will no longer match the
    // box.
    connect(chkContinuesData, &QCheckBox::clicked, this, &TformExportTraits::chkContinuesDataClick);
    connect(chklstIndicators, &QListWidget::itemChanged, this, &TformExportTraits::actSaveUpdate);
    connect(edtFilename, &QLineEdit::textChanged, this, &TformExportTraits::actSaveUpdate);
    actSaveUpdate();
}

void TformExportTraits::showEvent(QShowEvent* event)
{
    TformBaseSave::showEvent(event);
    if (FFilled) return;
    // Set before the query, so a failed fill gives one warning and is not repeated at the next
    // show; the list then stays as far as it got and Save stays off without a tick.
    FFilled = true;
    try {
        TKSFields fields;
        MainWindow().Db().GetFields(fields, quint8(doTraitData), true);
        for (int i = 0; i < fields.Count(); ++i) {
            // Passing the list as parent also inserts the item, so the settings below act on an
            // item already in the list. The ID under UserRole is what SaveTraits hands to the
            // calculation; the text serves as the trait's name.
            auto* item = new QListWidgetItem(fields[i]->Description, chklstIndicators);
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(Qt::Unchecked);
            item->setData(Qt::UserRole, fields[i]->ID);
        }
    } catch (const std::exception& e) {
        GeneralFunctions::ShowWarning(QString::fromUtf8(e.what()));
    }
    actSaveUpdate();
}

void TformExportTraits::actSaveUpdate()
{
    if (!actSave) return;
    bool checked = false;
    for (int i = 0; i < chklstIndicators->count() && !checked; ++i)
        checked = chklstIndicators->item(i)->checkState() == Qt::Checked;
    // FRunning is part of the condition because ticks can still change while a calculation handles
    // events, and each change comes through here.
    actSave->setEnabled(!FRunning && !edtFilename->text().isEmpty() && checked);
}

void TformExportTraits::chkContinuesDataClick()
{
    radGrpCalcOrdinal->setVisible(chkContinuesData->isChecked());
    radGrpCalcNominal->setVisible(!chkContinuesData->isChecked());
}

void TformExportTraits::edtFilenameButtonClick()
{
    QString name = ui::Dialogs().SaveFileName(QStringLiteral("Export traits"), SaveFilter(),
                                              edtFilename->text());
    if (name.isEmpty()) return;
    // A name such as "C:/out/traits" becomes "C:/out/traits.csv", while "traits.xlsx" is left
    // alone. SaveTraits goes by this suffix to pick the format.
    if (QFileInfo(name).suffix().isEmpty()) name += DefaultExt;
    edtFilename->setText(name);
}

// Reads both groups whatever their visibility; Continuous tells the calculation which kind of data
// it deals with. Number and Presence are the fallbacks, so they also result if no button of their
// group is checked.
traits::TOptions TformExportTraits::Options() const
{
    traits::TOptions options;
    options.Continuous = chkContinuesData->isChecked();
    options.Nominal = radNominalPresence->isChecked()   ? traits::TNominalCalc::Presence
                      : radNominalWeighted->isChecked() ? traits::TNominalCalc::Weighted
                                                        : traits::TNominalCalc::Number;
    options.Ordinal = radOrdinalWeighted->isChecked() ? traits::TContinuousCalc::Weighted
                      : radOrdinalWeightedSqrt->isChecked()
                          ? traits::TContinuousCalc::WeightedSqrt
                          : traits::TContinuousCalc::Presence;
    return options;
}

void TformExportTraits::actSaveExecute()
{
    if (FRunning) return;
    FRunning = true;
    // Must follow the assignment to FRunning, as that is what makes this call switch Save off; the
    // call after the run works the same way in reverse.
    actSaveUpdate();
    bool written = false;
    {
        ui::WaitCursor wait;
        try {
            written = SaveTraits();
        } catch (const std::exception& e) {
            written = false;
            GeneralFunctions::ShowWarning(QString::fromUtf8(e.what()));
        }
    }
    FRunning = false;
    ProgressBar->setValue(0);
    actSaveUpdate();
    // After a failure the dialog stays open with the user's choices, to try again.
    if (written) close();
}

bool TformExportTraits::SaveTraits()
{
    QList<QListWidgetItem*> checked;
    for (int i = 0; i < chklstIndicators->count(); ++i)
        if (chklstIndicators->item(i)->checkState() == Qt::Checked)
            checked << chklstIndicators->item(i);
    if (checked.isEmpty()) {
        GeneralFunctions::ShowWarning(MsgSelectParameter);
        return false;
    }
    // Both checks come before the calculation, and each returns false after its own message, so
    // actSaveExecute leaves the dialog open.
    TmodDb& db = MainWindow().Db();
    if (db.TempPlotObsCount() <= 0) {
        GeneralFunctions::ShowWarning(QStringLiteral("The selection holds no plot observations."));
        return false;
    }
    const QString fileName = edtFilename->text();
    const QString suffix = QFileInfo(fileName).suffix().toLower();

    int taxonListID = 0;
    QString taxonomy;
    const quint16 taxonomies = db.NrOfTaxonomies(taxonListID, taxonomy);
    if (taxonomies > 1) GeneralFunctions::ShowWarning(MsgTaxonomies.arg(taxonomies));

    // The options are read once, before the loop. A radio button clicked while progress events are
    // handled therefore cannot make one trait differ from the next within a run.
    traits::TTraitSummaries summaries(db, Options());
    // All ticked traits are calculated before anything is written, so an exception in this loop
    // reaches actSaveExecute without an output file having been started.
    for (QListWidgetItem* item : checked) {
        summaries.Calculate(item->data(Qt::UserRole).toInt(), item->text(), taxonListID,
                            [this](int percent) {
                                ProgressBar->setValue(percent);
                                QCoreApplication::processEvents();
                            });
    }
    // The suffix was put in lower case above, so "Traits.SHP" also gives shapefiles. Anything
    // other than shp and csv goes to the workbook writer.
    if (suffix == QLatin1String("shp"))
        summaries.SaveShapefiles(fileName);
    else if (suffix == QLatin1String("csv"))
        summaries.SaveCsv(fileName);
    else
        summaries.SaveWorkbook(fileName);
    return true;
}
