/*
 * Fetches a URL over HTTP or HTTPS with libcurl, into memory or into a file. Get and Download each
 * give Perform a sink that takes the body block by block; Perform runs one blocking transfer and
 * turns its outcome into an HttpError. The callbacks share a Transfer with Perform, where they
 * note why they stopped, because libcurl's result code alone does not tell. A sink that refuses
 * data makes Perform return normally, so its owner must check its own flag afterwards.
 */
#include "HttpClient.h"

#include <curl/curl.h>

#include <QElapsedTimer>
#include <QSaveFile>
#include <memory>
#include <mutex>

#include "Url.h"

namespace net {

namespace {

void GlobalInit()
{
    static std::once_flag once;
    // Requests may start on several threads at once; call_once makes the others wait until the
    // first has finished the set-up.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyCleanup {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};

// State shared with libcurl's callbacks during one transfer.
struct Transfer {
    const std::function<bool(const char*, size_t)>* Sink = nullptr;
    const ProgressCallback* Progress = nullptr;
    int IdleTimeoutMs = 0;
    QElapsedTimer SinceLastByte;
    // Starts at -1 so that the first call of OnProgress, with 0 bytes, already counts as a change
    // and is reported.
    curl_off_t Received = -1;
    bool TimedOut = false;
    bool Cancelled = false;
    bool SinkFailed = false;
    QByteArray StatusLine;
};

size_t OnWrite(char* data, size_t size, size_t count, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    // Taking fewer bytes than offered makes libcurl end the transfer with a write error;
    // SinkFailed tells Perform where that came from.
    if (!(*t->Sink)(data, bytes)) {
        t->SinkFailed = true;
        return 0;
    }
    return bytes;
}

size_t OnHeader(char* data, size_t size, size_t count, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    const QByteArray line(data, static_cast<qsizetype>(bytes));
    // Each response of a redirect chain sends its own status line, so the last one wins: 302 Found
    // is replaced by 404 Not Found. Trimming removes the line end, which would otherwise end up in
    // the reason phrase.
    if (line.startsWith("HTTP/")) t->StatusLine = line.trimmed();
    return bytes;
}

// libcurl calls this regularly even while nothing arrives, which is what lets it measure silence.
// A changed byte count restarts the clock, so a slow download may last as long as it likes; only a
// pause longer than IdleTimeoutMs ends it. Returning 1 aborts the transfer.
int OnProgress(void* user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t, curl_off_t)
{
    auto* t = static_cast<Transfer*>(user);
    if (dlnow != t->Received) {
        t->Received = dlnow;
        t->SinceLastByte.restart();
        // The progress callback may be unset. A total of 0 means that libcurl does not know the
        // size, passed on as -1.
        if (*t->Progress && !(*t->Progress)(dlnow, dltotal > 0 ? dltotal : -1)) {
            t->Cancelled = true;
            return 1;
        }
    } else if (t->SinceLastByte.elapsed() > t->IdleTimeoutMs) {
        t->TimedOut = true;
        return 1;
    }
    return 0;
}

// "Not Found" of "HTTP/1.1 404 Not Found".
QString ReasonPhrase(const QByteArray& statusLine)
{
    const QList<QByteArray> parts = statusLine.split(' ');
    // For the example above, 8 + 3 characters and two blanks are skipped, so the text starts at
    // 13. A line such as "HTTP/2 404" has two parts and gives an empty reason.
    return parts.size() > 2
               ? QString::fromLatin1(statusLine.mid(parts[0].size() + parts[1].size() + 2))
               : QString();
}

}  // namespace

void HttpClient::Perform(const QString& url, const std::function<bool(const char*, size_t)>& sink)
{
    GlobalInit();
    // Leaves Perform by throwing, so code after a call of fail does not run; the curl handle is
    // freed on the way out.
    auto fail = [&](HttpError::Kind kind, const QString& reason, int status = 0) {
        throw HttpError(kind, QStringLiteral("Cannot fetch %1: %2").arg(url, reason), status);
    };
    std::unique_ptr<CURL, EasyCleanup> curl(curl_easy_init());
    if (!curl) fail(HttpError::Kind::Network, QStringLiteral("the HTTP client cannot start"));
    CURL* c = curl.get();

    Transfer transfer;
    transfer.Sink = &sink;
    transfer.Progress = &FProgress;
    transfer.IdleTimeoutMs = FOptions.IdleTimeoutMs;
    transfer.SinceLastByte.start();
    // Zeroed so that an empty first character later means libcurl wrote no details, and the
    // general text for its code is used instead.
    char errorBuffer[CURL_ERROR_SIZE] = {};

    const QByteArray encodedUrl = NormalisedUrl(url);
    const QByteArray userAgent = FOptions.UserAgent.toUtf8();
    curl_easy_setopt(c, CURLOPT_URL, encodedUrl.constData());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirect targets are held to the same two protocols as the first address.
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, static_cast<long>(FOptions.MaxRedirects));
    // A status of 400 or more becomes an error code, and the server's error page does not reach
    // the sink.
    curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
    // Keeps libcurl from using signals for its timeouts, which would disturb a program with
    // several threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(FOptions.ConnectTimeoutMs));
    curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(c, CURLOPT_USERAGENT, userAgent.constData());
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, OnWrite);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
    // Progress reports are off by default; without this line OnProgress would not run, and neither
    // cancelling nor the idle timeout would work.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);

