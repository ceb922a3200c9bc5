#pragma once
// Blocking HTTP GET over libcurl: proxy from the program's settings or the environment,
// connect and idle time-outs, progress with cancel, TLS verification on, redirects
// followed (http and https only).

#include <QByteArray>
#include <QString>
#include <functional>
#include <stdexcept>

namespace net {

struct HttpProxy {
    QString Server;  // empty: the environment (http_proxy, https_proxy, no_proxy)
    int Port = 0;    // 0: the port in Server, or the default
    QString Username;
    QString Password;
};

struct HttpOptions {
    HttpProxy Proxy;
    int ConnectTimeoutMs = 30000;
    // The longest wait for the next byte of the answer.
    int IdleTimeoutMs = 60000;
    int MaxRedirects = 10;
    // The most bytes, once decoded, that Get keeps of an answer; a larger one fails rather
    // than filling the memory (a small compressed answer can decode to gigabytes). Well above
    // the largest answer any caller expects (64 MB of photo or of companion-server rows);
    // files of any size go through Download.
    qint64 MaxBodyBytes = qint64(256) << 20;
    QString UserAgent = QStringLiteral("Reridure3");
};

// Bytes received so far and the expected total (-1 when the server did not say);
// returning false cancels the request.
using ProgressCallback = std::function<bool(qint64 received, qint64 total)>;

// A request that failed: no connection, a cut connection, a time-out, an HTTP status of
// 400 or above, a redirect without the address to go to, a cancel, an answer larger than the
// limit, or a file that could not be written.
class HttpError : public std::runtime_error {
public:
    // Unreachable: the host cannot be resolved or connected to (no connection to the web, or
    // the server is down); Network: any other failure of the transfer.
    enum class Kind { Network, Status, TimedOut, Cancelled, File, Unreachable };
    HttpError(Kind kind, const QString& message, int status = 0)
        : std::runtime_error(message.toStdString()), FKind(kind), FMessage(message), FStatus(status)
    {
    }
    Kind ErrorKind() const { return FKind; }
    const QString& Message() const { return FMessage; }
    int Status() const { return FStatus; }

private:
    Kind FKind;
    QString FMessage;
    int FStatus;
};

class HttpClient {
public:
    explicit HttpClient(HttpOptions options = {}) : FOptions(std::move(options)) {}

    HttpOptions& Options() { return FOptions; }
    void SetProgress(ProgressCallback progress) { FProgress = std::move(progress); }

    // The body of a GET of the URL; throws HttpError, also when the body is larger than
    // Options().MaxBodyBytes.
    QByteArray Get(const QString& url);
    // A GET of the URL into the file: written to a temporary file beside it that replaces
    // the file only when the whole body has arrived. Throws HttpError; on failure the file
    // is left as it was.
    void Download(const QString& url, const QString& fileName);

private:
    void Perform(const QString& url, const std::function<bool(const char*, size_t)>& sink);

    HttpOptions FOptions;
    ProgressCallback FProgress;
};

}  // namespace net
