/*
 * Takes the user from login to a finished copy over one server connection, FConnection, which is
 * opened on connect, read for the schema list and then handed to the exporter. The enabled
 * controls show the stage: the schema box needs an open connection, Export needs a schema text and
 * Stop needs a running export. FExporting and FStop are shared by the buttons, the two ways of
 * closing and the feedback given to the exporter. The export call blocks, so the feedback pumps
 * the event loop to let a click on Stop through. Settings are loaded at the first show and stored
 * when the dialog ends.
 */
#include "ExportPGServerForm.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QVBoxLayout>

#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "core/MainWindowServices.h"
#include "platform/crypt/DataProtection.h"
#include "platform/settings/IniStore.h"
#include "platform/ui/UserDialogs.h"

TformExportPGServer::TformExportPGServer(MainWindowServices& mainWindow, QWidget* parent)
    : TformBase(mainWindow, QStringLiteral("formExportPGServer"), parent)
{
    setWindowTitle(QStringLiteral("Export to PostgreSQL database"));
    setWindowFlag(Qt::Tool);
    setFixedSize(425, 450);
    auto* layout = new QVBoxLayout(RzPanel1);
    auto* form = new QFormLayout;
    const auto edit = [this](const char* name) {
        auto* e = new QLineEdit(RzPanel1);
        e->setObjectName(QString::fromLatin1(name));
        return e;
    };
    edtHost = edit("edtHost");
    form->addRow(QStringLiteral("Host"), edtHost);
    edtPort = new QSpinBox(RzPanel1);
    edtPort->setObjectName(QStringLiteral("edtPort"));
    edtPort->setRange(5425, 5440);
    edtPort->setValue(5432);
    form->addRow(QStringLiteral("Server port"), edtPort);
    edtDatabase = edit("edtDatabase");
    // textEdited fires for typing but not for setText, so the handler can rewrite the text without
    // calling itself. setText moves the cursor to the end, hence the saved position; without it,
    // typing in the middle of a name would jump.
    connect(edtDatabase, &QLineEdit::textEdited, this, [this](const QString& text) {
        const int cursor = edtDatabase->cursorPosition();
        edtDatabase->setText(text.toLower());
        edtDatabase->setCursorPosition(cursor);
    });
    form->addRow(QStringLiteral("Database name"), edtDatabase);
    edtUsername = edit("edtUsername");
    form->addRow(QStringLiteral("User name"), edtUsername);
    edtPassword = edit("edtPassword");
    edtPassword->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("Password"), edtPassword);
    edtOwner = edit("edtOwner");
    form->addRow(QStringLiteral("Database owner"), edtOwner);
    chkSSLMode = new QCheckBox(QStringLiteral("SSL mode"), RzPanel1);
    chkSSLMode->setObjectName(QStringLiteral("chkSSLMode"));
    form->addRow(QString(), chkSSLMode);
    btnConnect = new QPushButton(QStringLiteral("Connect to database"), RzPanel1);
    btnConnect->setObjectName(QStringLiteral("btnConnect"));
    // Return in an edit field would otherwise press this button, as a dialog does with
    // auto-default buttons.
    btnConnect->setAutoDefault(false);
    form->addRow(QString(), btnConnect);
    cmxSchemas = new QComboBox(RzPanel1);
    cmxSchemas->setObjectName(QStringLiteral("cmxSchemas"));
    cmxSchemas->setEditable(true);
    // A typed name for a new schema stays in the edit text and is not added to the list on Return.
    cmxSchemas->setInsertPolicy(QComboBox::NoInsert);
    form->addRow(QStringLiteral("Schema"), cmxSchemas);
    form->addRow(QString(), new QLabel(QStringLiteral("Select an existing schema or define a new one"),
                                       RzPanel1));
    layout->addLayout(form);

    auto* buttons = new QHBoxLayout;
    btnExport = new QPushButton(QStringLiteral("Export"), RzPanel1);
    btnExport->setObjectName(QStringLiteral("btnExport"));
    btnExport->setAutoDefault(false);
    buttons->addWidget(btnExport);
    btnStop = new QPushButton(QStringLiteral("Stop"), RzPanel1);
    btnStop->setObjectName(QStringLiteral("btnStop"));
    btnStop->setAutoDefault(false);
    btnStop->setEnabled(false);
    buttons->addWidget(btnStop);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    ProgressBar1 = new QProgressBar(RzPanel1);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar2 = new QProgressBar(RzPanel1);
    ProgressBar2->setObjectName(QStringLiteral("ProgressBar2"));
    for (QProgressBar* bar : {ProgressBar1, ProgressBar2}) {
        bar->setRange(0, 100);
        bar->setValue(0);
        layout->addWidget(bar);
    }
    lblProcess = new QLabel(RzPanel1);
    lblProcess->setObjectName(QStringLiteral("lblProcess"));
    layout->addWidget(lblProcess);
    layout->addStretch(1);

    connect(btnConnect, &QPushButton::clicked, this, [this] { ConnectToServer(); });
    // activated also fires when the user picks the entry that is already current, a case in which
    // the text does not change and the handler below stays silent.
    connect(cmxSchemas, qOverload<int>(&QComboBox::activated), this,
            [this](int) { btnExport->setEnabled(true); });
    connect(cmxSchemas, &QComboBox::editTextChanged, this, [this](const QString& text) {
        // The guard keeps a text change from enabling Export without a connection or during a run.
        // The text is trimmed because the export trims it too, so a name of blanks counts as
        // empty.
        if (cmxSchemas->isEnabled() && !FExporting) btnExport->setEnabled(!text.trimmed().isEmpty());
    });
    connect(btnExport, &QPushButton::clicked, this, [this] {
        // ExportDatabase reads FSchema and FOwner, not the controls, so they must be set before
        // the call. The owner is put in lower case; the schema keeps the case as typed.
        FSchema = cmxSchemas->currentText().trimmed();
        FOwner = edtOwner->text().trimmed().toLower();
        ExportDatabase();
    });
    connect(btnStop, &QPushButton::clicked, this, [this] { FStop = true; });
    // With no connection yet, this leaves Export and the schema box disabled.
    RefreshSchemas();
}

