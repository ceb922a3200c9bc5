// The main window's dataset and plot tools: datasets and dataset groups made, deleted, merged
// and moved, stored selections merged by a drop, relevé numbers renumbered, synonyms replaced
// by accepted names, the access regime and location uncertainty of the selection, Natura 2000
// site codes and altitudes from the maps folder's GIS files, and the companion rights.
#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QHash>
#include <QUrl>
#include <pugixml.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

#include "IndexTree.h"
#include "IndexTreeModel.h"
#include "MainForm.h"
#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "core/StatusScope.h"
#include "core/OXmlModule.h"
#include "core/CoordinateConversion.h"
#include "platform/gis/RasterLayer.h"
#include "platform/gis/Relate.h"
#include "platform/gis/VectorLayer.h"
#include "platform/settings/IniStore.h"
#include "platform/sqlite/SqlHelpers.h"
#include "platform/ui/UserDialogs.h"
#include "reference/Forms/ManageDatasetForm.h"
#include "reference/Forms/ManageDatasetGroupForm.h"

namespace {

// NewDataset asks this when the taxon list box of its dialog is empty. Yes triggers the taxonomies
// action, and either answer ends the creation, so the user starts again once a list exists.
const QString NoTaxonListQuestion = QStringLiteral(
    "This database has no taxon list yet, and every dataset needs one.\n"
    "Add one in MANAGE, Taxonomies (Import/Export: a taxon list or a Quillmere taxonomy), "
    "then create the dataset.\n\n"
    "Open Taxonomies now?");

}  // namespace

// Fills FHandlers with one closure per action name. The closures capture this, so they may only
// run while the main window exists. Registering a name a second time replaces its earlier handler.
void TformMain::RegisterDatasetToolHandlers()
{
    // The name is converted as Latin-1 and serves as the key, so it has to match the action's name
    // exactly, including case.
    auto on = [this](const char* name, std::function<void()> handler) {
        FHandlers[QString::fromLatin1(name)] = std::move(handler);
    };
    on("actDatasetNew", [this] { NewDataset(); });
    on("actDatasetgroupNew", [this] { NewDatasetGroup(); });
    on("actDatasetgroupDelete", [this] { DeleteDatasetGroup(); });
    on("actDatasetDelete", [this] { DeleteDataset(); });
    on("actDatasetsMerge", [this] { MergeDatasets(); });
    on("actEditRenumberRelNrs", [this] { RenumberReleveNumbers(); });
    on("actEditSynToAccepted", [this] { ReplaceSynonymsByAcceptedNames(); });
    on("actEditSetAvailability", [this] { SetAccessRegime(); });
    on("actEditSetLocationUncertainty", [this] { SetLocationUncertainty(); });
    on("actToolsAddN2kID", [this] { AddNatura2000IDs(); });
    on("actGISEVAAltitude", [this] { AddAltitudeFromElevationModel(); });
}

// ---------------------------------------------------------------------------------------------
// Datasets and dataset groups

