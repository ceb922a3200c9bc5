/*
 * Collects version numbers and metadata in a form and writes the current selection as one Darwin
 * Core archive. The grid is the working copy of the metadata: SetParameters fills it from the
 * defaults or a workbook, and Parameters reads it back for saving and for the export. FChanged
 * records edits not yet saved and drives the save action, while FFilling keeps the form's own
 * filling from counting as an edit. In a Dutch database the red list has to be loaded before
 * ExportArchive may run; it is tried at the first show and again at export.
 */
#include "ExportDarwinCoreForm.h"

#include <QAction>
#include <QCoreApplication>
#include <QDateTime>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <stdexcept>

#include "core/CompanionTaxonomy.h"
#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "core/JobReport.h"
#include "core/MainWindowServices.h"
#include "platform/settings/IniStore.h"
#include "platform/ui/UserDialogs.h"

namespace {

// The key column is hidden, not left out, because Parameters reads the keys back from the grid.
enum GridColumn { colFixed = 0, colKey = 1, colName = 2, colValue = 3 };
const QString WorkbookFilter = QStringLiteral("Excel files (*.xlsx)|*.xlsx");

}  // namespace

TformExportDarwinCore::TformExportDarwinCore(MainWindowServices& mainWindow, QWidget* parent)
    : TformExportBase(mainWindow, QStringLiteral("formExportDarwinCore"), parent)
{
    setWindowTitle(QStringLiteral("Export to DarwinCore"));
    resize(640, 520);
    FIsDutchDb = mainWindow.Db().IsDutchDb();
    RzLabel1->setText(QStringLiteral("Archive file"));
    edtFileName->clear();
    SaveDialog = {QStringLiteral("Export to DarwinCore"),
                  QStringLiteral("Darwin Core archive (*.zip)|*.zip"), QStringLiteral(".zip")};

    auto* versionRow = new QHBoxLayout;
    // One decimal is kept, so the spin box rounds away the binary remainder of a sum such as 1.2 +
    // 0.1.
    const auto versionBox = [this](const QString& name) {
        auto* box = new QDoubleSpinBox(this);
        box->setObjectName(name);
        box->setDecimals(1);
        box->setSingleStep(0.1);
        box->setRange(0, 9999);
        return box;
    };
    edtOldVersion = versionBox(QStringLiteral("edtOldVersion"));
    edtNewVersion = versionBox(QStringLiteral("edtNewVersion"));
    auto* oldLabel = new QLabel(QStringLiteral("Old version"), this);
    auto* newLabel = new QLabel(QStringLiteral("New version"), this);
    oldLabel->setBuddy(edtOldVersion);
    newLabel->setBuddy(edtNewVersion);
    versionRow->addWidget(oldLabel);
    versionRow->addWidget(edtOldVersion);
    versionRow->addWidget(newLabel);
    versionRow->addWidget(edtNewVersion);
    versionRow->addStretch(1);
    ClientLayout()->addLayout(versionRow);

    auto* gridRow = new QHBoxLayout;
    auto* gridLabel = new QLabel(QStringLiteral("Metadata"), this);
    RzToolButton1 = new QToolButton(this);
    RzToolButton1->setObjectName(QStringLiteral("RzToolButton1"));
    RzToolButton1->setText(QStringLiteral("Load parameters"));
    RzToolButton1->setToolTip(QStringLiteral("Load parameters from template"));
    connect(RzToolButton1, &QToolButton::clicked, this,
            &TformExportDarwinCore::LoadParameterTemplate);
    actSaveTemplate = new QAction(QStringLiteral("Save parameters"), this);
    actSaveTemplate->setObjectName(QStringLiteral("actSaveTemplate"));
    actSaveTemplate->setToolTip(QStringLiteral("Save parameters to template"));
    connect(actSaveTemplate, &QAction::triggered, this,
            &TformExportDarwinCore::SaveParameterTemplate);
    btnSaveTemplate = new QToolButton(this);
    btnSaveTemplate->setObjectName(QStringLiteral("btnSaveTemplate"));
    btnSaveTemplate->setDefaultAction(actSaveTemplate);
    gridRow->addWidget(gridLabel);
    gridRow->addStretch(1);
    gridRow->addWidget(RzToolButton1);
    gridRow->addWidget(btnSaveTemplate);
    ClientLayout()->addLayout(gridRow);

    GridParams = new QTableWidget(0, 4, this);
    GridParams->setObjectName(QStringLiteral("GridParams"));
    GridParams->setHorizontalHeaderLabels(
        {QString(), QStringLiteral("KEY"), QStringLiteral("NAME"), QStringLiteral("VALUE")});
    GridParams->verticalHeader()->hide();
    GridParams->setColumnWidth(colFixed, 20);
    GridParams->setColumnHidden(colKey, true);
    GridParams->setColumnWidth(colName, 150);
    GridParams->setMinimumHeight(220);
    ClientLayout()->addWidget(GridParams, 1);
    // setItem raises cellChanged too, so without the FFilling test loading a template would mark
    // the grid as edited. Edits outside the value column do not count.
    connect(GridParams, &QTableWidget::cellChanged, this, [this](int, int column) {
        if (FFilling || column != colValue) return;
        FChanged = true;
        actSaveTemplateUpdate();
    });

    // "Old version" from the settings; "New version" one step above it.
    const double oldVersion =
        mainWindow.Registry().ReadFloat(SettingsSection, QStringLiteral("oldVersion"), 0);
    // hideEvent stores the new version under this key, so a form closed at 1.2 opens with 1.2 as
    // old and 1.3 as new version. Zero stands for no earlier version: the old box is disabled and
    // the new one starts at 1.0.
    edtOldVersion->setValue(oldVersion);
    if (oldVersion != 0) {
        edtNewVersion->setValue(oldVersion + 0.1);
    } else {
        edtOldVersion->setEnabled(false);
        edtNewVersion->setValue(1.0);
    }
    SetParameters(darwincore::DefaultParameters());
    actSaveTemplateUpdate();
    actExportUpdate();
}

