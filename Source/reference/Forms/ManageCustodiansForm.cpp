/*
 * Keeps one editable grid of custodians and offers two ways to renew it in bulk, from an Access
 * file or from a workbook. Both end alike: on success the form is marked as saved, the main window
 * is told of the change and the grid is reloaded, while an exception during storing gives a
 * warning and skips those steps. The workbook route deletes the list first and rebuilds it within
 * one transaction, and a single deletion is refused while datasets use the custodian.
 */
#include "ManageCustodiansForm.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "core/MainWindowServices.h"
#include "platform/ui/DataGrid.h"
#include "platform/ui/SqlTableModel.h"
#include "platform/ui/UserDialogs.h"
#include "platform/workbook/Reader.h"

TformManageCustodians::TformManageCustodians(MainWindowServices& mainWindow, QWidget* parent)
    : TformManageBase(mainWindow, QStringLiteral("formManageCustodians"), false, parent)
{
    setWindowTitle(Caption);
    HideMaster();
    panelCaptionRight->setText(QStringLiteral("Custodians & deputy custodians"));
    DBGrid2->setAlternatingRowColors(true);
    btnImport->show();
    btnUpdate = new QPushButton(QStringLiteral("Update"), RzPanel2);
    btnUpdate->setObjectName(QStringLiteral("btnUpdate"));
    btnUpdate->setAutoDefault(false);
    static_cast<QHBoxLayout*>(RzPanel2->layout())->insertWidget(3, btnUpdate);
    btnUpdate->setVisible(Db().IsEVADbSimple() || mainWindow.IssPlotDb() ||
                          mainWindow.IsDeveloper());
    connect(btnUpdate, &QPushButton::clicked, this, &TformManageCustodians::UpdateFromAccess);
}

void TformManageCustodians::UpdateFromAccess()
{
    const QString fileName =
        ui::Dialogs().OpenFileName(QStringLiteral("Update"), AccessFilter, QString());
    if (fileName.isEmpty()) return;
    try {
        custodianimport::ImportCustodiansFromMDB(Db(), fileName, AccessReader);
    } catch (const std::exception& e) {
        GeneralFunctions::ShowWarning(QString::fromUtf8(e.what()));
        return;
    }
    SetSaved();
    MainWindow().LastUpdated();
    ClientDataSet2->Refresh();
}

void TformManageCustodians::OpenTables(quint8)
{
    ui::WaitCursor wait;
    ClientDataSet2->Close();
    OpenSet(*ClientDataSet2, QStringLiteral("custodians"), Query);
    const int sizes[] = {0, 200, 200, 200, 1000};
    // Sizes go by field position, so they depend on the column order that SELECT * returns: field
    // 1 gets 200 and field 4 gets 1000. Field 0 is passed over, and its entry only keeps the index
    // aligned. The bound covers a table with fewer than five columns.
    for (int f = 1; f < std::min(5, ClientDataSet2->FieldCount()); ++f)
        ClientDataSet2->Field(f).Size = sizes[f];
    DBGrid2->Column(QStringLiteral("ID")) = {QString(), 40, ui::EditorKind::None, true, {}};
    for (const char* name : {"Name", "Institution", "Email"})
        DBGrid2->Column(QLatin1String(name)) = {QString(), 250, ui::EditorKind::Text, false, {}};
    // The width follows the grid but stays at 100 or more: a grid of 900 gives 620, and one of 300
    // gives 100 instead of 20.
    DBGrid2->Column(QStringLiteral("Metadata")) = {
        QString(), std::max(100, DBGrid2->width() - 250 - 30), ui::EditorKind::Memo, false, {}};
    DBGrid2->ApplyColumns();
}

// Returns true to let the deletion go on. The use count is looked up only in browse state, so a
// row that is being inserted or edited passes without it.
bool TformManageCustodians::BeforeDelete(ui::SqlTableModel& set)
{
    if (set.State() != ui::RowState::Browse) return true;
    const int id = set.CurrentValue(QStringLiteral("ID")).toInt();
    const int uses = Db().CustodianUseCount(id);
    if (uses == 0) return true;
    GeneralFunctions::ShowWarning(
        DeleteRefused + QStringLiteral("\n\n") +
        InUse.arg(set.CurrentValue(QStringLiteral("Name")).toString()).arg(uses));
    return false;
}

