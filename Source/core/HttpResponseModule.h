#pragma once
// Fetches web resources into memory, texts and files, and lists the archives linked from a
// web directory. Created for a use and freed after it.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "ConstantsAndTypes.h"
#include "platform/net/HttpClient.h"

class TModHttpResponse {
public:
    // An empty proxy server leaves the choice of proxy to the environment.
    explicit TModHttpResponse(const TProxy& proxy = {});

    // The HTTP client: its options (time-outs) and its progress callback.
    net::HttpClient& NetHTTPClient() { return FNetHTTPClient; }

    // Appends the body of a GET of the URL to the stream; nothing when the URL is empty or
    // the stream is null. Throws net::HttpError (also for an HTTP status of 400 or above).
    void GetResponse(const QString& url, QByteArray* stream);
    // The body decoded as UTF-8; throws net::HttpError.
    QString GetResponseString(const QString& url);
    // Saves the body in the file; true on success. A failure is shown in an error dialog,
    // returns false and leaves no file of the name behind that was not there before.
    bool DownloadFile(const QString& url, const QString& fileName);
    // Adds the names of the ".zip" and ".7z" files linked from a web directory listing, in
    // the order of the page; throws net::HttpError.
    void GetFileList(const QString& url, QStringList& list);

private:
    net::HttpClient FNetHTTPClient;
};
