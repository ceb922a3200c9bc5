#pragma once
// The photographs of the focused plot observation (the dataset view's tab "Photographs plot"):
// a grid of address or file, author, date, position and description, the current photograph
// scaled to its box, date and position read from the photograph's EXIF data (else from the
// plot observation), and the image bytes kept in the database when it stores photographs.
// Adding, changing and removing photographs needs the editor role. Images shown are written to
// uniquely named files in a private temporary folder.

#include <QTemporaryDir>
#include <QWidget>
#include <vector>

#include "dataset/PictureStore.h"

class MainWindowServices;
class QPushButton;
class QTableWidget;
class QTextBrowser;

class TframePictures : public QWidget {
    Q_OBJECT

public:
    enum TColumn { colURL, colAuthor, colDate, colLongitude, colLatitude, colDescription };
    static inline const QString PhotoFilter =
        QStringLiteral("JPEG image files (*.jpeg; *.jpg)|*.jpeg;*.jpg");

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
    // Shows the photograph of the row; the page shown.
    QString ShowPhoto(int row);
    const QString& Page() const { return FPage; }
    // The private folder of the images shown.
    QString TempFolder() const { return FTempDir.path(); }

    QTableWidget* Grid = nullptr;
    QTextBrowser* Browser = nullptr;
    QPushButton* btnAdd = nullptr;
    QPushButton* btnDelete = nullptr;
    QPushButton* btnDownload = nullptr;

private:
    bool EditingAllowed() const;
    void FillGrid();
    void CellChanged(int row, int column);
    void UpdateButtons();

    MainWindowServices& FMainWindow;
    TPictureStore FStore;
    qint64 FPlotObservationID = -1;
    std::vector<TPictureRecord> FRecords;
    QTemporaryDir FTempDir;
    QString FPage;
    bool FFilling = false;
    bool FStoresImages = false;
};
