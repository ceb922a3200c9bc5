// The database index on real fixture databases: the tree below the database node, its levels,
// order, names, images and members.
#include <gtest/gtest.h>

#include <QStandardItemModel>
#include <QTreeView>
#include <stdexcept>

#include "core/DbModule.h"
#include "support/Fixtures.h"

using testsupport::DatabaseFixture;

namespace {

// One line per node, indented by depth:
// level name | image group(groupName) list(listName) dataset profile(profileName)
//   custodian deputy protected count [group metadata / dataset metadata]
void Dump(const QStandardItem* item, int depth, QStringList& lines)
{
    for (int r = 0; r < item->rowCount(); ++r) {
        const QStandardItem* child = item->child(r);
        // The record behind the node travels in the item's data under IndexDataRole; the visible
        // text has to agree with its name.
        const TIndex d = child->data(TmodDb::IndexDataRole).value<TIndex>();
        EXPECT_EQ(child->text(), d.Name);
        // Names are put in before the later markers are filled, so a name in the test data must
        // not contain a percent sign followed by a digit. The "(%s)" of the current selection is
        // no such marker and stays as it is.
        lines << QString(depth * 2, ' ') +
                     QStringLiteral(
                         "%1 %2 | %3 g%4(%5) t%6(%7) d%8 p%9(%10) c%11 %12 %13 n%14 [%15/%16]")
                         .arg(d.Level)
                         .arg(d.Name)
                         .arg(d.ImageIndex)
                         .arg(d.DatasetGroupID)
                         .arg(d.DatasetGroupName)
                         .arg(d.TaxonListID)
                         .arg(d.TaxonListName)
                         .arg(d.DatasetID)
                         .arg(d.ProfileID)
                         .arg(d.ProfileName)
                         .arg(d.CustodianID)
                         .arg(d.DeputyCustodianID)
                         .arg(d.IsProtected ? "P" : "-")
                         .arg(d.Count)
                         .arg(d.DatasetGroupMetadata, d.DatasetMetadata);
        // Children come directly after their parent, so the list shows both nesting and order.
        Dump(child, depth + 1, lines);
    }
}

// A tree with one focused database node, as the main window prepares it.
struct IndexTree {
    QStandardItemModel Model;
    QTreeView View;
    // Owned by Model once it has been appended; deleting it here as well would free it twice.
    QStandardItem* DatabaseNode = new QStandardItem("DB");

