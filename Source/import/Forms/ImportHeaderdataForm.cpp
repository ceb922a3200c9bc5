/*
 * Imports header data from a spreadsheet through an editable grid. The first show loads the field
 * list and starts a timer, which then loads a sheet into FGrid below a block of settings rows. The
 * user assigns fields to columns by matching, choosing or adding them, and marks one key column.
 * Import passes the grid, the fields and the options to the import code and puts the returned
 * messages on the error page. FGrid holds the data that FModel displays, so code that changes it
 * directly must notify the model.
 */
#include "ImportHeaderdataForm.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSaveFile>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <stdexcept>

#include "StringGridModel.h"
#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "core/MainWindowServices.h"
#include "import/Forms/ImportErrorLog.h"
#include "import/HeaderDataImport.h"
#include "import/HeaderValues.h"
#include "import/ImportProgress.h"
#include "import/SpreadsheetFile.h"
#include "import/VegetationTableImport.h"
#include "platform/ui/UserDialogs.h"
#include "reference/Forms/AddFieldForm.h"

namespace hd = HeaderDataTable;

TformImportHeaderdata::TformImportHeaderdata(MainWindowServices& mainWindow, QWidget* parent)
    : TImportForm(mainWindow, QStringLiteral("formImportHeaderdata"), parent), FKSFields(true)
{
    setWindowTitle(Caption);
    auto* layout = new QVBoxLayout(RzPanel1);
    PageControl = new QTabWidget(RzPanel1);
    layout->addWidget(PageControl);
    auto* page = new QWidget;
    auto* pageLayout = new QVBoxLayout(page);
    auto* top = new QHBoxLayout;
    auto* aliasBox = new QGroupBox(QStringLiteral("Header alias names"), page);
    auto* aliasLayout = new QHBoxLayout(aliasBox);
    edtHeaderRow = new QSpinBox(aliasBox);
    edtHeaderRow->setRange(0, 1048576);
    aliasLayout->addWidget(new QLabel(QStringLiteral("Field names in row"), aliasBox));
    aliasLayout->addWidget(edtHeaderRow);
    edtMatchFields = new QPushButton(QStringLiteral("Match fields"), aliasBox);
    aliasLayout->addWidget(edtMatchFields);
    top->addWidget(aliasBox);
    edtHeaderDataRow = new QSpinBox(page);
    edtHeaderDataRow->setRange(0, 1048576);
    top->addWidget(new QLabel(QStringLiteral("Start row data"), page));
    top->addWidget(edtHeaderDataRow);
    chkCheckData = new QCheckBox(QStringLiteral("Check data before importing"), page);
    chkCheckData->setChecked(true);
    chkAutoAdd = new QCheckBox(QStringLiteral("Add lookup items automatically"), page);
    chkAcceptDuplicates = new QCheckBox(QStringLiteral("Accept duplicates"), page);
    chkAcceptDuplicates->setVisible(false);
    top->addWidget(chkCheckData);
    top->addWidget(chkAutoAdd);
    top->addWidget(chkAcceptDuplicates);
    top->addStretch();
    pageLayout->addLayout(top);
    GridHeader = NewStringGridView(page);
    pageLayout->addWidget(GridHeader);
    PageControl->addTab(page, QStringLiteral("Header data"));
    // The log page adds itself to PageControl, so it is created after the "Header data" page to
    // keep that one at index 0, which showEvent selects.
    FErrorLog = new importforms::TImportErrorLog(*PageControl);
    lstErrors = FErrorLog->List();
    btnSaveErrorLog = FErrorLog->SaveButton();
    QHBoxLayout* bottom = NewStatusRow(RzPanel1);
    btnStop = new QPushButton(QStringLiteral("Stop"), RzPanel1);
    btnStop->setEnabled(false);
    btnImport = new QPushButton(QStringLiteral("Import"), RzPanel1);
    bottom->addWidget(btnStop);
    bottom->addWidget(btnImport);
    layout->addLayout(bottom);

    FModel = new TStringGridModel(FGrid, this);
    // Columns 0 and 1 are never editable. From column 2 on, the user can change the field, date
    // format and multiplier rows and the sheet's data; the key row and the image row respond to
    // clicks instead.
    FModel->Editable = [](int col, int row) {
        return col >= 2 && (row == hd::hrField || row == hd::hrDateFormat ||
                            row == hd::hrMultiplier || row > hd::SheetRowOffset);
    };
    // Data cells of the key column get their own colour, taken from FColKeys at the time of
    // painting, so a change of key column alters the look of whole columns.
    FModel->CellColour = [this](int col, int row) -> QColor {
        if (col < 2) return {};
        if (row >= hd::hrKeys && row <= hd::hrMultiplier) return palette().toolTipBase().color();
        if (row > hd::SheetRowOffset)
            return col == FColKeys ? palette().button().color() : palette().base().color();
        return {};
    };
    FModel->Hint = [](int col, int row) {
        if (col < 2) return QString();
        if (row == hd::hrImage) return QStringLiteral("Click here to add a new field");
        if (row == hd::hrKeys) return QStringLiteral("Click here to mark the column with key values");
        return QString();
    };
    GridHeader->setModel(FModel);
    FDelegate = new TGridComboDelegate(GridHeader);
    FDelegate->ComboKind = [](int col, int row) {
        return col >= 1 && (row == hd::hrField || row == hd::hrDateFormat) ? 1 : 0;
    };
    // The date formats start with an empty entry, so that a chosen format can be removed again.
    // The field captions come in the order of FFields, which ChooseField relies on when it
    // receives a position.
    FDelegate->Items = [this](int, int row) {
        if (row == hd::hrDateFormat) return QStringList{QString()} + HeaderValues::DateFormats();
        return FieldCaptions();
    };
    // Only a field choice needs more work, because the field's ID has to be stored in another row
    // along with the caption.
    FDelegate->Chosen = [this](int col, int row, int at) {
        if (row == hd::hrField) ChooseField(col, at);
    };
    GridHeader->setItemDelegate(FDelegate);
    // Events are handled during a run, so clicks can arrive while the import is reading the grid;
    // they are ignored until it ends.
    connect(GridHeader, &QTableView::clicked, this, [this](const QModelIndex& i) {
        if (FBusy || i.column() < 2) return;
        if (i.row() == hd::hrImage) AddField(i.column());
        if (i.row() == hd::hrKeys) MarkKeyColumn(i.column());
    });
    connect(edtMatchFields, &QPushButton::clicked, this,
            [this] { GeneralFunctions::ShowingErrors([this] { MatchFields(); }); });
    connect(btnImport, &QPushButton::clicked, this, [this] { Import(); });
    connect(btnStop, &QPushButton::clicked, this, [this] { FStopRequested = true; });
    // Loading waits half a second after the first show, which lets the window appear before the
    // sheet question and the load begin.
    Timer = new QTimer(this);
    Timer->setSingleShot(true);
    Timer->setInterval(500);
    connect(Timer, &QTimer::timeout, this,
            [this] { GeneralFunctions::ShowingErrors([this] { LoadSpreadsheet(); }); });
}

