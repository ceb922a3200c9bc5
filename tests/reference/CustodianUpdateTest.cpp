// The custodian list refreshed from an Access file: the administration database's list replaced,
// the project database's custodians added or updated, all or nothing over both databases, and
// the custodians window's "Update" button with the file dialog scripted.
#include <QDir>
#include <QFile>
#include <QPushButton>

#include "GridCase.h"
#include "core/CustodianImport.h"
#include "reference/Forms/ManageCustodiansForm.h"

namespace {

// Feeds custodian tables built in memory to the import, directly or through the window's button,
// and compares full snapshots of both databases with what is expected. The set-up plants custodian
// 7 and a dataset that refers to it. The import writes through the database module, while the
// project side is read over a second connection, which sees only what was committed. The
// administration database is opened for each snapshot and closed again. In the window tests a file
// name is queued before each click, and the messages, the saved state and the wait cursor are
// checked afterwards.
TAccessTable Table(const QList<QStringList>& rows,
                   const QStringList& fields = {"ID", "Name", "Institution", "Email"})
{
    TAccessTable table;
    table.FieldNames = fields;
    table.Rows = rows;
    return table;
}

class CustodianUpdateTest : public reftest::GridCase {
protected:
    void SetUp() override
    {
        // Must come first: it opens the second connection that the statements below use.
        GridCase::SetUp();
        // Name, institution, email and metadata all have a value, so that a test can see which
        // ones an import keeps and which it overwrites.
        testsupport::Exec(Other, "INSERT INTO Custodians (ID, Name, Institution, Email, Metadata) "
                                 "VALUES (7, 'Old keeper', 'Old place', 'old@x.org', 'notes')");
        testsupport::Exec(Other, "UPDATE Datasets SET CustodianID = 7 WHERE ID = 1");
    }
    // Only builds a path; nothing is created, so a test that needs the file must write it.
    QString File(const QString& name) { return QDir(Fixture.Main.Root.path()).filePath(name); }
    QList<QVariantList> AdminRows()
    {
        Db().OpenAdmin(true);
        auto rows = testsupport::Rows(
            Db().DBAdmin, "SELECT ID, Name, Institution, Email FROM custodians ORDER BY ID");
        Db().CloseAdmin();
        return rows;
    }
    QList<QVariantList> ProjectRows()
    {
        // Metadata is read as well because the Access table has no such column, and an import must
        // not wipe it.
        return testsupport::Rows(
            Other, "SELECT ID, Name, Institution, Email, Metadata FROM Custodians ORDER BY ID");
    }
};

TEST_F(CustodianUpdateTest, ReplacesAdministrationListAndAddsOrUpdatesProjectCustodians)
{
    const QList<QVariantList> before = ProjectRows();
    // The rows are unsorted, and custodian 999 is among them but in neither expected list. Empty
    // texts are expected as null in both databases.
    const TAccessTable table = Table({{"9", "Ninth", "Inst 9", "n@x.org"},
                                      {"999", "Nobody", "", ""},
                                      {"7", "Renamed keeper", "New place", "new@x.org"},
                                      {"3", "Third", "", ""}});
    // Twice: the second run changes nothing more.
    for (int run = 0; run < 2; ++run) {
        custodianimport::ApplyCustodians(Db(), table);
        EXPECT_EQ(AdminRows(), (QList<QVariantList>{{3, "Third", QVariant(), QVariant()},
                                                    {7, "Renamed keeper", "New place", "new@x.org"},
                                                    {9, "Ninth", "Inst 9", "n@x.org"}}))
            << run;
        QList<QVariantList> expected;
        // Starts from the custodians the fixture already had, so their number does not matter. It
        // needs a fixture without custodians 3 and 9, which would otherwise be expected twice.
        for (const QVariantList& row : before)
            if (row[0].toInt() != 7) expected << row;
        // The two databases treat custodian 7 differently: the administration list takes "Renamed
        // keeper", while the project keeps "Old keeper" and its notes and takes only the new
        // institution and email.
        expected << QVariantList{3, "Third", QVariant(), QVariant(), QVariant()}
                 << QVariantList{7, "Old keeper", "New place", "new@x.org", "notes"}
                 << QVariantList{9, "Ninth", "Inst 9", "n@x.org", QVariant()};
        // Puts the expected rows in the order of the query, by number and not by text.
        std::sort(expected.begin(), expected.end(),
                  [](const auto& a, const auto& b) { return a[0].toInt() < b[0].toInt(); });
        EXPECT_EQ(ProjectRows(), expected) << run;
    }
    // The dataset must still point to its custodian after both runs.
    EXPECT_EQ(Count("SELECT CustodianID FROM Datasets WHERE ID = 1"), 7);
    EXPECT_FALSE(Db().IsAdminOpen());
}

TEST_F(CustodianUpdateTest, AnyFailureLeavesBothDatabasesAsTheyWere)
{
    // Gives the administration list a row first, so that a failed import which emptied it would
    // show.
    custodianimport::ApplyCustodians(Db(), Table({{"5", "Fifth", "", ""}}));
    const QList<QVariantList> admin = AdminRows();
    const QList<QVariantList> project = ProjectRows();
    struct Case {
        TAccessTable Table;
        QString Message;
    };
    // Where the second row is the bad one, a good custodian 8 stands before it, so a partial
    // import would leave a trace. In the last case custodian 50 asks for the name that custodian 7
    // holds in the project.
    const Case cases[] = {
        {Table({{"8", "Eighth", "", ""}, {"x1", "Bad", "", ""}}), "ID should be an integer number"},
        {Table({{"8", "Eighth", "", ""}, {"", "Bad", "", ""}}), "ID should be an integer number"},
        {Table({{"8", " ", "", ""}}), "Column 'Name' may not be empty"},
        {Table({{"8", "Eighth", ""}}, {"ID", "Name", "Institution"}),
         "The table 'custodians' of the Access file needs the columns id, name, institution and "
         "email"},
        {Table({{"8", "Eighth", "", ""}, {"8", "Again", "", ""}}),
         "ID and/or Name are not unique (custodian 8)"},
        // The administration database takes the rows; the project database refuses the last
        // one, and the administration database goes back as well.
        {Table({{"8", "Eighth", "", ""}, {"50", "Old keeper", "", ""}}),
         "Custodian 50: the name 'Old keeper' is used by another custodian"},
    };
    for (const Case& c : cases) {
        try {
            custodianimport::ApplyCustodians(Db(), c.Table);
            ADD_FAILURE() << "accepted: " << c.Message.toStdString();
        } catch (const std::exception& e) {
            EXPECT_EQ(QString::fromUtf8(e.what()), c.Message);
        }
        // Compared after each case, because all cases share one starting point.
        EXPECT_EQ(AdminRows(), admin) << c.Message.toStdString();
        EXPECT_EQ(ProjectRows(), project) << c.Message.toStdString();
    }
    QList<QStringList> tooMany;
    // One row more than allowed. The ids and names are all different, so duplicates cannot be the
    // reason for the refusal.
    for (int i = 1; i <= custodianimport::MaxCustodians + 1; ++i)
        tooMany << QStringList{QString::number(i), QStringLiteral("C%1").arg(i), "", ""};
    EXPECT_THROW(custodianimport::ApplyCustodians(Db(), Table(tooMany)), std::runtime_error);
    EXPECT_EQ(AdminRows(), admin);
}

TEST_F(CustodianUpdateTest, UpdateButtonIsShownOnlyToMaintainersAndOutsideProjects)
{
    {
        TformManageCustodians form(Fixture.Main);
        Show(form);
        EXPECT_FALSE(form.btnUpdate->isVisible());
    }
    // The window is built anew after the flag is set; whether an open window follows the flag is
    // not tested. The next test gets the button through the Developer flag, so either one is
    // enough.
    Fixture.Main.SPlotDb = true;
    {
        TformManageCustodians form(Fixture.Main);
        Show(form);
        EXPECT_TRUE(form.btnUpdate->isVisible());
        EXPECT_EQ(form.btnUpdate->text(), "Update");
    }
}

TEST_F(CustodianUpdateTest, UpdateButtonImportsTheChosenFileAndRefreshesTheGrid)
{
    Fixture.Main.Developer = true;
    TformManageCustodians form(Fixture.Main);
    QStringList readFiles;
    // Replaces the reading of the file, so the chosen file need not exist. The names are collected
    // to show when and with what the reader was called.
    form.AccessReader = [&](const QString& file) {
        readFiles << file;
        return Table({{"7", "Keeper", "Inst", "k@x.org"}, {"12", "Twelfth", "", "t@x.org"}});
    };
    Show(form);
    ASSERT_TRUE(form.btnUpdate->isVisible());

    Dlg->FileNames.enqueue(QString());  // cancelled: nothing read
    form.btnUpdate->click();
    EXPECT_TRUE(readFiles.isEmpty());
    EXPECT_TRUE(Messages().isEmpty());

    Dlg->FileNames.enqueue(File("custodians.mdb"));
    form.btnUpdate->click();
    // A single name: the cancelled click added none.
    EXPECT_EQ(readFiles, QStringList{File("custodians.mdb")});
    EXPECT_EQ(Messages(), QStringList{"Ready"});
    EXPECT_EQ(Row("SELECT Name, Institution, Email FROM Custodians WHERE ID = 12"),
              (QVariantList{"Twelfth", QVariant(), "t@x.org"}));
    // The same rule as in the direct import: the project keeps its own name for custodian 7 and
    // takes the institution.
    EXPECT_EQ(Row("SELECT Name, Institution FROM Custodians WHERE ID = 7"),
              (QVariantList{"Old keeper", "Inst"}));
    EXPECT_EQ(AdminRows(), (QList<QVariantList>{{7, "Keeper", "Inst", "k@x.org"},
                                                {12, "Twelfth", QVariant(), "t@x.org"}}));
    // The open grid must list the new custodian without the window being reopened; a missing row
    // would give -1.
    EXPECT_GE(RowOf(*form.ClientDataSet2, "ID", 12), 0);
    EXPECT_TRUE(form.IsSaved());
    // The wait cursor must have been taken back as often as it was set.
    EXPECT_EQ(Dlg->WaitCursorDepth, 0);
}

TEST_F(CustodianUpdateTest, DamagedAccessFileGivesTheReadersMessageAndChangesNothing)
{
    Fixture.Main.Developer = true;
    const QList<QVariantList> admin = AdminRows();
    const QList<QVariantList> project = ProjectRows();
    const QString damaged = File("damaged.mdb");
    {
        QFile f(damaged);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The length is given because the text contains zero bytes: 4 bytes, the 15 characters of
        // the name and a closing zero make 20. The block closes the file before the reader opens
        // it.
        f.write(QByteArray("\x00\x01\x00\x00Standard Jet DB\x00", 20) + QByteArray(3000, '\xff'));
    }
    TformManageCustodians form(Fixture.Main);  // the real reader
    Show(form);
    Dlg->FileNames.enqueue(damaged);
    form.btnUpdate->click();
    EXPECT_EQ(Messages(), QStringList{"Cannot read table \"custodians\" of \"" + damaged +
                                      "\": the database is not open"});
    EXPECT_EQ(AdminRows(), admin);
    EXPECT_EQ(ProjectRows(), project);
    // The counterpart of the successful import: after a failure the window must not claim that
    // something was stored.
    EXPECT_FALSE(form.IsSaved());
    EXPECT_EQ(Dlg->WaitCursorDepth, 0);

    // A reader's own failure reaches the user as it is.
    form.AccessReader = [](const QString&) -> TAccessTable {
        // Leaves the reader as an exception and must be turned into a message inside the click.
        throw std::runtime_error("mdb-export did not finish");
    };
    // Removes the first message, so that the list below holds only the second one.
    Dlg->Messages.clear();
    Dlg->FileNames.enqueue(damaged);
    form.btnUpdate->click();
    EXPECT_EQ(Messages(), QStringList{"mdb-export did not finish"});
    EXPECT_EQ(ProjectRows(), project);
}

}  // namespace
