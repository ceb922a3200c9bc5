/*
 * Shows and edits the photo records of one plot observation. Grid row r stands for FRecords[r],
 * and edits, additions and deletions go to the database through FStore first and reach FRecords
 * only when that succeeded. FillGrid then rebuilds the cells, with FFilling raised so that its own
 * writes are not taken for edits. ShowPhoto chooses where the picture comes from, and
 * FetchWebPhoto keeps downloads in a temporary folder that showing a photo and reading its
 * metadata share.
 */
#include "PicturesFrame.h"

#include <QDate>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QSaveFile>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>
#include <cmath>

#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "core/HttpResponseModule.h"
#include "core/MainWindowServices.h"
#include "core/PhotoFolders.h"
#include "platform/image/ExifReader.h"
#include "platform/sqlite/JulianDay.h"
#include "platform/sqlite/SqlHelpers.h"
#include "platform/ui/UserDialogs.h"
#include "platform/ui/WebView.h"

namespace {

// A Julian day of 0 stands for no date and gives an empty cell; CellChanged turns an empty cell
// back into 0.
QString PictureDateText(double julianDay)
{
    if (julianDay == 0) return {};
    return QDateFromDateTime(JulianDayToDate(julianDay)).toString(Qt::ISODate);
}

// A coordinate of 0 means none was recorded and shows as empty; 5.5 shows as "5.500000".
QString PictureNumberText(double v)
{
    return v == 0 ? QString() : QString::number(v, 'f', 6);
}

}  // namespace

