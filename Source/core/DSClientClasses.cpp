/*
 * Calls the methods of the remote-data server by name and turns their answers into C++ values. A
 * public method passes its own command slot to Command, which fills it on first use, and Run then
 * sets the parameters, executes and picks out the result. Dataset and Int32Result refuse an answer
 * of the wrong type with std::runtime_error, while string results are simply converted. Because
 * commands are reused, their parameters are rebuilt before each execution.
 */
#include "DSClientClasses.h"

#include <stdexcept>

// The connection is held by reference and not opened here, so it must outlive this object.
TServerMethodsClient::TServerMethodsClient(TDBXConnection& connection, bool instanceOwner)
    : FConnection(connection), FInstanceOwner(instanceOwner)
{
}

TServerMethodsClient::~TServerMethodsClient() = default;

// A filled slot is returned without looking at the method name, so a slot must belong to one
// method only. The text becomes, for example, "TServerMethods.EchoString".
TDBXCommand& TServerMethodsClient::Command(std::unique_ptr<TDBXCommand>& command,
                                           const char* method)
{
    if (!command) {
        std::unique_ptr<TDBXCommand> made = FConnection.CreateCommand();
        if (!made) throw std::runtime_error("The connection gave no command");
        made->CommandType = CommandType;
        made->Text = ServerClass + QLatin1Char('.') + QString::fromLatin1(method);
        made->Prepare();
        // Stored only after Prepare succeeded; if it throws, the slot stays empty and the next
        // call starts afresh.
        command = std::move(made);
    }
    return *command;
}

QVariant TServerMethodsClient::Run(TDBXCommand& command, const QVariantList& inputs)
{
    // The values of the previous execution (its dataset too) are replaced.
    command.Parameters = inputs;
    // An empty place for the result: with the four inputs of ClassifySingleReleve at 0 to 3, the
    // answer is read at 4.
    command.Parameters << QVariant();
    command.ExecuteUpdate();
    // The execution may change the list, and at() must not be called past its end.
    if (command.Parameters.size() <= inputs.size())
        throw std::runtime_error(
            ("The server method gave no result: " + command.Text).toStdString());
    return command.Parameters.at(inputs.size());
}

// Does not go through Run, because there is no result to read and Run would add a parameter for
// one.
void TServerMethodsClient::SQLConnectionBeforeConnect(const QJsonValue& sender)
{
    TDBXCommand& command =
        Command(FSQLConnectionBeforeConnectCommand, "SQLConnectionBeforeConnect");
    command.Parameters = {sender.isNull() || sender.isUndefined() ? QVariant()
                                                                   : sender.toVariant()};
    command.ExecuteUpdate();
}

QString TServerMethodsClient::EchoString(const QString& Value)
{
    return Run(Command(FEchoStringCommand, "EchoString"), {Value}).toString();
}

TRemoteDataset TServerMethodsClient::Dataset(std::unique_ptr<TDBXCommand>& command,
                                             const char* method, const QString& sql)
{
    // Run comes first because it also fills the slot, which the error message below dereferences.
    const QVariant result = Run(Command(command, method), {sql});
    // Without this check value() would return an empty dataset, which looks just like a query that
    // found no rows.
    if (!result.canConvert<TRemoteDataset>())
        throw std::runtime_error(
            ("The server method gave no dataset: " + command->Text).toStdString());
    return result.value<TRemoteDataset>();
}

// The dataset getters differ only in slot and server method; the SQL text is passed on unchanged.
TRemoteDataset TServerMethodsClient::GetDatasetTarnel(const QString& sql)
{
    return Dataset(FGetDatasetTarnelCommand, "GetDatasetTarnel", sql);
}

TRemoteDataset TServerMethodsClient::GetDatasetFRV(const QString& sql)
{
    return Dataset(FGetDatasetFRVCommand, "GetDatasetFRV", sql);
}

TRemoteDataset TServerMethodsClient::GetDatasetQuillmereFynbos(const QString& sql)
{
    return Dataset(FGetDatasetQuillmereFynbosCommand, "GetDatasetQuillmereFynbos", sql);
}

TRemoteDataset TServerMethodsClient::GetDatasetQuillmereEurope(const QString& sql)
{
    return Dataset(FGetDatasetQuillmereEuropeCommand, "GetDatasetQuillmereEurope", sql);
}

TRemoteDataset TServerMethodsClient::GetDatasetUsers(const QString& sql)
{
    return Dataset(FGetDatasetUsersCommand, "GetDatasetUsers", sql);
}

QString TServerMethodsClient::ClassifySingleReleve(const QString& theSpecies,
                                                   const QString& theSyntaxa,
                                                   const QString& theWkt,
                                                   const QString& theRemark)
{
    return Run(Command(FClassifySingleReleveCommand, "ClassifySingleReleve"),
               {theSpecies, theSyntaxa, theWkt, theRemark})
        .toString();
}

namespace {

// toInt gives 0 on failure, which a caller could take for a real number, so the flag decides.
int Int32Result(const QVariant& value, const QString& method)
{
    bool ok = false;
    const int number = value.toInt(&ok);
    if (!ok)
        throw std::runtime_error(("The server method gave no integer: " + method).toStdString());
    return number;
}

}  // namespace

int TServerMethodsClient::GetNewQmrEUNr()
{
    // The reference is kept so that the error message can name the method.
    TDBXCommand& command = Command(FGetNewQmrEUNrCommand, "GetNewQmrEUNr");
    return Int32Result(Run(command, {}), command.Text);
}

int TServerMethodsClient::GetNewKsEUNr()
{
    TDBXCommand& command = Command(FGetNewKsEUNrCommand, "GetNewKsEUNr");
    return Int32Result(Run(command, {}), command.Text);
}