    const QByteArray proxyServer = FOptions.Proxy.Server.trimmed().toUtf8();
    const QByteArray proxyUser = FOptions.Proxy.Username.toUtf8();
    const QByteArray proxyPassword = FOptions.Proxy.Password.toUtf8();
    // With no server set here, libcurl may still take a proxy from its environment variables.
    if (!proxyServer.isEmpty()) {
        curl_easy_setopt(c, CURLOPT_PROXY, proxyServer.constData());
        if (FOptions.Proxy.Port > 0)
            curl_easy_setopt(c, CURLOPT_PROXYPORT, static_cast<long>(FOptions.Proxy.Port));
        if (!proxyUser.isEmpty()) {
            curl_easy_setopt(c, CURLOPT_PROXYUSERNAME, proxyUser.constData());
            curl_easy_setopt(c, CURLOPT_PROXYPASSWORD, proxyPassword.constData());
        }
    }

    const CURLcode rc = curl_easy_perform(c);
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    // The flags come before rc, which would show only an aborted transfer or a write error for
    // these cases.
    if (transfer.Cancelled) fail(HttpError::Kind::Cancelled, QStringLiteral("cancelled"));
    if (transfer.TimedOut)
        fail(HttpError::Kind::TimedOut,
             QStringLiteral("no answer within %1 s").arg(FOptions.IdleTimeoutMs / 1000.0));
    if (transfer.SinkFailed) return;  // the sink reports its own failure
    // Redirects are followed, so a 3xx that comes back had no Location to go to: its body is
    // the server's "moved" page, not what was asked for.
    if (rc == CURLE_HTTP_RETURNED_ERROR || (rc == CURLE_OK && status >= 300)) {
        const QString reason = ReasonPhrase(transfer.StatusLine);
        QString text = reason.isEmpty() ? QStringLiteral("HTTP %1").arg(status)
                                        : QStringLiteral("HTTP %1 %2").arg(status).arg(reason);
        if (status < 400) text += QStringLiteral(" without the address it moved to");
        fail(HttpError::Kind::Status, text, static_cast<int>(status));
    }
    if (rc == CURLE_OPERATION_TIMEDOUT)
        fail(HttpError::Kind::TimedOut, errorBuffer[0] ? QString::fromUtf8(errorBuffer)
                                                       : QString::fromUtf8(curl_easy_strerror(rc)));
    if (rc == CURLE_COULDNT_RESOLVE_HOST || rc == CURLE_COULDNT_RESOLVE_PROXY ||
        rc == CURLE_COULDNT_CONNECT)
        fail(HttpError::Kind::Unreachable, errorBuffer[0] ? QString::fromUtf8(errorBuffer)
                                                          : QString::fromUtf8(curl_easy_strerror(rc)));
    if (rc != CURLE_OK)
        fail(HttpError::Kind::Network, errorBuffer[0] ? QString::fromUtf8(errorBuffer)
                                                      : QString::fromUtf8(curl_easy_strerror(rc)));
}

QByteArray HttpClient::Get(const QString& url)
{
    QByteArray body;
    const qint64 limit = FOptions.MaxBodyBytes;
    bool tooLarge = false;
    // The sink sees the bytes after decoding, so the limit holds for a compressed answer too,
    // where the progress callback counts only the bytes that travel.
    Perform(url, [&](const char* data, size_t size) {
        // Compares with the room left, so the sum cannot overflow: with a limit of 100 and 90
        // bytes held, a block of 10 fits and one of 11 is refused whole.
        if (static_cast<qint64>(size) > limit - body.size()) {
            tooLarge = true;
            return false;
        }
        body.append(data, static_cast<qsizetype>(size));
        return true;
    });
    if (tooLarge)
        throw HttpError(HttpError::Kind::Network,
                        QStringLiteral("Cannot fetch %1: the answer is larger than %2 bytes")
                            .arg(url)
                            .arg(limit));
    return body;
}

void HttpClient::Download(const QString& url, const QString& fileName)
{
    // QSaveFile writes to a temporary file and replaces the target on commit. If Perform throws,
    // the temporary file is discarded and an existing target stays as it was.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        throw HttpError(
            HttpError::Kind::File,
            QStringLiteral("Cannot write \"%1\": %2").arg(fileName, file.errorString()));
    bool writeFailed = false;
    Perform(url, [&](const char* data, size_t size) {
        if (file.write(data, static_cast<qint64>(size)) == static_cast<qint64>(size)) return true;
        writeFailed = true;
        return false;
    });
    // After a failed write, commit is not tried, and the message gives the file's own error.
    if (writeFailed || !file.commit())
        throw HttpError(
            HttpError::Kind::File,
            QStringLiteral("Cannot write \"%1\": %2").arg(fileName, file.errorString()));
}

}  // namespace net
