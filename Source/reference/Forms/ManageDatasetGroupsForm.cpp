/*
 * Shows the dataset groups in the right-hand grid of the base form, with the master side hidden.
 * Columns are addressed by position, so the code relies on the table's column order: id, name,
 * metadata.
 */
#include "ManageDatasetGroupsForm.h"

#include <QLabel>

#include "core/GeneralFunctions.h"
#include "platform/ui/DataGrid.h"
#include "platform/ui/SqlTableModel.h"
#include "platform/ui/UserDialogs.h"

TformManageDatasetGroups::TformManageDatasetGroups(MainWindowServices& mainWindow, QWidget* parent)
    : TformManageBase(mainWindow, QStringLiteral("formManageDatasetGroups"), true, parent)
{
    setWindowTitle(Caption);
    HideMaster();
    panelCaptionRight->setText(QStringLiteral("Dataset groups"));
    DBGrid2->setAlternatingRowColors(true);
}

void TformManageDatasetGroups::OpenTables(quint8)
{
    ui::WaitCursor wait;
    ClientDataSet2->Close();
    OpenSet(*ClientDataSet2, QStringLiteral("datasetgroups"), Query);
    try {
        // Guards the fixed positions 0 to 2 used below. The exception is caught in this same
        // method, which then shows the number of columns found, such as "2", and skips the layout.
        if (DBGrid2->ColumnCount() < 3)
            throw std::out_of_range("The dataset groups have fewer columns than expected");
        const QString id = DBGrid2->FieldName(0);
        const QString name = DBGrid2->FieldName(1);
        const QString metadata = DBGrid2->FieldName(2);
        ClientDataSet2->Field(1).Size = 100;
        ClientDataSet2->Field(2).Size = 1000;
        DBGrid2->Column(id) = {QString(), 35, ui::EditorKind::None, true, {}};
        DBGrid2->Column(name) = {QString(), 200, ui::EditorKind::Text, false, {}};
        // In a grid 800 wide this leaves 800 - 35 - 200 - 30 = 535.
        DBGrid2->Column(metadata) = {
            QString(), DBGrid2->width() - 35 - 200 - 30, ui::EditorKind::Memo, false, {}};
        DBGrid2->ApplyColumns();
    } catch (const std::exception&) {
        GeneralFunctions::ShowWarning(QString::number(DBGrid2->ColumnCount()));
    }
}