TformExportPGServer::~TformExportPGServer() = default;

void TformExportPGServer::showEvent(QShowEvent* event)
{
    TformBase::showEvent(event);
    // A show event comes again after hiding; loading the settings twice would overwrite what the
    // user has typed since.
    if (FShown) return;
    FShown = true;
    FormShow();
}

void TformExportPGServer::FormShow()
{
    lblProcess->clear();
    settings::IniStore& store = MainWindow().Registry();
    edtHost->setText(store.ReadString(Section, KeyHost, QStringLiteral("localhost")));
    // Text that is no number gives 0, and the spin box clamps to its range: 0 shows as 5425, 5433
    // stays and 6000 becomes 5440.
    edtPort->setValue(store.ReadString(Section, KeyPort, QStringLiteral("5432")).toInt());
    edtDatabase->setText(store.ReadString(Section, KeyDatabase).toLower());
    edtUsername->setText(store.ReadString(Section, KeyUsername));
    edtOwner->setText(store.ReadString(Section, KeyOwner));
    edtPassword->setText(crypto::DataProtection::ReadSecret(store, Section, KeyPassword));
    chkSSLMode->setChecked(store.ReadBool(Section, KeySSLMode, false));
}

// Ends the session as well as storing the fields: the connection is closed here. The flag makes
// further calls do nothing.
void TformExportPGServer::WriteSettings()
{
    if (FSettingsWritten) return;
    FSettingsWritten = true;
    FConnection.Close();
    settings::IniStore& store = MainWindow().Registry();
    store.WriteString(Section, KeyHost, edtHost->text());
    store.WriteString(Section, KeyPort, QString::number(edtPort->value()));
    store.WriteString(Section, KeyDatabase, edtDatabase->text());
    store.WriteString(Section, KeyUsername, edtUsername->text());
    store.WriteString(Section, KeyOwner, edtOwner->text());
    // Outside developer mode a password already in the store is left as it is, neither replaced
    // nor removed.
    if (MainWindow().IsDeveloper())
        crypto::DataProtection::WriteSecret(store, Section, KeyPassword, edtPassword->text());
    store.WriteBool(Section, KeySSLMode, chkSSLMode->isChecked());
    // The default goes in just when the key is absent, so a value set by hand survives.
    if (!store.ValueExists(Section, KeyLeveeDatabase))
        store.WriteString(Section, KeyLeveeDatabase, DefaultLeveeDatabase);
}

void TformExportPGServer::closeEvent(QCloseEvent* event)
{
    if (FExporting) {
        // Closing while the export runs stops it; the window closes when it has ended.
        FStop = true;
        event->ignore();
        return;
    }
    TformBase::closeEvent(event);
}

// Escape and accept() reach this method without a close event, so the check on a running export is
// needed here as well as in closeEvent.
void TformExportPGServer::done(int result)
{
    if (FExporting) {
        FStop = true;
        return;
    }
    WriteSettings();
    TformBase::done(result);
}