void TformMain::NewDataset()
{
    // 1. Preset from the focused node.
    const PIndex node = CurrentIndexData();
    // Both results are declared outside the block because the dialog is destroyed at its end,
    // before the database is reopened.
    int datasetID = -1;
    bool saved = false;
    {
        TformManageDataset dialog(*this, this);
        // A dataset is bound to a taxon list: without one the dialog could never be saved.
        if (dialog.cmxTaxonlist->count() == 0) {
            if (GeneralFunctions::AskYesNo(NoTaxonListQuestion)) {
                // Action() can give no action for the name; then the question simply has no
                // further effect.
                if (QAction* taxonomies = Action(QStringLiteral("actManageTaxonlists")))
                    taxonomies->trigger();
            }
            return;
        }
        // The deeper the focused node, the more is preset: a group node gives only the group, a
        // flora node adds the taxon list, and a dataset node adds both custodians. With another
        // node or none, the dialog keeps its own defaults.
        if (node) {
            if (node->Level == itDatasetGroup || node->Level == itFlora ||
                node->Level == itDataset)
                TformManageDataset::SelectID(dialog.cmxDatasetGroup, node->DatasetGroupID);
            if (node->Level == itFlora || node->Level == itDataset)
                TformManageDataset::SelectID(dialog.cmxTaxonlist, node->TaxonListID);
            if (node->Level == itDataset) {
                TformManageDataset::SelectID(dialog.cmxCustodian, node->CustodianID);
                TformManageDataset::SelectID(dialog.cmxDeputyCustodian, node->DeputyCustodianID);
            }
        }
        dialog.exec();
        // 2.
        datasetID = dialog.DatasetID();
        saved = dialog.Saved();
    }
    // Leaving here without a save avoids the reopening, so the tree and the selection stay as they
    // were.
    if (!saved) return;
    // 3. The current selection outlives the reopening: a new dataset changes none of it.
    TArrayOfInt64 selection;
    // The call reports the ids and their count separately. The resize makes the array exactly that
    // long, so nothing beyond the count is added back later.
    quint32 selected = 0;
    FDb->TempPlotsObservations(selection, selected);
    selection.resize(selected);
    ReopenDatabase();
    // The ids go back only if there were some and the database really is open again; the status
    // display is updated after that, so that it counts the restored selection.
    if (!selection.isEmpty() && FDb->IsOpen()) {
        FDb->TempAddPlotObservationIDs(selection, true);
        UpdateStatusSelectedObservations();
    }
    // The new dataset is looked up by its ID, because the node read at the start belongs to the
    // tree as it was before the reopening. If no node matches, nothing is focused or opened.
    for (const QModelIndex& index : VTIndex->Model().NodesInOrder()) {
        const PIndex n = VTIndex->NodeData(index);
        if (n && n->Level == itDataset && n->DatasetID == datasetID) {
            FocusIndexNode(index);
            VTIndex->scrollTo(index);
            // Pending events are handled first, so that the focus and scroll position show before
            // the dataset opens. The node data is then read again from the index instead of
            // reusing n.
            QCoreApplication::processEvents();
            OpenDataset(VTIndex->NodeData(index));
            break;
        }
    }
}

void TformMain::NewDatasetGroup()
{
    // The data window closes before the dialog appears, so it stays closed even when the user
    // saves nothing.
    CloseDataWindow(false);
    bool saved = false;
    {
        TformManageDatasetGroup dialog(*this, this);
        dialog.exec();
        saved = dialog.Saved();
    }
    if (saved) ReopenDatabase();
}

void TformMain::DeleteDatasetGroup()
{
    const PIndex node = CurrentIndexData();
    if (!node || node->Level != itDatasetGroup) return;
    // A copy by value: the name and ID are still needed after the data window closes, and must not
    // depend on the node in the tree.
    const TIndex group = *node;
    if (!GeneralFunctions::AskYesNo(
            QStringLiteral("Do you want to delete the dataset group '%1'?").arg(group.Name)))
        return;
    ui::WaitCursor wait;
    CloseDataWindow(false);
    FDb->DeleteDatasetgroup(group.DatasetGroupID);
    ReopenDatabase();
}

void TformMain::DeleteDataset()
{
    const PIndex node = CurrentIndexData();
    if (!node || node->Level != itDataset) return;
    const TIndex dataset = *node;
    if (!GeneralFunctions::AskYesNo(
            QStringLiteral("Do you want to delete the dataset '%1'?").arg(dataset.Name)))
        return;
    // Both scope objects last until the function returns, so the wait cursor and the status text
    // also cover the reopening. They start after the question, which is therefore asked with the
    // normal cursor.
    ui::WaitCursor wait;
    const StatusScope status(*this, QStringLiteral("Deleting dataset '%1'...").arg(dataset.Name));
    CloseDataWindow(false);
    FDb->DeleteDataset(dataset.DatasetID);
    ReopenDatabase();
}

