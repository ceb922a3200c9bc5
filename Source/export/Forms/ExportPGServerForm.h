#pragma once
// "Export to PostgreSQL database": connects to a server, lists its schemas and copies the whole
// open project database into the chosen (or a new) schema, with two progress bars, a status
// line and Stop. The connection settings live in the section "PGExport"; the password only
// protected, and only in the maintainer mode.

#include "dialogs/Forms/BaseForm.h"
#include "export/PGServerExport.h"
#include "platform/pg/PgConnection.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QSpinBox;

class TformExportPGServer : public TformBase {
    Q_OBJECT

public:
    static inline const QString Section = QStringLiteral("PGExport");
    static inline const QString KeyHost = QStringLiteral("Host");
    static inline const QString KeyPort = QStringLiteral("Port");
    static inline const QString KeyDatabase = QStringLiteral("Database");
    static inline const QString KeyUsername = QStringLiteral("Username");
    static inline const QString KeyOwner = QStringLiteral("Owner");
    static inline const QString KeyPassword = QStringLiteral("Password");
    static inline const QString KeySSLMode = QStringLiteral("SSLMode");
    // The target database that also gets the levee reporting view.
    static inline const QString KeyLeveeDatabase = QStringLiteral("LeveeDatabase");
    static inline const QString DefaultLeveeDatabase = QStringLiteral("prod_qen_tarnel");
    static inline const QString NoDatabaseMessage = QStringLiteral("The database does not exists");

    explicit TformExportPGServer(MainWindowServices& mainWindow, QWidget* parent = nullptr);
    ~TformExportPGServer() override;

    QLineEdit* edtHost = nullptr;
    QSpinBox* edtPort = nullptr;
    QLineEdit* edtDatabase = nullptr;
    QLineEdit* edtUsername = nullptr;
    QLineEdit* edtPassword = nullptr;
    QLineEdit* edtOwner = nullptr;
    QCheckBox* chkSSLMode = nullptr;
    QPushButton* btnConnect = nullptr;
    QComboBox* cmxSchemas = nullptr;
    QPushButton* btnExport = nullptr;
    QPushButton* btnStop = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QProgressBar* ProgressBar2 = nullptr;
    QLabel* lblProcess = nullptr;

    // The server connection the dialog opened (tests read the server through it).
    pg::Connection& Connection() { return FConnection; }
    pgexport::TOutcome LastOutcome() const { return FOutcome; }
    const pgexport::TStats& LastStats() const { return FStats; }
    // Rows per page and per COPY statement (tests use small ones).
    void SetPageRows(int pageRows, int statementRows)
    {
        FPageRows = pageRows;
        FStatementRows = statementRows;
    }

    void ConnectToServer();
    void ExportDatabase();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void done(int result) override;

private:
    void FormShow();
    void WriteSettings();
    void RefreshSchemas();
    bool DatabaseExists();

    pg::Connection FConnection;
    QString FSchema;
    QString FOwner;
    bool FStop = false;
    bool FExporting = false;
    bool FShown = false;
    bool FSettingsWritten = false;
    int FPageRows = pgexport::PageRows;
    int FStatementRows = pgexport::StatementRows;
    pgexport::TOutcome FOutcome = pgexport::TOutcome::Failed;
    pgexport::TStats FStats;
};
