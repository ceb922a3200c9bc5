// The commands of the main window that open the windows of the other subsystems: what is
// checked and handed over first, how the window is shown, and how the main window catches up
// after it closes.
#include "IndexTree.h"
#include "MainForm.h"
#include "ManageFoldersForm.h"
#include "core/DbModule.h"
#include "analysis/Forms/EditAddDiversityIndicesForm.h"
#include "analysis/Forms/EditAddIndicatorsForm.h"
#include "analysis/Forms/ExpertsystemForm.h"
#include "analysis/Forms/HuntDuplicatesFormPPL.h"
#include "analysis/LayerCoverCheck.h"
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

    // DATA
    on("actDatabaseHuntDuplicates", [this] {
        const QString datasets = SelectedDatasets();
        if (!FDb->SingleTaxonomy(datasets)) {
            GeneralFunctions::ShowError(QStringLiteral(
                "All datasets to be examined should be linked to the same taxonomy"));
            return;
        }
        const PIndex node = CurrentIndexData();
        const bool oneDataset =
            node && node->Level == itDataset && !datasets.isEmpty() && !datasets.contains(',');
        TformHuntDuplicatesPPL form(*this, this);
        form.SetCalculationEnabled(oneDataset);
        form.SetDatasetID(oneDataset ? datasets.toInt() : -1);
        form.exec();
    });

    // EDIT
    on("actEditCheckPlotObs", [this] { LayerCoverCheck::CheckPlotObservations(*this, FCurrentDatasetID); });

    // ANALYSE: the values are added to the plot observations of the focused selection.
    on("actEditAddDiversityIndices", [this] {
        CheckSelection(false);
        {
            TformEditAddDiversityIndices form(*this);
            form.SetTaxonListID(FCurrentTaxonListID);
            form.exec();
        }
        RefreshDataWindow();
    });
    on("actEditAddIndicators", [this] {
        CheckSelection(false);
        {
            TformEditAddIndicators form(*this);
            form.SetTaxonListID(FCurrentTaxonListID);
            form.exec();
        }
        RefreshDataWindow();
    });
    on("actEditEXPERT", [this] {
        CheckSelection(false);
        if (QWidget* query = findChild<QWidget*>(QStringLiteral("formBuildQuery"),
                                                 Qt::FindDirectChildrenOnly))
            query->close();
        bool reopen = false;
        {
            TformExpertSystem form(*this, this);
            form.SetTaxonListID(FCurrentTaxonListID);
            if (FCurrentDatasetID != -1) form.SetDatasetID(FCurrentDatasetID);
            form.exec();
            reopen = form.ReOpen();
        }
        if (reopen) RefreshDataWindow();
    });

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
