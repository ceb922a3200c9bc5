// The commands of the main window that open the windows of the other subsystems: what is
// checked and handed over first, how the window is shown, and how the main window catches up
// after it closes.
#include <QLineEdit>
#include <QPointer>

#include "BrowserFrame.h"
#include "IndexTree.h"
#include "MainForm.h"
#include "ManageFoldersForm.h"
#include "NDFFValidationAdministrationForm.h"
#include "core/CompanionTaxonomy.h"
#include "core/DbModule.h"
#include "core/SelectedObservations.h"
#include "analysis/Forms/EditAddDiversityIndicesForm.h"
#include "analysis/Forms/EditAddGeoAttrValuesForm.h"
#include "analysis/Forms/EditAddIndicatorsForm.h"
#include "analysis/Forms/ExpertsystemForm.h"
#include "analysis/Forms/HuntDuplicatesFormPPL.h"
#include "analysis/Forms/ToolsReportingForm.h"
#include "analysis/LayerCoverCheck.h"
#include "core/GeneralFunctions.h"
#include "dataset/Forms/EditSearchAndReplaceHeaderdataForm.h"
#include "dataset/Forms/EditSearchAndReplaceSpeciesForm.h"
#include "dataset/Forms/ExportFullTableForm.h"
#include "dataset/Forms/DatasetFrame.h"
#include "platform/ui/VirtualGrid.h"
#include "dataset/Forms/ExportSynopticTableForm.h"
#include "export/Forms/ExportCorvaneForm.h"
#include "export/Forms/ExportDarwinCoreForm.h"
#include "export/Forms/ExportDelimitedTableForm.h"
#include "export/Forms/ExportDistributionForm.h"
#include "export/Forms/ExportEcologicalIndicatorsForm.h"
#include "export/Forms/ExportExcelForm.h"
#include "export/Forms/ExportGISForm.h"
#include "export/Forms/ExportIteratioForm.h"
#include "export/Forms/ExportModellingForm.h"
#include "export/Forms/ExportPGServerForm.h"
#include "export/Forms/ExportPlotSheetsForm.h"
#include "export/Forms/ExportReridurev2Form.h"
#include "export/Forms/ExportReridurev3Form.h"
#include "export/Forms/ExportTraitsForm.h"
#include "export/Forms/ExportVUDAVegetationPackageForm.h"
#include "export/Forms/ExportXMLReridureSDForm.h"
#include "export/Forms/ExportXMLStandardForm.h"
#include "import/Forms/ImportCactusObservationsForm.h"
#include "import/Forms/ImportGBIFForm.h"
#include "import/Forms/ImportHeaderdataForm.h"
#include "import/Forms/ImportLocationsForm.h"
#include "import/Forms/ImportReridure2DbForm.h"
#include "import/Forms/ImportVegXForm.h"
#include "import/Forms/ImportVegetationTableForm.h"
#include "import/Forms/ImportXMLStandardForm.h"
#include "import/ReridureSdXmlImport.h"
#include "maps/Forms/CoordinateConverterForm.h"
#include "maps/Forms/CoordinateConverterToWGS84Form.h"
#include "reference/Forms/AddFieldForm.h"
#include "reference/Forms/ManageCovervaluesForm.h"
#include "reference/Forms/ManageCustodiansForm.h"
#include "reference/Forms/ManageDataFieldsForm.h"
#include "reference/Forms/ManageDataUnitsForm.h"
#include "reference/Forms/ManageDatasetsForm.h"
#include "reference/Forms/ManageLookupTablesForm.h"
#include "reference/Forms/ManageProfilesForm.h"
#include "reference/Forms/ManageProjectsForm.h"
#include "reference/Forms/ManageUsersForm.h"
#include "platform/ui/UserDialogs.h"
#include "query/Forms/BuildQueryForm.h"
#include "reference/Forms/ManageDatafieldGroupsForm.h"
#include "reference/Forms/ManageDatasetGroupsForm.h"
#include "reference/Forms/ManageMappedTaxaForm.h"
#include "reference/Forms/ManageQuillmereSpecieslistForm.h"
#include "reference/Forms/ManageTaxonListsForm.h"

