/*
 * Shows the stored name mappings in one grid, with the master side hidden and every field
 * read-only, so that rows can be deleted but not edited.
 */
#include "ManageMappedTaxaForm.h"

#include <QPushButton>

#include "platform/ui/DataGrid.h"
#include "platform/ui/SqlTableModel.h"
#include "platform/ui/UserDialogs.h"

TformManageMappedTaxa::TformManageMappedTaxa(MainWindowServices& mainWindow, QWidget* parent)
    : TformManageBase(mainWindow, QStringLiteral("formManageMappedTaxa"), true, parent)
{
    setWindowTitle(Caption);
    HideMaster();
    DBNavigator2->SetVisibleButtons({ui::NavButton::First, ui::NavButton::Last,
                                     ui::NavButton::Delete, ui::NavButton::Post,
                                     ui::NavButton::Cancel});
    btnImport->hide();
}

void TformManageMappedTaxa::OpenTables(quint8)
{
    try {
        ui::WaitCursor wait;
        ClientDataSet2->Close();
        OpenSet(*ClientDataSet2, QStringLiteral("_OriginalTaxonConcepts"), Query);
        for (int c = 0; c < ClientDataSet2->FieldCount(); ++c)
            ClientDataSet2->Field(c).ReadOnly = true;
        if (DBGrid2->ColumnCount() < 3) return;
        // The third column takes the remaining width: a grid 800 wide leaves 800 - 35 - 200 - 30 =
        // 535. The check on the column count above keeps the three accesses by index within range.
        const int widths[] = {35, 200, DBGrid2->width() - 35 - 200 - 30};
        for (int c = 0; c < 3; ++c)
            DBGrid2->Column(DBGrid2->FieldName(c)) = {
                QString(), widths[c], ui::EditorKind::None, true, {}};
        DBGrid2->ApplyColumns();
    } catch (const std::exception&) {
        // The grid stays as far as it came.
    }
}
