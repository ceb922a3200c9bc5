/*
 * Reads and writes the picture records of plot observations, with optional image bytes in the same
 * table, and builds the small HTML page that shows one picture. Load and BindRecord mirror each
 * other: a zero date or position in a record stands for NULL in the database. Image bytes travel
 * separately through StoreImage and Image, so Load, Insert and Update never touch them.
 */
#include "PictureStore.h"

#include <QUrl>

#include "core/DbModule.h"

std::vector<TPictureRecord> TPictureStore::Load(qint64 plotObservationID)
{
    std::vector<TPictureRecord> rows;
    auto st = FDb.DBMain.Prepare(QStringLiteral(
        "SELECT ID, PlotObservationID, URL, Author, Date, Longitude, Latitude, Description FROM "
        "Pictures WHERE PlotObservationID = ? ORDER BY ID"));
    st->Bind_Int64(1, plotObservationID);
    while (st->Step() == TDISQLite3Statement::StepRow) {
        TPictureRecord r;
        r.ID = st->Column_Int64(0);
        r.PlotObservationID = st->Column_Int64(1);
        r.URL = st->Column_Str(2);
        r.Author = st->Column_Str(3);
        r.Date = st->Column_IsNull(4) ? 0 : st->Column_Double(4);
        r.Longitude = st->Column_IsNull(5) ? 0 : st->Column_Double(5);
        r.Latitude = st->Column_IsNull(6) ? 0 : st->Column_Double(6);
        r.Description = st->Column_Str(7);
        rows.push_back(r);
    }
    return rows;
}

namespace {

// Fills placeholders 1 to 7, whose order Insert and Update share; a column added to one statement
// must be added to the other and here. Update binds its ID as the eighth.
void BindRecord(TDISQLite3Statement& st, const TPictureRecord& r)
{
    st.Bind_Int64(1, r.PlotObservationID);
    st.Bind_Str(2, r.URL);
    st.Bind_Str(3, r.Author);
    if (r.Date != 0)
        st.Bind_Double(4, r.Date);
    else
        st.Bind_Null(4);
    // The position counts as absent only when both values are 0, so a point on the equator or the
    // prime meridian, such as 0 and 51.5, is kept.
    if (r.Longitude != 0 || r.Latitude != 0) {
        st.Bind_Double(5, r.Longitude);
        st.Bind_Double(6, r.Latitude);
    } else {
        st.Bind_Null(5);
        st.Bind_Null(6);
    }
    st.Bind_Str(7, r.Description);
}

}  // namespace

qint64 TPictureStore::Insert(const TPictureRecord& record)
{
    auto st = FDb.DBMain.Prepare(QStringLiteral(
        "INSERT INTO Pictures (PlotObservationID, URL, Author, Date, Longitude, Latitude, "
        "Description) VALUES (?, ?, ?, ?, ?, ?, ?)"));
    BindRecord(*st, record);
    st->Step();
    // Must directly follow the insert, as another insert on this connection would change the
    // value. The ID inside the record is ignored.
    return FDb.DBMain.LastInsertRowID();
}

void TPictureStore::Update(const TPictureRecord& record)
{
    auto st = FDb.DBMain.Prepare(QStringLiteral(
        "UPDATE Pictures SET PlotObservationID = ?, URL = ?, Author = ?, Date = ?, Longitude = ?, "
        "Latitude = ?, Description = ? WHERE ID = ?"));
    BindRecord(*st, record);
    st->Bind_Int64(8, record.ID);
    st->Step();
}

void TPictureStore::Remove(qint64 id)
{
    auto st = FDb.DBMain.Prepare(QStringLiteral("DELETE FROM Pictures WHERE ID = ?"));
    st->Bind_Int64(1, id);
    st->Step();
}

bool TPictureStore::StoresImages()
{
    return FDb.PhotosStored() &&
           FDb.ColumnExists(FDb.DBMain, QStringLiteral("Pictures"), QStringLiteral("Picture"));
}

// Needs StoresImages to be true, since the statement names the Picture column; Image makes that
// check itself.
void TPictureStore::StoreImage(qint64 id, const QByteArray& bytes)
{
    auto st = FDb.DBMain.Prepare(QStringLiteral("UPDATE Pictures SET Picture = ? WHERE ID = ?"));
    st->Bind_Blob(1, bytes);
    st->Bind_Int64(2, id);
    st->Step();
}

QByteArray TPictureStore::Image(qint64 id)
{
    if (!StoresImages()) return {};
    auto st = FDb.DBMain.Prepare(QStringLiteral("SELECT Picture FROM Pictures WHERE ID = ?"));
    st->Bind_Int64(1, id);
    if (st->Step() != TDISQLite3Statement::StepRow || st->Column_IsNull(0)) return {};
    const QByteArray bytes = st->Column_Blob(0);
    // Three bytes or fewer come back as an empty array, the same result as for a missing row or
    // NULL.
    return bytes.size() < 4 ? QByteArray() : bytes;  // the column's default 0 is no image
}

namespace PictureStore {

// Fits a 4:3 picture into the box. For 800 by 300, the height is below 600, so it limits the width
// to 400; for 400 by 300 the full 400 is used.
int ImageWidth(int boxWidth, int boxHeight)
{
    if (boxHeight < boxWidth * 3 / 4) return boxHeight * 4 / 3;
    return boxWidth;
}

QString ImagePage(const QString& source, int boxWidth, int boxHeight)
{
    QString src = source;
    // A source that doesn't start with "http" is taken as a local path and turned into a file URL;
    // an empty one stays empty.
    if (!src.isEmpty() && !src.startsWith(QLatin1String("http"), Qt::CaseInsensitive))
        src = QUrl::fromLocalFile(source).toString();
    return QStringLiteral(
               "<html><body style=\"border:0;margin:0\"><table width=\"100%\" height=\"100%\">"
               "<tr><td align=\"center\" valign=\"middle\"><img border=\"0\" src=\"%1\" "
               "width=\"%2\"></td></tr></table></body></html>")
        .arg(src.toHtmlEscaped())
        .arg(ImageWidth(boxWidth, boxHeight));
}

bool IsPhotoHostingPage(const QString& address)
{
    const QString host = QUrl(address.trimmed()).host().toLower();
    if (host.isEmpty()) return false;
    for (const QLatin1String fragment :
         {QLatin1String("flickr.com"), QLatin1String("photos.google.com")})
        if (host.contains(fragment)) return true;
    return false;
}

}  // namespace PictureStore
