/*
 * Shows the units table in the right-hand grid of the base form, whose master side is hidden. The
 * base form supplies the grid and data set; this code adds the query, the column layout and the
 * starting column.
 */
#include "ManageDataUnitsForm.h"

#include <QLabel>

#include "platform/ui/DataGrid.h"
#include "platform/ui/SqlTableModel.h"
#include "platform/ui/UserDialogs.h"

TformManageDataUnits::TformManageDataUnits(MainWindowServices& mainWindow, QWidget* parent)
    : TformManageBase(mainWindow, QStringLiteral("formManageDataUnits"), true, parent)
{
    setWindowTitle(Caption);
    HideMaster();
    panelCaptionRight->setText(QStringLiteral("Data units"));
    DBGrid2->setAlternatingRowColors(true);
}

void TformManageDataUnits::OpenTables(quint8)
{
    ui::WaitCursor wait;
    ClientDataSet2->Close();
    OpenSet(*ClientDataSet2, QStringLiteral("units"), Query);
    const int description = ClientDataSet2->FieldIndex(QStringLiteral("Description"));
    // A negative index means the result has no such column, so its size is set only when it was
    // found.
    if (description >= 0) ClientDataSet2->Field(description).Size = 100;
    DBGrid2->Column(QStringLiteral("ID")) = {QString(), 40, ui::EditorKind::None, true, {}};
    DBGrid2->Column(QStringLiteral("Name")) = {QString(), 200, ui::EditorKind::Text, false, {}};
    DBGrid2->Column(QStringLiteral("Description")) = {
        QString(), DBGrid2->width() - 200 - 30, ui::EditorKind::Memo, false, {}};
    DBGrid2->ApplyColumns();
    // Starts on the name, as the ID column is read-only.
    DBGrid2->SetCurrentColumn(ClientDataSet2->FieldIndex(QStringLiteral("Name")));
}
