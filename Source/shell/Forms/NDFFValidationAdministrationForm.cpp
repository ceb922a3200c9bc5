/*
 * Shows one sheet of an Excel report as a table, with a column of tick boxes put in after the
 * first column and the sheet's titles kept as table row 0. OpenReport chooses the file and
 * LoadSheet fills the table; moving to another row then searches the main window for that row's
 * plot observation. From the table an editor can store the current row's coordinates as the plot's
 * new location, and the ticked rows can become the selection of plot observations. FLoading
 * silences the table and sheet signals during filling, and the button actions run inside
 * ShowingErrors, so the methods below may throw.
 */
#include "NDFFValidationAdministrationForm.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLocale>
#include <QPushButton>
#include <QSet>
#include <QTableWidget>
#include <QVBoxLayout>
#include <cmath>
#include <utility>

#include "core/ConstantsAndTypes.h"
#include "core/CoordinateConversion.h"
#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "core/MainWindowServices.h"
#include "platform/ui/TableItems.h"
#include "platform/ui/UserDialogs.h"

namespace {

// Positions in the table, not in the sheet. The tick column shifts what follows the first column
// by one, so X in table column 6 is the sheet's column 5, counted from 0.
constexpr int IdColumn = 0;
constexpr int CheckColumn = 1;
constexpr int TextColumn = 5;
constexpr int XColumn = 6;
constexpr int YColumn = 7;

// A table position without an item reads as empty text; sheet rows can be shorter than the table
// is wide.
QString CellText(const QTableWidget& table, int row, int col)
{
    const QTableWidgetItem* item = table.item(row, col);
    return item ? item->text() : QString();
}

bool ReadNumber(const QString& text, double& value)
{
    // The C locale expects a decimal point, whatever the user's regional settings are.
    bool ok = false;
    value = QLocale::c().toDouble(text.trimmed(), &ok);
    // "inf" and "nan" read as numbers but name no place.
    return ok && std::isfinite(value);
}

}  // namespace

TformNDFFValidationAdministration::TformNDFFValidationAdministration(MainWindowServices& mainWindow,
                                                                     QWidget* parent)
    : TformBase(mainWindow, ComponentName, parent)
{
    // Closing destroys the form, so the next ShowSingle builds a new one with an empty table.
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    setWindowTitle(QStringLiteral("NDFF validation administration"));
    resize(1000, 600);

    auto* layout = new QVBoxLayout(RzPanel1);
    auto* bar = new QHBoxLayout;
    btnSave = new QPushButton(QStringLiteral("Excel file"), RzPanel1);
    btnSave->setObjectName(QStringLiteral("btnSave"));
    cmxSheet = new QComboBox(RzPanel1);
    cmxSheet->setObjectName(QStringLiteral("cmxSheet"));
    cmxSheet->addItems({SheetToCheck, SheetPlausible});
    cmxSheet->setCurrentIndex(0);
    // There is no sheet to switch to until LoadSheet has succeeded once.
    cmxSheet->setEnabled(false);
    btnNewLocation = new QPushButton(QStringLiteral("Accept new location"), RzPanel1);
    btnNewLocation->setObjectName(QStringLiteral("btnNewLocation"));
    btnNewLocation->setEnabled(false);
    btnSelectChecked = new QPushButton(QStringLiteral("Selected checked plots"), RzPanel1);
    btnSelectChecked->setObjectName(QStringLiteral("btnSelectChecked"));
    // Buttons in a dialog are auto-default, and Enter could otherwise press one of them.
    for (QPushButton* button : {btnSave, btnNewLocation, btnSelectChecked})
        button->setAutoDefault(false);
    bar->addWidget(btnSave);
    bar->addWidget(cmxSheet, 1);
    bar->addWidget(btnNewLocation);
    bar->addWidget(btnSelectChecked);
    layout->addLayout(bar);

    Table = new QTableWidget(0, 8, RzPanel1);
    Table->setObjectName(QStringLiteral("Table"));
    Table->horizontalHeader()->setSectionsMovable(false);
    Table->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    Table->setSelectionBehavior(QAbstractItemView::SelectRows);
    Table->setSelectionMode(QAbstractItemView::SingleSelection);
    Table->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                           QAbstractItemView::AnyKeyPressed);
    const int widths[] = {75, 30, 75, 250, 250, 750, 100, 100};
    for (int c = 0; c < 8; ++c) Table->setColumnWidth(c, widths[c]);
    layout->addWidget(Table, 1);

    connect(btnSave, &QPushButton::clicked, this,
            [this] { GeneralFunctions::ShowingErrors([this] { OpenReport(); }); });
    connect(cmxSheet, &QComboBox::currentTextChanged, this, [this] {
        // Another sheet name reads the file again from disk under the remembered FFileName.
        if (!FLoading) GeneralFunctions::ShowingErrors([this] { LoadSheet(); });
    });
    connect(btnNewLocation, &QPushButton::clicked, this,
            [this] { GeneralFunctions::ShowingErrors([this] { AcceptNewLocation(); }); });
    connect(btnSelectChecked, &QPushButton::clicked, this,
            [this] { GeneralFunctions::ShowingErrors([this] { SelectCheckedRows(); }); });
    connect(Table, &QTableWidget::currentCellChanged, this,
            [this](int row, int, int previousRow, int) {
                // Moving sideways within a row also changes the current cell, but needs no new
                // search.
                if (!FLoading && row != previousRow) RowChanged(row);
            });
}