void TformManageCustodians::ImportCustodiansFromExcel()
{
    if (!GeneralFunctions::AskYesNo(ImportQuestion)) return;
    const QString fileName =
        ui::Dialogs().OpenFileName(QStringLiteral("Import"), WorkbookFilter, QString());
    if (fileName.isEmpty()) return;

    // Opened outside the try block below, so a failure to read the file passes to the caller, at a
    // point where nothing has been deleted.
    std::unique_ptr<workbook::Reader> reader = workbook::OpenReader(fileName);
    reader->OpenSheet(0);
    int row = -1;
    std::vector<workbook::Cell> cells;
    int colID = -1, colName = -1, colInstitution = -1, colEmail = -1, colMetadata = -1;
    bool more = reader->NextRow(row, cells);
    // Titles count only when the first row read is sheet row 0. Otherwise the column numbers stay
    // -1 and the import stops at the check below. If a title occurs twice, the last column with it
    // is used.
    if (more && row == 0) {
        // Titles are recognised up to column 255, lower-cased but not trimmed.
        for (int c = 0; c < std::min(static_cast<int>(cells.size()), 255); ++c) {
            const QString title = cells[static_cast<size_t>(c)].Display().toLower();
            if (title == QLatin1String("id")) colID = c;
            if (title == QLatin1String("name")) colName = c;
            if (title == QLatin1String("institution")) colInstitution = c;
            if (title == QLatin1String("email")) colEmail = c;
            if (title == QLatin1String("metadata")) colMetadata = c;
        }
        more = reader->NextRow(row, cells);
    }
    if (colID < 0 || colName < 0 || colEmail < 0) {
        GeneralFunctions::ShowWarning(ColumnsMissing);
        return;
    }
    try {
        ui::WaitCursor wait;
        sqlite::Transaction transaction(Db().DBMain);
        Db().DeleteAllCustodians();
        // Gives an empty string for a column that was not found or lies beyond the end of a short
        // row. Institution and Metadata can therefore be absent from the sheet.
        auto text = [&](int col) {
            return col >= 0 && col < static_cast<int>(cells.size())
                       ? cells[static_cast<size_t>(col)].Display().trimmed()
                       : QString();
        };
        for (int count = 0; more; more = reader->NextRow(row, cells)) {
            if (++count > MaxRows)
                throw std::runtime_error(
                    QStringLiteral("The file holds more than %1 rows").arg(MaxRows).toStdString());
            // An empty ID fails this conversion too, so a row without an ID ends the whole import
            // instead of being skipped.
            bool ok = false;
            const int id = text(colID).toInt(&ok);
            if (!ok) throw std::runtime_error(IdNotInteger.toStdString());
            const QString name = text(colName);
            if (name.isEmpty()) throw std::runtime_error(NameEmpty.toStdString());
            if (!Db().StoreCustodianRecord(id, name, text(colInstitution), text(colEmail),
                                           text(colMetadata)))
                throw std::runtime_error(NotUnique.toStdString());
        }
        // Datasets keep pointing at their custodians.
        for (int id : Db().CustodianIDsInUse())
            if (Db().GetCustodian(static_cast<quint16>(id)).isEmpty() || id > 65535)
                throw std::runtime_error(MissingInUse.arg(id).toStdString());
        // Reached only if each ID in use still has a custodian and fits in 16 bits. The limit of
        // 65535 is tested separately because the cast wraps: 65537 would become 1 and find
        // custodian 1.
        transaction.Commit();
    } catch (const std::exception& e) {
        GeneralFunctions::ShowWarning(QString::fromUtf8(e.what()));
        return;
    }
    SetSaved();
    MainWindow().LastUpdated();
    ClientDataSet2->Refresh();
}
