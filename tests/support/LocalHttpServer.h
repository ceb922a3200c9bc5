#pragma once
// An HTTP server on the loopback address for tests of web requests. It runs on a thread of
// its own, so a blocking request made by the test thread is served. Answers are set per
// request target (path and query as they arrive); an unknown target gets 404.

#include <QByteArray>
#include <QList>
#include <QString>
#include <memory>

namespace testsupport {

class LocalHttpServer {
public:
    LocalHttpServer();
    ~LocalHttpServer();
    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;

    quint16 Port() const;
    // "http://127.0.0.1:<port>" followed by the target.
    QString Url(const QString& target = {}) const;

    void Serve(const QByteArray& target, const QByteArray& body,
               const QByteArray& contentType = "application/octet-stream");
    void ServeFile(const QByteArray& target, const QString& fileName);
    void ServeStatus(const QByteArray& target, int status, const QByteArray& body = {});
    void ServeRedirect(const QByteArray& target, const QByteArray& location, int status = 302);
    // The body in chunks with a pause after each.
    void ServeSlow(const QByteArray& target, const QByteArray& body, int chunkSize, int pauseMs);
    // Announces the whole body, sends its first bytes and closes the connection.
    void ServeCut(const QByteArray& target, const QByteArray& body, int bytesBeforeCut);
    // Reads the request and never answers.
    void ServeSilent(const QByteArray& target);

    // The request targets received so far, in order.
    QList<QByteArray> Requests() const;

    struct Route;
    class Worker;

private:
    void AddRoute(const QByteArray& target, Route route);

    std::unique_ptr<Worker> FWorker;
    quint16 FPortNumber = 0;
};

}  // namespace testsupport
