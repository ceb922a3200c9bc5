#pragma once
// The connections to the remote-data server and to the PostgreSQL database of the companion
// system's central species list, with the operations the rest of the program calls. No
// operation raises: failures give null or -1 (in the maintainer mode with a warning).
// Created with no owner and freed by its user.

#include <QString>
#include <memory>
#include <optional>

#include "DSClientClasses.h"
#include "platform/pg/PgConnection.h"

class MainWindowServices;

// How one connection to the remote-data server is set up.
struct TDataSnapConnectionSettings {
    QString CommunicationProtocol;
    QString HostName;
    int Port = 0;
    QString URLPath;
    QString DatasnapContext = QStringLiteral("datasnap/");
    int ConnectTimeoutMs = 0;  // 0: the transport's default
    bool LoginPrompt = false;
    QString AuthenticationUser;
    QString AuthenticationPassword;
};

class TmodDatasnap {
public:
    // Settings of the PostgreSQL connection (section QmrEUSection); the password is kept
    // protected (DataProtection), never in clear.
    static inline const QString QmrEUSection = QStringLiteral("QuillmereEU");
    static inline const QString KeyHost = QStringLiteral("Host");
    static inline const QString KeyPort = QStringLiteral("Port");
    static inline const QString KeyDatabase = QStringLiteral("Database");
    static inline const QString KeyUserName = QStringLiteral("UserName");
    static inline const QString KeyPassword = QStringLiteral("Password");
    static inline const QString KeySslRootCert = QStringLiteral("SslRootCert");
    static inline const QString Schema = QStringLiteral("quillmere_eu");
    // The remote-data server's authentication (section DatasnapSection), password protected.
    static inline const QString DatasnapSection = QStringLiteral("Datasnap");

    explicit TmodDatasnap(MainWindowServices& mainWindow);
    ~TmodDatasnap();

    // The module's dataset open on the query; null on failure. It belongs to the module and
    // holds until the next call.
    TRemoteDataset* GetDataset(const QString& sql);
    // The module's client dataset with the query's rows (the same object on every call); null
    // on failure.
    TRemoteDataset* GetClientDataset(const QString& sql);
    // The server's next central species number; -1 on failure and while the module has no
    // connection to the remote-data server.
    int GetNewQmrNr();

    // The PostgreSQL connection as the settings give it.
    pg::ConnectionParams QmrEUParams() const;
    // Another PostgreSQL connection in place of the settings' one.
    void SetQmrEUParams(const pg::ConnectionParams& params) { FQmrEUParams = params; }
    // The remote-data connection that GetNewQmrNr uses (none is chosen by the module).
    void SetSQLConnection(TDBXConnection* connection) { FSQLConnection = connection; }
    TServerMethodsClient* Server() const { return FServer.get(); }

    TDataSnapConnectionSettings SQLConnectionLocal;
    TDataSnapConnectionSettings SQLConnectionRemote;

private:
    void Warn(const QString& error) const;

    MainWindowServices& FMainWindow;
    std::optional<pg::ConnectionParams> FQmrEUParams;
    pg::Connection conQmrEU;
    TRemoteDataset dsQmrEU;
    TRemoteDataset ClientDataSet;
    TDBXConnection* FSQLConnection = nullptr;
    std::unique_ptr<TServerMethodsClient> FServer;
};
