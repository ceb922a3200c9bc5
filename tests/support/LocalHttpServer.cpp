/*
 * Answers HTTP requests on a loopback port from a worker thread, with behaviour chosen per request
 * target: a full answer, a slow one, one cut short, or none. The Serve methods each fill a Route
 * and store it in the worker's table. The worker collects a request until its blank line, looks up
 * the target and acts on the route's mode. The route table and the list of received targets are
 * shared between the test thread and the worker, so both are used under one mutex. Construction
 * blocks until the port is known, and destruction waits for the thread to end.
 */
#include "LocalHttpServer.h"

#include <QFile>
#include <QHash>
#include <QHostAddress>
#include <QMutex>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <future>

namespace testsupport {

// What to do for one target. ChunkSize and PauseMs count only for Slow, BytesBeforeCut only for
// Cut; the defaults give a plain 200 answer.
struct LocalHttpServer::Route {
    enum class Kind { Answer, Slow, Cut, Silent };
    Kind Mode = Kind::Answer;
    int Status = 200;
    QByteArray ContentType = "application/octet-stream";
    QByteArray Location;
    QByteArray Body;
    int ChunkSize = 0;
    int PauseMs = 0;
    int BytesBeforeCut = 0;
};

namespace {

// A status outside the list, such as 503, gets the filler text "Status"; clients go by the number.
QByteArray Reason(int status)
{
    switch (status) {
        case 200:
            return "OK";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 404:
            return "Not Found";
        case 500:
            return "Internal Server Error";
        default:
            return "Status";
    }
}

// Content-Length is taken from the whole body in every mode. That is what makes a cut answer
// detectable: with a body of 1000 bytes cut after 100, the client still expects 900 more.
// "Connection: close" fits the one answer given per connection.
QByteArray Head(const LocalHttpServer::Route& route)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(route.Status) + ' ' + Reason(route.Status) +
                      "\r\nContent-Length: " + QByteArray::number(route.Body.size()) +
                      "\r\nContent-Type: " + route.ContentType + "\r\nConnection: close\r\n";
    if (!route.Location.isEmpty()) head += "Location: " + route.Location + "\r\n";
    return head + "\r\n";
}

// Sends the rest of a slow body, one chunk per pause.
void SendSlowly(QPointer<QTcpSocket> socket, QByteArray rest, int chunkSize, int pauseMs)
{
    // The client may have gone during the pause and the socket been deleted, which leaves the
    // QPointer null.
    if (!socket) return;
    if (rest.isEmpty()) {
        socket->disconnectFromHost();
        return;
    }
    socket->write(rest.left(chunkSize));
    socket->flush();
    // The socket is the timer's context, so the timer is dropped if the socket is deleted. With 10
    // bytes and chunks of 4 the writes are 4, 4 and 2 bytes; one more pause follows, and the empty
    // rest then closes the connection.
    QTimer::singleShot(pauseMs, socket, [socket, rest = rest.mid(chunkSize), chunkSize, pauseMs] {
        SendSlowly(socket, rest, chunkSize, pauseMs);
    });
}

}  // namespace

class LocalHttpServer::Worker : public QThread {
public:
    Worker() = default;

    quint16 Start()
    {
        // Waits for run() to publish the port, so Url() is usable as soon as the server object
        // exists.
        std::future<quint16> port = FPort.get_future();
        start();
        return port.get();
    }

    void AddRoute(const QByteArray& target, Route route)
    {
        // Inserting under an existing target replaces its route. An answer already under way keeps
        // the copy it started with.
        QMutexLocker lock(&FMutex);
        FRoutes.insert(target, std::move(route));
    }

    QList<QByteArray> Requests() const
    {
        QMutexLocker lock(&FMutex);
        return FRequests;
    }

protected:
    void run() override
    {
        // Created inside run() so that the server and its sockets belong to this thread. The
        // Worker object itself belongs to the thread that made it, which is why the connection
        // below uses the server as its context and not the worker: the handler must run here, even
        // while the test thread is blocked.
        QTcpServer server;
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this, &server] {
            while (QTcpSocket* socket = server.nextPendingConnection()) Accept(socket);
        });
        FPort.set_value(server.serverPort());
        exec();
    }

