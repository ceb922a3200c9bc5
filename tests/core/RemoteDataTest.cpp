// The remote-data client: the PostgreSQL connection over libpq against a server started for
// these tests (values bound, the server's messages passed on, the password kept protected and
// never shown), the module's datasets, and the server-method proxy over a scripted connection.
#include <gtest/gtest.h>

#include <QFile>

#include "core/DSClientClasses.h"
#include "core/DatasnapModule.h"
#include "platform/crypt/DataProtection.h"
#include "platform/pg/PgConnection.h"
#include "support/FakeMainWindow.h"
#include "support/PostgresCheck.h"
#include "support/ScriptedDialogs.h"

namespace {

using testsupport::LocalPostgres;

// One server serves the whole suite; every test gets its own fake main window and dialogs. The
// tests only read quillmere_eu.species, so they can run in any order. A test that changes rows
// would break that.
class RemoteDataTest : public ::testing::Test {
public:
    static void SetUpTestSuite()
    {
        LocalPostgres::Options options;
        // The statements build on each other, so their order matters. Owning the schema does not
        // give rrtester rights on a table that another role makes in it, hence the grant. The NULL
        // species name of Calluna is there for the checks that NULL comes back as a null QVariant.
        options.Setup = {
            "CREATE SCHEMA quillmere_eu AUTHORIZATION rrtester",
            "CREATE TABLE quillmere_eu.species (qmr_species_nr integer, genus_name text, "
            "species_name text)",
            "INSERT INTO quillmere_eu.species VALUES (1, 'Carex', 'nigra'), (2, 'Erica', "
            "'tetralix'), (3, 'Calluna', NULL)",
            "GRANT ALL ON quillmere_eu.species TO rrtester",
        };
        Server = new LocalPostgres(options);
    }
    static void TearDownTestSuite()
    {
        delete Server;
        Server = nullptr;
    }

protected:
    void SetUp() override
    {
        testsupport::RequireServer(*Server);
        // A skip or fatal failure raised inside a called function returns from that function only,
        // so SetUp has to look for it here. Steps added to SetUp belong below this line, where a
        // server is known to be running.
        if (IsSkipped() || HasFatalFailure()) return;
    }
    // The module's settings as a user keeps them; the password protected.
    void Configure(const QString& password)
    {
        settings::IniStore& store = Main.Registry();
        store.WriteString(TmodDatasnap::QmrEUSection, TmodDatasnap::KeyHost, Server->Host());
        store.WriteInteger(TmodDatasnap::QmrEUSection, TmodDatasnap::KeyPort, Server->Port());
        store.WriteString(TmodDatasnap::QmrEUSection, TmodDatasnap::KeyDatabase, Server->Database());
        store.WriteString(TmodDatasnap::QmrEUSection, TmodDatasnap::KeyUserName, Server->Role());
        crypto::DataProtection::WriteSecret(store, TmodDatasnap::QmrEUSection,
                                            TmodDatasnap::KeyPassword, password);
        // A test reads the settings file straight from disk after Configure, so the values have to
        // be written out before it returns.
        store.Sync();
    }
    // The settings' connection with the SSL mode of the local server, which has no certificate.
    static void WithoutSsl(TmodDatasnap& module)
    {
        // Takes the parameters read from the settings and changes the SSL mode alone, so host,
        // role and password still come from what Configure stored. Call it before asking for a
        // dataset: the module's own mode is verify-full, which this server cannot satisfy.
        pg::ConnectionParams params = module.QmrEUParams();
        params.SslMode = "disable";
        module.SetQmrEUParams(params);
    }
    QString WrongPasswordMessage() const
    {
        // Two tests compare this text whole, so each character counts: the two spaces after
        // "FATAL:" and the lack of a line break at the end.
        return QString("connection to server at \"127.0.0.1\", port %1 failed: FATAL:  password "
                       "authentication failed for user \"rrtester\"")
            .arg(Server->Port());
    }

