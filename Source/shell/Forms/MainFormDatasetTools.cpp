// The main window's dataset and plot tools: datasets and dataset groups made, deleted, merged
// and moved, stored selections merged by a drop, relevé numbers renumbered, synonyms replaced
// by accepted names, and the access regime and location uncertainty of the selection.
#include <QCoreApplication>
#include <QHash>
#include <QUrl>
#include <pugixml.hpp>

#include <algorithm>

#include "IndexTree.h"
#include "IndexTreeModel.h"
#include "MainForm.h"
#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "core/StatusScope.h"
#include "core/OXmlModule.h"
#include "platform/settings/IniStore.h"
#include "platform/sqlite/SqlHelpers.h"
#include "platform/ui/UserDialogs.h"
#include "reference/Forms/ManageDatasetForm.h"
#include "reference/Forms/ManageDatasetGroupForm.h"

void TformMain::RegisterDatasetToolHandlers()
{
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
}

// ---------------------------------------------------------------------------------------------
// Datasets and dataset groups

void TformMain::NewDataset()
{
    // 1. Preset from the focused node.
    const PIndex node = CurrentIndexData();
    int datasetID = -1;
    bool saved = false;
    {
        TformManageDataset dialog(*this, this);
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
    if (!saved) return;
    // 3.
    ReopenDatabase();
    for (const QModelIndex& index : VTIndex->Model().NodesInOrder()) {
        const PIndex n = VTIndex->NodeData(index);
        if (n && n->Level == itDataset && n->DatasetID == datasetID) {
            FocusIndexNode(index);
            VTIndex->scrollTo(index);
            QCoreApplication::processEvents();
            OpenDataset(VTIndex->NodeData(index));
            break;
        }
    }
}

void TformMain::NewDatasetGroup()
{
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
    ui::WaitCursor wait;
    const StatusScope status(*this, QStringLiteral("Deleting dataset '%1'...").arg(dataset.Name));
    CloseDataWindow(false);
    FDb->DeleteDataset(dataset.DatasetID);
    ReopenDatabase();
}

void TformMain::MergeDatasets()
{
    const PIndex node = CurrentIndexData();
    if (!node || node->Level != itDataset) return;
    const TIndex source = *node;
    // 1. The other datasets of the same taxon list.
    QStringList names;
    for (const QModelIndex& index : VTIndex->Model().NodesInOrder()) {
        const PIndex n = VTIndex->NodeData(index);
        if (n && n->Level == itDataset && n->TaxonListID == source.TaxonListID &&
            n->DatasetID != source.DatasetID && !names.contains(n->Name))
            names << n->Name;
    }
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    QString answer;
    GeneralFunctions::InputCombo(QStringLiteral("Merge dataset '%1' with...").arg(source.Name),
                                 QStringLiteral("Select a target dataset from the list"), names,
                                 answer);
    // 2.
    if (!names.contains(answer)) {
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
        ui::WaitCursor wait;
        FDb->MergeDatasets(source.DatasetID, target);
    }
    ReopenDatabase();
}

void TformMain::DropOnIndexNode(PIndex sourceNode, PIndex targetNode)
{
    if (!sourceNode || !targetNode || sourceNode == targetNode) return;
    const TIndex source = *sourceNode;
    const TIndex target = *targetNode;
    const bool manager = FAccessRoles.Contains(arManager);
    // 3.
    if (source.Level == itSavedSelection && target.Level != itSavedSelection) {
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
            FDb->MergeSelections(source.Name, target.Name);
        }
        ReopenDatabase();
        return;
    }
    if (source.Level != itDataset || !manager) return;
    // 1.
    if (target.Level == itDataset) {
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
        FDb->RenumberRelInDataset(SelectedDatasets());
    }
    RefreshDataWindow();
}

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
        converted = FDb->ConvertSynonymsToAccepted(
            CurrentTaxonListID(), GeneralFunctions::IsDeveloper() ? -1 : CurrentDatasetID());
        // 5.
        if (converted == 0) {
            GeneralFunctions::ShowInfo(
                QStringLiteral("There are no synonyms in the dataset '%1'").arg(datasetName));
            return;
        }
        const ui::NormalCursor normal;
        if (!GeneralFunctions::AskYesNo(
                QStringLiteral("There are %1 species records to convert from synonym to accepted "
                               "name.\nAre you sure you want to execute the operation?")
                    .arg(converted)))
            return;
        transaction.Commit();
    }
    FDb->Flush();
    LastUpdated();
    RefreshDataWindow();
}

void TformMain::SetAccessRegime()
{
    const int regime = AskAccessRegime();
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
    if (_id.trimmed().isEmpty()) return QString();
    QString registry = FRegistry->ReadString(QStringLiteral("General"),
                                             QStringLiteral("GIVDRegistry"), DefaultGIVDRegistry);
    while (registry.endsWith(QLatin1Char('/'))) registry.chop(1);
    constexpr int MaxCodes = 256;
    const QStringList codes = _id.split(QLatin1Char('+')).mid(0, MaxCodes);
    QHash<QString, QString> known;  // each code is looked up once
    QStringList names;
    for (const QString& raw : codes) {
        const QString code = raw.trimmed();
        if (!known.contains(code)) {
            QString name = code;
            if (!code.isEmpty()) {
                TmodOXml xml;
                xml.Get(registry + QStringLiteral("/api/givd/") +
                            QString::fromLatin1(QUrl::toPercentEncoding(code)),
                        false);
                if (const pugi::xml_document* doc = xml.XmlReader()) {
                    const pugi::xml_node node = doc->select_node("//name").node();
                    const QString text = QString::fromUtf8(node.text().get()).trimmed();
                    if (node && !text.isEmpty()) name = text;
                }
            }
            known.insert(code, name);
        }
        names << known.value(code);
    }
    return names.join(QStringLiteral(" + "));
}
