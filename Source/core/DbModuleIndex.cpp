// The database index: the dataset groups, taxon lists, datasets and selections of the open
// project database as nodes of the main window's index tree.
#include <sqlite3.h>

#include <QStandardItem>
#include <QStandardItemModel>
#include <QTreeView>
#include <QVariant>
#include <stdexcept>

#include "DbModule.h"
#include "GeneralFunctions.h"

namespace {

// These numbers go into TIndex.ImageIndex. ImageSelection serves both the current selection and
// the saved ones.
constexpr int ImageDatasetGroup = 134;
constexpr int ImageTaxonList = 124;
constexpr int ImageDataset = 135;
constexpr int ImageSelections = 122;
constexpr int ImageSelection = 194;

// A taxon list's name without a country prefix such as "NL-".
QString WithoutCountryPrefix(const QString& name)
{
    // The length test must come first, since at(2) needs at least three characters. Whatever the
    // first two characters are, they count as a prefix: "NL-Flora" becomes "Flora", while "Flora"
    // stays as it is.
    if (name.length() > 2 && name.at(2) == QLatin1Char('-')) return name.mid(3);
    return name;
}

// Appends a node carrying the index data as the last child of parent.
QStandardItem* AddNode(QStandardItem* parent, const TIndex& data)
{
    // The item is created without a parent, and appendRow hands it to the tree, which then owns
    // and deletes it. The returned pointer is only for hanging children under it.
    auto* item = new QStandardItem(data.Name);
    item->setEditable(false);
    // The data is set before the row is appended, so whatever reacts to the insertion already
    // finds it. The variant holds its own copy, so later changes to the caller's TIndex do not
    // reach the node.
    item->setData(QVariant::fromValue(data), TmodDb::IndexDataRole);
    parent->appendRow(item);
    return item;
}

int IdOrZero(const TDISQLite3Statement& st, int column)
{
    return st.Column_Type(column) == SQLITE_NULL ? 0 : st.Column_Int(column);
}

int IdOrMinusOne(const TDISQLite3Statement& st, int column)
{
    // Keeps "no custodian" (NULL, -1) apart from a stored 0, which IdOrZero would merge.
    return st.Column_Type(column) == SQLITE_NULL ? -1 : st.Column_Int(column);
}

}  // namespace

