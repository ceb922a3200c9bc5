// The photo switch of the folders dialog over an open project database: checking it stores
// the photographs (one fetched from a local web server), unchecking asks and removes them,
// and a removal that fails is reported and leaves the switch on.
#include <QAction>
#include <QCheckBox>
#include <QTest>

#include "DatabaseWindowCase.h"
#include "core/DbModule.h"
#include "platform/sqlite/DISQLite3.h"
#include "shell/Forms/ManageFoldersForm.h"
#include "support/LocalHttpServer.h"
#include "support/SqlRows.h"

namespace {

using shelltest::WhenModal;

class StorePhotosTest : public shelltest::DatabaseWindowCase {
protected:
    void SetUp() override
    {
        DatabaseWindowCase::SetUp();
        Put(shelltest::Samples().Alps, "Alps.db");
        Server.Serve("/photos/p1.jpg", "\xff\xd8\xff photo bytes", "image/jpeg");
        ExecIn("Alps", QString("INSERT INTO Pictures (PlotObservationID, URL) VALUES "
                               "((SELECT min(ID) FROM PlotObservations), '%1')")
                           .arg(Server.Url("/photos/p1.jpg")));
    }
    QList<QVariantList> Rows(const QString& sql)
    {
        TDISQLite3Database db(DbFolder + "Alps.db");
        db.Open();
        return testsupport::Rows(db, sql);
    }
    bool HasPictureColumn()
    {
        for (const QVariantList& column : Rows("PRAGMA table_info(Pictures)"))
            if (column.value(1).toString() == "Picture") return true;
        return false;
    }
    // The main window with Alps open. The folders command is offered only without the update
    // switch; forced offline the program asks no web server for updates.
    std::unique_ptr<TformMain> ShowAlps()
    {
        auto window = Show({"forcenointernet"});
        window->FocusIndexNode(Top("ALPS"));
        window->OpenDatabase();
        EXPECT_TRUE(window->Db().IsOpen());
        return window;
    }
    // Runs the script on the folders dialog opened by its menu command.
    void InFolders(TformMain& window, const std::function<void(TformManageFolders&)>& script)
    {
        bool shown = false;
        WhenModal<TformManageFolders>([&](TformManageFolders& form) {
            shown = true;
            script(form);
        });
        Run(window, "actManageDbFolders");
        EXPECT_TRUE(shown);
    }
    testsupport::LocalHttpServer Server;
};

TEST_F(StorePhotosTest, CheckingStoresThePhotosAndUncheckingAsksAndRemovesThem)
{
    auto window = ShowAlps();
    InFolders(*window, [&](TformManageFolders& form) {
        ASSERT_TRUE(form.cbxStorePhotos->isEnabled());
        EXPECT_FALSE(form.cbxStorePhotos->isChecked());
        form.cbxStorePhotos->click();
        EXPECT_TRUE(form.cbxStorePhotos->isChecked());
    });
    EXPECT_TRUE(Dlg->Questions.isEmpty());
    EXPECT_EQ(FileMetadata(DbFolder + "Alps.db", "_STORE_PHOTOS"), "TRUE");
    EXPECT_EQ(Rows("SELECT hex(Picture) FROM Pictures"),
              (QList<QVariantList>{{QString::fromLatin1(QByteArray("\xff\xd8\xff photo bytes").toHex().toUpper())}}));

    // Opened again the box shows the stored state; No keeps the photos.
    Dlg->Answers.enqueue(ui::Answer::No);
    InFolders(*window, [&](TformManageFolders& form) {
        EXPECT_TRUE(form.cbxStorePhotos->isChecked());
        form.cbxStorePhotos->click();
        EXPECT_TRUE(form.cbxStorePhotos->isChecked());
    });
    EXPECT_EQ(Dlg->Questions,
              QStringList{"Unchecking this option will remove all photos from the database.\n"
                          "Continue?"});
    EXPECT_TRUE(HasPictureColumn());
    EXPECT_EQ(FileMetadata(DbFolder + "Alps.db", "_STORE_PHOTOS"), "TRUE");

    Dlg->Answers.enqueue(ui::Answer::Yes);
    InFolders(*window, [&](TformManageFolders& form) {
        form.cbxStorePhotos->click();
        EXPECT_FALSE(form.cbxStorePhotos->isChecked());
    });
    EXPECT_FALSE(HasPictureColumn());
    EXPECT_EQ(FileMetadata(DbFolder + "Alps.db", "_STORE_PHOTOS"), "FALSE");
    // The photo itself, its address, stays.
    EXPECT_EQ(Rows("SELECT count(*) FROM Pictures WHERE URL LIKE '%p1.jpg'"),
              (QList<QVariantList>{{1}}));
    EXPECT_TRUE(Dlg->Texts().isEmpty()) << Dlg->Texts().join("; ").toStdString();
}

TEST_F(StorePhotosTest, AFailedRemovalIsReportedAndTheSwitchStaysOn)
{
    auto window = ShowAlps();
    window->Db().DBMain.Execute("ALTER TABLE Pictures ADD COLUMN Picture BLOB DEFAULT 0");
    window->Db().DBMain.Execute("CREATE INDEX Pictures_picture ON Pictures (Picture)");
    window->Db().SetPhotosStored(true);
    Dlg->Answers.enqueue(ui::Answer::Yes);
    InFolders(*window, [&](TformManageFolders& form) {
        ASSERT_TRUE(form.cbxStorePhotos->isChecked());
        form.cbxStorePhotos->click();
        EXPECT_TRUE(form.cbxStorePhotos->isChecked());
    });
    ASSERT_EQ(Dlg->Texts().size(), 1);
    EXPECT_TRUE(Dlg->Texts()[0].startsWith("Unable to remove photos.\nSQLite3 Error"))
        << Dlg->Texts()[0].toStdString();
    EXPECT_TRUE(Dlg->Texts()[0].contains("Pictures_picture")) << Dlg->Texts()[0].toStdString();
    EXPECT_TRUE(HasPictureColumn());
    EXPECT_EQ(FileMetadata(DbFolder + "Alps.db", "_STORE_PHOTOS"), "TRUE");
}

}  // namespace
