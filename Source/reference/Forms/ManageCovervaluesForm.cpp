/*
 * Links a master list of lookup rows to the detail rows of the current one, and moves percentages
 * between the database and a workbook. The constructor finds the lookup table ID that OpenTables
 * needs; OpenTables loads the master and then the details, and later scrolls reload the details
 * through OpenDetails. New rows on either side get the key of their parent, because the queries
 * that fill the grids select on those keys.
 */
#include "ManageCovervaluesForm.h"

#include <QAction>
#include <QLabel>
#include <QPushButton>

#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "core/MainWindowServices.h"
#include "platform/ui/DataGrid.h"
#include "platform/ui/SqlTableModel.h"
#include "platform/ui/UserDialogs.h"
#include "platform/workbook/Reader.h"
#include "platform/workbook/Workbook.h"

TformManageCovervalues::TformManageCovervalues(MainWindowServices& mainWindow, QWidget* parent)
    : TformManageBase(mainWindow, QStringLiteral("formManageCovervalues"), true, parent)
{
    setWindowTitle(Caption);
    panelCaptionLeft->setText(QStringLiteral("Cover scale methods"));
    panelCaptionRight->setText(NoScaleCaption);
    DBGrid1->setAlternatingRowColors(true);
    DBGrid2->setAlternatingRowColors(true);
    btnImport->setVisible(Db().IsEVADb());
    if (Db().DBMain.Connected()) {
        const int table = Db().GetLookupTableID(QStringLiteral("COVERSCALE"));
        // A negative result becomes 0, so -1 gives 0, which OpenTables takes to mean that there is
        // no lookup table to show.
        FLookupTableID = std::max(0, table);
    }
}

void TformManageCovervalues::OpenTables(quint8)
{
    ui::WaitCursor wait;
    ClientDataSet2->Close();
    ClientDataSet1->Close();
    if (FLookupTableID <= 0) return;
    OpenSet(*ClientDataSet1, QStringLiteral("lookupdata"), MasterQuery.arg(FLookupTableID));
    // An empty master is closed again, so no details are opened without a scale to which they
    // belong.
    if (ClientDataSet1->IsEmpty()) {
        ClientDataSet1->Close();
        return;
    }
    for (const char* name : {"ID", "LookupTableID", "Description2", "Description3",
                             "Description4"})
        DBGrid1->Column(QLatin1String(name)) = {QString(), 0, ui::EditorKind::None, true, {}};
    DBGrid1->Column(QStringLiteral("Code")) = {QString(), 50, ui::EditorKind::Text, false, {}};
    DBGrid1->Column(QStringLiteral("Uri")) = {QString(), 50, ui::EditorKind::Text, false, {}};
    DBGrid1->Column(QStringLiteral("Description1")) = {QStringLiteral("Description"), 160,
                                                       ui::EditorKind::Text, false, {}};
    DBGrid1->ApplyColumns();
    OpenDetails();
}

// Loads the codes of the current master row. An empty ID converts to 0, and the method then
// returns with the detail set left as it was.
void TformManageCovervalues::OpenDetails()
{
    if (!ClientDataSet1->IsOpen() || ClientDataSet1->IsEmpty()) return;
    const qint64 scale = ClientDataSet1->CurrentValue(QStringLiteral("ID")).toLongLong();
    if (scale <= 0) return;
    OpenSet(*ClientDataSet2, QStringLiteral("covercodes"), DetailQuery, {scale});
    ClientDataSet2->Field(ClientDataSet2->FieldIndex(QStringLiteral("Uri"))).Size = 400;
    for (const char* name : {"ID", "LookupDataID"})
        DBGrid2->Column(QLatin1String(name)) = {QString(), 0, ui::EditorKind::None, true, {}};
    const char* titles[][2] = {{"Percentage_mean", "% mean"},
                               {"Percentage_min", "% min"},
                               {"Percentage_max", "% max"}};
    for (const auto& t : titles)
        DBGrid2->Column(QLatin1String(t[0])).Title = QLatin1String(t[1]);
    DBGrid2->ApplyColumns();
    UpdateDetailCaption();
}

void TformManageCovervalues::UpdateDetailCaption()
{
    panelCaptionRight->setText(
        ClientDataSet1->IsOpen()
            ? ClientDataSet1->CurrentValue(QStringLiteral("Description1")).toString()
            : NoScaleCaption);
}

// Scrolls during an insert or edit of the master are ignored; the details are reloaded only in
// browse state.
void TformManageCovervalues::ClientDataSet1AfterScroll()
{
    if (ClientDataSet1->State() == ui::RowState::Browse) OpenDetails();
}

