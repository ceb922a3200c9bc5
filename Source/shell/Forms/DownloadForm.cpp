/*
 * Lists the archives of one server folder, fetches the selected one into a temporary folder and
 * unpacks it. The first show event fills the list, so the subfolder, extension and prefixes must
 * be set before showing. Transfer and unpacking run inside btnDownloadClick; their progress
 * callbacks go through KeepGoing, which lets the window handle events and reports whether Stop was
 * pressed. Unpack answers two questions: its return value says whether the window may close, its
 * out parameter whether files were extracted.
 */
#include "DownloadForm.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "core/HttpResponseModule.h"
#include "core/MainWindowServices.h"
#include "platform/archive/Archive.h"
#include "platform/fs/FileSystem.h"
#include "platform/fs/TemporaryFiles.h"
#include "platform/ui/WindowFit.h"
#include "shell/Backup.h"

namespace {

// Unpack looks at no more than this many entries of the database folder list.
constexpr int MaxDatabaseFolders = 256;

// The downloads go to a folder of our own in the program's temporary folder; one that a killed
// download left goes at the next download.
QString TempFolderTarget()
{
    return fs::WithTrailingDelimiter(GeneralFunctions::GetTempFolder()) +
           QStringLiteral("Reridure3-download");
}

}  // namespace

TFormDownload::TFormDownload(MainWindowServices& mainWindow, QWidget* parent, const TProxy& proxy)
    : QDialog(parent),
      FMainWindow(mainWindow),
      FTempFolder(TempFolderTarget()),
      FModHttpResponse(std::make_unique<TModHttpResponse>(proxy))
{
    setObjectName(QStringLiteral("FormDownload"));
    setWindowTitle(QStringLiteral(" Download manager"));
    setFixedSize(370, 358);
    setModal(true);

    auto* layout = new QVBoxLayout(this);
    lstboxFiles = new QListWidget(this);
    lstboxFiles->setObjectName(QStringLiteral("lstboxFiles"));
    layout->addWidget(lstboxFiles, 1);
    lblProgress = new QLabel(this);
    lblProgress->setObjectName(QStringLiteral("lblProgress"));
    layout->addWidget(lblProgress);
    ProgressBar = new QProgressBar(this);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    ProgressBar->setRange(0, 100);
    ProgressBar->setValue(0);
    layout->addWidget(ProgressBar);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btnDownload = new QPushButton(QStringLiteral("Download"), this);
    btnDownload->setObjectName(QStringLiteral("btnDownload"));
    buttons->addWidget(btnDownload);
    btnStop = new QPushButton(QStringLiteral("Stop"), this);
    btnStop->setObjectName(QStringLiteral("btnStop"));
    btnStop->setEnabled(false);
    buttons->addWidget(btnStop);
    layout->addLayout(buttons);
    connect(btnDownload, &QPushButton::clicked, this, &TFormDownload::btnDownloadClick);
    // Stop only sets the flag; the running work notices it at its next progress callback.
    connect(btnStop, &QPushButton::clicked, this, [this] { FStopped = true; });

    FPassword = backup::ArchivePassword(FMainWindow.Registry());
    FModHttpResponse->NetHTTPClient().SetProgress([this](qint64 received, qint64 total) {
        // The arithmetic is in qint64, so large files do not overflow before the division: 300 of
        // 1200 bytes gives 25.
        if (total > 0) {
            ProgressBar->setRange(0, 100);
            ProgressBar->setValue(int(received * 100 / total));
        } else {
            // A length the server does not announce: the bar only shows that data arrive.
            ProgressBar->setRange(0, 0);
        }
        // False asks the client to give up the transfer, which btnDownloadClick tells from a
        // failure by the Cancelled kind.
        return KeepGoing();
    });
    ui::FitWindowToLayout(this);
}

// Defaulted here and not in the header, where TModHttpResponse is only declared: the unique_ptr
// needs the complete type to delete it.
TFormDownload::~TFormDownload() = default;

bool TFormDownload::KeepGoing()
{
    // Must come before the test: a click on Stop is delivered here, as the work holds up the
    // normal event loop.
    QCoreApplication::processEvents();
    return !FStopped;
}

QString TFormDownload::FolderUrl() const
{
    return GeneralFunctions::ServerBaseUrlFixed() + QStringLiteral("reridure3/") + FSubdir +
           QLatin1Char('/');
}