private:
    void Accept(QTcpSocket* socket)
    {
        // A request may arrive in several pieces, so the buffer has to outlive one readyRead call;
        // the lambda's shared pointer keeps it as long as the connection exists.
        auto request = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, request] {
            if (request->contains("\r\n\r\n")) {
                socket->readAll();  // the request is complete; later bytes are ignored
                return;
            }
            request->append(socket->readAll());
            if (request->contains("\r\n\r\n")) Answer(socket, *request);
        });
    }

    void Answer(QTcpSocket* socket, const QByteArray& request)
    {
        // "GET /a?x=1 HTTP/1.1" gives the target "/a?x=1". A line without a space gives an empty
        // target, which is looked up like any other.
        const QList<QByteArray> requestLine = request.left(request.indexOf("\r\n")).split(' ');
        const QByteArray target = requestLine.size() > 1 ? requestLine[1] : QByteArray();
        Route route;
        {
            // The target is recorded before the lookup, so unknown ones appear in Requests() too.
            // The route is copied out so that the lock is not held while sending.
            QMutexLocker lock(&FMutex);
            FRequests << target;
            const auto it = FRoutes.constFind(target);
            if (it == FRoutes.constEnd()) {
                route.Status = 404;
                route.ContentType = "text/plain";
                route.Body = "Not Found";
            } else {
                route = *it;
            }
        }
        switch (route.Mode) {
            case Route::Kind::Silent:
                // The socket stays open without an answer until the client leaves or the server is
                // destroyed.
                return;
            case Route::Kind::Answer:
                socket->write(Head(route) + route.Body);
                // disconnectFromHost first sends what is still waiting to be written, so the
                // answer is not lost.
                socket->disconnectFromHost();
                return;
            case Route::Kind::Cut:
                socket->write(Head(route) + route.Body.left(route.BytesBeforeCut));
                socket->disconnectFromHost();
                return;
            case Route::Kind::Slow:
                socket->write(Head(route));
                socket->flush();
                SendSlowly(socket, route.Body, route.ChunkSize, route.PauseMs);
                return;
        }
    }

    std::promise<quint16> FPort;
    mutable QMutex FMutex;
    QHash<QByteArray, Route> FRoutes;
    QList<QByteArray> FRequests;
};

LocalHttpServer::LocalHttpServer() : FWorker(std::make_unique<Worker>())
{
    FPortNumber = FWorker->Start();
}

LocalHttpServer::~LocalHttpServer()
{
    // Ending the event loop lets run() return, which destroys the server and its open sockets on
    // their own thread. The wait is needed because a QThread must not be destroyed while it runs.
    FWorker->quit();
    FWorker->wait();
}

quint16 LocalHttpServer::Port() const
{
    return FPortNumber;
}

QString LocalHttpServer::Url(const QString& target) const
{
    // The target is filled in last, so a "%20" in it is not taken for a place marker.
    return QStringLiteral("http://127.0.0.1:%1%2").arg(FPortNumber).arg(target);
}

void LocalHttpServer::AddRoute(const QByteArray& target, Route route)
{
    FWorker->AddRoute(target, std::move(route));
}

void LocalHttpServer::Serve(const QByteArray& target, const QByteArray& body,
                            const QByteArray& contentType)
{
    Route route;
    route.Body = body;
    route.ContentType = contentType;
    AddRoute(target, route);
}

void LocalHttpServer::ServeFile(const QByteArray& target, const QString& fileName)
{
    QFile file(fileName);
    // A file that cannot be opened is served as an empty body with status 200.
    Serve(target, file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray());
}

void LocalHttpServer::ServeStatus(const QByteArray& target, int status, const QByteArray& body)
{
    Route route;
    route.Status = status;
    route.ContentType = "text/plain";
    route.Body = body;
    AddRoute(target, route);
}

void LocalHttpServer::ServeRedirect(const QByteArray& target, const QByteArray& location,
                                    int status)
{
    Route route;
    route.Status = status;
    route.Location = location;
    AddRoute(target, route);
}

void LocalHttpServer::ServeSlow(const QByteArray& target, const QByteArray& body, int chunkSize,
                                int pauseMs)
{
    Route route;
    route.Mode = Route::Kind::Slow;
    route.Body = body;
    // A chunk of 0 bytes would never shorten the rest, and sending would go on without end.
    route.ChunkSize = qMax(1, chunkSize);
    route.PauseMs = pauseMs;
    AddRoute(target, route);
}

void LocalHttpServer::ServeCut(const QByteArray& target, const QByteArray& body, int bytesBeforeCut)
{
    Route route;
    route.Mode = Route::Kind::Cut;
    route.Body = body;
    route.BytesBeforeCut = bytesBeforeCut;
    AddRoute(target, route);
}

void LocalHttpServer::ServeSilent(const QByteArray& target)
{
    Route route;
    route.Mode = Route::Kind::Silent;
    AddRoute(target, route);
}

QList<QByteArray> LocalHttpServer::Requests() const
{
    return FWorker->Requests();
}

}  // namespace testsupport