namespace {

// A single modeless window: an open one (found by its name) is restored and raised, else one
// is made; then its table is shown.
template <class TForm>
void ShowToolWindow(TformMain& window)
{
    // The search covers direct children of the main window only and goes by object name, so a form
    // class used here must carry ComponentName as its object name and be parented to the main
    // window. A form that breaks either rule is never found, and each command would then open one
    // more window.
    auto* form = window.findChild<TForm*>(TForm::ComponentName, Qt::FindDirectChildrenOnly);
    if (form) {
        form->showNormal();
    } else {
        // The main window is passed twice: by reference for the form to work with, and by pointer
        // as the parent. The parent makes the new form a direct child that the search above finds
        // the next time, and it owns the form, so there is no delete here.
        form = new TForm(window, &window);
        form->show();
    }
    form->raise();
    form->activateWindow();
    // This runs for a new and for a reused window alike, so a window left open from an earlier
    // command is asked for its table again and not merely raised.
    form->ShowTable();
}

// Shows a management window modally; true when it saved something.
template <class TForm>
bool ShowManager(TformMain& window)
{
    // The form lives on the stack and is gone when this function returns, thus before
    // ShowManagementWindow closes the data window and reopens the database. Whether something was
    // saved is asked of the form itself; the result of exec is not used, so a save followed by a
    // cancel still counts.
    TForm form(window);
    form.exec();
    return form.IsSaved();
}

}  // namespace

// Runs a modal window through the callback, which returns true when something was saved. There are
// three ways out: nothing saved leaves the data window and the database as they are; a save closes
// the data window and reopens the database; an exception does the same and is then passed on. The
// callback must have destroyed its form by the time it returns, as ShowManager does.
void TformMain::ShowManagementWindow(const std::function<bool()>& showModal)
{
    // Declared outside the try block because the result is needed after it.
    bool saved = false;
    try {
        saved = showModal();
    } catch (...) {
        // What the window saved before it failed is shown all the same.
        CloseDataWindow(false);
        // The data window is closed before the database is reopened, here and on the normal path,
        // so that no view of the old state is open while the database changes under it.
        ReopenDatabase();
        // Rethrown so that the failure still reaches the caller; the catch block catches up with
        // the database but does not handle the error.
        throw;
    }
    // A window closed without saving costs the user nothing: the data window stays open with its
    // contents.
    if (!saved) return;
    CloseDataWindow(false);
    ReopenDatabase();
}

// Lets the administrator manage the users after a password check. The credential is looked up
// under the Windows user name. The outcomes are a failed lookup, which is reported; no password
// yet, which leads to setting one; and an existing password, which must be entered correctly
// before the users window opens.
void TformMain::ManageUsers()
{
    // 1. and 2.
    QString error;
    const QString credential =
        FDb->GetAdminPassword(GeneralFunctions::GetWindowsUserName(), error);
    // This test has to come before the one for an empty credential. An empty credential means that
    // no password has been set only when the lookup itself succeeded; in the other order a failed
    // lookup could start the set-up of a new password.
    if (!error.isEmpty()) {
        GeneralFunctions::ShowWarning(error);
        return;
    }
    // 3. The first administrator password is asked twice, so that a typing error does not lock
    // the administrator out; the users window opens the next time.
    if (credential.isEmpty()) {
        QString first;
        // Cancelling and entering nothing end the command alike, with nothing stored. An empty
        // password must not get through, because an empty credential is what marks the password as
        // not yet set.
        if (!ui::Dialogs().InputQuery(QStringLiteral("Administrator password"),
                                      QStringLiteral("Set up an Administrator password first"),
                                      first, true) ||
            first.isEmpty())
            return;
        QString second;
        // An empty second entry needs no test of its own: the first is known to be filled, so the
        // comparison below rejects it.
        if (!ui::Dialogs().InputQuery(QStringLiteral("Administrator password"),
                                      QStringLiteral("Enter the Administrator password again"),
                                      second, true))
            return;
        // The comparison is exact, including upper and lower case. After a difference nothing is
        // stored, and the next command starts again with the first question.
        if (second != first) {
            GeneralFunctions::ShowWarning(QStringLiteral("The two passwords are not the same"));
            return;
        }
        FDb->StoreAdminPassword(GeneralFunctions::GetWindowsUserName(), first);
        return;
    }
    // 4.
    if (!CheckAdminPassword(credential, QStringLiteral("Invalid password"))) return;
    // This point is reached only with a stored password that CheckAdminPassword has accepted. The
    // window is run directly and not through ShowManagementWindow, so the data window and the
    // database stay open afterwards.
    TformManageUsers form(*this);
    form.exec();
}

