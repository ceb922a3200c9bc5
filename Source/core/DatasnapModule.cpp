/*
 * Gives the application its access to the data server: datasets over a direct PostgreSQL
 * connection and new numbers through the server methods. GetClientDataset builds on GetDataset,
 * which opens the connection with QmrEUParams. Standard exceptions end here, and callers see
 * nullptr or -1 instead. The returned pointers refer to members of this object, so a later call
 * replaces what they show.
 */
#include "DatasnapModule.h"

#include "GeneralFunctions.h"
#include "MainWindowServices.h"
#include "platform/crypt/DataProtection.h"
#include "platform/settings/IniStore.h"

// User and password are read once and shared by the local and the remote connection; settings
// changed later do not reach them.
TmodDatasnap::TmodDatasnap(MainWindowServices& mainWindow) : FMainWindow(mainWindow)
{
    settings::IniStore& store = mainWindow.Registry();
    const QString user = store.ReadString(DatasnapSection, KeyUserName, QString());
    const QString password = crypto::DataProtection::ReadSecret(store, DatasnapSection, KeyPassword);

    SQLConnectionLocal.CommunicationProtocol = QStringLiteral("http");
    SQLConnectionLocal.HostName = QStringLiteral("localhost");
    SQLConnectionLocal.Port = 4242;
    SQLConnectionLocal.AuthenticationUser = user;
    SQLConnectionLocal.AuthenticationPassword = password;

    SQLConnectionRemote.CommunicationProtocol = QStringLiteral("https");
    SQLConnectionRemote.HostName = GeneralFunctions::ServerHost();
    SQLConnectionRemote.Port = 443;
    SQLConnectionRemote.URLPath = QStringLiteral("/QuillmereDatasnap/QuillmereDatasnapServer.dll");
    SQLConnectionRemote.ConnectTimeoutMs = 30000;
    SQLConnectionRemote.AuthenticationUser = user;
    SQLConnectionRemote.AuthenticationPassword = password;
}

TmodDatasnap::~TmodDatasnap() = default;

pg::ConnectionParams TmodDatasnap::QmrEUParams() const
{
    // Parameters that were set explicitly win. Otherwise the settings are read on each call, so a
    // change applies from the next query on.
    if (FQmrEUParams) return *FQmrEUParams;
    settings::IniStore& store = FMainWindow.Registry();
    pg::ConnectionParams params;
    params.Host = store.ReadString(QmrEUSection, KeyHost, QString());
    params.Port = store.ReadInteger(QmrEUSection, KeyPort, 5432);
    params.Database = store.ReadString(QmrEUSection, KeyDatabase, QString());
    params.User = store.ReadString(QmrEUSection, KeyUserName, QString());
    params.Password = crypto::DataProtection::ReadSecret(store, QmrEUSection, KeyPassword);
    // Under this mode the certificate must also match the host name, so Host has to be the name it
    // was issued for.
    params.SslMode = QStringLiteral("verify-full");
    params.SslRootCert = store.ReadString(QmrEUSection, KeySslRootCert, QString());
    params.Schema = Schema;
    params.IPv4Only = true;
    return params;
}

// Other users get no message; for them the nullptr from GetDataset is the only sign of failure.
void TmodDatasnap::Warn(const QString& error) const
{
    if (FMainWindow.IsDeveloper())
        GeneralFunctions::ShowWarning(QStringLiteral("Unable to connect to the data server:\n") +
                                      error);
}

TRemoteDataset* TmodDatasnap::GetDataset(const QString& sql)
{
    try {
        // Each query gets a fresh connection with the current parameters.
        conQmrEU.Close();
        conQmrEU.Open(QmrEUParams());
        dsQmrEU = conQmrEU.Query(sql);
        return &dsQmrEU;
    } catch (const std::exception& e) {
        // Cleared so that a pointer from an earlier call does not go on showing old rows.
        dsQmrEU = {};
        Warn(QString::fromUtf8(e.what()));
        return nullptr;
    }
}

TRemoteDataset* TmodDatasnap::GetClientDataset(const QString& sql)
{
    // Emptied first, so a failed query leaves no old rows. On success it holds a copy, which later
    // GetDataset calls do not alter.
    ClientDataSet = {};
    const TRemoteDataset* dataset = GetDataset(sql);
    if (!dataset) return nullptr;
    ClientDataSet = *dataset;
    return &ClientDataSet;
}

// Returns -1 both without a connection and after a failure, and unlike GetDataset shows no
// warning.
int TmodDatasnap::GetNewQmrNr()
{
    try {
        if (!FSQLConnection) return -1;
        FSQLConnection->Close();
        FSQLConnection->Open();
        // A new client per call, since the old one may hold commands prepared before the
        // connection was reopened.
        FServer = std::make_unique<TServerMethodsClient>(*FSQLConnection);
        return FServer->GetNewQmrEUNr();
    } catch (const std::exception&) {
        return -1;
    }
}