// Keeps one form for each owner, which must not be null. The form is found by its object name
// among the owner's direct children; showNormal also brings back a minimised one.
TformNDFFValidationAdministration* TformNDFFValidationAdministration::ShowSingle(
    MainWindowServices& mainWindow, QWidget* owner)
{
    auto* form = owner->findChild<TformNDFFValidationAdministration*>(ComponentName,
                                                                     Qt::FindDirectChildrenOnly);
    if (form) {
        form->showNormal();
    } else {
        form = new TformNDFFValidationAdministration(mainWindow, owner);
        form->show();
    }
    form->raise();
    form->activateWindow();
    return form;
}

void TformNDFFValidationAdministration::OpenReport()
{
    const QString file =
        ui::Dialogs().OpenFileName(QStringLiteral("Open"), ExcelFilter, QString());
    if (file.isEmpty()) return;
    FFileName = file;
    LoadSheet();
}

void TformNDFFValidationAdministration::LoadSheet()
{
    const QString name = cmxSheet->currentText();
    const QString notPresent =
        QStringLiteral("Sheet '") + name + QStringLiteral("' not present in Excel file");
    // 1.
    int index = -1;
    // A file that can't be read and a file without the sheet both end with index -1 and give the
    // same warning. The table is left untouched in that case, as it is when the sheet has too many
    // rows.
    try {
        FXls = workbook::Workbook::Load(FFileName);
        index = FXls.IndexOfSheet(name);
    } catch (const std::exception&) {
        index = -1;
    }
    if (index < 0) {
        GeneralFunctions::ShowWarning(notPresent);
        return;
    }
    const workbook::Sheet& sheet = FXls.SheetAt(index);
    if (sheet.RowCount() > MaxRows) {
        GeneralFunctions::ShowWarning(QStringLiteral("Sheet '%1' has more than %2 rows")
                                          .arg(name)
                                          .arg(MaxRows));
        return;
    }
    // 2.
    FLoading = true;
    Table->setUpdatesEnabled(false);
    Table->clearContents();
    Table->setRowCount(sheet.RowCount());
    // One column more than the sheet for the ticks, and at least two, so that the tick column
    // exists even for an empty sheet: 7 sheet columns give 8, none gives 2.
    Table->setColumnCount(qMax(sheet.ColCount() + 1, CheckColumn + 1));
    // 3.
    for (int r = 0; r < sheet.RowCount(); ++r) {
        const std::vector<workbook::Cell>& cells = sheet.Row(r);
        for (size_t i = 0; i < cells.size(); ++i) {
            // Cell 0 stays in column 0 and later cells skip the tick column: cell 4 lands in
            // column 5, the text column.
            const int col = i == 0 ? IdColumn : int(i) + 1;
            Table->setItem(r, col,
                           ui::TextItem(cells[i].Display(), col == TextColumn && r > 0,
                                        Qt::AlignLeft | Qt::AlignVCenter));
        }
        // The title row gets no tick box, so code that reads this column has to allow for a
        // missing item.
        if (r > 0) {
            QTableWidgetItem* check = ui::CheckItem(false);
            check->setTextAlignment(Qt::AlignCenter);
            Table->setItem(r, CheckColumn, check);
        }
    }
    if (sheet.RowCount() > 0)
        for (int c = 0; c < Table->columnCount(); ++c)
            if (QTableWidgetItem* title = Table->item(0, c)) {
                QFont font = title->font();
                font.setBold(true);
                title->setFont(font);
            }
    Table->setUpdatesEnabled(true);
    // 4.
    cmxSheet->setEnabled(true);
    // Done while FLoading is still set, so the signal is ignored. The direct call of RowChanged
    // below then searches exactly once, also when row 1 was current before and no signal would
    // come.
    if (Table->rowCount() > 1) Table->setCurrentCell(1, IdColumn);
    FLoading = false;
    if (Table->rowCount() > 1) RowChanged(1);
}

bool TformNDFFValidationAdministration::MayEdit() const
{
    return MainWindow().AccessRoles().Contains(arEditor);
}

// Follows the current row: sets the location button and searches for the row's plot observation. A
// row below 1 is the title row or, as -1, no row at all.
void TformNDFFValidationAdministration::RowChanged(int row)
{
    // The first row holds the sheet's titles.
    if (row < 1) {
        btnNewLocation->setEnabled(false);
        return;
    }
    // Only X is looked at here; whether X and Y are both usable numbers is tested in
    // AcceptNewLocation.
    btnNewLocation->setEnabled(MayEdit() && !CellText(*Table, row, XColumn).isEmpty());
    GeneralFunctions::ShowingErrors([&] {
        ui::WaitCursor wait;
        MainWindow().Search(soPlotObsID, CellText(*Table, row, IdColumn), false);
    });
}