// Merges the focused dataset into one chosen by name. The choice yields only text, so the tree is
// walked twice: once to collect the names and once to turn the answer back into a dataset ID.
void TformMain::MergeDatasets()
{
    const PIndex node = CurrentIndexData();
    if (!node || node->Level != itDataset) return;
    const TIndex source = *node;
    // 1. The other datasets of the same taxon list.
    QStringList names;
    // The filter keeps datasets with the same taxon list and leaves out the source itself. A name
    // that occurs more than once is listed once. The lookup in step 3 has to apply the same
    // conditions, or it could find a dataset that was not offered.
    for (const QModelIndex& index : VTIndex->Model().NodesInOrder()) {
        const PIndex n = VTIndex->NodeData(index);
        if (n && n->Level == itDataset && n->TaxonListID == source.TaxonListID &&
            n->DatasetID != source.DatasetID && !names.contains(n->Name))
            names << n->Name;
    }
    // Sorting ignores case for the reader's sake, but the check of the answer below respects it:
    // 'dunes' does not match a listed 'Dunes'.
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    QString answer;
    GeneralFunctions::InputCombo(QStringLiteral("Merge dataset '%1' with...").arg(source.Name),
                                 QStringLiteral("Select a target dataset from the list"), names,
                                 answer);
    // 2.
    if (!names.contains(answer)) {
        // An answer outside the list, including an empty one, ends here before the data window is
        // closed or the database touched.
        GeneralFunctions::ShowWarning(QStringLiteral("A dataset with this name does not exist"));
        return;
    }
    // 3. A dataset node, never a group of the same name.
    int target = -1;
    for (const QModelIndex& index : VTIndex->Model().NodesInOrder()) {
        const PIndex n = VTIndex->NodeData(index);
        if (n && n->Level == itDataset && n->Name == answer &&
            n->TaxonListID == source.TaxonListID && n->DatasetID != source.DatasetID) {
            target = n->DatasetID;
            break;
        }
    }
    if (target < 0) return;
    CloseDataWindow(false);
    {
        // The inner block ends the wait cursor before the reopening starts.
        ui::WaitCursor wait;
        FDb->MergeDatasets(source.DatasetID, target);
    }
    ReopenDatabase();
}

// Decides by the levels of the two nodes what a drop means: selection on selection merges, dataset
// on dataset merges, and dataset on group moves. Other drops of a dataset, and drops of other
// kinds of node, do nothing and give no message. Each accepted drop is confirmed before the data
// window closes, and ends with a reopening.
void TformMain::DropOnIndexNode(PIndex sourceNode, PIndex targetNode)
{
    if (!sourceNode || !targetNode || sourceNode == targetNode) return;
    // Both nodes are copied by value, since their names and IDs are used after the data window has
    // closed.
    const TIndex source = *sourceNode;
    const TIndex target = *targetNode;
    const bool manager = FAccessRoles.Contains(arManager);
    // 3.
    if (source.Level == itSavedSelection && target.Level != itSavedSelection) {
        // This rejection comes first, so the next branch can rely on the target being a saved
        // selection too.
        GeneralFunctions::ShowWarning(
            QStringLiteral("You can only merge a selection with another selection"));
        return;
    }
    // 2.
    if (source.Level == itSavedSelection) {
        if (!GeneralFunctions::AskYesNo(
                QStringLiteral("Do you want to merge the selections '%1' and '%2'?")
                    .arg(source.Name, target.Name)))
            return;
        CloseDataWindow(false);
        {
            ui::WaitCursor wait;
            // Selections are identified by name here, whereas datasets below are identified by ID.
            FDb->MergeSelections(source.Name, target.Name);
        }
        ReopenDatabase();
        return;
    }
    // The manager role is demanded only from this point on: merging selections works without it,
    // but merging or moving datasets does not.
    if (source.Level != itDataset || !manager) return;
    // 1.
    if (target.Level == itDataset) {
        // Checked before the question, so the user is not asked to confirm a merge that would be
        // refused. MergeDatasets() reaches the same rule by listing only datasets of the same
        // taxon list.
        if (source.TaxonListID != target.TaxonListID) {
            GeneralFunctions::ShowWarning(QStringLiteral(
                "The two datasets cannot be merged because they are connected to different "
                "taxonomies"));
            return;
        }
        if (!GeneralFunctions::AskYesNo(
                QStringLiteral("Do you want to merge the datasets '%1' and '%2'?")
                    .arg(source.Name, target.Name)))
            return;
        CloseDataWindow(false);
        {
            ui::WaitCursor wait;
            FDb->MergeDatasets(source.DatasetID, target.DatasetID);
        }
        ReopenDatabase();
        return;
    }
    // 4.
    if (target.Level == itDatasetGroup) {
        if (!GeneralFunctions::AskYesNo(
                QStringLiteral("Do you want to move the dataset '%1' to dataset group '%2'?")
                    .arg(source.Name, target.Name)))
            return;
        CloseDataWindow(false);
        // The group comes first and the dataset second, unlike the merge call above, which takes
        // the source first. Both are plain IDs, so swapping them would go unnoticed by the
        // compiler.
        FDb->MoveDataset(target.DatasetGroupID, source.DatasetID);
        ReopenDatabase();
    }
}