TformImportHeaderdata::~TformImportHeaderdata() = default;

void TformImportHeaderdata::showEvent(QShowEvent* event)
{
    TImportForm::showEvent(event);
    // A repeated show does nothing while the timer is pending or once the grid has rows, so
    // assignments already made are kept. If loading was cancelled or failed, the grid is still
    // empty and the next show tries again.
    if (Timer->isActive() || FGrid.RowCount() > 0) return;
    chkAcceptDuplicates->setVisible(GeneralFunctions::IsDeveloper());
    setWindowTitle(QStringLiteral("%1 [%2]").arg(Caption, FSpreadsheetFile));
    PageControl->setCurrentIndex(0);
    GeneralFunctions::ShowingErrors([this] { LoadFields(); });
    Timer->start();
}

// FFields is derived from FKSFields and must be rebuilt with it; otherwise the positions in the
// combo box would no longer lead to the right field IDs.
void TformImportHeaderdata::LoadFields()
{
    FKSFields.Clear();
    MainWindow().Db().GetFields(FKSFields, doHeaderData, false);
    FFields = VegetationTable::FieldChoices(FKSFields);
}

QStringList TformImportHeaderdata::FieldCaptions() const
{
    QStringList captions;
    for (const auto& f : FFields) captions << f.first;
    return captions;
}

void TformImportHeaderdata::LoadSpreadsheet()
{
    FGrid.Clear();
    FModel->Reload();
    ShowProgress(QStringLiteral("Loading...."));
    // The destructor hides the status line on each way out of this method: a cancelled choice, a
    // load error, an exception from FillGrid or the normal end.
    struct THide {
        TformImportHeaderdata* Form;
        ~THide() { Form->ShowProgress({}); }
    } hide{this};
    std::optional<workbook::Sheet> sheet;
    try {
        // Gives the position of the chosen name, or -1 when the dialog is cancelled. A text that
        // is not among the names brings a warning and the question again, so no invalid position
        // is returned.
        sheet = SpreadsheetFile::Load(FSpreadsheetFile, [](const QStringList& names) {
            for (;;) {
                QString value;
                if (!ui::Dialogs().InputCombo(QStringLiteral("Available sheets in Excel file"),
                                              QStringLiteral("Select a sheet"), names, value, {}))
                    return -1;
                if (names.contains(value)) return int(names.indexOf(value));
                GeneralFunctions::ShowWarning(QStringLiteral("Select a sheet."));
            }
        });
    } catch (const std::exception& e) {
        GeneralFunctions::ShowError(QString::fromUtf8(e.what()));
        return;
    }
    if (!sheet) return;
    hd::FillGrid(*sheet, FGrid, Progress());
    // Reload comes before the row is hidden, because the view can hide only a row that its model
    // already reports. The ID row stays in FGrid, where the import needs it, but the user sees
    // only the captions.
    FModel->Reload();
    GridHeader->setRowHidden(hd::hrFieldID, true);
    ui::WaitCursor wait;
    GridHeader->resizeColumnsToContents();
}