// Builds the nodes in one pass over V_INDEX, starting a new group or taxon list whenever its id
// differs from the previous row's. This relies on the query returning the rows of a group, and of
// a list within it, next to each other. Nodes are only appended under the focused node; children
// already there stay.
bool TmodDb::GetIndex(QTreeView* _index, bool _isShared)
{
    // True is also returned when there was nothing to do, so it does not tell the caller that
    // nodes were added.
    if (!IsOpen() || _index == nullptr) return true;
    const QModelIndex focused = _index->currentIndex();
    if (!focused.isValid()) return true;
    auto* model = dynamic_cast<QStandardItemModel*>(_index->model());
    if (model == nullptr)
        throw std::invalid_argument("The index tree needs a model of standard items");
    QStandardItem* root = model->itemFromIndex(focused);
    if (root == nullptr) return true;

    auto st = DBMain.Prepare(GeneralFunctions::ResourceText(QStringLiteral("V_INDEX")));
    int previousGroup = -1;
    int previousTaxonList = -1;
    QStandardItem* group = nullptr;
    QStandardItem* taxonList = nullptr;
    while (st->Step() == TDISQLite3Statement::StepRow) {
        const int groupID = IdOrZero(*st, 0);
        const int taxonListID = IdOrZero(*st, 2);
        const int datasetID = IdOrZero(*st, 4);
        // Rows (group 1, list 5, dataset 10), (1, 5, 11), (1, 7, 12) and (2, 5, 13) give group 1
        // with list 5 holding 10 and 11 and list 7 holding 12, then group 2 with its own list 5
        // holding 13.
        if (groupID != previousGroup || group == nullptr) {
            TIndex node;
            node.Level = itDatasetGroup;
            node.ImageIndex = ImageDatasetGroup;
            node.Name = st->Column_Str(1);
            node.DatasetGroupID = groupID;
            node.DatasetGroupName = node.Name;
            node.DatasetGroupMetadata = st->Column_Str(8);
            node.IsProtected = _isShared;
            node.Count = -1;
            group = AddNode(root, node);
            // Forces a new list node for the new group. Without it, a group starting with the same
            // list as the one before would hang its datasets under the previous group.
            previousTaxonList = -1;
        }
        // A group without datasets has no taxon list to show: its row carries none, and a
        // nameless node "(0)" under it would only be a dead end.
        if (taxonListID == 0 && datasetID <= 0) {
            previousGroup = groupID;
            continue;
        }
        if (taxonListID != previousTaxonList) {
            TIndex node;
            node.Level = itFlora;
            node.ImageIndex = ImageTaxonList;
            node.Name = st->Column_Str(3);
            node.DatasetGroupID = groupID;
            node.DatasetGroupName = st->Column_Str(1);
            node.TaxonListID = taxonListID;
            // Name, the text in the tree, keeps the prefix; TaxonListName does not.
            node.TaxonListName = WithoutCountryPrefix(node.Name);
            node.IsProtected = _isShared;
            node.Count = -1;
            taxonList = AddNode(group, node);
        }
        // A taxon list without datasets still gets its node, but nothing below it.
        if (datasetID > 0) {
            TIndex node;
            node.Level = itDataset;
            node.ImageIndex = ImageDataset;
            node.Name = st->Column_Str(5);
            node.DatasetGroupID = groupID;
            node.DatasetGroupName = st->Column_Str(1);
            node.DatasetID = datasetID;
            node.DatasetMetadata = st->Column_Str(9);
            node.TaxonListID = taxonListID;
            node.TaxonListName = WithoutCountryPrefix(st->Column_Str(3));
            node.ProfileID = IdOrZero(*st, 6);
            node.ProfileName = st->Column_Str(7);
            node.CustodianID = IdOrMinusOne(*st, 10);
            node.DeputyCustodianID = IdOrMinusOne(*st, 11);
            node.IsProtected = _isShared;
            node.Count = -1;
            AddNode(taxonList, node);
        }
        previousGroup = groupID;
        previousTaxonList = taxonListID;
    }

    TIndex selections;
    selections.Level = itSelections;
    selections.ImageIndex = ImageSelections;
    selections.Name = IsDutchDb() ? QStringLiteral("Selecties") : QStringLiteral("Selections");
    selections.Count = 0;
    QStandardItem* selectionsNode = AddNode(root, selections);

    TIndex current;
    current.Level = itSelectedPlotObservations;
    current.ImageIndex = ImageSelection;
    // The "%s" is not filled in here; the node's text and its TIndex both carry it literally.
    current.Name = IsDutchDb() ? QStringLiteral("Huidige selectie (%s)")
                               : QStringLiteral("Current selection (%s)");
    current.Count = -1;
    AddNode(selectionsNode, current);

    TOwnedList<TNameValuePair> stored;
    GetSelections(stored);
    for (const auto& pair : stored) {
        bool ok = false;
        // The value of a stored selection is its taxon list id as text. Surrounding blanks are
        // accepted, but an empty or non-numeric value raises, by which time the nodes above are
        // already in the tree.
        const int taxonListID = pair->Value.trimmed().toInt(&ok);
        if (!ok)
            throw std::runtime_error(
                QStringLiteral("'%1' is not a valid integer value").arg(pair->Value).toStdString());
        TIndex node;
        node.Level = itSavedSelection;
        node.ImageIndex = ImageSelection;
        node.Name = pair->Name;
        node.TaxonListID = taxonListID;
        node.Count = -1;
        AddNode(selectionsNode, node);
    }
    return true;
}
