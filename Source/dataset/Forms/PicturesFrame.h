#pragma once
// The photographs of the focused plot observation (the dataset view's tab "Photographs plot"):
// a grid of address or file, author, date, position and description, the current photograph
// scaled to its box, date and position read from the photograph's EXIF data (else from the
// plot observation), and the image bytes kept in the database when it stores photographs.
// Photographs at web addresses are downloaded (bounded in size and time) before they are read
// or shown; pages of photo-hosting services are opened as pages. Adding, changing and removing
// photographs needs the editor role. Images shown and downloaded are written to uniquely named
// files in a private temporary folder.

#include <QDateTime>
#include <QHash>
#include <QTemporaryDir>
#include <QWidget>
#include <vector>

#include "dataset/PictureStore.h"

class MainWindowServices;
class QPushButton;
class QTableWidget;
namespace ui {
class WebView;
}

class TframePictures : public QWidget {
    Q_OBJECT

public:
    enum TColumn { colURL, colAuthor, colDate, colLongitude, colLatitude, colDescription };
    static inline const QString PhotoFilter =
        QStringLiteral("JPEG image files (*.jpeg; *.jpg)|*.jpeg;*.jpg");

    static inline const QString DownloadFailedMessage =
        QStringLiteral("Downloading photo from cloud failed");
    static inline const QString NoMetadataMessage = QStringLiteral(
        "Unable to read metadata from photo.\nMetadata will be taken from the plot "
        "observation");
    // Largest photograph downloaded, and the longest a download may take.
    static constexpr qint64 MaxDownloadBytes = qint64(64) << 20;
    static constexpr int MaxDownloadMs = 120000;

    struct TPhotoMetadata {
        QDateTime Taken;  // invalid when the photograph gives no date
        bool HasPosition = false;
        double Longitude = 0;
        double Latitude = 0;
    };

    explicit TframePictures(MainWindowServices& mainWindow, QWidget* parent = nullptr);
    ~TframePictures() override;

    // Shows the photographs of the plot observation (reloads only for another one).
    void UpdateTable(qint64 plotObservationID);
    qint64 PlotObservationID() const { return FPlotObservationID; }
    const std::vector<TPictureRecord>& Records() const { return FRecords; }
    // Adds a photograph file to the plot observation: date and position from its EXIF data,
    // author and (without EXIF date) date from the plot observation, the bytes stored when the
    // database stores photographs. False after a reported refusal; nothing is stored then.
    bool AddPhoto(const QString& path);
    // Asks for a JPEG file and adds it.
    void AddPhotoFromDialog();
    // Removes the current photograph after asking.
    void DeletePhoto();
    // Saves the stored image of the current row to a file the user chooses.
    void DownloadPhoto();
    // The date and position of the photograph at the address (downloaded first when it is a
    // web address). False when it has no EXIF data, and after the warning "Downloading photo
    // from cloud failed" (with the reason) or "Unable to read metadata from photo...".
    bool ReadMetadata(const QString& address, TPhotoMetadata& metadata);
    // The local copy of the photograph at a web address, downloaded once into the private
    // folder; throws std::runtime_error (net::HttpError) with the reason.
    QString FetchWebPhoto(const QString& address);
    // Shows the photograph of the row: an image page, or the page of a photo-hosting
    // service's address (Page() then empty). The image page shown.
    QString ShowPhoto(int row);
    const QString& Page() const { return FPage; }
    // The private folder of the images shown.
    QString TempFolder() const { return FTempDir.path(); }

    QTableWidget* Grid = nullptr;
    ui::WebView* Browser = nullptr;
    QPushButton* btnAdd = nullptr;
    QPushButton* btnDelete = nullptr;
    QPushButton* btnDownload = nullptr;

private:
    bool EditingAllowed() const;
    void FillGrid();
    void CellChanged(int row, int column);
    // After a new address was typed: checks the file and fills author, date and position.
    void FillFromPhoto(TPictureRecord& record);
    void ShowPage(const QString& html);
    void UpdateButtons();

    MainWindowServices& FMainWindow;
    TPictureStore FStore;
    qint64 FPlotObservationID = -1;
    std::vector<TPictureRecord> FRecords;
    QTemporaryDir FTempDir;
    QHash<QString, QString> FDownloaded;  // web address -> file in FTempDir
    QString FPage;
    bool FFilling = false;
    bool FStoresImages = false;
};