void TformImportHeaderdata::MatchFields()
{
    // The spin box starts at 0, which means that no header row has been given yet.
    if (edtHeaderRow->value() <= 0) {
        GeneralFunctions::ShowWarning(QStringLiteral("Set row # for header fields"));
        edtHeaderRow->setFocus();
        return;
    }
    VegetationTable::MatchFields(FKSFields, edtHeaderRow->value() + 1, hd::hrFieldID, hd::hrField,
                                 FGrid);
    FModel->Reload();
}

void TformImportHeaderdata::ChooseField(int col, int entry)
{
    if (entry < 0 || entry >= int(FFields.size())) return;
    // An entry without a positive ID clears both cells, which undoes the assignment. Caption and
    // ID are written together because the visible caption alone does not identify the field.
    const int id = FFields[size_t(entry)].second;
    FGrid.SetCell(col, hd::hrFieldID, id > 0 ? QString::number(id) : QString());
    FGrid.SetCell(col, hd::hrField, id > 0 ? FFields[size_t(entry)].first : QString());
    FModel->CellChanged(col, hd::hrField);
}

// Keeps at most one key column: the mark is removed from all data columns before it is set on this
// one. The date format and multiplier of the new key column are emptied, and FColKeys must follow
// the mark because Import passes that number on, not the cell text.
void TformImportHeaderdata::MarkKeyColumn(int col)
{
    for (int c = 2; c < FGrid.ColCount(); ++c) FGrid.SetCell(c, hd::hrKeys, {});
    FGrid.SetCell(col, hd::hrKeys, QStringLiteral("Key"));
    FGrid.SetCell(col, hd::hrDateFormat, {});
    FGrid.SetCell(col, hd::hrMultiplier, {});
    FColKeys = col;
    FModel->Reload();
}

void TformImportHeaderdata::AddField(int col)
{
    GeneralFunctions::ShowingErrors([&] {
        TformAddField form(MainWindow(), this);
        form.SetStoreInProfile(true);
        // Without a dataset there is no profile to look up, so -1 is passed.
        form.SetProfileID(FDatasetID > 0 ? MainWindow().Db().GetProfileID(FDatasetID) : -1);
        form.exec();
        if (form.FieldID() == -1) return;
        // The list is read again so that the new field is in FKSFields when Import hands it over,
        // and in the combo box for other columns. A FieldID of -1 has already ended the method
        // with the grid unchanged.
        LoadFields();
        FGrid.SetCell(col, hd::hrFieldID, QString::number(form.FieldID()));
        FGrid.SetCell(col, hd::hrField, form.FieldDescription());
        FModel->Reload();
    });
}

void TformImportHeaderdata::Import()
{
    if (FBusy) return;
    // Set before the first processEvents call, since from then on a second click on Import or an
    // attempt to close the dialog can be handled in the middle of the run.
    FBusy = true;
    // A stop request from an earlier run would otherwise end this one at its first check.
    FStopRequested = false;
    btnImport->setEnabled(false);
    btnStop->setEnabled(true);
    FErrorLog->Clear();
    QCoreApplication::processEvents();
    // Tells a finished run from a failed one, as an empty error list fits both.
    bool done = false;
    QStringList errors;
    try {
        hd::TSettings s;
        s.DatasetID = FDatasetID;
        s.StartRowData = edtHeaderDataRow->value();
        s.KeyColumn = FColKeys;
        s.CheckData = chkCheckData->isChecked();
        s.AcceptDuplicates = chkAcceptDuplicates->isChecked();
        s.AutoAddLookupItems = chkAutoAdd->isChecked();
        s.MayEdit = MainWindow().AccessRoles().Contains(arEditor);
        ShowProgress(QStringLiteral("Importing..."));
        errors = hd::Import(MainWindow().Db(), s, FGrid, FKSFields, Progress());
        done = true;
    } catch (const std::exception& e) {
        ShowProgress({});
        // The text is compared literally with the exception's message, so the two wordings must be
        // changed together; if they differ, the warning still appears but the focus does not move
        // to the start row.
        if (QString::fromUtf8(e.what()) == QLatin1String("Set start row # from data"))
            edtHeaderDataRow->setFocus();
        GeneralFunctions::ShowWarning(QString::fromUtf8(e.what()));
    }
    ShowProgress({});
    // The busy state ends before the messages below, on success and failure alike, so the dialog
    // can be closed or the import started again.
    FBusy = false;
    btnStop->setEnabled(false);
    btnImport->setEnabled(true);
    // After a failure the dialog stays open with the grid and options as they are, ready for
    // another try.
    if (!done) return;
    MainWindow().LastUpdated();
    GeneralFunctions::ShowInfo(QStringLiteral("Ready"));
    // With messages the dialog stays open on the error page so that they can be read and saved;
    // without any it closes.
    if (!FErrorLog->ShowMessages(errors)) accept();
}