// ---------------------------------------------------------------------------------------------
// Plot observations

void TformMain::RenumberReleveNumbers()
{
    const PIndex node = CurrentIndexData();
    if (!node) return;
    QString what = node->Name;
    // The opening quote is added here and the closing one comes from the question text: for a
    // dataset named Dunes, what becomes "dataset 'Dunes" and the question ends in "dataset
    // 'Dunes'?".
    switch (node->Level) {
        case itDatabase:
            what = QStringLiteral("database '") + node->Name;
            break;
        case itDatasetGroup:
            what = QStringLiteral("dataset group '") + node->Name;
            break;
        case itDataset:
            what = QStringLiteral("dataset '") + node->Name;
            break;
        default:
            break;
    }
    if (!GeneralFunctions::AskYesNo(QStringLiteral("Renumber all relev\u00e9s in %1'?").arg(what)))
        return;
    {
        ui::WaitCursor wait;
        // The datasets to renumber come from SelectedDatasets(); the focused node only supplies
        // the wording of the question.
        FDb->RenumberRelInDataset(SelectedDatasets());
    }
    RefreshDataWindow();
}

// The number of records is known only after converting, so the conversion runs first inside a
// transaction and the user then decides on the real count. Only Yes reaches Commit; the other ways
// out of the block leave the conversion uncommitted.
void TformMain::ReplaceSynonymsByAcceptedNames()
{
    // 1.
    if (!GeneralFunctions::AskYesNo(
            QStringLiteral("This procedure is irreversible. Consider creating a backup of the "
                           "database first.\nContinue the conversion?")))
        return;
    // 2. to 4. in one transaction; the question decides whether it is kept.
    const QString datasetName = FCurrentDatasetName;
    int converted = 0;
    {
        ui::WaitCursor wait;
        sqlite::Transaction transaction(FDb->DBMain);
        // A developer passes -1 in place of a dataset ID, so the call is not tied to the current
        // dataset as it is for other users.
        converted = FDb->ConvertSynonymsToAccepted(
            CurrentTaxonListID(), GeneralFunctions::IsDeveloper() ? -1 : CurrentDatasetID());
        // 5.
        if (converted == 0) {
            GeneralFunctions::ShowInfo(
                QStringLiteral("There are no synonyms in the dataset '%1'").arg(datasetName));
            return;
        }
        // Shows the normal cursor while the question is open, although the wait cursor of the
        // enclosing block is still in force.
        const ui::NormalCursor normal;
        if (!GeneralFunctions::AskYesNo(
                QStringLiteral("There are %1 species records to convert from synonym to accepted "
                               "name.\nAre you sure you want to execute the operation?")
                    .arg(converted)))
            return;
        transaction.Commit();
    }
    // These calls follow the commit, so the data window is refreshed from names that have been
    // stored.
    FDb->Flush();
    LastUpdated();
    RefreshDataWindow();
}

void TformMain::SetAccessRegime()
{
    const int regime = AskAccessRegime();
    // A negative value means that no regime was chosen, so nothing is written and the update mark
    // stays as it was.
    if (regime < 0) return;
    {
        ui::WaitCursor wait;
        FDb->SetSelectionAccessRegime(regime);
    }
    LastUpdated();
    RefreshDataWindow();
}

void TformMain::SetLocationUncertainty()
{
    QString text;
    if (!ui::Dialogs().InputQuery(QStringLiteral("Define location uncertainty"),
                                  QStringLiteral("Enter location uncertainty in meters"), text,
                                  false))
        return;
    bool ok = false;
    // Only a whole number that fits an int passes: ' 50 ' gives 50 after trimming, while an empty
    // text, '12.5' or '50 m' leaves ok false and leads to the warning.
    const int uncertainty = text.trimmed().toInt(&ok);
    if (!ok) {
        GeneralFunctions::ShowWarning(QStringLiteral("Input is not correct"));
        return;
    }
    {
        ui::WaitCursor wait;
        FDb->SetSelectionLocationUncertainty(CurrentDatasetID(), uncertainty);
    }
    LastUpdated();
    RefreshDataWindow();
}

