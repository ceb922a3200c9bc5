// The commands of the main window that open the windows of the other subsystems: what is
// checked and handed over first, how the window is shown, and how the main window catches up
// after it closes.
#include "MainForm.h"
#include "ManageFoldersForm.h"
#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "export/Forms/ExportExcelForm.h"
#include "reference/Forms/ManageDataUnitsForm.h"
#include "reference/Forms/ManageDatafieldGroupsForm.h"
#include "reference/Forms/ManageDatasetGroupsForm.h"
#include "reference/Forms/ManageMappedTaxaForm.h"

namespace {

// Shows a management window modally; true when it saved something.
template <class TForm>
bool ShowManager(TformMain& window)
{
    TForm form(window);
    form.exec();
    return form.IsSaved();
}

}  // namespace

void TformMain::ShowManagementWindow(const std::function<bool()>& showModal)
{
    bool saved = false;
    try {
        saved = showModal();
    } catch (...) {
        // What the window saved before it failed is shown all the same.
        CloseDataWindow(false);
        ReopenDatabase();
        throw;
    }
    if (!saved) return;
    CloseDataWindow(false);
    ReopenDatabase();
}

void TformMain::RegisterWindowHandlers()
{
    auto on = [this](const char* name, std::function<void()> handler) {
        FHandlers[QString::fromLatin1(name)] = std::move(handler);
    };

    // EXPORT
    on("actExportExcel", [this] {
        CheckSelection(false);
        TformExportExcel form(*this);
        form.SetTaxonlistID(FCurrentTaxonListID);
        form.exec();
    });

    // MANAGE: after a save the data window closes and the database is opened again.
    on("actManageDataUnits",
       [this] { ShowManagementWindow([this] { return ShowManager<TformManageDataUnits>(*this); }); });
    on("actManageDataFieldGroups", [this] {
        ShowManagementWindow([this] { return ShowManager<TformManageDatafieldGroups>(*this); });
    });
    on("actManageDatasetgroups", [this] {
        ShowManagementWindow([this] { return ShowManager<TformManageDatasetGroups>(*this); });
    });
    on("actManageMappedTaxa", [this] {
        TformManageMappedTaxa form(*this);
        form.exec();
    });
    on("actManageDbFolders", [this] {
        bool restart = false;
        {
            TformManageFolders form(*this, this);
            form.exec();
            restart = form.RestartRequested();
        }
        if (restart) EndProgram();
    });
    on("actManageDbVersion", [this] { SetDatabaseVersion(); });
}
