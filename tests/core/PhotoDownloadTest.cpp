// Storing photographs inside a project database: web addresses are downloaded, local files are
// read only from inside the photo folders, whatever path a received database names.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include "ProjectDatabaseCase.h"
#include "core/PhotoFolders.h"
#include "support/LocalHttpServer.h"
#include "support/TempFolder.h"

namespace projectdb {
namespace {

class PhotoDownload : public ProjectDatabaseCase {
protected:
    void SetUp() override
    {
        ProjectDatabaseCase::SetUp();
        qputenv("no_proxy", "127.0.0.1,localhost");
        qputenv("NO_PROXY", "127.0.0.1,localhost");
        Photos = Tmp.MakeDir("photos");
        Outside = Tmp.MakeDir("outside");
        Write(Photos + "plot 1.JPG", "\xff\xd8photo one");
        Write(Photos + "http_two.jpg", "\xff\xd8photo two");
        Write(Outside + "id_rsa", "-----BEGIN OPENSSH PRIVATE KEY-----");
        QDir().mkpath(Photos + "sub");
        QFile::link(Outside + "id_rsa", Photos + "key.jpg");
        QFile::link(Tmp.File("outside"), Photos + "out");
        Main().Registry().WriteString("General", "PhotoFolders", Photos + ", " + Tmp.File("more"));
    }
    void TearDown() override
    {
        Main().Registry().DeleteKey("General", "PhotoFolders");
        ProjectDatabaseCase::TearDown();
    }
    static void Write(const QString& path, const QByteArray& bytes)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // The stored picture of the row, or "<none>" when none was stored (the column's default 0).
    QByteArray Stored(int id)
    {
        const QVariantList row =
            Row("SELECT typeof(Picture), hex(Picture) FROM Pictures WHERE ID = ?", {id});
        if (row.value(0).toString() != "blob") return "<none>";
        return QByteArray::fromHex(row.value(1).toString().toLatin1());
    }

    testsupport::TempFolder Tmp;
    testsupport::LocalHttpServer Server;
    QString Photos;   // with a trailing "/"
    QString Outside;  // with a trailing "/"
};

TEST_F(PhotoDownload, OnlyFilesInsideThePhotoFoldersAndWebAddressesAreStored)
{
    Server.Serve("/photo.jpg", "\xff\xd8web photo");
    const QString folders = QDir::cleanPath(Photos) + ", " + Tmp.File("more");
    const struct {
        QString Url;
        QByteArray Stored;  // the picture stored, or "<none>"
        QString Refusal;    // the line of the warning
    } cases[] = {
        {Photos + "plot 1.JPG", "\xff\xd8photo one", {}},
        {Photos + "http_two.jpg", "\xff\xd8photo two", {}},
        {Server.Url("/photo.jpg"), "\xff\xd8web photo", {}},
        {Outside + "id_rsa", "<none>",
         QString("'%1id_rsa' is not inside a photo folder (%2)").arg(Outside, folders)},
        {Photos + "../outside/id_rsa", "<none>",
         QString("'%1../outside/id_rsa' contains \"..\"").arg(Photos)},
        {Photos + "sub/../plot 1.JPG", "<none>",
         QString("'%1sub/../plot 1.JPG' contains \"..\"").arg(Photos)},
        {Photos + "key.jpg", "<none>",
         QString("'%1key.jpg' is not inside a photo folder (%2)").arg(Photos, folders)},
        {Photos + "out/id_rsa", "<none>",
         QString("'%1out/id_rsa' is not inside a photo folder (%2)").arg(Photos, folders)},
        {Photos + "missing.jpg", "<none>", QString("'%1missing.jpg' does not exist").arg(Photos)},
        {Photos + "sub", "<none>", QString("'%1sub' is not a file").arg(Photos)},
        {"plot 1.JPG", "<none>",
         QString("'plot 1.JPG' is not inside a photo folder (%1)").arg(folders)},
        {"file://" + Outside + "id_rsa", "<none>",
         QString("'file://%1id_rsa' is not inside a photo folder (%2)").arg(Outside, folders)},
    };
    QStringList expected;
    int id = 1;
    for (const auto& c : cases) {
        Exec("INSERT INTO Pictures (ID, PlotObservationID, URL) VALUES (?, 1, ?)", {id++, c.Url});
        if (!c.Refusal.isEmpty()) expected << c.Refusal;
    }
    Db().StorePhotos(true);

    id = 1;
    for (const auto& c : cases)
        EXPECT_EQ(Stored(id++).toStdString(), c.Stored.toStdString()) << c.Url.toStdString();
    ASSERT_EQ(Dialogs->Messages.size(), 1);
    EXPECT_EQ(Dialogs->Messages[0].Kind, ui::MessageKind::Warning);
    EXPECT_EQ(
        Dialogs->Messages[0].Text.toStdString(),
        ("These photos were not stored in the database:\n" + expected.join('\n')).toStdString());
    EXPECT_EQ(Server.Requests(), QList<QByteArray>{"/photo.jpg"});
}

TEST_F(PhotoDownload, PhotoFoldersDefaultToThePicturesFolder)
{
    Main().Registry().DeleteKey("General", "PhotoFolders");
    EXPECT_EQ(PhotoFolders::Folders(Main().Registry()),
              QStringList{QStandardPaths::writableLocation(QStandardPaths::PicturesLocation)});
    Main().Registry().WriteString("General", "PhotoFolders", " /a/b/ ,, /c ");
    EXPECT_EQ(PhotoFolders::Folders(Main().Registry()), (QStringList{"/a/b", "/c"}));
}

TEST_F(PhotoDownload, WithoutPhotoFoldersNoLocalFileIsRead)
{
    Main().Registry().WriteString("General", "PhotoFolders", "");
    Exec("INSERT INTO Pictures (ID, PlotObservationID, URL) VALUES (1, 1, ?)",
         {Photos + "plot 1.JPG"});
    Db().StorePhotos(true);
    EXPECT_EQ(Stored(1), "<none>");
    EXPECT_EQ(Dialogs->Texts(),
              QStringList{"These photos were not stored in the database:\n'" + Photos +
                          "plot 1.JPG' is not inside a photo folder (none is set)"});
}

TEST_F(PhotoDownload, ManyRefusalsAreListedUpToTwenty)
{
    for (int id = 1; id <= 23; ++id)
        Exec("INSERT INTO Pictures (ID, PlotObservationID, URL) VALUES (?, 1, ?)",
             {id, Outside + QString("p%1.jpg").arg(id)});
    Db().StorePhotos(true);
    ASSERT_EQ(Dialogs->Messages.size(), 1);
    const QStringList lines = Dialogs->Messages[0].Text.split('\n');
    ASSERT_EQ(lines.size(), 22);
    EXPECT_TRUE(lines[20].startsWith(QString("'%1p20.jpg' ").arg(Outside)));
    EXPECT_EQ(lines[21], "... and 3 more");
}

}  // namespace
}  // namespace projectdb