// ---------------------------------------------------------------------------------------------
// The outside registry of vegetation-plot databases

QString TformMain::GetGIVDName(const QString& _id)
{
    // Turns a list of codes joined by '+' into a list of names joined by ' + ', in the same order.
    // A blank input returns at once, without reading the settings or contacting the registry.
    if (_id.trimmed().isEmpty()) return QString();
    QString registry = FRegistry->ReadString(QStringLiteral("General"),
                                             QStringLiteral("GIVDRegistry"), DefaultGIVDRegistry);
    while (registry.endsWith(QLatin1Char('/'))) registry.chop(1);
    // Limits the requests one text can cause: parts after the 256th are dropped and do not appear
    // in the result.
    constexpr int MaxCodes = 256;
    // Empty parts are kept by the split, so 'A++B' gives three parts. The middle one stays an
    // empty name and causes no request.
    const QStringList codes = _id.split(QLatin1Char('+')).mid(0, MaxCodes);
    QHash<QString, QString> known;  // each code is looked up once
    QStringList names;
    for (const QString& raw : codes) {
        const QString code = raw.trimmed();
        if (!known.contains(code)) {
            // The code itself is the fallback name, so an unknown code or a reply without a usable
            // name still shows something.
            QString name = code;
            if (!code.isEmpty()) {
                TmodOXml xml;
                // Percent encoding keeps a code with a slash or a space within one path segment.
                // The encoded text is plain ASCII, so the Latin-1 conversion loses nothing.
                xml.Get(registry + QStringLiteral("/api/givd/") +
                            QString::fromLatin1(QUrl::toPercentEncoding(code)),
                        false);
                if (const pugi::xml_document* doc = xml.XmlReader()) {
                    // Takes the first name element at any depth of the reply. Without a match the
                    // node is empty and its text is an empty string, so the fallback stays.
                    const pugi::xml_node node = doc->select_node("//name").node();
                    const QString text = QString::fromUtf8(node.text().get()).trimmed();
                    if (node && !text.isEmpty()) name = text;
                }
            }
            // The fallback is stored too, so a repeated code is not requested again after a failed
            // lookup: 'A+B+A' causes two requests and yields three names.
            known.insert(code, name);
        }
        names << known.value(code);
    }
    return names.join(QStringLiteral(" + "));
}

// ---------------------------------------------------------------------------------------------
// Natura 2000 sites and altitudes from GIS files

