#pragma once
// The client side of the remote-data server's methods: each server method becomes a command
// ("TServerMethods." + the method's name) made on first use over the connection, prepared
// once and kept while the proxy lives. Parameters go by ordinal, the inputs first; the result
// is read from the parameter after them.

#include <QJsonValue>
#include <QMetaType>
#include <QString>
#include <QVariant>
#include <memory>

#include "platform/pg/PgConnection.h"

// A dataset a server method answers with: column names and rows of values.
using TRemoteDataset = pg::Result;
Q_DECLARE_METATYPE(pg::Result)

// One command over a connection to the remote-data server.
class TDBXCommand {
public:
    virtual ~TDBXCommand() = default;
    QString CommandType;
    QString Text;
    // By ordinal: the inputs, then the result (set by the execution).
    QVariantList Parameters;
    virtual void Prepare() = 0;
    virtual void ExecuteUpdate() = 0;
};

// A connection to the remote-data server as the proxy sees it.
class TDBXConnection {
public:
    virtual ~TDBXConnection() = default;
    virtual void Open() = 0;
    virtual void Close() = 0;
    virtual std::unique_ptr<TDBXCommand> CreateCommand() = 0;
};

class TServerMethodsClient {
public:
    static inline const QString CommandType = QStringLiteral("DataSnap.ServerMethod");
    static inline const QString ServerClass = QStringLiteral("TServerMethods");

    // instanceOwner: the proxy frees what it hands out (the marshalled sender, the datasets of
    // the previous execution of a command).
    explicit TServerMethodsClient(TDBXConnection& connection, bool instanceOwner = true);
    ~TServerMethodsClient();

    // Parameter 0: the sender marshalled to JSON, or null without one.
    void SQLConnectionBeforeConnect(const QJsonValue& sender);
    QString EchoString(const QString& Value);
    TRemoteDataset GetDatasetTarnel(const QString& sql);
    TRemoteDataset GetDatasetFRV(const QString& sql);
    TRemoteDataset GetDatasetQuillmereFynbos(const QString& sql);
    TRemoteDataset GetDatasetQuillmereEurope(const QString& sql);
    TRemoteDataset GetDatasetUsers(const QString& sql);
    QString ClassifySingleReleve(const QString& theSpecies, const QString& theSyntaxa,
                                 const QString& theWkt, const QString& theRemark);
    int GetNewQmrEUNr();
    int GetNewKsEUNr();

private:
    // The command of the method, made and prepared on first use.
    TDBXCommand& Command(std::unique_ptr<TDBXCommand>& command, const char* method);
    // Runs the command with the inputs; the result parameter follows them.
    QVariant Run(TDBXCommand& command, const QVariantList& inputs);
    TRemoteDataset Dataset(std::unique_ptr<TDBXCommand>& command, const char* method,
                           const QString& sql);

    TDBXConnection& FConnection;
    bool FInstanceOwner;
    std::unique_ptr<TDBXCommand> FSQLConnectionBeforeConnectCommand;
    std::unique_ptr<TDBXCommand> FEchoStringCommand;
    std::unique_ptr<TDBXCommand> FGetDatasetTarnelCommand;
    std::unique_ptr<TDBXCommand> FGetDatasetFRVCommand;
    std::unique_ptr<TDBXCommand> FGetDatasetQuillmereFynbosCommand;
    std::unique_ptr<TDBXCommand> FGetDatasetQuillmereEuropeCommand;
    std::unique_ptr<TDBXCommand> FGetDatasetUsersCommand;
    std::unique_ptr<TDBXCommand> FClassifySingleReleveCommand;
    std::unique_ptr<TDBXCommand> FGetNewQmrEUNrCommand;
    std::unique_ptr<TDBXCommand> FGetNewKsEUNrCommand;
};
