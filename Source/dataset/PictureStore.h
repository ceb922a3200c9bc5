#pragma once
// The photographs of plot observations (table Pictures): rows read and written with bound
// values, the image bytes kept in the database when it stores photographs, and the HTML page
// that shows one photograph scaled to its box.

#include <QByteArray>
#include <QString>
#include <vector>

class TmodDb;

struct TPictureRecord {
    qint64 ID = 0;
    qint64 PlotObservationID = 0;
    QString URL;
    QString Author;
    double Date = 0;       // Julian day; 0: none
    double Longitude = 0;  // 0: none
    double Latitude = 0;
    QString Description;
};

class TPictureStore {
public:
    explicit TPictureStore(TmodDb& db) : FDb(db) {}

    std::vector<TPictureRecord> Load(qint64 plotObservationID);
    // The new row's id.
    qint64 Insert(const TPictureRecord& record);
    void Update(const TPictureRecord& record);
    void Remove(qint64 id);
    // Only when the database stores photographs (the column Picture exists).
    bool StoresImages();
    void StoreImage(qint64 id, const QByteArray& bytes);
    // Empty when none is stored.
    QByteArray Image(qint64 id);

private:
    TmodDb& FDb;
};

namespace PictureStore {

// The width of an image shown in a box of w x h pixels: the box's width, or for a box lower
// than three quarters of its width the height x 4 / 3 (a 4:3 photograph that fits).
int ImageWidth(int boxWidth, int boxHeight);
// The page that centres the image (an address or file path, escaped) in the box.
QString ImagePage(const QString& source, int boxWidth, int boxHeight);

// An address of a page of one of the photo-hosting services (Flickr, Google Photos), which is
// opened as a web page rather than shown as an image.
bool IsPhotoHostingPage(const QString& address);

}  // namespace PictureStore