void TformManageCovervalues::DBNavigator1Click(ui::NavButton button)
{
    // Read before the base method runs, because an insert makes a new row current whose own
    // LookupTableID is not filled in yet. FLookupTableID serves when there was no valid value to
    // copy.
    const QVariant table = ClientDataSet1->CurrentValue(QStringLiteral("LookupTableID"));
    TformManageBase::DBNavigator1Click(button);
    if (button != ui::NavButton::Insert || ClientDataSet1->State() != ui::RowState::Insert) return;
    ClientDataSet1->SetFieldValue(ClientDataSet1->FieldIndex(QStringLiteral("LookupTableID")),
                                  table.isValid() ? table : QVariant(FLookupTableID));
}

void TformManageCovervalues::DBNavigator2Click(ui::NavButton button)
{
    const QVariant scale = ClientDataSet1->CurrentValue(QStringLiteral("ID"));
    TformManageBase::DBNavigator2Click(button);
    DBGrid2->setFocus();
    // The state is tested as well as the button: unless an insert has really begun, the key would
    // be written into an existing row.
    if (button != ui::NavButton::Insert || ClientDataSet2->State() != ui::RowState::Insert) return;
    ClientDataSet2->SetFieldValue(ClientDataSet2->FieldIndex(QStringLiteral("LookupDataID")),
                                  scale);
}

void TformManageCovervalues::btnSaveToExcelClick()
{
    if (Db().IsEVADb())
        ExportCoverValues();
    else
        ExportDetailsToExcel();
}

void TformManageCovervalues::ExportCoverValues()
{
    const QString fileName = ui::Dialogs().SaveFileName(QStringLiteral("Export"), Filter, ExportName);
    if (fileName.isEmpty()) return;
    ui::WaitCursor wait;
    QStringList columns;
    QList<QVariantList> rows;
    Db().GetCoverValuesExport(columns, rows);
    workbook::Workbook book;
    workbook::Sheet& sheet = book.AddSheet(QStringLiteral("Sheet1"));
    // Titles take row 0, so record r goes to row r + 1 and the first record lands in row 1. The
    // import skips row 0 and finds its values by column position, so a change in the column order
    // here must be matched there.
    for (int c = 0; c < columns.size(); ++c) sheet.SetText(0, c, columns[c]);
    for (int r = 0; r < rows.size(); ++r)
        for (int c = 0; c < rows[r].size(); ++c) {
            const QVariant& v = rows[r][c];
            if (v.isNull() || !v.isValid()) continue;
            // Only 64-bit integers and doubles become number cells; other types, a 32-bit int
            // included, are written as text.
            if (v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Double)
                sheet.SetNumber(r + 1, c, v.toDouble());
            else
                sheet.SetText(r + 1, c, v.toString());
        }
    GeneralFunctions::SaveWorkbook(book, fileName, QString());
}

// Updates the record named in column 0 with columns 4, 5 and 6, counted from 0. The rows share one
// transaction, and Commit is reached only when the last row has been handled without an exception.
// After an exception the warning is shown and the method ends without SetSaved.
void TformManageCovervalues::ImportCoverPercentages()
{
    const QString fileName = ui::Dialogs().OpenFileName(QStringLiteral("Import"), Filter, QString());
    if (fileName.isEmpty()) return;
    try {
        ui::WaitCursor wait;
        std::unique_ptr<workbook::Reader> reader = workbook::OpenReader(fileName);
        reader->OpenSheet(0);
        sqlite::Transaction transaction(Db().DBMain);
        int row = -1;
        std::vector<workbook::Cell> cells;
        while (reader->NextRow(row, cells)) {
            if (row == 0) continue;
            auto number = [&](int col) {
                const workbook::Cell cell =
                    col < static_cast<int>(cells.size()) ? cells[static_cast<size_t>(col)]
                                                         : workbook::Cell();
                // Number cells are used directly and text is parsed. Positions in the message
                // count from 1: row 4 and column 5 here are reported as row 5, column 6.
                if (cell.Type() == workbook::CellType::Number) return cell.Number();
                double value = 0;
                if (!GeneralFunctions::TryStrToFloatDot(cell.Display().trimmed(), value))
                    throw std::runtime_error(
                        NotANumber.arg(row + 1).arg(col + 1).arg(cell.Display()).toStdString());
                return value;
            };
            const int id = static_cast<int>(number(0));
            Db().UpdateCoverValues(id, number(4), number(5), number(6));
        }
        transaction.Commit();
    } catch (const std::exception& e) {
        GeneralFunctions::ShowWarning(QString::fromUtf8(e.what()));
        return;
    }
    SetSaved();
    MainWindow().LastUpdated();
    if (ClientDataSet2->IsOpen()) ClientDataSet2->Refresh();
}