void TformMain::AddNatura2000IDs()
{
    // 1.
    const int field = FDb->GetFieldID(QStringLiteral("NAT2000GEB"), 0);
    if (field < 0) {
        GeneralFunctions::ShowWarning(QStringLiteral("Data field 'NAT2000GEB' not defined"));
        return;
    }
    ui::WaitCursor wait;
    // 2. The first id of a code wins.
    QHash<QString, int> codes;
    {
        // Column 0 of the query is the code and column 1 its id. If the query returns no rows,
        // codes stays empty, which later decides how the value is stored.
        auto st = FDb->DBMain.Prepare(
            GeneralFunctions::ResourceText(QStringLiteral("V_N2KIDSLIST")).trimmed());
        while (st->Step() == TDISQLite3Statement::StepRow)
            if (!codes.contains(st->Column_Str(0)))
                codes.insert(st->Column_Str(0), st->Column_Int(1));
    }
    // 3.
    const QString layerFile = FMapsFolder + QStringLiteral("Netherlands/Natura2000.shp");
    const std::unique_ptr<gis::VectorLayer> sites = gis::VectorLayer::Open(layerFile);
    const int nrField = sites->FieldIndex(QStringLiteral("nr"));
    // Thrown before the transaction begins, so a layer without this attribute changes no data.
    if (nrField < 0)
        throw gis::Error(QStringLiteral("The layer %1 has no attribute 'nr'").arg(layerFile));
    struct Plot {
        qint64 ID;
        QString Wkt;
        int Epsg;
    };
    // The plots are read completely before the first write, so the reading statement is finished
    // when the transaction starts.
    std::vector<Plot> plots;
    {
        auto st = FDb->DBMain.Prepare(
            GeneralFunctions::ResourceText(QStringLiteral("V_N2KIDS")).trimmed());
        st->Bind_Int(1, field);
        while (st->Step() == TDISQLite3Statement::StepRow)
            plots.push_back({st->Column_Int64(0), st->Column_Str(1), st->Column_Int(2)});
    }
    // 4. and 5.
    int stored = 0;
    // One transaction covers all plots: an exception halfway, for instance on a geometry, skips
    // the commit, so no partial result is kept.
    sqlite::Transaction transaction(FDb->DBMain);
    for (const Plot& plot : plots) {
        const gis::Geometry shape = gis::Geometry::FromWkt(plot.Wkt);
        // A negative EPSG code is passed on as 0.
        const int epsg = std::max(plot.Epsg, 0);
        // A coarse choice by bounding box in the plot's own coordinate system, which spares the
        // exact comparison for distant sites. A candidate need not touch the plot, hence the
        // Relate test below.
        const std::vector<int> candidates = sites->ShapesInExtent(shape.Extent(), epsg);
        // Returns the layer index of the first candidate that fits the pattern, or -1. Index 0 is
        // a valid site, so callers must compare with >= 0. Shapes that ShapeIn cannot supply are
        // passed over.
        auto firstSite = [&](const QString& pattern) {
            for (int i : candidates) {
                const gis::Geometry* site = sites->ShapeIn(i, epsg);
                if (site && gis::Relate(shape, *site, pattern)) return i;
            }
            return -1;
        };
        QString code;
        // The pattern follows the DE-9IM order: the interiors meet, and neither the plot's
        // interior nor its boundary reaches the site's boundary or exterior. A plot wholly inside
        // site 7 gets '0007'. If no site qualifies, shared interiors are enough, but the code is
        // marked as doubtful: '?007'. Both forms are four characters long for site numbers up to
        // 999.
        if (const int inside = firstSite(QStringLiteral("TFF*FF")); inside >= 0)
            code = GeneralFunctions::ZeroPad(sites->Value(inside, nrField).toLongLong(), 4);
        else if (const int partly = firstSite(QStringLiteral("T")); partly >= 0)
            code = QLatin1Char('?') +
                   GeneralFunctions::ZeroPad(sites->Value(partly, nrField).toLongLong(), 3);
        if (code.isEmpty()) continue;
        // The store call has slots for a list id, a text, an integer and a floating-point value.
        // Unused slots are filled with -1, an empty string, this number and infinity, so each call
        // here carries a single value.
        constexpr int NoInteger = 2147483647;
        const double noFloat = std::numeric_limits<double>::infinity();
        // Without a code list the code is stored as text; with one, only the id of a listed code
        // is stored. An unlisted code is skipped and not counted, so a doubtful code such as
        // '?007' needs an entry of its own.
        if (codes.isEmpty())
            FDb->StorePlotObservationHeaderDataRecord(plot.ID, field, -1, code, NoInteger, noFloat);
        else if (codes.contains(code))
            FDb->StorePlotObservationHeaderDataRecord(plot.ID, field, codes.value(code), QString(),
                                                      NoInteger, noFloat);
        else
            continue;
        ++stored;
    }
    transaction.Commit();
    LastUpdated();
    // 6.
    const ui::NormalCursor normal;
    // Counts the store calls made, not the plots examined.
    GeneralFunctions::ShowInfo(QStringLiteral("Ready, %1 records have been added").arg(stored));
}

