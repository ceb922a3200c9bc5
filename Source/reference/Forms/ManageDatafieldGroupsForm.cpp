/*
 * Lists the field groups in the right-hand grid of the base form, with the master side hidden.
 * Reopening closes the set first, runs the query again and then lays out the columns.
 */
#include "ManageDatafieldGroupsForm.h"

#include <QLabel>

#include "platform/ui/DataGrid.h"
#include "platform/ui/SqlTableModel.h"
#include "platform/ui/UserDialogs.h"

TformManageDatafieldGroups::TformManageDatafieldGroups(MainWindowServices& mainWindow,
                                                       QWidget* parent)
    : TformManageBase(mainWindow, QStringLiteral("formManageDatafieldGroups"), true, parent)
{
    setWindowTitle(Caption);
    HideMaster();
    panelCaptionRight->setText(QStringLiteral("Data field groups"));
    DBGrid2->setAlternatingRowColors(true);
}

void TformManageDatafieldGroups::OpenTables(quint8)
{
    ui::WaitCursor wait;
    ClientDataSet2->Close();
    OpenSet(*ClientDataSet2, QStringLiteral("fieldgroups"), Query);
    // The ID stays in the set as a read-only column without width.
    DBGrid2->Column(QStringLiteral("ID")) = {QString(), 0, ui::EditorKind::None, true, {}};
    DBGrid2->Column(QStringLiteral("Name")) = {QString(), 200, ui::EditorKind::Text, false, {}};
    DBGrid2->Column(QStringLiteral("Order")) = {QString(), 50, ui::EditorKind::Spin, false, {}};
    // Metadata takes what the other columns leave: in a grid 800 wide, 800 - 200 - 50 - 30 = 520.
    DBGrid2->Column(QStringLiteral("Metadata")) = {
        QString(), DBGrid2->width() - 200 - 50 - 30, ui::EditorKind::Memo, false, {}};
    DBGrid2->ApplyColumns();
}