QStringList TFormDownload::OfferedNames(const QStringList& listed, const QString& extension,
                                        const QString& permittedPrefixes)
{
    // "abc, De" becomes "abc_" and "de_". Empty items are skipped, since one would turn into a
    // bare "_" and match every name with an underscore.
    QStringList prefixes;
    for (const QString& prefix : permittedPrefixes.split(QLatin1Char(',')))
        if (!prefix.trimmed().isEmpty()) prefixes << prefix.trimmed().toLower() + QLatin1Char('_');
    const bool backups = extension.compare(QStringLiteral(".7z"), Qt::CaseInsensitive) == 0;
    QStringList offered;
    for (const QString& name : listed) {
        // Only the files of the folder's kind: the download asks for name + extension.
        if (!name.endsWith(extension, Qt::CaseInsensitive) || name.size() == extension.size())
            continue;
        const QString base = name.chopped(extension.size());
        // Packages other than .7z are all offered. A backup needs "test", "admin" or a permitted
        // prefix with its underscore in its name, in any case of letters.
        bool offer = !backups || base.contains(QStringLiteral("test"), Qt::CaseInsensitive) ||
                     base.contains(QStringLiteral("admin"), Qt::CaseInsensitive);
        for (const QString& prefix : prefixes)
            if (base.toLower().contains(prefix)) offer = true;
        if (offer) offered << base;
    }
    return offered;
}

void TFormDownload::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!FListed) {
        // Set before the call because FillList processes events, and another show event arriving
        // there would list a second time.
        FListed = true;
        FillList();
    }
}

void TFormDownload::FillList()
{
    // Gives the window a chance to paint before the request for the listing holds it up.
    QCoreApplication::processEvents();
    QStringList listed;
    try {
        FModHttpResponse->GetFileList(FolderUrl(), listed);
    } catch (const std::exception&) {
        // An unreachable listing offers nothing, as an empty one does.
        listed.clear();
    }
    lstboxFiles->clear();
    lstboxFiles->addItems(OfferedNames(listed, FExtension, FPermittedPrefixes));
    if (lstboxFiles->count() == 0)
        GeneralFunctions::ShowWarning(QStringLiteral("Sorry, no files available for download"));
    else
        lstboxFiles->setCurrentRow(0);
}

void TFormDownload::btnDownloadClick()
{
    // An empty list has no current item, so the click does nothing.
    if (!lstboxFiles->currentItem()) return;
    // 1.
    FSelectedItem = lstboxFiles->currentItem()->text();
    // Events are processed during the work, so an enabled button could start a second download
    // inside the first.
    btnDownload->setEnabled(false);
    // A stop left from an earlier attempt would end this one at its first progress callback.
    FStopped = false;
    btnStop->setEnabled(true);
    const QString fileName = FSelectedItem + FExtension;
    lblProgress->setText(QStringLiteral("Downloading file..."));
    QCoreApplication::processEvents();

    // Becomes true only when Unpack finds no local database folder; success, failure, a refusal
    // and Stop all close the window.
    bool stayOpen = false;
    try {
        // 2. Into a private temporary folder; a failed transfer leaves no file and is
        // reported once.
        if (!FTempFolder.IsValid())
            throw std::runtime_error("Cannot make a temporary folder for the download");
        const QString downloaded = FTempFolder.FilePath(fileName);
        // Only the file name is encoded, so "my maps.zip" becomes "my%20maps.zip" while the
        // slashes of the folder address stay.
        const QString url =
            FolderUrl() + QString::fromLatin1(QUrl::toPercentEncoding(fileName));
        bool received = false;
        try {
            FModHttpResponse->NetHTTPClient().Download(url, downloaded);
            received = true;
        } catch (const net::HttpError& e) {
            // The bar may still be in its busy state, range 0 to 0, from a transfer of unannounced
            // length.
            ProgressBar->setRange(0, 100);
            ProgressBar->setValue(0);
            // The user's own stop gets a label but no error box.
            if (e.ErrorKind() == net::HttpError::Kind::Cancelled) {
                lblProgress->setText(QStringLiteral("Download stopped"));
            } else {
                lblProgress->setText(QStringLiteral("Error while downloading file"));
                GeneralFunctions::ShowError(e.Message());
            }
        }
        if (received) {
            ProgressBar->setRange(0, 100);
            // 3. to 6.
            lblProgress->setText(QStringLiteral("Decompressing file..."));
            QCoreApplication::processEvents();
            bool unpacked = false;
            stayOpen = !Unpack(downloaded, unpacked);
            // The archive is no longer needed, whether or not it could be unpacked.
            QFile::remove(downloaded);
            ProgressBar->setValue(0);
            // Still false after a refusal, a stop or an archive error, for which Unpack has
            // already dealt with the message.
            if (unpacked) {
                lblProgress->setText(QStringLiteral("Download ready"));
                QCoreApplication::processEvents();
                // A local event loop keeps "Download ready" readable for half a second while the
                // window goes on responding.
                QEventLoop pause;
                QTimer::singleShot(500, &pause, &QEventLoop::quit);
                pause.exec();
            }
        }
    } catch (const std::exception& e) {
        // 7.
        lblProgress->setText(QStringLiteral("Error while downloading file"));
        GeneralFunctions::ShowError(QStringLiteral("Download failed.\n") +
                                    QString::fromUtf8(e.what()));
    }
    // 8.
    btnStop->setEnabled(false);
    btnDownload->setEnabled(true);
    // Closes as accepted after a failed or stopped download too, so callers cannot take the result
    // as proof that something was installed.
    if (!stayOpen) accept();
}