// Both sides are compared in lower case and the name travels as a parameter, so it needs no
// quoting. A template database counts as absent, and an empty result reads as 0.
bool TformExportPGServer::DatabaseExists()
{
    const pg::Result result = FConnection.Query(
        QStringLiteral("SELECT count(*) FROM pg_database WHERE datistemplate = false AND "
                       "LOWER(datname) = $1"),
        {edtDatabase->text().toLower()});
    return result.Rows.value(0).value(0).toInt() > 0;
}

// Success and failure both end in RefreshSchemas, which derives the controls from the state of the
// connection. Each failure path therefore closes the connection first.
void TformExportPGServer::ConnectToServer()
{
    pg::ConnectionParams params;
    params.Host = edtHost->text().trimmed();
    params.Port = edtPort->value();
    params.Database = edtDatabase->text().toLower();
    params.User = edtUsername->text();
    params.Password = edtPassword->text();
    params.SslMode = chkSSLMode->isChecked() ? QStringLiteral("require") : QStringLiteral("disable");
    params.IPv4Only = true;
    try {
        ui::WaitCursor wait;
        FConnection.Open(params);
        if (!DatabaseExists()) {
            FConnection.Close();
            GeneralFunctions::ShowWarning(NoDatabaseMessage);
        }
    } catch (const pg::Error& e) {
        // The connection can already be open here, when the login worked but the query in
        // DatabaseExists failed.
        FConnection.Close();
        GeneralFunctions::ShowWarning(e.Message());
    }
    RefreshSchemas();
}

void TformExportPGServer::RefreshSchemas()
{
    btnExport->setEnabled(false);
    cmxSchemas->setEnabled(FConnection.IsOpen());
    if (!FConnection.IsOpen()) return;
    // Filling an editable box changes its edit text, which would enable Export through
    // editTextChanged. Signals stay blocked until the selection is cleared, so the user has to
    // choose a schema.
    cmxSchemas->blockSignals(true);
    cmxSchemas->clear();
    try {
        const pg::Result schemas = FConnection.Query(
            QStringLiteral("SELECT schema_name FROM information_schema.schemata ORDER BY 1"));
        for (const QVariantList& row : schemas.Rows) cmxSchemas->addItem(row.value(0).toString());
    } catch (const pg::Error& e) {
        GeneralFunctions::ShowWarning(e.Message());
    }
    cmxSchemas->setCurrentIndex(-1);
    cmxSchemas->blockSignals(false);
}

void TformExportPGServer::ExportDatabase()
{
    // The feedback below processes events while the export runs, so a second call can arrive
    // before the first has returned.
    if (!FConnection.IsOpen() || FExporting) return;
    FExporting = true;
    FStop = false;
    for (QWidget* w : std::initializer_list<QWidget*>{btnConnect, btnExport, cmxSchemas, btnClose})
        w->setEnabled(false);
    btnStop->setEnabled(true);

    pgexport::TFeedback feedback;
    feedback.Status = [this](const QString& text) {
        lblProcess->setText(text);
        QCoreApplication::processEvents();
    };
    feedback.TablesProgress = [this](int percent) { ProgressBar1->setValue(percent); };
    feedback.StepProgress = [this](int percent) { ProgressBar2->setValue(percent); };
    // Pending events are handled before the flag is read, so a click on Stop made just now already
    // counts in this answer.
    feedback.Stopped = [this] {
        QCoreApplication::processEvents();
        return FStop;
    };
    pgexport::TOptions options;
    options.Schema = FSchema;
    options.Owner = FOwner;
    // Only the last suffix is dropped before the comparison in upper case: "abc.v2.db" is compared
    // as "ABC.V2".
    options.GridCellDb = QFileInfo(MainWindow().CurrentDatabase()).completeBaseName().toUpper() ==
                         pgexport::GridCellDatabase;
    options.TargetDatabase = edtDatabase->text().trimmed();
    options.LeveeDatabase = MainWindow().Registry().ReadString(Section, KeyLeveeDatabase,
                                                               DefaultLeveeDatabase);
    options.PageRows = FPageRows;
    options.StatementRows = FStatementRows;

    pgexport::TPGServerExport exporter(MainWindow().Db(), FConnection, feedback);
    FOutcome = exporter.ExportDatabase(options);
    FStats = exporter.Stats();
    // This must come before accept(), because done() treats a call during an export as a request
    // to stop and keeps the window open.
    FExporting = false;
    btnStop->setEnabled(false);
    btnClose->setEnabled(true);
    btnConnect->setEnabled(true);
    lblProcess->clear();
    // A refusal keeps the dialog open for another choice; RefreshSchemas enables the schema box
    // again and leaves Export off until a schema is chosen. Other outcomes, Failed included, close
    // the dialog, and LastOutcome tells them apart.
    if (FOutcome == pgexport::TOutcome::Refused) {
        RefreshSchemas();
        return;
    }
    accept();
}