// Reads the row's first column as a whole number. " 123 " gives 123, while an empty cell or "12a"
// throws, which ends the caller's work at that row.
qint64 TformNDFFValidationAdministration::PlotObservationID(int row) const
{
    const QString text = CellText(*Table, row, IdColumn).trimmed();
    bool ok = false;
    const qint64 id = text.toLongLong(&ok);
    if (!ok)
        throw std::runtime_error(
            (QStringLiteral("'") + text + QStringLiteral("' is not a valid integer value"))
                .toStdString());
    return id;
}

// Gives the point as WKT in EPSG:28992, in metres with two decimals. When both values are below
// 100 they are taken as degrees in EPSG:4326 and converted: 5.39 and 52.16 are transformed, while
// 155000 and 463000 become "POINT(155000.00 463000.00)" unchanged.
QString TformNDFFValidationAdministration::LocationText(double x, double y)
{
    double outX = x;
    double outY = y;
    if (x < 100 && y < 100) CoordinateConversion::TransformEPSG(4326, 28992, x, y, outX, outY);
    return QStringLiteral("POINT(%1 %2)")
        .arg(QString::number(outX, 'f', 2), QString::number(outY, 'f', 2));
}

void TformNDFFValidationAdministration::AcceptNewLocation()
{
    // Tested here as well as for the button, whose state dates from the last row change.
    if (!MayEdit()) {
        GeneralFunctions::ShowWarning(
            QStringLiteral("You need the editor role to change the location of a plot"));
        return;
    }
    const int row = Table->currentRow();
    if (row < 1) return;
    // 1.
    const qint64 plotObservationID = PlotObservationID(row);
    double x = 0;
    double y = 0;
    // X and Y are both read before the database is touched, so a bad number leaves the plot as it
    // was. The first bad one is reported and ends the method.
    for (const auto& [column, value] : {std::pair{XColumn, &x}, std::pair{YColumn, &y}}) {
        const QString text = CellText(*Table, row, column);
        if (!ReadNumber(text, *value)) {
            GeneralFunctions::ShowWarning(
                QStringLiteral("'%1' is not a valid floating point value").arg(text.trimmed()));
            return;
        }
    }
    // 2. and 3.
    const QString wkt = LocationText(x, y);
    // 4.
    TmodDb& db = MainWindow().Db();
    // The sheet names a plot observation, but the location belongs to the plot, so the plot is
    // looked up first; a negative result means there is none.
    const qint64 plotID = db.GetPlotID(plotObservationID);
    if (plotID < 0) {
        GeneralFunctions::ShowWarning(
            QStringLiteral("Plot observation %1 does not exist").arg(plotObservationID));
        return;
    }
    // The location record has to exist first, because its ID is what the plot record is given.
    const qint64 locationID = db.StoreLocationRecord(28992, wkt);
    db.UpdatePlotRecord(plotID, locationID, AcceptedLocationUncertainty);
    MainWindow().LastUpdated();
    // 5.
    GeneralFunctions::ShowInfo(QStringLiteral("Location changed"));
}

// Replaces the selection with the ticked rows. With no row ticked the selection just ends up
// empty.
void TformNDFFValidationAdministration::SelectCheckedRows()
{
    TmodDb& db = MainWindow().Db();
    // 1.
    db.TempClear(true);
    // 2. The ticks go also when a row stops the loop; the rows before it stay selected.
    QSet<qint64> added;
    // Does the closing work in its destructor, so it runs at the normal end as well as when
    // PlotObservationID or the database throws. It is created after TempClear: if that fails, the
    // ticks stay.
    struct Finish {
        TformNDFFValidationAdministration& Form;
        ~Finish()
        {
            // An exception that leaves a destructor ends the program, so errors of the closing
            // work are dealt with in here.
            GeneralFunctions::ShowingErrors([&] { Finished(); });
        }
        void Finished()
        {
            for (int r = 1; r < Form.Table->rowCount(); ++r)
                if (QTableWidgetItem* check = Form.Table->item(r, CheckColumn))
                    check->setCheckState(Qt::Unchecked);
            // 3.
            Form.MainWindow().UpdateStatusSelectedObservations();
            // Called last, when the ticks are gone and the status has been updated; the callback
            // may be unset.
            if (Form.OnSelectionChanged) Form.OnSelectionChanged();
        }
    } finish{*this};
    for (int r = 1; r < Table->rowCount(); ++r) {
        const QTableWidgetItem* check = Table->item(r, CheckColumn);
        if (!check || check->checkState() != Qt::Checked) continue;
        const qint64 id = PlotObservationID(r);
        // The same plot observation can stand in several rows: ticked rows with 12, 12 and 15 add
        // 12 and 15 once each.
        if (added.contains(id)) continue;
        added.insert(id);
        db.TempAddPlotObservationID(id, false);
    }
}
