#pragma once
// The download manager: lists the archives that the maker's web server offers in one folder,
// downloads the chosen one with progress and Stop, and unpacks it: database backups (7-Zip,
// with the archive password) into the first local database folder, map packages (ZIP) into a
// folder of their own name in the maps folder.

#include <QDialog>
#include <QString>
#include <QStringList>
#include <memory>

#include "platform/fs/TemporaryFiles.h"
#include "core/ConstantsAndTypes.h"

class MainWindowServices;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class TModHttpResponse;

class TFormDownload : public QDialog {
    Q_OBJECT

public:
    TFormDownload(MainWindowServices& mainWindow, QWidget* parent = nullptr,
                  const TProxy& proxy = {});
    ~TFormDownload() override;

    // Before showing: the server folder ("DbBackups" or "Maps") and its files' extension
    // (".7z" or ".zip"), and the comma list of database name prefixes the user may download.
    void SetSubdir(const QString& subdir) { FSubdir = subdir; }
    QString Subdir() const { return FSubdir; }
    void SetExtension(const QString& extension) { FExtension = extension; }
    QString Extension() const { return FExtension; }
    void SetPermittedPrefixes(const QString& prefixes) { FPermittedPrefixes = prefixes; }
    // After closing: the entry chosen for the last download; empty when none was made.
    QString SelectedItem() const { return FSelectedItem; }

    // The names offered of those the server lists, without extension, in listing order.
    static QStringList OfferedNames(const QStringList& listed, const QString& extension,
                                    const QString& permittedPrefixes);
    // Reads the server's listing into the list (done when the window is first shown).
    void FillList();

    QListWidget* lstboxFiles = nullptr;
    QPushButton* btnDownload = nullptr;
    QPushButton* btnStop = nullptr;
    QLabel* lblProgress = nullptr;
    QProgressBar* ProgressBar = nullptr;

public slots:
    void btnDownloadClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QString FolderUrl() const;
    // Unpacks the downloaded file; false (after its message) when the window stays open.
    bool Unpack(const QString& downloaded, bool& unpacked);
    bool KeepGoing();

    MainWindowServices& FMainWindow;
    QString FSubdir;
    QString FExtension;
    QString FSelectedItem;
    QString FPermittedPrefixes;
    qint64 FFileSize = 0;
    bool FListed = false;
    bool FStopped = false;
    QString FPassword;
    fs::TemporaryFolder FTempFolder;
    std::unique_ptr<TModHttpResponse> FModHttpResponse;
};