TframePictures::TframePictures(MainWindowServices& mainWindow, QWidget* parent)
    : QWidget(parent), FMainWindow(mainWindow), FStore(mainWindow.Db())
{
    setObjectName(QStringLiteral("framePictures"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* splitter = new QSplitter(Qt::Vertical, this);
    layout->addWidget(splitter);
    Browser = new ui::WebView(splitter);
    Browser->setObjectName(QStringLiteral("Browser"));
    auto* lower = new QWidget(splitter);
    auto* ll = new QVBoxLayout(lower);
    ll->setContentsMargins(0, 0, 0, 0);
    auto* tools = new QHBoxLayout;
    btnAdd = new QPushButton(QStringLiteral("Add photo"), lower);
    btnAdd->setToolTip(QStringLiteral("Add a photograph of the plot observation"));
    btnDelete = new QPushButton(QStringLiteral("Delete photo"), lower);
    btnDownload = new QPushButton(QStringLiteral("Download photo"), lower);
    tools->addWidget(btnAdd);
    tools->addWidget(btnDelete);
    tools->addWidget(btnDownload);
    tools->addStretch(1);
    ll->addLayout(tools);
    Grid = new QTableWidget(0, 6, lower);
    Grid->setObjectName(QStringLiteral("Grid"));
    Grid->setHorizontalHeaderLabels({QStringLiteral("URL"), QStringLiteral("Author"),
                                     QStringLiteral("Date"), QStringLiteral("Longitude"),
                                     QStringLiteral("Latitude"), QStringLiteral("Description")});
    // The column constants, these header labels and the text list in FillGrid have to keep one
    // common order.
    Grid->setColumnWidth(colURL, 250);
    Grid->setColumnWidth(colAuthor, 250);
    Grid->setColumnWidth(colDescription, 250);
    ll->addWidget(Grid, 1);
    connect(btnAdd, &QPushButton::clicked, this, [this] { AddPhotoFromDialog(); });
    connect(btnDelete, &QPushButton::clicked, this, [this] { DeletePhoto(); });
    connect(btnDownload, &QPushButton::clicked, this, [this] { DownloadPhoto(); });
    // cellChanged also fires when code sets an item, not only when the user edits; CellChanged
    // tells the two apart by FFilling.
    connect(Grid, &QTableWidget::cellChanged, this, &TframePictures::CellChanged);
    // While the grid is being filled the current cell may move without the user; the photo is not
    // loaded then, but the buttons are still updated.
    connect(Grid, &QTableWidget::currentCellChanged, this, [this](int row) {
        if (!FFilling && row >= 0) ShowPhoto(row);
        UpdateButtons();
    });
    UpdateButtons();
}

TframePictures::~TframePictures() = default;  // the private folder goes with its files

bool TframePictures::EditingAllowed() const
{
    return FMainWindow.AccessRoles().Contains(arEditor);
}

// Has to run after a change of the selection, the records or the plot observation. The current row
// is used as an index into FRecords, so the grid and the records must have the same length by
// then.
void TframePictures::UpdateButtons()
{
    const bool editor = EditingAllowed();
    const int row = Grid->currentRow();
    btnAdd->setEnabled(editor && FPlotObservationID > 0);
    btnDelete->setEnabled(editor && row >= 0);
    // Only an image kept in the database can be downloaded, and no editor role is needed for it.
    // The test of row comes first because it guards the index.
    btnDownload->setEnabled(row >= 0 && FStoresImages && !FRecords[size_t(row)].URL.isEmpty());
    Grid->setEditTriggers(editor
                              ? QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                              : QAbstractItemView::NoEditTriggers);
}

void TframePictures::UpdateTable(qint64 plotObservationID)
{
    // Asking for the plot observation already shown does nothing, so changes made to its photos
    // elsewhere are not picked up this way.
    if (plotObservationID == FPlotObservationID) return;
    try {
        // If Load throws, neither the records nor the id have changed: the old photos stay, and
        // the next call tries again.
        FRecords = FStore.Load(plotObservationID);
        FPlotObservationID = plotObservationID;
        // Whether the database keeps the images, read once per plot observation shown.
        FStoresImages = FStore.StoresImages();
        FillGrid();
        if (!FRecords.empty()) {
            Grid->setCurrentCell(0, colURL);
            // Called explicitly because setCurrentCell emits no signal when that cell is current
            // already, as it can be after another plot observation.
            ShowPhoto(0);
        } else {
            FPage.clear();
            ShowPage(QString());
        }
    } catch (const std::exception& e) {
        GeneralFunctions::ShowError(QString::fromUtf8(e.what()));
    }
    UpdateButtons();
}

void TframePictures::FillGrid()
{
    // Each setItem below emits cellChanged; without the flag each cell would be written back to
    // the database as an edit.
    FFilling = true;
    Grid->setRowCount(int(FRecords.size()));
    for (int r = 0; r < int(FRecords.size()); ++r) {
        const TPictureRecord& p = FRecords[size_t(r)];
        const QStringList texts{p.URL,
                                p.Author,
                                PictureDateText(p.Date),
                                PictureNumberText(p.Longitude),
                                PictureNumberText(p.Latitude),
                                p.Description};
        for (int c = 0; c < texts.size(); ++c) Grid->setItem(r, c, new QTableWidgetItem(texts[c]));
    }
    // An empty grid is enabled for editors only.
    Grid->setEnabled(!FRecords.empty() || EditingAllowed());
    FFilling = false;
}

// Validates one edited cell and saves its record. The change is made on a copy, so when the role,
// the value or the database refuses it, FRecords still holds the old values and FillGrid puts them
// back into the grid.
void TframePictures::CellChanged(int row, int column)
{
    if (FFilling || row < 0 || row >= int(FRecords.size())) return;
    TPictureRecord r = FRecords[size_t(row)];
    const QString text = Grid->item(row, column)->text().trimmed();
    bool ok = true;
    switch (column) {
        case colURL:
            r.URL = text;
            break;
        case colAuthor:
            r.Author = text;
            break;
        case colDescription:
            r.Description = text;
            break;
        case colDate: {
            const QDate d = QDate::fromString(text, Qt::ISODate);
            // An empty text clears the date; a text that is no ISO date such as 2020-05-31 is
            // refused below, before anything is stored.
            ok = text.isEmpty() || d.isValid();
            r.Date = text.isEmpty() ? 0 : DateToJulianDay(DateTimeFromQDate(d));
            break;
        }
        case colLongitude:
        case colLatitude: {
            // A decimal comma is accepted: "5,25" is read as 5.25, and an empty text as 0.
            const double v = text.isEmpty() ? 0 : QString(text).replace(',', '.').toDouble(&ok);
            // The limit depends on the column: 95 is accepted as a longitude but refused as a
            // latitude.
            ok = ok && std::abs(v) <= (column == colLongitude ? 180 : 90);
            (column == colLongitude ? r.Longitude : r.Latitude) = v;
            break;
        }
    }
    try {
        // The role is checked again at the time of saving, since the edit triggers were set
        // earlier. Throwing leads to the same catch as a bad value, which restores the cell.
        if (!EditingAllowed())
            throw std::runtime_error(
                "You are not allowed to modify data: log in with the 'Editor' or 'Manager' "
                "profile");
        if (!ok)
            throw std::runtime_error(
                QStringLiteral("'%1' is not a valid value").arg(text).toStdString());
        // Compared after trimming, so adding blanks around an address does not read the photo
        // again.
        const bool newAddress = column == colURL && r.URL != FRecords[size_t(row)].URL;
        // Runs before Update, so that the author, date and position taken from the photo are saved
        // together with the address.
        if (newAddress) FillFromPhoto(r);
        FStore.Update(r);
        FRecords[size_t(row)] = r;
        // The other columns may have changed along with the address, so the grid is rebuilt. After
        // other edits the cell keeps the text as typed.
        if (newAddress) {
            FillGrid();
            Grid->setCurrentCell(row, colURL);
            ShowPhoto(row);
        }
    } catch (const std::exception& e) {
        GeneralFunctions::ShowWarning(QString::fromUtf8(e.what()));
        FillGrid();
    }
}

// Completes a record whose address has changed. An author already entered is kept, while the date
// and position found in the photo replace the old ones. The date of the plot observation is used
// only when the photo has none and the record has none either.
void TframePictures::FillFromPhoto(TPictureRecord& r)
{
    if (r.URL.isEmpty()) return;
    // The warning does not stop the edit: CellChanged still saves the address, with the other
    // fields untouched.
    if (!PhotoFolders::IsWebAddress(r.URL) && !QFileInfo(r.URL).isFile()) {
        GeneralFunctions::ShowWarning(QStringLiteral("File not found"));
        return;
    }
    TmodDb& db = FMainWindow.Db();
    if (r.Author.isEmpty())
        r.Author = db.GetFieldData(QStringLiteral("AUTHOR"), FPlotObservationID).toString();
    TPhotoMetadata metadata;
    if (ReadMetadata(r.URL, metadata)) {
        if (metadata.Taken.isValid())
            r.Date = DateToJulianDay(DateTimeFromQDate(metadata.Taken.date()));
        // A position of exactly 0, 0 is treated as not recorded; one coordinate of 0 with the
        // other set is accepted.
        if (metadata.HasPosition && (metadata.Longitude != 0 || metadata.Latitude != 0)) {
            r.Longitude = metadata.Longitude;
            r.Latitude = metadata.Latitude;
        }
        if (metadata.Taken.isValid()) return;
    }
    if (r.Date == 0) {
        const QVariant date = db.GetFieldData(QStringLiteral("DATE"), FPlotObservationID);
        if (date.isValid() && date.toDouble() != 0) r.Date = date.toDouble();
    }
}

// Returns the local path of a downloaded photo and throws when it cannot be had. Showing a photo
// after its metadata was read thus needs no second download.
QString TframePictures::FetchWebPhoto(const QString& address)
{
    const QString url = address.trimmed();
    // The file is checked as well as the entry, so a photo that has gone from the folder is
    // fetched again.
    if (const auto known = FDownloaded.constFind(url);
        known != FDownloaded.constEnd() && QFileInfo::exists(*known))
        return *known;
    if (!FTempDir.isValid()) throw std::runtime_error("No temporary folder for the photo");
    TModHttpResponse http;
    net::HttpClient& client = http.NetHTTPClient();
    client.Options().ConnectTimeoutMs = 15000;
    client.Options().IdleTimeoutMs = 30000;
    QElapsedTimer clock;
    // Started before the request, so connecting counts towards the time limit. The clock is read
    // only when progress is reported; a server that sends nothing is left to the idle timeout.
    clock.start();
    QString refusal;
    // Stops a download that is too large or too slow. The announced total is tested too, so an
    // oversized photo can be refused before its bytes have arrived. The shift turns bytes into
    // whole MB: 52428800 >> 20 gives 50.
    client.SetProgress([&](qint64 received, qint64 total) {
        if (received > MaxDownloadBytes || total > MaxDownloadBytes)
            refusal = QStringLiteral("the photo is larger than %1 MB").arg(MaxDownloadBytes >> 20);
        else if (clock.elapsed() > MaxDownloadMs)
            refusal = QStringLiteral("no photo within %1 s").arg(MaxDownloadMs / 1000);
        return refusal.isEmpty();
    });
    QByteArray bytes;
    try {
        ui::WaitCursor wait;
        http.GetResponse(url, &bytes);
    } catch (const net::HttpError& e) {
        // A refusal set by the callback explains the failure better than the client's own error,
        // so it replaces it; other network errors pass on unchanged.
        if (!refusal.isEmpty())
            throw std::runtime_error(
                QStringLiteral("Cannot fetch %1: %2").arg(url, refusal).toStdString());
        throw;
    }
    const QString path =
        FTempDir.filePath(QStringLiteral("download-%1.jpg").arg(FDownloaded.size() + 1));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw std::runtime_error(QStringLiteral("Cannot write '%1'").arg(path).toStdString());
    // Entered only after the file is complete, so a failed download or write is tried again next
    // time.
    FDownloaded.insert(url, path);
    return path;
}

// Returns false when there is nothing to use, after a warning if the download or the reading
// failed, and without one if the photo simply holds no data. It does not throw for a failed
// download, so an address can be saved while the network is down.
bool TframePictures::ReadMetadata(const QString& address, TPhotoMetadata& metadata)
{
    metadata = {};
    QString path = address.trimmed();
    if (PhotoFolders::IsWebAddress(path)) {
        try {
            path = FetchWebPhoto(path);
        } catch (const std::exception& e) {
            GeneralFunctions::ShowWarning(DownloadFailedMessage + QLatin1Char('\n') +
                                          QString::fromUtf8(e.what()));
            return false;
        }
    }
    exif::ExifInfo info;
    try {
        info = exif::ReadFile(path);
    } catch (const exif::Error&) {
        GeneralFunctions::ShowWarning(NoMetadataMessage);
        return false;
    }
    if (!info.HasData) return false;
    metadata.Taken = info.Taken;
    metadata.HasPosition = info.HasPosition;
    metadata.Longitude = info.Longitude;
    metadata.Latitude = info.Latitude;
    return true;
}

bool TframePictures::AddPhoto(const QString& path)
{
    if (!EditingAllowed()) {
        GeneralFunctions::ShowWarning(QStringLiteral(
            "You are not allowed to modify data: log in with the 'Editor' or 'Manager' profile"));
        return false;
    }
    if (FPlotObservationID <= 0) return false;
    try {
        // The file is read once; the same bytes supply the metadata here and are stored as the
        // image below.
        const QByteArray bytes = exif::ReadJpegFile(path);
        const exif::ExifInfo info = exif::Read(bytes, QFileInfo(path).fileName());
        TmodDb& db = FMainWindow.Db();
        TPictureRecord r;
        r.PlotObservationID = FPlotObservationID;
        r.URL = path;
        r.Author = db.GetFieldData(QStringLiteral("AUTHOR"), FPlotObservationID).toString();
        if (info.Taken.isValid()) {
            r.Date = DateToJulianDay(DateTimeFromQDate(info.Taken.date()));
        } else {
            const QVariant date = db.GetFieldData(QStringLiteral("DATE"), FPlotObservationID);
            if (date.isValid() && date.toDouble() != 0) r.Date = date.toDouble();
        }
        if (info.HasPosition && (info.Longitude != 0 || info.Latitude != 0)) {
            r.Longitude = info.Longitude;
            r.Latitude = info.Latitude;
        }
        // trimmed() removes the blank that is left when only the make or only the model is known.
        if (!info.Make.isEmpty() || !info.Model.isEmpty())
            r.Description = (info.Make + QLatin1Char(' ') + info.Model).trimmed();
        // The record and its image are committed together, so a failure between the two steps does
        // not commit a record without its image. Insert comes first because StoreImage needs the
        // new id.
        sqlite::Transaction transaction(db.DBMain);
        r.ID = FStore.Insert(r);
        FStoresImages = FStore.StoresImages();  // the first photo can create the table
        if (FStoresImages) FStore.StoreImage(r.ID, bytes);
        transaction.Commit();
        // Added only after the commit, so the grid does not show a photo that the database
        // refused.
        FRecords.push_back(r);
        FillGrid();
        Grid->setCurrentCell(int(FRecords.size()) - 1, colURL);
        ShowPhoto(int(FRecords.size()) - 1);
        UpdateButtons();
        return true;
    } catch (const exif::Error& e) {
        GeneralFunctions::ShowWarning(e.Message);
    } catch (const std::exception& e) {
        GeneralFunctions::ShowError(QString::fromUtf8(e.what()));
    }
    return false;
}

void TframePictures::AddPhotoFromDialog()
{
    const QString path = ui::Dialogs().OpenFileName(QStringLiteral("Add photo"), PhotoFilter, {});
    // An empty path means that the dialog was cancelled.
    if (!path.isEmpty()) AddPhoto(path);
}

void TframePictures::DeletePhoto()
{
    const int row = Grid->currentRow();
    if (row < 0 || row >= int(FRecords.size())) return;
    if (!EditingAllowed()) {
        GeneralFunctions::ShowWarning(QStringLiteral(
            "You are not allowed to modify data: log in with the 'Editor' or 'Manager' profile"));
        return;
    }
    if (!GeneralFunctions::AskYesNo(
            QStringLiteral("Delete photo '%1'?").arg(FRecords[size_t(row)].URL)))
        return;
    try {
        // The database goes first: if Remove throws, the record stays in the list and in the grid.
        FStore.Remove(FRecords[size_t(row)].ID);
        FRecords.erase(FRecords.begin() + row);
        FillGrid();
        // The page is cleared explicitly, as FillGrid keeps a moved selection from showing the
        // neighbouring photo.
        FPage.clear();
        ShowPage(QString());
    } catch (const std::exception& e) {
        GeneralFunctions::ShowError(QString::fromUtf8(e.what()));
    }
    UpdateButtons();
}

// Tries the sources in this order: the image stored in the database, a photo hosting page, a web
// address, and finally the address as a local path. A stored image can be shown even when the
// original file has moved. The result is the HTML written to the browser, empty when the row is
// invalid or a hosting page was opened.
QString TframePictures::ShowPhoto(int row)
{
    if (row < 0 || row >= int(FRecords.size())) return {};
    const TPictureRecord& r = FRecords[size_t(row)];
    QString source;
    try {
        const QByteArray bytes = FStore.Image(r.ID);
        if (!bytes.isEmpty() && FTempDir.isValid()) {
            // Named by the record id, so showing the photo again overwrites its file instead of
            // adding another.
            source = FTempDir.filePath(QStringLiteral("photo-%1.jpg").arg(r.ID));
            QSaveFile file(source);
            if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() ||
                !file.commit())
                source.clear();
        } else if (PictureStore::IsPhotoHostingPage(r.URL)) {
            // The address leads to a web page and not to an image file, so the browser opens it
            // directly and no page is written here.
            FPage.clear();
            Browser->Navigate(r.URL.trimmed());
            return FPage;
        } else if (PhotoFolders::IsWebAddress(r.URL)) {
            try {
                source = FetchWebPhoto(r.URL);
            } catch (const std::exception& e) {
                // The box says why it stays empty.
                FPage = QStringLiteral("<p>%1</p><p>%2</p>")
                            .arg(DownloadFailedMessage.toHtmlEscaped(),
                                 QString::fromUtf8(e.what()).toHtmlEscaped());
                ShowPage(FPage);
                return FPage;
            }
        } else {
            source = r.URL;
        }
    } catch (const std::exception& e) {
        // After a failure the page is still built, with whatever source was set by then, so that
        // the previous photo does not stay on screen beside another row.
        GeneralFunctions::ShowWarning(QString::fromUtf8(e.what()));
    }
    FPage = PictureStore::ImagePage(source, Browser->viewport()->width(),
                                    Browser->viewport()->height());
    ShowPage(FPage);
    return FPage;
}

void TframePictures::ShowPage(const QString& html)
{
    // A page written after a web page takes its pictures from this computer again.
    const QString scheme = Browser->Url().scheme();
    // The blank page is also needed at the very start, when the browser has no document to write
    // into.
    if (!Browser->HasDocument() || scheme == QLatin1String("http") ||
        scheme == QLatin1String("https"))
        Browser->Navigate(QStringLiteral("about:blank"));
    Browser->WriteDocument(html);
}

// Saves the copy held in the database; the address of the photo is not fetched for it.
void TframePictures::DownloadPhoto()
{
    const int row = Grid->currentRow();
    if (row < 0 || row >= int(FRecords.size())) return;
    const TPictureRecord& r = FRecords[size_t(row)];
    // Only the last extension is replaced: "plot.12.jpg" is offered as "plot.12.jpeg".
    const QString name = QFileInfo(r.URL).completeBaseName() + QStringLiteral(".jpeg");
    const QString target = ui::Dialogs().SaveFileName(
        QStringLiteral("Download photo"), QStringLiteral("Image files (*.jpeg)|*.jpeg"), name);
    if (target.isEmpty()) return;
    try {
        const QByteArray bytes = FStore.Image(r.ID);
        // A record without a stored image ends here, and no file is created.
        if (bytes.isEmpty()) return;
        // QSaveFile replaces the target only on commit, so a failed write leaves an existing file
        // as it was.
        QSaveFile file(target);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
            throw std::runtime_error(QStringLiteral("Cannot write '%1'").arg(target).toStdString());
    } catch (const std::exception& e) {
        GeneralFunctions::ShowWarning(QString::fromUtf8(e.what()));
    }
}