bool TFormDownload::Unpack(const QString& downloaded, bool& unpacked)
{
    archives::ExtractOptions options;
    // The size is kept for the Position callback, which ignores the total it is given itself.
    options.Feedback.Started = [this](qint64 total) {
        if (total > 0) FFileSize = total;
    };
    options.Feedback.Position = [this](qint64 position, qint64) {
        // With a size of 200, position 50 shows 25; without a known size the bar is left alone.
        if (FFileSize > 0) ProgressBar->setValue(int(position * 100 / FFileSize));
        return KeepGoing();
    };
    options.Feedback.FileStarted = [this](const QString&) { ProgressBar->setValue(0); };
    QString folder;
    // Every extension other than .7z is treated as a map package. Only the last suffix is cut for
    // the folder name, so "veg.2024.zip" goes into "veg.2024".
    if (FExtension.toLower() != QLatin1String(".7z")) {
        // 4. A map package keeps its folders, below a folder of its own name.
        folder = fs::WithTrailingDelimiter(FMainWindow.GetFolder(ftMaps)) +
                 QFileInfo(downloaded).completeBaseName();
        options.KeepFolders = true;
    } else {
        // 5. The first existing local database folder.
        const QStringList folders = FMainWindow.Db().DatabaseFolders();
        // The test for an empty entry is needed because QDir takes an empty path as the current
        // directory, which exists. Folders on network drives are passed over.
        for (qsizetype i = 0; i < folders.size() && i < MaxDatabaseFolders; ++i)
            if (!folders[i].isEmpty() && QDir(folders[i]).exists() &&
                !GeneralFunctions::IsOnNetworkDrive(folders[i])) {
                folder = fs::WithTrailingDelimiter(folders[i]);
                break;
            }
        if (folder.isEmpty()) {
            GeneralFunctions::ShowError(
                QStringLiteral("There is no local folder defined where to install the database"));
            lblProgress->clear();
            return false;
        }
        options.Password = FPassword;
        // An existing database is replaced only when the user agrees.
        QStringList replaced;
        // The archive is listed first, so that all questions are answered before any file is
        // written.
        try {
            for (const archives::Entry& entry : archives::List(downloaded, FPassword)) {
                if (entry.IsFolder) continue;
                const QString name = archives::TargetName(downloaded, entry, false);
                if (!name.endsWith(QStringLiteral(".db"), Qt::CaseInsensitive) ||
                    !QFileInfo::exists(folder + name))
                    continue;
                // One No abandons the whole archive, even when other databases in it were already
                // agreed to. It returns true with unpacked still false, so the window closes.
                if (!GeneralFunctions::AskYesNo(
                        QStringLiteral("A database with the name '%1' already exists. Overwrite?")
                            .arg(QFileInfo(name).completeBaseName()))) {
                    lblProgress->clear();
                    return true;
                }
                // Agreed databases are only collected here; settling them at once would touch
                // files that a later No is meant to leave alone.
                replaced << folder + name;
            }
        } catch (const archives::ArchiveError& e) {
            GeneralFunctions::ShowError(QStringLiteral("Decompressing of the map file failed.\n") +
                                        e.Message());
            return true;
        }
        // A log or journal of a database that is replaced would be applied to the downloaded
        // file: it goes into the old file first, or nothing is replaced.
        for (const QString& path : replaced)
            if (const QString error = backup::SettleDatabaseFile(path); !error.isEmpty()) {
                GeneralFunctions::ShowError(
                    QStringLiteral("The database '%1' cannot be replaced: %2")
                        .arg(QFileInfo(path).completeBaseName(), error));
                lblProgress->clear();
                return true;
            }
    }
    try {
        archives::Extract(downloaded, folder, options);
        // Reached only if Extract did not throw, so "Download ready" never follows a partial
        // extraction that ended in an error.
        unpacked = true;
    } catch (const archives::ArchiveError& e) {
        if (e.ErrorKind() == archives::ArchiveError::Kind::Cancelled) {
            lblProgress->setText(QStringLiteral("Download stopped"));
            return true;
        }
        GeneralFunctions::ShowError(QStringLiteral("Decompressing of the map file failed.\n") +
                                    e.Message());
    }
    return true;
}
