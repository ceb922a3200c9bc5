// "Export to PostgreSQL database" in the DATA menu opens the server export dialog, which
// connects to a local server, lists its schemas, copies the open database into the chosen one
// and keeps its settings (the password only protected, and only in the maintainer mode).
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include "DatabaseWindowCase.h"
#include "core/DbModule.h"
#include "export/Forms/ExportPGServerForm.h"
#include "platform/sqlite/DISQLite3.h"
#include "platform/crypt/DataProtection.h"
#include "platform/settings/IniStore.h"
#include "support/PostgresCheck.h"
#include "support/ModalWindows.h"
#include "platform/ui/Mnemonics.h"

namespace {

using shelltest::WhenModal;
using testsupport::LocalPostgres;

// Drives the export dialog through the main window's own action against a local PostgreSQL server,
// then checks the rows that arrived there and the settings kept on the client. One server object
// serves the whole suite, while each test opens its own window. A WhenModal handler has to be
// registered before the action is triggered, because it works the dialog while trigger() is still
// running. The handler copies what it sees into local variables, and these are compared once
// trigger() has returned.
class PGServerExportCommandTest : public shelltest::DatabaseWindowCase {
public:
    static void SetUpTestSuite()
    {
        LocalPostgres::Options options;
        options.Extensions = {"postgis"};  // the locations' geometry column
        Server = new LocalPostgres(options);
    }
    static void TearDownTestSuite()
    {
        delete Server;
        // gtest may set up the suite again in the same process when tests are repeated, so no
        // stale pointer is left behind.
        Server = nullptr;
    }

protected:
    void SetUp() override
    {
        shelltest::DatabaseWindowCase::SetUp();
        testsupport::RequireServer(*Server);
        if (IsSkipped() || HasFatalFailure()) return;
    }
    // The password is a parameter so that the same connection data can be tried with a wrong one.
    static void Fill(TformExportPGServer& form, const QString& password)
    {
        form.edtHost->setText(Server->Host());
        // QSpinBox clamps a value to its range, so the range must be widened first; otherwise a
        // port outside it would silently become another number.
        form.edtPort->setRange(1, 65535);
        form.edtPort->setValue(Server->Port());
        form.edtDatabase->setText(Server->Database());
        form.edtUsername->setText(Server->Role());
        form.edtPassword->setText(password);
        form.chkSSLMode->setChecked(false);
    }
    static inline LocalPostgres* Server = nullptr;
};

TEST_F(PGServerExportCommandTest, TheDataMenuEntryExportsTheOpenDatabase)
{
    // Only this test copies data; the one with the wrong password stops at the connection and does
    // not ask for the extension.
    if (!Server->MissingExtension().isEmpty()) {
        // The continuous build installs the spatial extension: there its absence is a fault.
        if (qgetenv("CI") == "true") FAIL() << Server->SkipReason().toStdString();
        GTEST_SKIP() << Server->SkipReason().toStdString();
    }
    Put(shelltest::Samples().Alps, "Alps.db");
    auto window = ShowOpen("Alps", {1, 2, 3});
    ASSERT_TRUE(window->Db().IsOpen());
    window->UpdateActions();
    QAction* action = window->Action("actDatabaseToServer");
    ASSERT_TRUE(action->isEnabled());
    EXPECT_EQ(ui::WithoutMnemonic(action->text()), "Export to PostgreSQL database");
    EXPECT_NE(action->toolTip(), "Not built yet");

    // Both start as the opposite of what is expected, so the test also fails if the handler never
    // runs.
    bool exportEnabledBefore = true, schemasEnabledBefore = true;
    QStringList schemas;
    QString title;
    WhenModal<TformExportPGServer>([&](TformExportPGServer& form) {
        title = form.windowTitle();
        // Read before Fill, so these are the dialog's own defaults.
        EXPECT_EQ(form.edtHost->text(), "localhost");
        EXPECT_EQ(form.edtPort->value(), 5432);
        exportEnabledBefore = form.btnExport->isEnabled();
        schemasEnabledBefore = form.cmxSchemas->isEnabled();
        Fill(form, Server->Password());
        form.btnConnect->click();
        // The list is read before a name is typed, so it holds what the connection delivered.
        for (int i = 0; i < form.cmxSchemas->count(); ++i) schemas << form.cmxSchemas->itemText(i);
        // A connection alone does not enable the export; a schema has to be named first.
        EXPECT_FALSE(form.btnExport->isEnabled());
        form.cmxSchemas->setEditText("Alps Export");
        EXPECT_TRUE(form.btnExport->isEnabled());
        form.btnExport->click();
    });
    action->trigger();
    EXPECT_EQ(title, "Export to PostgreSQL database");
    EXPECT_FALSE(exportEnabledBefore);
    EXPECT_FALSE(schemasEnabledBefore);
    EXPECT_TRUE(schemas.contains("public"));
    EXPECT_EQ(Dlg->Texts(), QStringList{"Ready"});

    // A second connection sees only committed rows, so the count below also proves that the export
    // finished its transaction.
    pg::Connection check;
    check.Open(Server->Params());
    auto st = window->Db().DBMain.Prepare("SELECT count(*) FROM PlotObservations");
    ASSERT_EQ(st->Step(), TDISQLite3Statement::StepRow);
    // Without this, an empty source and an empty target would compare as equal.
    EXPECT_GT(st->Column_Int(0), 0);
    // The schema name has capitals and a space and must be quoted; the unquoted table name is
    // folded to lower case by PostgreSQL.
    EXPECT_EQ(check.Query("SELECT count(*) FROM \"Alps Export\".plotobservations").Rows[0][0],
              QVariant(st->Column_Str(0)));

    // The settings are kept; the password not outside the maintainer mode.
    settings::IniStore& store = window->Registry();
    EXPECT_EQ(store.ReadString("PGExport", "Host"), Server->Host());
    EXPECT_EQ(store.ReadString("PGExport", "Port"), QString::number(Server->Port()));
    EXPECT_EQ(store.ReadString("PGExport", "Username"), Server->Role());
    EXPECT_FALSE(store.ValueExists("PGExport", "Password"));
    EXPECT_EQ(store.ReadString("PGExport", "LeveeDatabase"), "prod_qen_tarnel");
    QFile ini(store.FileName());
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    // The raw bytes are searched, so a plain copy under another key or section would be found too.
    EXPECT_FALSE(ini.readAll().contains(Server->Password().toUtf8()));
}

TEST_F(PGServerExportCommandTest, AWrongPasswordShowsTheServersMessage)
{
    Put(shelltest::Samples().Alps, "Alps.db");
    auto window = ShowOpen("Alps", {1});
    bool connected = true;
    WhenModal<TformExportPGServer>([&](TformExportPGServer& form) {
        Fill(form, "not-the-password");
        form.btnConnect->click();
        connected = form.cmxSchemas->isEnabled();
        form.edtDatabase->setText("nosuchdb");
    });
    window->Action("actDatabaseToServer")->trigger();
    EXPECT_FALSE(connected);
    // Fatal, because the checks below read the first entry.
    ASSERT_EQ(Dlg->Texts().size(), 1);
    // The server's text is expected unaltered, including the two spaces after FATAL: and the
    // numeric address.
    EXPECT_EQ(Dlg->Texts()[0],
              QString("connection to server at \"127.0.0.1\", port %1 failed: FATAL:  password "
                      "authentication failed for user \"%2\"")
                  .arg(Server->Port())
                  .arg(Server->Role()));
    EXPECT_FALSE(Dlg->Texts()[0].contains("not-the-password"));
}

}  // namespace
