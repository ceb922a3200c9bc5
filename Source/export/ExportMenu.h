#pragma once
// What the main window's export menu runs: each routine loads a focused stored selection into
// the current selection, opens its export dialog modally and frees it; failures are shown as
// warnings.

class MainWindowServices;

namespace ExportMenu {

// "Vegetation table" (actExportExcel): the vegetation table spreadsheet export, given the
// main window's current taxon list.
void actExportExcelExecute(MainWindowServices& mainWindow);

}  // namespace ExportMenu