// Returns the rows in grid order. A cell without an item yields an empty string, as QTableWidget
// returns null for it.
darwincore::TParameters TformExportDarwinCore::Parameters() const
{
    darwincore::TParameters result;
    for (int row = 0; row < GridParams->rowCount(); ++row) {
        const auto text = [this, row](int column) {
            const QTableWidgetItem* item = GridParams->item(row, column);
            return item ? item->text() : QString();
        };
        result.push_back({text(colKey), text(colName), text(colValue)});
    }
    return result;
}

// Replaces the grid's content; rows beyond the new count are dropped, and the table owns the items
// and deletes those it replaces. With ItemIsEnabled as their sole flag the first three columns
// can't be edited, while the value items keep Qt's default flags and can.
void TformExportDarwinCore::SetParameters(const darwincore::TParameters& parameters)
{
    FFilling = true;
    GridParams->setRowCount(int(parameters.size()));
    for (int row = 0; row < int(parameters.size()); ++row) {
        auto* fixed = new QTableWidgetItem;
        fixed->setFlags(Qt::ItemIsEnabled);
        GridParams->setItem(row, colFixed, fixed);
        auto* key = new QTableWidgetItem(parameters[row].Key);
        key->setFlags(Qt::ItemIsEnabled);
        GridParams->setItem(row, colKey, key);
        auto* name = new QTableWidgetItem(parameters[row].Name);
        name->setFlags(Qt::ItemIsEnabled);
        name->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        GridParams->setItem(row, colName, name);
        GridParams->setItem(row, colValue, new QTableWidgetItem(parameters[row].Value));
    }
    FFilling = false;
}

// Gives the value column the width left over: a viewport of 600 with columns of 20 and 150 leaves
// 600 - 16 - 20 - 150 = 414. A narrow form still gets 40. The hidden key column takes no room and
// is not subtracted.
void TformExportDarwinCore::FitGridColumns()
{
    const int width = GridParams->viewport()->width() - 16 - GridParams->columnWidth(colFixed) -
                      GridParams->columnWidth(colName);
    GridParams->setColumnWidth(colValue, std::max(40, width));
}

void TformExportDarwinCore::resizeEvent(QResizeEvent* event)
{
    TformExportBase::resizeEvent(event);
    FitGridColumns();
}

// The column fit is repeated at each show, the loading below happens once. A failed red list is
// not fatal here, since actExportExecute tries again.
void TformExportDarwinCore::showEvent(QShowEvent* event)
{
    TformExportBase::showEvent(event);
    FitGridColumns();
    if (FShown) return;
    FShown = true;
    if (!FIsDutchDb) return;
    // The families, groups and kingdoms of the national flora come from the companion
    // taxonomy; a database without them fetches them first.
    if (MainWindow().ConnectedToInternet() &&
        !MainWindow().Db().TableExists(QStringLiteral("_Qmr_Taxa")))
        UpdateNLSpecieslist(MainWindow().Db());
    LoadRedListSpecies();
}

// Saves the new version as the old version of the next time, which the constructor reads.
void TformExportDarwinCore::hideEvent(QHideEvent* event)
{
    MainWindow().Registry().WriteFloat(SettingsSection, QStringLiteral("oldVersion"),
                                       edtNewVersion->value());
    TformExportBase::hideEvent(event);
}

// Sets the list and FRedListLoaded together. A failed fetch empties the list as well, so a partial
// or earlier one can't pass for loaded. Without internet it returns before touching either.
bool TformExportDarwinCore::LoadRedListSpecies()
{
    if (!MainWindow().ConnectedToInternet()) {
        GeneralFunctions::ShowWarning(NoInternetMessage);
        return false;
    }
    ShowStatus(QStringLiteral("Loading Red list species..."));
    try {
        FRedlistSpecies = darwincore::FetchRedList(GeneralFunctions::ServerBaseUrl());
        FRedListLoaded = true;
    } catch (const std::exception&) {
        FRedlistSpecies.clear();
        FRedListLoaded = false;
        GeneralFunctions::ShowWarning(darwincore::RedListWarning);
    }
    ShowStatus(QString());
    return FRedListLoaded;
}