    IndexTree()
    {
        Model.appendRow(DatabaseNode);
        View.setModel(&Model);
        // GetIndex receives just the view and hangs its nodes below the current item, so the focus
        // decides where the tree grows.
        View.setCurrentIndex(DatabaseNode->index());
    }
    // Starts with the children of the database node, so that node has no line of its own and level
    // 1 stands without indentation.
    QStringList Lines() const
    {
        QStringList lines;
        Dump(DatabaseNode, 0, lines);
        return lines;
    }
};

// Takes a single step, which completes a statement that returns no rows.
void Exec(TDISQLite3Database& db, const QString& sql)
{
    auto st = db.Prepare(sql);
    st->Step();
}

class IndexTest : public ::testing::Test {
protected:
    DatabaseFixture F;
};

TEST_F(IndexTest, InternationalTreeWithGroupsListsDatasetsAndSelections)
{
    const QString path = F.NewDatabase("index.db", false);
    TmodDb& db = F.Db();
    ASSERT_TRUE(db.Open(path));
    // A group without datasets, a group in lower case that sorts between others, taxon lists
    // with and without a country prefix, a dataset with a custodian, a dataset of another list
    // in the sample group, two datasets sharing a list.
    Exec(db.DBMain, "UPDATE DatasetGroups SET Metadata = 'gm'");
    Exec(db.DBMain, "INSERT INTO DatasetGroups (ID, Name) VALUES (20, 'Zeta'), (21, 'archive')");
    // The expected lines show how a prefix is treated: "NL-Flora" becomes "Flora" as list name
    // while the node keeps the full name. "EU" has no hyphen and "EUR" has three letters, so both
    // names stay whole.
    Exec(db.DBMain,
         "INSERT INTO TaxonLists (ID, Name) VALUES (2, 'NL-Flora'), (3, 'EU'), (4, 'EUR-Flora')");
    // MIN(ID) finds the sample group, which thereby gets a second taxon list node. The deputy is
    // left out and has to come back as -1.
    Exec(db.DBMain,
         "INSERT INTO Datasets (ID, Name, DatasetGroupID, TaxonListID, ProfileID, CustodianID, "
         "Metadata) SELECT 3, 'Dunes', MIN(ID), 2, 1, 5, 'dm' FROM DatasetGroups");
    // A-set has the higher ID but must be listed before b-set, so the order follows the names.
    Exec(db.DBMain,
         "INSERT INTO Datasets (ID, Name, DatasetGroupID, TaxonListID, ProfileID, "
         "DeputyCustodianID) VALUES (4, 'b-set', 20, 3, 1, 7), (5, 'A-set', 20, 3, 1, NULL), "
         "(6, 'c-set', 20, 4, 1, NULL)");
    // Stored under the name of the database in capitals, and with Spring first although Autumn
    // must be listed first. The selection stored under OTHER must not appear in this tree.
    db.StoreSelectedPlotObservations("INDEX", "Spring", {1, 2});
    db.StoreSelectedPlotObservations("INDEX", "Autumn", {3});
    db.StoreSelectedPlotObservations("OTHER", "Elsewhere", {3});

    IndexTree tree;
    EXPECT_TRUE(db.GetIndex(&tree.View, true));
    // Reading the Dunes line: level 3, image 135, group 1, list 2, dataset 3, profile 1, custodian
    // 5, no deputy (-1), protected, count -1, and "dm" after the slash as the dataset's metadata.
    // "archive" before "Core datasets" shows that sorting ignores case, since capitals come first
    // in byte order.
    const QStringList expected = {
        "1 archive | 134 g21(archive) t0() d0 p0() c0 0 P n-1 [/]",
        "1 Core datasets | 134 g1(Core datasets) t0() d0 p0() c0 0 P n-1 [gm/]",
        "  2 NL-Flora | 124 g1(Core datasets) t2(Flora) d0 p0() c0 0 P n-1 [/]",
        "    3 Dunes | 135 g1(Core datasets) t2(Flora) d3 p1(Default) c5 -1 P n-1 [/dm]",
        "  2 Sample flora | 124 g1(Core datasets) t1(Sample flora) d0 p0() c0 0 P n-1 [/]",
        "    3 Beech forests | 135 g1(Core datasets) t1(Sample flora) d1 p1(Default) c-1 -1 P n-1 "
        "[/]",
        "    3 Heathlands | 135 g1(Core datasets) t1(Sample flora) d2 p1(Default) c-1 -1 P n-1 [/]",
        "1 Zeta | 134 g20(Zeta) t0() d0 p0() c0 0 P n-1 [/]",
        "  2 EU | 124 g20(Zeta) t3(EU) d0 p0() c0 0 P n-1 [/]",
        "    3 A-set | 135 g20(Zeta) t3(EU) d5 p1(Default) c-1 -1 P n-1 [/]",
        "    3 b-set | 135 g20(Zeta) t3(EU) d4 p1(Default) c-1 7 P n-1 [/]",
        "  2 EUR-Flora | 124 g20(Zeta) t4(EUR-Flora) d0 p0() c0 0 P n-1 [/]",
        "    3 c-set | 135 g20(Zeta) t4(EUR-Flora) d6 p1(Default) c-1 -1 P n-1 [/]",
        "4 Selections | 122 g0() t0() d0 p0() c0 0 - n0 [/]",
        "  5 Current selection (%s) | 194 g0() t0() d0 p0() c0 0 - n-1 [/]",
        "  6 Autumn | 194 g0() t1() d0 p0() c0 0 - n-1 [/]",
        "  6 Spring | 194 g0() t1() d0 p0() c0 0 - n-1 [/]"};
    EXPECT_EQ(tree.Lines().join('\n').toStdString(), expected.join('\n').toStdString());
    db.Close();
}

TEST_F(IndexTest, DutchDatabaseWithoutDatasets)
{
    const QString path = F.NewDatabase("leeg.db", true, true);
    TmodDb& db = F.Db();
    ASSERT_TRUE(db.Open(path));
    IndexTree tree;
    EXPECT_TRUE(db.GetIndex(&tree.View, false));
    // The group's name is taken from the tree itself, so the expectation fixes the form and
    // numbers of the line and not the wording. One arg call fills both places marked %1.
    const QString group = tree.DatabaseNode->child(0)->text();
    const QStringList expected = {
        QString("1 %1 | 134 g1(%1) t0() d0 p0() c0 0 - n-1 [/]").arg(group),
        "4 Selecties | 122 g0() t0() d0 p0() c0 0 - n0 [/]",
        "  5 Huidige selectie (%s) | 194 g0() t0() d0 p0() c0 0 - n-1 [/]"};
    EXPECT_EQ(tree.Lines().join('\n').toStdString(), expected.join('\n').toStdString());
    db.Close();
}

TEST_F(IndexTest, NothingAddedWithoutDatabaseOrFocusedNode)
{
    const QString path = F.NewDatabase("index.db", false);
    TmodDb& db = F.Db();
    IndexTree closed;
    // Without an open database the call still returns true and leaves the tree as it was.
    EXPECT_TRUE(db.GetIndex(&closed.View, false));
    EXPECT_EQ(closed.DatabaseNode->rowCount(), 0);

    ASSERT_TRUE(db.Open(path));
    IndexTree unfocused;
    unfocused.View.setCurrentIndex(QModelIndex());
    EXPECT_TRUE(db.GetIndex(&unfocused.View, false));
    // Counts the top level too: with no current item, the nodes must not land beside the database
    // node either.
    EXPECT_EQ(unfocused.Model.rowCount(), 1);
    EXPECT_EQ(unfocused.DatabaseNode->rowCount(), 0);
    db.Close();
}

TEST_F(IndexTest, StoredSelectionWithoutIntegerTaxonListRaisesAndKeepsTheNodesSoFar)
{
    const QString path = F.NewDatabase("index.db", false);
    TmodDb& db = F.Db();
    ASSERT_TRUE(db.Open(path));
    db.StoreSelectedPlotObservations("INDEX", "Broken", {1});
    // SQLite accepts a text in a column meant for integers, so the bad value is found only when
    // the index reads it.
    auto st = db.DBSelections.Prepare("UPDATE SelectionSets SET TaxonList = 'x1'");
    st->Step();
    IndexTree tree;
    try {
        db.GetIndex(&tree.View, false);
        // ADD_FAILURE lets the test go on, so the nodes are still checked when no error was
        // raised.
        ADD_FAILURE() << "no error";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "'x1' is not a valid integer value");
    }
    const QStringList lines = tree.Lines();
    // The six are the group, its taxon list, two datasets, the selections node and the current
    // selection. The broken stored selection would have been the seventh; the nodes made before
    // the error are not taken back.
    ASSERT_EQ(lines.size(), 6);
    EXPECT_TRUE(lines[5].startsWith("  5 Current selection (%s) |")) << lines[5].toStdString();
    db.Close();
}

}  // namespace