// Clears the field for the selected plots, collects the new altitudes in memory and then writes
// them, all in one transaction. An altitude comes from the selection query if it has one, else
// from the elevation model, else it is 0 within the coastline buffer.
void TformMain::AddAltitudeFromElevationModel()
{
    // 1.
    const int field = FDb->GetFieldID(QStringLiteral("_ALT_GIS_"), 0);
    if (field < 0) {
        GeneralFunctions::ShowWarning(QStringLiteral("Data field '_ALT_GIS_' not defined"));
        return;
    }
    // Declared outside the try block because the closing message needs it. Plots whose altitude
    // comes ready from the query are not counted.
    int lookups = 0;
    // Opening the layers is inside the try as well, so a missing or unreadable elevation model
    // also ends in the warning. The wait cursor and the transaction are gone by the time the
    // handler runs.
    try {
        ui::WaitCursor wait;
        const std::unique_ptr<gis::RasterLayer> model =
            gis::RasterLayer::Open(FMapsFolder + QStringLiteral("Europe/DEM/EU_dem_100m.tif"));
        // Without the coastline buffer, points outside the model get no altitude.
        const QString coastFile =
            FMapsFolder + QStringLiteral("Europe/Coastline/Europe_coastline_buf1km_split.shp");
        std::unique_ptr<gis::VectorLayer> coast;
        if (QFileInfo::exists(coastFile)) coast = gis::VectorLayer::Open(coastFile);
        constexpr int Etrs89Laea = 3035;
        // 2.
        sqlite::Transaction transaction(FDb->DBMain);
        {
            // Limited to this one field and to the plots in the selection table. A plot that gets
            // no new altitude below is therefore left without one instead of keeping its old
            // value.
            auto st = FDb->DBMain.Prepare(QStringLiteral(
                "DELETE FROM PlotObservationHeaderData WHERE FieldID = ? AND PlotObservationID IN "
                "(SELECT id FROM mem._plotobservations)"));
            st->Bind_Int(1, field);
            st->Step();
        }
        // 3.
        std::vector<std::pair<qint64, int>> altitudes;
        {
            auto st = FDb->DBMain.Prepare(
                GeneralFunctions::ResourceText(QStringLiteral("V_ALTITUDESELECTION")).trimmed());
            while (st->Step() == TDISQLite3Statement::StepRow) {
                const qint64 id = st->Column_Int64(0);
                // Column 3 holds an altitude that is already known. It is used as it stands, so
                // neither coordinates nor the model are consulted.
                if (!st->Column_IsNull(3)) {
                    altitudes.emplace_back(id, st->Column_Int(3));
                    continue;
                }
                const double x = st->Column_Double(1), y = st->Column_Double(2);
                // Only the pair (0, 0) is skipped; a plot with a single zero coordinate is still
                // looked up.
                if (x == 0 && y == 0) continue;
                ++lookups;
                double ex = 0, ey = 0;
                // The model and the coastline are both queried in EPSG 3035, so the point is
                // converted once from EPSG 4326 and reused.
                CoordinateConversion::TransformEPSG(4326, Etrs89Laea, x, y, ex, ey);
                double value = 0;
                // The value counts only if the point lies in the raster, the number is finite and
                // it is not the raster's no-data marker. Without the last test the marker would be
                // stored as an altitude.
                if (model->ValueAt({ex, ey}, value) && std::isfinite(value) &&
                    !(model->HasNoData() && value == model->NoDataValue())) {
                    altitudes.emplace_back(id, GeneralFunctions::RoundHalfUp(value));
                } else if (coast) {
                    const gis::Geometry point = gis::Geometry::MakePoint({ex, ey});
                    // The extent query only narrows the choice; Relate decides. The break keeps a
                    // point that falls in several parts of the buffer from being added more than
                    // once.
                    for (int i : coast->ShapesInExtent(point.Extent(), Etrs89Laea)) {
                        const gis::Geometry* buffer = coast->ShapeIn(i, Etrs89Laea);
                        if (buffer && gis::Relate(point, *buffer, QStringLiteral("T"))) {
                            altitudes.emplace_back(id, 0);
                            break;
                        }
                    }
                }
            }
        }
        // 4.
        for (const auto& [id, altitude] : altitudes)
            FDb->StorePlotObservationHeaderDataRecord(id, field, -1, QString(), altitude,
                                                      std::numeric_limits<double>::infinity());
        // The deletion and the new values take effect together here. An exception before this
        // point leaves the former altitudes in place.
        transaction.Commit();
    } catch (const std::exception& e) {
        // 6.
        GeneralFunctions::ShowWarning(QStringLiteral("Update failed.\n") +
                                      QString::fromUtf8(e.what()));
        // Returns before LastUpdated(), since a failed run has stored nothing.
        return;
    }
    LastUpdated();
    // 5.
    GeneralFunctions::ShowInfo(
        QStringLiteral("%1 additional elevation values have been added").arg(lookups));
}

// ---------------------------------------------------------------------------------------------
// Rights

void TformMain::CheckPermissions()
{
    // Both permissions are copies of FIsDeveloper, so a later change of that flag has no effect on
    // them until this method runs again.
    FUserPermissions.ManageQMRTaxonDatabase = FIsDeveloper;
    FUserPermissions.ManageQMRTaxonIndex = FIsDeveloper;
}