// Closes the modeless windows that depend on the open database once that database is a different
// one. It compares the name of the open database with the name remembered from the last call, so
// it can be called after any opening or closing and does nothing while the name is unchanged.
void TformMain::CloseWindowsOfOtherDatabase()
{
    // No database object and a database that is not open both give an empty name. Going from an
    // open database to none is therefore a change too and closes the windows.
    const QString open = FDb && FDb->IsOpen() ? FDb->DBMain.DatabaseName() : QString();
    // Reopening the same database, as happens after a save in a management window, gives the same
    // name and leaves these windows open.
    if (open == FDatabaseOfWindows) return;
    // The new name is stored before the windows are closed, so a call that arrives while they are
    // closing finds the names equal and returns at once.
    FDatabaseOfWindows = open;
    // The validation report names plot observations of the database it was opened on and
    // stores their locations there; the map and the full and synoptic tables show that
    // database's selection; the query builder's fields, taxa and datasets are that database's
    // ids, which in another database would select other plots. What they show comes from that
    // database or from the report file, which stays, so they close without asking (the
    // builder's criteria can be saved to a file and restored). The coordinate converter reads
    // and writes files only, and the central taxon editor edits the companion system's list
    // (with changes not yet submitted): both stay.
    for (const QString& name :
         {TformNDFFValidationAdministration::ComponentName, TformExportDistribution::ComponentName,
          TformExportFullTable::ComponentName, TformExportSynopticTable::ComponentName,
          TformBuildQuery::FormName})
        for (QWidget* form : findChildren<QWidget*>(name, Qt::FindDirectChildrenOnly))
            form->close();
}