    static inline LocalPostgres* Server = nullptr;
    testsupport::ScopedDialogs Dialogs;
    testsupport::FakeMainWindow Main;
};

TEST_F(RemoteDataTest, AConnectionRunsQueriesWithBoundValues)
{
    pg::Connection connection;
    connection.Open(Server->Params());
    ASSERT_TRUE(connection.IsOpen());
    // The first value holds a quote and a whole SQL statement. As a bound value it is plain data
    // and comes back unchanged with "!" added; pasted into the SQL it would end the literal. The
    // null variant arrives as SQL NULL.
    const pg::Result result = connection.Query(
        "SELECT $1::text || '!' AS said, $2::integer + 1 AS next, $3::text IS NULL AS empty",
        {"it's; DROP TABLE quillmere_eu.species; --", 41, QVariant()});
    EXPECT_EQ(result.Columns, (QStringList{"said", "next", "empty"}));
    ASSERT_EQ(result.Rows.size(), 1);
    // Results come back as text whatever their SQL type: 41 + 1 gives "42" and a true boolean
    // gives "t".
    EXPECT_EQ(result.Rows[0],
              (QVariantList{"it's; DROP TABLE quillmere_eu.species; --!", "42", "t"}));
    const pg::Result species = connection.Query(
        "SELECT genus_name, species_name FROM quillmere_eu.species WHERE qmr_species_nr >= $1 "
        "ORDER BY 1",
        {2});
    // ORDER BY 1 sorts on the genus name, so species 3 (Calluna) comes before species 2 (Erica).
    EXPECT_EQ(species.Rows, (QList<QVariantList>{{"Calluna", QVariant()}, {"Erica", "tetralix"}}));
    try {
        connection.Query("SELECT * FROM nowhere");
        FAIL() << "no error";
    } catch (const pg::Error& e) {
        // Only the start is compared, because the server adds lines that point at the place in the
        // query.
        EXPECT_TRUE(e.Message().startsWith("ERROR:  relation \"nowhere\" does not exist"))
            << e.Message().toStdString();
    }
}

TEST_F(RemoteDataTest, AWrongPasswordIsRefusedWithTheServersMessage)
{
    // A copy is changed, so the parameters that the other tests take from Server keep the right
    // password.
    pg::ConnectionParams params = Server->Params();
    params.Password = "not-the-password";
    pg::Connection connection;
    try {
        connection.Open(params);
        FAIL() << "connected";
    } catch (const pg::Error& e) {
        EXPECT_EQ(e.Message(), WrongPasswordMessage());
    }
    EXPECT_FALSE(connection.IsOpen());
    EXPECT_FALSE(params.Description().contains("not-the-password"));
    EXPECT_EQ(params.Description(),
              QString("host=127.0.0.1 port=%1 dbname=rrtest user=rrtester sslmode=disable")
                  .arg(Server->Port()));
}

TEST_F(RemoteDataTest, TheModuleConnectsWithTheProtectedPasswordAndVerifiesTheServer)
{
    Configure(Server->Password());
    // The settings file never holds the password in clear.
    QFile ini(Main.Registry().FileName());
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    EXPECT_FALSE(ini.readAll().contains(Server->Password().toUtf8()));

    TmodDatasnap module(Main);
    const pg::ConnectionParams params = module.QmrEUParams();
    EXPECT_EQ(params.SslMode, "verify-full");
    EXPECT_EQ(params.Password, Server->Password());
    EXPECT_EQ(params.Schema, "quillmere_eu");
    EXPECT_EQ(params.Description(),
              QString("host=127.0.0.1 port=%1 dbname=rrtest user=rrtester sslmode=verify-full")
                  .arg(Server->Port()));
    // The local server has no certificate: verify-full refuses it (shown in the maintainer mode).
    Main.Developer = true;
    // Developer has to be set before this call, or the refusal would give null without a message.
    EXPECT_EQ(module.GetClientDataset("SELECT 1"), nullptr);
    ASSERT_EQ(Dialogs->Texts().size(), 1);
    EXPECT_TRUE(Dialogs->Texts()[0].startsWith("Unable to connect to the data server:\n"));
    // Without a trusted root the certificate cannot be checked; with one, the server offers no
    // SSL: either way no connection is made without a verified server.
    const QString refusal = Dialogs->Texts()[0];
    EXPECT_TRUE(refusal.contains("SSL") || refusal.contains("root certificate"))
        << refusal.toStdString();

    // Two calls give the same dataset; the second's rows replace the first's. Names are found
    // in the companion system's schema.
    WithoutSsl(module);
    TRemoteDataset* first =
        module.GetClientDataset("SELECT genus_name FROM species WHERE qmr_species_nr = 1");
    ASSERT_NE(first, nullptr) << Dialogs->Texts().join("; ").toStdString();
    EXPECT_EQ(first->Rows, QList<QVariantList>{{"Carex"}});
    TRemoteDataset* second = module.GetClientDataset(
        "SELECT genus_name, species_name FROM species WHERE qmr_species_nr > 1 ORDER BY 1");
    // The module hands out one dataset object and refills it, so "first" now shows the second
    // query's columns and rows. A caller that needs both results has to copy the first before
    // asking again.
    EXPECT_EQ(second, first);
    EXPECT_EQ(first->Columns, (QStringList{"genus_name", "species_name"}));
    EXPECT_EQ(first->Rows, (QList<QVariantList>{{"Calluna", QVariant()}, {"Erica", "tetralix"}}));
    // Still the single message of the verify-full refusal: the two successful calls added none.
    EXPECT_EQ(Dialogs->Texts().size(), 1);
}

TEST_F(RemoteDataTest, AWrongPasswordGivesNullAndIsShownOnlyToTheMaintainer)
{
    const QString wrong = "Wrong-pw_0000";
    Configure(wrong);
    TmodDatasnap module(Main);
    WithoutSsl(module);
    // Outside the maintainer mode both ways of asking for a dataset fail with null and no dialog,
    // so callers have to test the pointer.
    EXPECT_EQ(module.GetClientDataset("SELECT 1"), nullptr);
    EXPECT_EQ(module.GetDataset("SELECT 1"), nullptr);
    EXPECT_TRUE(Dialogs->Texts().isEmpty());
    Main.Developer = true;
    EXPECT_EQ(module.GetClientDataset("SELECT 1"), nullptr);
    EXPECT_EQ(Dialogs->Texts(),
              QStringList{"Unable to connect to the data server:\n" + WrongPasswordMessage()});
    // The status bar is searched as well as the dialogs, since a failed connection may report to
    // either.
    for (const QString& text : Dialogs->Texts() + Main.StatusMessages)
        EXPECT_FALSE(text.contains(wrong));
}

// A connection to the remote-data server whose commands answer from a script.
class ScriptedConnection : public TDBXConnection {
public:
    struct Command : TDBXCommand {
        ScriptedConnection* Owner = nullptr;
        int Prepares = 0;
        void Prepare() override { ++Prepares; }
        // Logs the call as the command text with its parameter count, such as
        // "TServerMethods.EchoString(2)", then fails or answers as scripted. The log comes first,
        // so a failing call is recorded too.
        void ExecuteUpdate() override
        {
            Owner->Executed << Text + "(" + QString::number(Parameters.size()) + ")";
            // Copied before the answer is filled in, so Inputs shows the result slot as the caller
            // sent it: still empty.
            Owner->Inputs = Parameters;
            if (Owner->Fail) throw std::runtime_error("the server went away");
            // A server method returns its result in the last parameter, so the answer overwrites
            // that one.
            if (!Parameters.isEmpty()) Parameters.last() = Owner->Answer;
        }
    };
    void Open() override { ++Opens; }
    void Close() override { ++Closes; }
    std::unique_ptr<TDBXCommand> CreateCommand() override
    {
        auto command = std::make_unique<Command>();
        command->Owner = this;
        // The caller owns the command; Made keeps a bare pointer for reading the counters, valid
        // only as long as the proxy that holds the command.
        Made << command.get();
        return command;
    }
    QList<Command*> Made;
    QStringList Executed;
    QVariantList Inputs;
    QVariant Answer;
    bool Fail = false;
    int Opens = 0;
    int Closes = 0;
};

class RemoteClientTest : public ::testing::Test {
protected:
    testsupport::ScopedDialogs Dialogs;
    testsupport::FakeMainWindow Main;
};

TEST_F(RemoteClientTest, ServerMethodsAreCommandsMadeOncePerProxy)
{
    ScriptedConnection connection;
    TServerMethodsClient proxy(connection);
    connection.Answer = "echo";
    EXPECT_EQ(proxy.EchoString("a"), "echo");
    EXPECT_EQ(proxy.EchoString("b"), "echo");
    ASSERT_EQ(connection.Made.size(), 1);
    EXPECT_EQ(connection.Made[0]->Text, "TServerMethods.EchoString");
    EXPECT_EQ(connection.Made[0]->CommandType, "DataSnap.ServerMethod");
    // The second call reuses the prepared command and only replaces its parameters.
    EXPECT_EQ(connection.Made[0]->Prepares, 1);
    EXPECT_EQ(connection.Inputs, (QVariantList{"b", QVariant()}));  // the result slot after the input

    connection.Answer = "class";
    EXPECT_EQ(proxy.ClassifySingleReleve("sp", "syn", "POINT(1 2)", "rem"), "class");
    // Five parameters: the four inputs and the result slot.
    EXPECT_EQ(connection.Executed.last(), "TServerMethods.ClassifySingleReleve(5)");
    EXPECT_EQ(connection.Inputs.mid(0, 4), (QVariantList{"sp", "syn", "POINT(1 2)", "rem"}));

    pg::Result table;
    table.Columns = {"x"};
    table.Rows = {{"1"}};
    // A dataset travels as a pg::Result inside the variant. The plain string below cannot be read
    // as one, so the proxy throws instead of returning an empty table.
    connection.Answer = QVariant::fromValue(table);
    EXPECT_EQ(proxy.GetDatasetUsers("SELECT x").Rows, table.Rows);
    connection.Answer = "no dataset";
    EXPECT_THROW(proxy.GetDatasetTarnel("SELECT x"), std::runtime_error);

    connection.Answer = 77;
    EXPECT_EQ(proxy.GetNewKsEUNr(), 77);
    EXPECT_EQ(connection.Executed.last(), "TServerMethods.GetNewKsEUNr(1)");
}

TEST_F(RemoteClientTest, TheNextCentralNumberComesFromTheChosenConnection)
{
    TmodDatasnap module(Main);
    // GetNewQmrNr answers -1 for each failure tried here: no connection, an error from the server,
    // and an answer that is not a number. No dialog opens for them, so the caller has to check for
    // -1.
    EXPECT_EQ(module.GetNewQmrNr(), -1);  // no connection chosen
    EXPECT_EQ(module.SQLConnectionRemote.Port, 443);
    EXPECT_EQ(module.SQLConnectionLocal.Port, 4242);

    ScriptedConnection connection;
    module.SetSQLConnection(&connection);
    connection.Answer = 12345;
    EXPECT_EQ(module.GetNewQmrNr(), 12345);
    EXPECT_EQ(connection.Executed, QStringList{"TServerMethods.GetNewQmrEUNr(1)"});
    // One request closes and opens the connection once, so it does not rely on a connection left
    // open earlier.
    EXPECT_EQ(connection.Closes, 1);
    EXPECT_EQ(connection.Opens, 1);
    connection.Fail = true;
    EXPECT_EQ(module.GetNewQmrNr(), -1);
    connection.Fail = false;
    connection.Answer = "twelve";
    EXPECT_EQ(module.GetNewQmrNr(), -1);
    EXPECT_TRUE(Dialogs->Texts().isEmpty());
}

}  // namespace