// Must be called after each change of FChanged. The save button has this action as its default
// action, so it is enabled and disabled along with it.
void TformExportDarwinCore::actSaveTemplateUpdate()
{
    actSaveTemplate->setEnabled(FChanged);
}

// Reads into a local first, so a workbook that can't be read leaves the grid, the template name
// and FChanged as they were. An empty file name ends it without a message.
void TformExportDarwinCore::LoadParameterTemplate()
{
    const QString fileName = ui::Dialogs().OpenFileName(
        QStringLiteral("Select metadata file"), WorkbookFilter,
        MainWindow().ApplicationFolder() + QStringLiteral("DarwinCoreArchive"));
    if (fileName.isEmpty()) return;
    darwincore::TParameters parameters;
    try {
        parameters = darwincore::ReadParameterWorkbook(fileName);
    } catch (const std::exception& e) {
        GeneralFunctions::ShowWarning(QString::fromUtf8(e.what()));
        return;
    }
    // A missing DOI gets a new identifier here; the user's workbook is left as it is, and
    // the grid counts as edited so that saving it is offered.
    bool filled = false;
    for (darwincore::TParameter& parameter : parameters)
        if (parameter.Key == QLatin1String("DOI") && parameter.Value.isEmpty()) {
            parameter.Value = GeneralFunctions::NewGuidText();
            filled = true;
        }
    SetParameters(parameters);
    FTemplateFile = fileName;
    // Set after SetParameters, which does not touch it, so edits made before the load no longer
    // count.
    FChanged = filled;
    actSaveTemplateUpdate();
}

// Proposes the template last loaded or saved as file name. FTemplateFile and FChanged change after
// a successful write, so after a failure the edits still count as unsaved.
void TformExportDarwinCore::SaveParameterTemplate()
{
    const QString fileName = ui::Dialogs().SaveFileName(QStringLiteral("Save metadata"),
                                                        QStringLiteral("Excel file (*.xlsx)|*.xlsx"),
                                                        FTemplateFile);
    if (fileName.isEmpty()) return;
    try {
        darwincore::WriteParameterWorkbook(fileName, Parameters());
    } catch (const std::exception& e) {
        GeneralFunctions::ShowWarning(QString::fromUtf8(e.what()));
        return;
    }
    FTemplateFile = fileName;
    FChanged = false;
    actSaveTemplateUpdate();
}

void TformExportDarwinCore::actExportExecute()
{
    // ExportArchive processes events while it runs, so this slot can be reached again before the
    // first call has returned.
    if (FRunning) return;
    if (MainWindow().Db().TempPlotObsCount() <= 0) {
        GeneralFunctions::ShowWarning(NoSelectionMessage);
        return;
    }
    // Without the red list protected locations would be published as they are.
    if (FIsDutchDb && !FRedListLoaded && !LoadRedListSpecies()) {
        GeneralFunctions::ShowWarning(NoRedListMessage);
        return;
    }
    FRunning = true;
    bool written = false;
    try {
        // Lives inside the try block, so it is destroyed before a warning or the question about
        // the template appears.
        ui::WaitCursor wait;
        ExportArchive();
        written = true;
    } catch (const std::exception& e) {
        GeneralFunctions::ShowWarning(QString::fromUtf8(e.what()));
    }
    FRunning = false;
    // After a failure the form stays open with its status cleared, so the user can change
    // something and export again.
    if (!written) {
        ProgressBar->setValue(0);
        ShowStatus(QString());
        return;
    }
    // The archive has been written at this point; the warning concerns its EML part and does not
    // undo the export.
    if (!FResult.EmlWarning.isEmpty()) GeneralFunctions::ShowWarning(FResult.EmlWarning);
    if (FChanged && GeneralFunctions::AskYesNo(QStringLiteral("Save template?")))
        SaveParameterTemplate();
    close();
    GeneralFunctions::ShowInfo(JobReport::Exported(FResult.Events, edtFileName->text().trimmed()));
}

// Gathers the form's state into one options object; the time is taken once here for the whole
// archive. Outside a Dutch database the red list is not loaded, so its set is empty.
void TformExportDarwinCore::ExportArchive()
{
    darwincore::TArchiveOptions options;
    options.ArchiveFile = edtFileName->text().trimmed();
    options.RedListSpecies = QSet<QString>(FRedlistSpecies.begin(), FRedlistSpecies.end());
    options.Parameters = Parameters();
    options.OldVersion = edtOldVersion->value();
    options.NewVersion = edtNewVersion->value();
    options.Now = QDateTime::currentDateTime();
    darwincore::TFeedback feedback;
    feedback.Status = [this](const QString& text) { ShowStatus(text); };
    // Starts at -1 so that a first report of 0 percent gets through; repeats of the same
    // percentage then skip the event loop. The lambda holds a reference to this local, so the
    // feedback must not be used after this method returns.
    int shown = -1;
    feedback.Progress = [this, &shown](int percent) {
        if (percent == shown) return;
        shown = percent;
        ProgressBar->setValue(percent);
        QCoreApplication::processEvents();
    };
    FResult = darwincore::WriteArchive(MainWindow().Db(), options, feedback);
}
