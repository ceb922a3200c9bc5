/*
 * Runs the spreadsheet export dialog modally; the selection check stands inside the same try
 * block, so its exceptions also end as a warning and the dialog is not opened.
 */
#include "ExportMenu.h"

#include <exception>

#include "core/GeneralFunctions.h"
#include "core/MainWindowServices.h"
#include "export/Forms/ExportExcelForm.h"

namespace ExportMenu {

void actExportExcelExecute(MainWindowServices& mainWindow)
{
    try {
        mainWindow.CheckSelection(false);
        TformExportExcel form(mainWindow);
        form.SetTaxonlistID(mainWindow.CurrentTaxonListID());
        form.exec();
    } catch (const std::exception& e) {
        GeneralFunctions::ShowWarning(QString::fromUtf8(e.what()));
    }
}

}  // namespace ExportMenu