// Fills FHandlers with one function for each command name. Nothing is opened here: the handlers
// run later, when their command is given, and read the members through the captured main window at
// that moment. Local helpers such as runImport and askFile no longer exist by then, so a stored
// handler must capture them by value; a reference to one would dangle.
void TformMain::RegisterWindowHandlers()
{
    // Stores a handler under its command name. Registering the same name again replaces the
    // earlier handler without notice, so each name should occur once.
    auto on = [this](const char* name, std::function<void()> handler) {
        FHandlers[QString::fromLatin1(name)] = std::move(handler);
    };

    // DATA
    on("actDatabaseHuntDuplicates", [this] {
        // The selected datasets come as one text of ids with commas between them, such as "12" or
        // "12,15".
        const QString datasets = SelectedDatasets();
        if (!FDb->SingleTaxonomy(datasets)) {
            GeneralFunctions::ShowError(QStringLiteral(
                "All datasets to be examined should be linked to the same taxonomy"));
            return;
        }
        const PIndex node = CurrentIndexData();
        // True for a dataset node with exactly one id. With "12" the calculation is enabled and
        // the dataset id is 12; with "12,15", an empty text or a node of another level it is
        // disabled and the id is -1. The node is tested first because there may be no current
        // node.
        const bool oneDataset =
            node && node->Level == itDataset && !datasets.isEmpty() && !datasets.contains(',');
        TformHuntDuplicatesPPL form(*this, this);
        form.SetCalculationEnabled(oneDataset);
        form.SetDatasetID(oneDataset ? datasets.toInt() : -1);
        form.exec();
    });

    // SELECT: the query builder is a single modeless window; a second command raises it. While
    // it is open the index tree is disabled, and so is the start page's last-used link, which
    // opens its database through the tree: the builder's fields and taxa are the open
    // database's. It queries the database, dataset groups or datasets, never a selection or a
    // backup.
    on("actSelectQuery", [this] {
        // The comparison relies on the order of the index levels: whatever comes after itDataset
        // is refused. A level added to that enumeration must be placed with this test in mind.
        // Without a current node the command goes on.
        const PIndex node = CurrentIndexData();
        if (node && node->Level > itDataset) {
            GeneralFunctions::ShowWarning(
                QStringLiteral("Select the database, datasetgroup(s) or dataset(s)"));
            return;
        }
        // The query builder and the expert system are not open side by side: this command closes
        // the expert system, and actEditEXPERT closes the query builder. The window is found by
        // its object name, so the text here must stay equal to that name.
        if (QWidget* expert = findChild<QWidget*>(QStringLiteral("formExpertSystem"),
                                                  Qt::FindDirectChildrenOnly))
            expert->close();
        // Returning here also keeps the connections below from being made a second time for the
        // same window.
        if (auto* open = findChild<TformBuildQuery*>(TformBuildQuery::FormName,
                                                     Qt::FindDirectChildrenOnly)) {
            open->showNormal();
            open->raise();
            open->activateWindow();
            return;
        }
        auto* form = new TformBuildQuery(*this, this);
        // The pointers are guarded because the widgets may be deleted before the builder is, for
        // instance while the main window is being torn down; a guarded pointer then reads as null
        // and is skipped. The browser frame may also be absent, which gives a null entry from the
        // start.
        const QList<QPointer<QWidget>> waiting = {
            VTIndex, FframeBrowser ? FframeBrowser->panelMRU : nullptr};
        for (QWidget* widget : waiting)
            if (widget) widget->setEnabled(false);
        // The widgets are enabled again when the builder is destroyed, not when it is hidden. The
        // builder must therefore be deleted on closing; one that was merely hidden would leave the
        // index tree disabled. The list is captured by value since it is a local variable of the
        // handler.
        connect(form, &QObject::destroyed, this, [waiting] {
            for (QWidget* widget : waiting)
                if (widget) widget->setEnabled(true);
        });
        // The builder stays open after a query, so the main window catches up on each signal and
        // not on closing: first the list of plot observations, then the status, then the
        // distribution map.
        connect(form, &TformBuildQuery::QueryExecuted, this, [this] {
            RefreshPlotObservationList();
            UpdateStatusSelectedObservations();
            ShowDistributionPlotObservations();
        });
        form->show();
    });

    // EDIT
    on("actEditSearchandReplaceHeaderData", [this] {
        // The window works on the dataset of the active view; without one there is nothing to
        // replace in, and the command ends silently.
        TframeDataset* view = ActiveDatasetFrame();
        if (!view) return;
        // The result is kept outside the inner block so that the form is destroyed before the data
        // window is refreshed. The same pattern returns in the handlers below.
        bool success = false;
        {
            TformEditSearchAndReplaceHeaderdata form(*this);
            form.SetDatasetID(view->DatasetID());
            // The number of rows selected in the header grid is handed over, not the rows
            // themselves.
            form.SetMarkedPlots(static_cast<int>(view->VTHeader->SelectedRows().size()));
            form.exec();
            success = form.Success();
        }
        if (success) RefreshDataWindow();
    });
    on("actEditSearchAndReplaceSpecies", [this] {
        int taxonList = 0;
        QString taxonomy;
        // The call returns the number of taxonomies and fills in the taxon list and its taxonomy.
        // Two or more are refused because the form takes a single taxon list.
        if (FDb->NrOfTaxonomies(taxonList, taxonomy) >= 2) {
            GeneralFunctions::ShowError(
                QStringLiteral("The selection covers more than one taxonomy"));
            return;
        }
        bool success = false;
        {
            TformEditSearchAndReplaceSpecies form(*this);
            form.SetTaxonListID(taxonList);
            form.exec();
            success = form.Success();
        }
        if (success) RefreshDataWindow();
    });
    // TOOLS
    on("actHelpCoordinateConverter", [this] {
        // The steps of ShowToolWindow without its last one: that template also calls ShowTable,
        // which this handler leaves out.
        auto* form = findChild<TformCoordinateConverter*>(TformCoordinateConverter::ComponentName,
                                                          Qt::FindDirectChildrenOnly);
        if (form) {
            form->showNormal();
        } else {
            form = new TformCoordinateConverter(*this, this);
            form->show();
        }
        form->raise();
        form->activateWindow();
    });
    on("actEditCoordinatesToLocations", [this] {
        CheckSelection(false);
        bool saved = false;
        {
            TformCoordinateConverterToWGS84 form(*this);
            // For this form the dialog result tells whether to refresh: anything but Accepted
            // leaves the data window as it is.
            saved = form.exec() == QDialog::Accepted;
        }
        if (saved) RefreshDataWindow();
    });
    on("actEditAddGeoAttrValues", [this] {
        CheckSelection(false);
        {
            TformEditAddGeoAttrValues form(*this);
            form.exec();
        }
        // The refresh is unconditional, because the form is not asked whether it wrote anything.
        // Closing it without a change also reloads the view.
        RefreshDataWindow();
    });
    // TOOLS: the maintainer's reporting tools (the gate shows the command in that mode only).
    on("actToolsReporting", [this] {
        // The mode is tested here as well, so the command does nothing outside it even when it is
        // reached by another way than the menu.
        if (!IsDeveloper()) return;
        TformToolsReporting form(*this);
        form.exec();
    });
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
    on("actEditCorvane", [this] {
        CheckSelection(false);
        {
            TformExportCorvane form(*this);
            // Without an active dataset view neither id is set, and the form keeps the values it
            // was constructed with.
            if (TframeDataset* view = ActiveDatasetFrame()) {
                form.SetDatasetID(view->DatasetID());
                form.SetProfileID(view->ProfileID());
            }
            form.exec();
        }
        RefreshDataWindow();
    });
    on("actEditEXPERT", [this] {
        CheckSelection(false);
        // The counterpart of the step in actSelectQuery: an open query builder is closed before
        // the expert system starts.
        if (QWidget* query = findChild<QWidget*>(QStringLiteral("formBuildQuery"),
                                                 Qt::FindDirectChildrenOnly))
            query->close();
        bool reopen = false;
        {
            TformExpertSystem form(*this, this);
            form.SetTaxonListID(FCurrentTaxonListID);
            // An id of -1 stands for no current dataset and is not passed on.
            if (FCurrentDatasetID != -1) form.SetDatasetID(FCurrentDatasetID);
            form.exec();
            // The answer is read while the form still exists and used after it has been destroyed.
            reopen = form.ReOpen();
        }
        if (reopen) RefreshDataWindow();
    });

    // IMPORT: an import window runs modally; afterwards, also when it failed, the database's
    // log is checkpointed and the view refreshed.
    static const QString spreadsheetFilter = QStringLiteral(
        "Excel 2010-2019 (*.xlsx)|*.xlsx|Excel 97-2007 (*.xls)|*.xls|CSV (comma separated text "
        "file) (*.csv)|*.csv|");
    // Both filters are static, so the stored handlers can use them without capturing them and they
    // outlive this method. A filter is a row of pairs, description and pattern, separated by
    // vertical bars.
    static const QString xmlFilter = QStringLiteral("XML files (*.xml)|*.xml");
    // The dataset name is read when the question is asked, so it is the name that is current at
    // that time.
    const auto confirmImport = [this] {
        return GeneralFunctions::AskYesNo(
            QStringLiteral("Import the data in the dataset '%1'?").arg(FCurrentDatasetName));
    };
    // Wraps one import. The callback owns its form, which is gone before the flush, and the flush
    // comes before the refresh. Both steps also follow a dialog that was cancelled, since the
    // callback returns no result; after an exception they run first and the exception is then
    // passed on.
    const auto runImport = [this](const std::function<void()>& run) {
        try {
            run();
        } catch (...) {
            FDb->Flush();
            RefreshDataWindow();
            throw;
        }
        FDb->Flush();
        RefreshDataWindow();
    };
    // Cancelling gives an empty name, which every caller tests before going on.
    const auto askFile = [](const QString& filter) {
        return ui::Dialogs().OpenFileName(QStringLiteral("Open"), filter, QString());
    };
    // The taxon list and dataset of the selected index node, else the current ones.
    const auto useNodeIds = [this](auto& form) {
        // Both ids come from the same source, the node or the current values, so a taxon list is
        // not combined with a dataset from elsewhere. The helper works for any form that has these
        // two setters.
        const PIndex node = CurrentIndexData();
        form.SetTaxonListID(node ? node->TaxonListID : FCurrentTaxonListID);
        form.SetDatasetID(node ? node->DatasetID : FCurrentDatasetID);
    };
    // Asks for the file and imports it with the ids of the selected node.
    const auto importFile = [runImport, askFile, useNodeIds, this]<class TForm>(
                                const QString& filter, void (TForm::*setFile)(const QString&)) {
        // The form type is deduced from the setter: passing &TformImportVegX::SetXMLfile opens a
        // TformImportVegX. The setter must be declared in the form class itself, because a pointer
        // to an inherited member has the type of the base class and would select that instead. The
        // file is asked for before runImport, so cancelling causes no flush or refresh.
        const QString file = askFile(filter);
        if (file.isEmpty()) return;
        // Capturing by reference is allowed here because runImport calls the function before it
        // returns.
        runImport([&] {
            TForm form(*this);
            (form.*setFile)(file);
            useNodeIds(form);
            form.exec();
        });
    };
    // The predecessor databases: the dialog runs modally, then the database is reopened so that
    // the index shows the new datasets.
    on("actImportReridure2Db", [this] {
        {
            TformImportReridure2Db form(*this, this);
            form.exec();
        }
        ReopenDatabase();
    });
    on("actImportReridure2DbBatch", [this, askFile] {
        const QString file = askFile(spreadsheetFilter);
        if (file.isEmpty()) return;
        {
            TformImportReridure2Db form(*this, this);
            // Both members must be set before exec; they are all that distinguishes this command
            // from the interactive one above.
            form.BatchImport = true;
            form.AutoFile = file;
            form.exec();
        }
        ReopenDatabase();
    });
    on("actImportVegetationTable", [confirmImport, importFile] {
        // The dataset is confirmed before a file is asked for, so a refusal ends the command
        // without a second dialog.
        if (!confirmImport()) return;
        importFile(spreadsheetFilter, &TformImportVegetationTable::SetSpreadsheetFile);
    });
    on("actImportXMLStandard", [confirmImport, importFile] {
        if (!confirmImport()) return;
        importFile(xmlFilter, &TformImportXMLStandard::SetXMLfile);
    });
    // The field app's file goes into the dataset of the view that is shown.
    on("actImportReridureXMLSD", [this, confirmImport, runImport, askFile] {
        if (!confirmImport()) return;
        const QString file = askFile(QStringLiteral("XML file (*.xml)|*.xml"));
        if (file.isEmpty()) return;
        // With a view the dataset and the number of plots come from it, the latter being its row
        // count. Without one the current dataset is used and the number of plots is 0.
        TframeDataset* view = ActiveDatasetFrame();
        ReridureSdXml::TSettings settings;
        settings.FileName = file;
        settings.DatasetID = view ? view->DatasetID() : FCurrentDatasetID;
        settings.NoOfPlots = view ? view->RowCount() : 0;
        settings.Database = FCurrentDatabase;
        // No window is shown for this import, yet it goes through runImport so that it gets the
        // same flush and refresh, also after a failure.
        runImport([&] { ReridureSdXml::Import(*FDb, settings); });
    });
    on("actImportHeaderDataTable", [this, confirmImport, runImport, askFile] {
        const PIndex node = CurrentIndexData();
        // The question names one dataset, so it is skipped when the database node is selected. For
        // a node of another level, or without a node, the user has to confirm.
        if (!(node && node->Level == itDatabase) && !confirmImport()) return;
        const QString file = askFile(spreadsheetFilter);
        if (file.isEmpty()) return;
        runImport([&] {
            TformImportHeaderdata form(*this);
            form.SetSpreadsheetFile(file);
            // The node was read before the file dialog, so the test above and this id refer to the
            // same one.
            form.SetDatasetID(node ? node->DatasetID : FCurrentDatasetID);
            form.exec();
        });
    });
    on("actImportVegX", [confirmImport, importFile] {
        if (!confirmImport()) return;
        importFile(xmlFilter, &TformImportVegX::SetXMLfile);
    });
    on("actImportLocations", [this, confirmImport, runImport] {
        if (!confirmImport()) return;
        runImport([this] {
            TformImportLocations form(*this);
            form.SetDatasetID(FCurrentDatasetID);
            form.exec();
        });
    });
    on("actImportGBIFdata", [this, confirmImport, runImport, useNodeIds] {
        if (!confirmImport()) return;
        runImport([&] {
            TformImportGBIF form(*this);
            // A profile value that is not a number becomes 0 here.
            form.SetProfileID(SelectedProfileValue().toInt());
            useNodeIds(form);
            form.exec();
        });
    });
    on("actImportCactusObservations", [this, runImport] {
        // This import starts without the question about the dataset and takes both ids from the
        // current values, not from the index node.
        runImport([this] {
            TformImportCactusObservations form(*this);
            form.SetTaxonListID(FCurrentTaxonListID);
            form.SetDatasetID(FCurrentDatasetID);
            form.exec();
        });
    });

    // EXPORT
    on("actExportExcel", [this] {
        CheckSelection(false);
        TformExportExcel form(*this);
        form.SetTaxonlistID(FCurrentTaxonListID);
        form.exec();
    });

    on("actExportSimpleDelimitedTable", [this] {
        CheckSelection(false);
        TformExportDelimitedTables form(*this);
        form.exec();
    });

    on("actExportPlotSheets", [this] {
        CheckSelection(false);
        TformExportPlotSheets form(*this);
        form.SetProfileID(FProfileID);
        form.exec();
    });

    on("actExportIteratio", [this] {
        CheckSelection(false);
        TformExportIteratio form(*this);
        form.exec();
    });

    on("actExportReridure3", [this] {
        // The folders are scanned again only when the form reports that it has written a database;
        // after a cancel the index is left alone.
        CheckSelection(false);
        TformExportReridurev3 form(*this);
        form.exec();
        // The new database shows in the index.
        if (form.Written()) ScanDatabaseFolders();
    });

    on("actExportReridure2", [this] {
        CheckSelection(false);
        TformExportReridurev2 form(*this);
        // What the node supplies depends on its level: a saved selection gives the proposed
        // database name, a dataset gives the dataset name, and both ids are passed for any level.
        // Without a node the form opens with its own initial values.
        if (const PIndex node = CurrentIndexData()) {
            if (node->Level == itSavedSelection) form.edtDatabaseName->setText(node->Name);
            form.SetDatasetID(node->DatasetID);
            if (node->Level == itDataset) form.SetDatasetName(node->Name);
            form.SetTaxonListID(node->TaxonListID);
        }
        form.exec();
    });

    on("actExportCVDVegetationPackage", [this] {
        // Unlike most exports this one does not check the selection; it needs a node for the
        // dataset id and ends silently without one.
        const PIndex node = CurrentIndexData();
        if (!node) return;
        TformExportVUDAVegetationPackage form(*this);
        form.SetDatasetID(node->DatasetID);
        // The vegetation map belongs to the dataset view, so it is passed on only when such a view
        // is active.
        if (TframeDataset* view = ActiveDatasetFrame()) form.SetFrameMap(view->frameVegetationMap);
        form.exec();
    });

    on("actExportModellingInput", [this] {
        CheckSelection(false);
        TformExportModelling form(*this);
        // The maintainer's preset: the modelling export folder followed by the name of the
        // focused stored selection.
        if (IsDeveloper()) {
            QString folder = FRegistry->ReadString(QStringLiteral("General"),
                                                   QStringLiteral("ModellingExportFolder"))
                                 .trimmed();
            // The separator is added only where it is missing, and not to an empty folder, which
            // would turn a bare name into a path from the root. With the folder "exports" and the
            // selection "Dunes" the preset is "exports/Dunes"; without a stored selection it is
            // "exports/", and without a folder just "Dunes".
            if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
            const PIndex node = CurrentIndexData();
            form.SetFilename(folder +
                             (node && node->Level == itSavedSelection ? node->Name : QString()));
        }
        form.exec();
    });

    on("actExportXMLStandard", [this] {
        CheckSelection(false);
        TformExportXMLStandard form(*this, this);
        form.SetFileVersion(FFileVersion);
        form.exec();
    });

    on("actExportXMLReridureSD", [this] {
        // This export works from the current database, dataset, taxon list and profile and does
        // not check the selection first.
        TformExportReridureSD form(*this);
        form.SetDatabase(CurrentDatabase());
        form.SetDatasetID(FCurrentDatasetID);
        form.SetTaxonListID(CurrentTaxonListID());
        form.SetProfileID(FProfileID);
        form.SetFileVersion(FFileVersion);
        form.exec();
    });

    on("actExportDarwinCore", [this] {
        CheckSelection(false);
        TformExportDarwinCore form(*this);
        form.exec();
    });

    on("actExportTraits", [this] {
        CheckSelection(false);
        TformExportTraits form(*this);
        form.exec();
    });

    on("actDatabaseToServer", [this] {
        // The help topic is set before the window opens, so it already applies while the modal
        // window is running.
        SetHelpTopic(QStringLiteral("Export_to_PostgreSQL_database"));
        TformExportPGServer form(*this);
        form.exec();
    });

    on("actExportGIS", [this] {
        CheckSelection(false);
        TformExportGIS form(*this);
        form.exec();
    });

    on("actExportDistibution", [this] {
        CheckSelection(false);
        // The same single-window steps as in ShowToolWindow, but with another last call: the plot
        // observations are put on the map each time, also in a window that was already open.
        auto* form = findChild<TformExportDistribution*>(TformExportDistribution::ComponentName,
                                                         Qt::FindDirectChildrenOnly);
        if (form) {
            form->showNormal();
        } else {
            form = new TformExportDistribution(*this, this);
            form->show();
        }
        form->raise();
        form->activateWindow();
        form->DistributionPlotObservations();
    });

    on("actExportIndicatorValues", [this] {
        CheckSelection(false);
        TformEcologicalIndicators form(*this);
        form.exec();
    });

    on("actExportFullTable", [this] {
        CheckSelection(false);
        ShowToolWindow<TformExportFullTable>(*this);
    });
    on("actExportSynopticTable", [this] {
        // The check is needed only when no observations are selected yet; an existing selection
        // goes to the synoptic table as it is.
        if (SelectedObservations().Count() == 0) CheckSelection(false);
        ShowToolWindow<TformExportSynopticTable>(*this);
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
    on("actManageCoverScales", [this] {
        ShowManagementWindow([this] { return ShowManager<TformManageCovervalues>(*this); });
    });
    on("actManageDataFields", [this] {
        ShowManagementWindow([this] { return ShowManager<TformManageDataFields>(*this); });
    });
    on("actManageDatasets", [this] {
        ShowManagementWindow([this] { return ShowManager<TformManageDatasets>(*this); });
    });
    on("actManageCustodians", [this] {
        ShowManagementWindow([this] { return ShowManager<TformManageCustodians>(*this); });
    });
    on("actManageProfiles", [this] {
        // Written out because the profile id has to be set between constructing the form and
        // running it, for which ShowManager has no place. The returned flag has the same meaning.
        ShowManagementWindow([this] {
            TformManageProfiles form(*this);
            form.SetProfileID(-1);
            form.exec();
            return form.IsSaved();
        });
    });
    on("actManageProjects", [this] {
        ShowManagementWindow([this] { return ShowManager<TformManageProjects>(*this); });
    });
    on("actManageLookupTables", [this] {
        // Run outside ShowManagementWindow, so the data window stays open and the database is not
        // reopened afterwards.
        TformManageLookupTables form(*this);
        form.exec();
    });
    on("actManageUsers", [this] { ManageUsers(); });
    on("actManageAddField", [this] {
        // The id stays -1 unless the form reports a field, and in that case alone the data window
        // is refreshed to show it.
        int field = -1;
        {
            TformAddField form(*this, this);
            form.SetProfileID(FProfileID);
            form.SetStoreInProfile(true);
            form.exec();
            field = form.FieldID();
        }
        if (field != -1) RefreshDataWindow();
    });
    on("actManageTaxonlists", [this] {
        ShowManagementWindow([this] { return ShowManager<TformManageTaxonLists>(*this); });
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
            // The request is copied out so that the form is destroyed before the program is ended.
            restart = form.RestartRequested();
        }
        if (restart) EndProgram();
    });
    on("actManageDbVersion", [this] { SetDatabaseVersion(); });
    on("actManageQuillmereSpecies", [this] {
        // The permissions are checked before the flag below is read; keep this order, since the
        // flag decides whether the editor opens.
        CheckPermissions();
        if (!FUserPermissions.ManageQMRTaxonDatabase) {
            GeneralFunctions::ShowWarning(
                QStringLiteral("You have no permission to edit the Quillmere taxon database"));
            return;
        }
        auto* form = findChild<TformManageQuillmereSpecieslist*>(
            TformManageQuillmereSpecieslist::ComponentName, Qt::FindDirectChildrenOnly);
        // At most one editor exists: a new one is made only when none is found, with the main
        // window as parent so that the next command finds it.
        if (!form) form = new TformManageQuillmereSpecieslist(*this, this);
        form->show();
        form->raise();
        form->activateWindow();
    });
    on("actManageUpdateQMRSpecieslist", [this] {
        // The two kinds of database have their own update. The Dutch one ends the command here
        // without reopening; the other reports whether a reopening is needed.
        if (FDb->IsDutchDb()) {
            UpdateNLSpecieslist(*FDb);
            return;
        }
        // The open database's flags and views follow the new companion tables.
        if (UpdateQMRSpecieslist(*FDb)) ReopenDatabase();
    });
}
