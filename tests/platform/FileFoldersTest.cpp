// The folder each kind of file was last chosen in, and where a file dialog starts from it.
#include <gtest/gtest.h>

#include <QDir>
#include <QHash>
#include <QTemporaryDir>

#include "platform/ui/FileFolders.h"

namespace {

using ui::FileFolders;

class FileFoldersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Temp.isValid());
        FileFolders::SetStore([this](const QString& kind) { return Store.value(kind); },
                              [this](const QString& kind, const QString& folder) {
                                  Store.insert(kind, folder);
                              });
    }
    void TearDown() override { FileFolders::SetStore({}, {}); }
    QString Dir(const QString& name) const
    {
        QDir(Temp.path()).mkpath(name);
        return QDir(Temp.path()).filePath(name);
    }

    QTemporaryDir Temp;
    QHash<QString, QString> Store;
};

TEST_F(FileFoldersTest, TheKindIsTheFirstPatternsExtension)
{
    const std::pair<QString, QString> cases[] = {
        {"Excel (*.xlsx)|*.xlsx|CSV (*.csv)|*.csv", "xlsx"},
        {"Compressed file (*.7z)|*.7z", "7z"},
        {"ESRI Shapefile (*.SHP)|*.SHP", "shp"},
        {"All files (*.*)|*.*", "*"},
        {"", "*"},
    };
    for (const auto& [filter, kind] : cases)
        EXPECT_EQ(FileFolders::KindOf(filter), kind) << filter.toStdString();
}

TEST_F(FileFoldersTest, ADialogStartsWhereItsKindWasChosenLast)
{
    const QString excel = "Excel (*.xlsx)|*.xlsx";
    const QString documents = Dir("Documents");
    const QString tables = Dir("tables");
    // Nothing chosen yet: the fallback folder, with the proposed name in it.
    EXPECT_EQ(FileFolders::StartPath("ALPS Heathlands.xlsx", excel, documents),
              documents + "/ALPS Heathlands.xlsx");
    EXPECT_EQ(FileFolders::StartPath("", excel, documents), documents);

    FileFolders::Remember(excel, tables + "/vegtable.xlsx");
    EXPECT_EQ(Store.value("xlsx"), tables);
    EXPECT_EQ(FileFolders::Last(excel), tables);
    EXPECT_EQ(FileFolders::StartPath("ALPS.xlsx", excel, documents), tables + "/ALPS.xlsx");
    EXPECT_EQ(FileFolders::StartPath("", excel, documents), tables);
    // A path of its own stays as the caller gave it; another kind keeps its own folder.
    EXPECT_EQ(FileFolders::StartPath(documents + "/given.xlsx", excel, documents),
              documents + "/given.xlsx");
    EXPECT_EQ(FileFolders::StartPath("map.shp", "Shape (*.shp)|*.shp", documents),
              documents + "/map.shp");
    // A cancelled dialog remembers nothing; a chosen folder is kept as itself.
    FileFolders::Remember(excel, "");
    EXPECT_EQ(Store.value("xlsx"), tables);
    FileFolders::Remember("Compressed file (*.7z)|*.7z", documents);
    EXPECT_EQ(Store.value("7z"), documents);
}

TEST_F(FileFoldersTest, AFolderThatIsGoneCountsAsNone)
{
    const QString excel = "Excel (*.xlsx)|*.xlsx";
    const QString documents = Dir("Documents");
    const QString gone = Dir("gone");
    FileFolders::Remember(excel, gone + "/a.xlsx");
    ASSERT_TRUE(QDir(gone).removeRecursively());
    EXPECT_EQ(FileFolders::Last(excel), QString());
    EXPECT_EQ(FileFolders::StartPath("a.xlsx", excel, documents), documents + "/a.xlsx");
    // Without a fallback the bare name goes to the dialog as it is.
    EXPECT_EQ(FileFolders::StartPath("a.xlsx", excel, QString()), "a.xlsx");
}

TEST_F(FileFoldersTest, WithoutAStoreTheFoldersLastForTheRun)
{
    FileFolders::SetStore({}, {});
    const QString tables = Dir("session");
    FileFolders::Remember("GML (*.gml)|*.gml", tables + "/x.gml");
    EXPECT_EQ(FileFolders::Last("GML (*.gml)|*.gml"), tables);
    EXPECT_TRUE(Store.isEmpty());
}

}  // namespace
