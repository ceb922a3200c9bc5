// Photographs of a plot observation: EXIF data of a JPEG written by the test itself (an
// independent TIFF/EXIF writer) read back, photographs added to the fixture database with the
// image bytes stored, files that are no (whole) JPEG refused, the editor role, the image page
// and its private temporary files, addresses typed into the grid (files and web addresses
// served by a local HTTP server, with their failures), pages of photo-hosting services, and
// the dataset view's tab.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextBrowser>
#include <QtEndian>

#include "core/DbModule.h"
#include "dataset/Forms/DatasetFrame.h"
#include "dataset/Forms/PicturesFrame.h"
#include "dataset/PictureStore.h"
#include "platform/image/ExifReader.h"
#include "platform/ui/WebView.h"
#include "support/LocalHttpServer.h"
#include "support/PlotDataCase.h"
#include "support/TempFolder.h"

namespace {

// A little-endian TIFF block with IFD0 (make, model, pointers), the EXIF IFD (date taken) and
// the GPS IFD (latitude and longitude in degrees, minutes, seconds).
struct TiffEntry {
    // Count is the number of values of the given type, not of bytes: three rationals take 24
    // bytes. Tiff() writes it as given without comparing it with Data, so a test can build entries
    // with false sizes.
    quint16 Tag, Type;
    quint32 Count;
    QByteArray Data;  // the value bytes
};

// The closing NUL is part of an EXIF text and is counted: "TestCam" has 7 letters and a count of
// 8.
QByteArray Ascii(const char* text)
{
    return QByteArray(text) + '\0';
}

// Each value takes 8 bytes, numerator first and then denominator; {2400, 100} stands for 24.
QByteArray Rationals(std::initializer_list<std::pair<quint32, quint32>> values)
{
    QByteArray b;
    for (const auto& [n, d] : values) {
        char buf[8];
        qToLittleEndian<quint32>(n, buf);
        qToLittleEndian<quint32>(d, buf + 4);
        b.append(buf, 8);
    }
    return b;
}

QByteArray Long(quint32 v)
{
    char buf[4];
    qToLittleEndian<quint32>(v, buf);
    return QByteArray(buf, 4);
}

// Lays out the IFDs one after the other, each followed by its out-of-line values; pointer
// entries (tags 0x8769 and 0x8825) get the offset of the IFD with the index in their data.
QByteArray Tiff(std::vector<std::vector<TiffEntry>> ifds)
{
    // The first pass only computes where each IFD will start, because a pointer entry in IFD0
    // needs the offset of an IFD written later. The second pass writes the bytes and must use the
    // same sizes.
    std::vector<quint32> offsets;
    quint32 at = 8;
    for (const auto& ifd : ifds) {
        offsets.push_back(at);
        // Two bytes for the entry count, 12 for each entry and 4 for the link to the next IFD.
        // IFD0 of CameraJpeg() has four entries, so 2 + 48 + 4 = 54, plus two texts of 8 bytes
        // makes 70; starting at 8, it puts the EXIF IFD at 78.
        quint32 size = 2 + 12 * quint32(ifd.size()) + 4;
        for (const TiffEntry& e : ifd)
            if (e.Data.size() > 4) size += quint32(e.Data.size() + (e.Data.size() & 1));
        at += size;
    }
    // The length is given because the header contains a NUL, at which a plain string would end.
    QByteArray out("II*\0", 4);
    out += Long(8);
    for (size_t i = 0; i < ifds.size(); ++i) {
        auto& ifd = ifds[i];
        // Long values start right behind this IFD's table. Like all offsets here, this one counts
        // from the start of the TIFF block and not of the JPEG.
        quint32 data = offsets[i] + 2 + 12 * quint32(ifd.size()) + 4;
        QByteArray table, values;
        char count[2];
        qToLittleEndian<quint16>(quint16(ifd.size()), count);
        table.append(count, 2);
        for (TiffEntry& e : ifd) {
            // Swaps the IFD index for its offset before the size is looked at. Both the index text
            // and the offset fit into 4 bytes, so the sizes of the first pass stay right. The
            // index must name an IFD in the list.
            if (e.Tag == 0x8769 || e.Tag == 0x8825) e.Data = Long(offsets[size_t(e.Data.toInt())]);
            char head[8];
            qToLittleEndian<quint16>(e.Tag, head);
            qToLittleEndian<quint16>(e.Type, head + 2);
            qToLittleEndian<quint32>(e.Count, head + 4);
            table.append(head, 8);
            // A value of up to 4 bytes is stored in the entry itself, filled up with zeros; a
            // longer one goes behind the table and the entry holds its offset. Odd lengths get a
            // padding byte, which the first pass has counted too.
            if (e.Data.size() <= 4) {
                table += e.Data.leftJustified(4, '\0');
            } else {
                table += Long(data + quint32(values.size()));
                values += e.Data;
                if (e.Data.size() & 1) values += '\0';
            }
        }
        // Zero means that no IFD follows in the chain; the EXIF and GPS IFDs are reached only
        // through their pointer entries.
        table += Long(0);
        out += table + values;
    }
    return out;
}

// Serves both as the photograph without EXIF data and as the image into which JpegWithExif()
// inserts its segment.
QByteArray PlainJpeg()
{
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(QColor(120, 160, 60));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    return bytes;
}

// A JPEG with an APP1 EXIF segment right after the start-of-image marker.
QByteArray JpegWithExif(const QByteArray& tiff)
{
    const QByteArray plain = PlainJpeg();
    QByteArray app1 = QByteArray("Exif\0\0", 6) + tiff;
    char len[2];
    // The segment length includes its own two bytes but not the marker, and is big-endian as JPEG
    // requires, although the TIFF block inside is little-endian. It has 16 bits, so the block must
    // stay below 64 KB.
    qToBigEndian<quint16>(quint16(app1.size() + 2), len);
    return plain.left(2) + QByteArray("\xFF\xE1", 2) + QByteArray(len, 2) + app1 + plain.mid(2);
}

// The position is 52 + 5/60 + 24/3600 = 52.09 north and 5 + 7/60 + 30/3600 = 5.125 west, which
// reads back as -5.125. Each call builds the same bytes, so tests compare stored or downloaded
// files with a fresh call.
QByteArray CameraJpeg()
{
    constexpr quint16 ascii = 2, longType = 4, rational = 5, byte = 1;
    return JpegWithExif(Tiff({
        {{0x010F, ascii, 8, Ascii("TestCam")},
         {0x0110, ascii, 8, Ascii("Model 7")},
         {0x8769, longType, 1, "1"},
         {0x8825, longType, 1, "2"}},
        {{0x9003, ascii, 20, Ascii("2021:06:15 10:30:00")}},
        {{0x0000, byte, 4, QByteArray("\x02\x02\x00\x00", 4)},
         {0x0001, ascii, 2, Ascii("N")},
         {0x0002, rational, 3, Rationals({{52, 1}, {5, 1}, {2400, 100}})},
         {0x0003, ascii, 2, Ascii("W")},
         {0x0004, rational, 3, Rationals({{5, 1}, {7, 1}, {30, 1}})}},
    }));
}

// A failed ASSERT leaves only this function, not the calling test. The file is closed on return,
// so the code under test finds it complete.
void Write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

TEST(ExifReaderTest, DateCameraAndGpsPositionOfAJpegReadBack)
{
    const exif::ExifInfo info = exif::Read(CameraJpeg());
    ASSERT_TRUE(info.HasData);
    EXPECT_EQ(info.Make, "TestCam");
    EXPECT_EQ(info.Model, "Model 7");
    EXPECT_EQ(info.Taken, QDateTime(QDate(2021, 6, 15), QTime(10, 30, 0)));
    ASSERT_TRUE(info.HasPosition);
    EXPECT_NEAR(info.Latitude, 52.09, 1e-9);
    EXPECT_NEAR(info.Longitude, -5.125, 1e-9);

    // Missing EXIF data is no error: the read returns normally with both flags false.
    const exif::ExifInfo none = exif::Read(PlainJpeg());
    EXPECT_FALSE(none.HasData);
    EXPECT_FALSE(none.HasPosition);
}

TEST(ExifReaderTest, DamagedAndHostileFilesAreRefusedOrReadWithoutHarm)
{
    // The name passed to the reader comes back in the message. The truncated file still begins as
    // a JPEG and therefore gets the message about an incomplete image instead of the one about a
    // wrong type.
    const struct {
        const char* Name;
        QByteArray Bytes;
        const char* Message;
    } refused[] = {
        {"text", "not an image at all", "'text' is not a JPEG image"},
        {"png",
         [] {
             QByteArray b;
             QBuffer buf(&b);
             buf.open(QIODevice::WriteOnly);
             QImage(4, 4, QImage::Format_RGB32).save(&buf, "PNG");
             return b;
         }(),
         "'png' is not a JPEG image"},
        {"truncated", CameraJpeg().left(CameraJpeg().size() / 2),
         "'truncated' is not a complete JPEG image"},
        {"empty", QByteArray(), "'empty' is not a JPEG image"},
    };
    for (const auto& c : refused) {
        try {
            exif::Read(c.Bytes, c.Name);
            // Reports a missing exception without stopping, so the remaining cases still run.
            ADD_FAILURE() << c.Name << " was read";
        } catch (const exif::Error& e) {
            EXPECT_EQ(e.Message, c.Message);
        }
    }
    // EXIF whose counts and offsets point far outside the block: read, nothing invented.
    constexpr quint16 rational = 5, longType = 4;
    // The first count means 0x40000000 * 8 = 0x200000000 bytes, whose low 32 bits are zero, so the
    // size has to be computed in more than 32 bits. The second entry has a normal count but an
    // offset far past the end. Both hold just 4 bytes of data, which Tiff() writes where a reader
    // looks for the offset.
    QByteArray hostile = Tiff({{{0x8825, longType, 1, "1"}},
                               {{0x0002, rational, 0x40000000, Long(0x7FFFFFF0)},
                                {0x0004, rational, 3, Long(0xFFFFFF00)}}});
    const exif::ExifInfo info = exif::Read(JpegWithExif(hostile), "hostile");
    EXPECT_FALSE(info.HasPosition);
    EXPECT_FALSE(info.Taken.isValid());
}

TEST(PictureStoreTest, TheImagePageScalesToItsBoxAndEscapesTheAddress)
{
    // The results fit the smaller of the box width and 4/3 of its height: 400 * 4/3 gives 533, a
    // narrow box gives its own width of 400, and 800 by 600 fits exactly.
    EXPECT_EQ(PictureStore::ImageWidth(800, 400), 533);
    EXPECT_EQ(PictureStore::ImageWidth(400, 800), 400);
    EXPECT_EQ(PictureStore::ImageWidth(800, 600), 800);
    // The quote in the address would end the src attribute and let the rest become markup, so the
    // quote and the angle brackets have to be escaped.
    const QString page =
        PictureStore::ImagePage("https://example.org/a.jpg\"><script>alert(1)</script>", 800, 400);
    EXPECT_TRUE(
        page.contains("src=\"https://example.org/a.jpg&quot;&gt;&lt;script&gt;alert(1)"
                      "&lt;/script&gt;\" width=\"533\""))
        << page.toStdString();
    EXPECT_FALSE(page.contains("<script>"));
}

class PicturesFrameTest : public plotdata::PlotDataCase {
protected:
    void SetUp() override
    {
        // The base class comes first, since the frame is built on its Main(). The roles are set
        // before the frame exists, so it starts with editing allowed.
        plotdata::PlotDataCase::SetUp();
        Main().Roles = TSetOfAccessRoles{arViewer, arEditor};
        Frame = std::make_unique<TframePictures>(Main());
        Frame->resize(800, 600);
        Frame->show();
        Frame->UpdateTable(1);
    }
    void TearDown() override
    {
        // The frame refers to Main() and has to go before the base class takes that down.
        Frame.reset();
        plotdata::PlotDataCase::TearDown();
    }
    // Adds the column for the image bytes and switches storing on. Tests that do not call this
    // work with addresses alone.
    void StorePhotosInDatabase()
    {
        Exec("ALTER TABLE Pictures ADD COLUMN Picture BLOB DEFAULT 0");
        Db().SetPhotosStored(true);
    }

    // One photograph row of observation 1 with an empty address, shown in the frame.
    void EmptyRow()
    {
        Exec("DELETE FROM Pictures");
        Exec("INSERT INTO Pictures (PlotObservationID, URL) VALUES (1, '')");
        // Going to another observation and back makes the frame show the rows that were just
        // changed directly in the database.
        Frame->UpdateTable(2);
        Frame->UpdateTable(1);
        ASSERT_EQ(Frame->Grid->rowCount(), 1);
    }
    void TypeAddress(const QString& address)
    {
        // Setting the text raises the grid's change signal just as an edit by the user does. The
        // tests check the outcome right after this call, so a download must be finished when it
        // returns. Row 0 has to exist.
        Frame->Grid->item(0, TframePictures::colURL)->setText(address);
    }
    // Meant for a table with a single photograph. Longitude comes before latitude, and date()
    // drops the time of day.
    QVariantList Stored() const
    {
        return Row("SELECT URL, Author, date(Date), Longitude, Latitude FROM Pictures");
    }

    // Source photographs lie here, apart from the frame's own folder, so tests can check that
    // folder's exact contents.
    testsupport::TempFolder Files;
    std::unique_ptr<TframePictures> Frame;
};

TEST_F(PicturesFrameTest, ATypedWebAddressIsDownloadedAndFillsAuthorDateAndPosition)
{
    testsupport::LocalHttpServer server;
    server.Serve("/camera.jpg", CameraJpeg(), "image/jpeg");
    Exec(
        "INSERT INTO PlotObservationHeaderData (PlotObservationID, FieldID, ValueString) "
        "SELECT 1, ID, 'Anna Jansen' FROM Fields WHERE FieldName = 'AUTHOR'");
    EmptyRow();
    const QString url = server.Url("/camera.jpg");
    TypeAddress(url);
    EXPECT_EQ(Dialogs->Texts(), QStringList());
    EXPECT_EQ(Stored(), (QVariantList{url, "Anna Jansen", "2021-06-15", -5.125, 52.09}));
    EXPECT_EQ(Frame->Grid->item(0, TframePictures::colAuthor)->text(), "Anna Jansen");
    EXPECT_EQ(Frame->Grid->item(0, TframePictures::colDate)->text(), "2021-06-15");
    // Downloaded once into the frame's private folder and shown from there.
    EXPECT_EQ(server.Requests(), QList<QByteArray>{"/camera.jpg"});
    // Downloads are named by a running number and not by the name in the address.
    const QString copy = QDir(Frame->TempFolder()).filePath("download-1.jpg");
    QFile file(copy);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), CameraJpeg());
    EXPECT_TRUE(Frame->Page().contains(QUrl::fromLocalFile(copy).toString()))
        << Frame->Page().toStdString();

    // An author already given stays.
    Exec("UPDATE Pictures SET Author = 'Piet'");
    Frame->UpdateTable(2);
    Frame->UpdateTable(1);
    const QString local = Files.File("camera.jpg");
    Write(local, CameraJpeg());
    TypeAddress(local);
    // The header field still says "Anna Jansen", but the author in the row wins. Date and position
    // are taken from the local file in the same way as from a download.
    EXPECT_EQ(Stored(), (QVariantList{local, "Piet", "2021-06-15", -5.125, 52.09}));
}

TEST_F(PicturesFrameTest, AddressesWithoutReadableMetadataWarnAndTakeTheObservationsDate)
{
    testsupport::LocalHttpServer server;
    server.ServeStatus("/gone.jpg", 404);
    // Announced larger than a photograph may be.
    server.ServeCut("/huge.jpg", QByteArray(qsizetype(TframePictures::MaxDownloadBytes) + 1, 'x'),
                    4096);
    server.Serve("/plain.jpg", PlainJpeg(), "image/jpeg");
    const QString notes = Files.File("notes.jpg");
    Write(notes, "these are field notes, not a photograph");
    const QString missing = Files.File("missing.jpg");
    // The address is kept in every case. Where a photograph fails or has no EXIF data, the date
    // falls back to 2019-06-12, that of the observation; for the missing file it stays null.
    const struct {
        QString Address;
        QStringList Messages;
        QVariant Date;
    } cases[] = {
        {server.Url("/gone.jpg"),
         {"Downloading photo from cloud failed\nCannot fetch " + server.Url("/gone.jpg") +
          ": HTTP 404 Not Found"},
         "2019-06-12"},
        {server.Url("/huge.jpg"),
         {"Downloading photo from cloud failed\nCannot fetch " + server.Url("/huge.jpg") +
          ": the photo is larger than 64 MB"},
         "2019-06-12"},
        {notes,
         {"Unable to read metadata from photo.\nMetadata will be taken from the plot observation"},
         "2019-06-12"},
        // Without EXIF data: no message.
        {server.Url("/plain.jpg"), {}, "2019-06-12"},
        // Nothing is read from a file that is not there; the address is kept.
        {missing, {"File not found"}, QVariant()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Address.toStdString());
        // Each case starts from one empty row and no messages, as otherwise the results of the
        // case before would mix in.
        EmptyRow();
        Dialogs->Messages.clear();
        TypeAddress(c.Address);
        EXPECT_EQ(Dialogs->Texts(), c.Messages);
        EXPECT_EQ(Stored(), (QVariantList{c.Address, QString(), c.Date, QVariant(), QVariant()}));
    }
    // A download that failed leaves no file behind.
    EXPECT_EQ(QDir(Frame->TempFolder()).entryList(QDir::Files), QStringList{"download-1.jpg"});
}

TEST_F(PicturesFrameTest, APhotoHostingAddressOpensItsPageInsteadOfAnImage)
{
    // The host decides, whatever its letter case. "flickr.com" in a file name or folder does not
    // make an address a hosting page.
    const struct {
        const char* Address;
        bool Page;
    } cases[] = {{"https://www.flickr.com/photos/anna/5012", true},
                 {"https://photos.google.com/share/AF1Qip", true},
                 {"HTTPS://WWW.FLICKR.COM/photos/anna/5012", true},
                 {"https://example.org/flickr.com.jpg", false},
                 {"/home/anna/flickr.com/p.jpg", false},
                 {"", false}};
    for (const auto& c : cases)
        EXPECT_EQ(PictureStore::IsPhotoHostingPage(c.Address), c.Page) << c.Address;

    // The page is opened in the browser (stopped here before it would go to the web).
    const QString address = "https://www.flickr.com/photos/anna/5012";
    Exec("INSERT INTO Pictures (PlotObservationID, URL) VALUES (2, ?)", {address});
    QList<QUrl> visited;
    // Set before UpdateTable(2), which starts the navigation. Returning false stops it, so the
    // test needs no network.
    Frame->Browser->SetNavigationFilter([&](const QUrl& url) {
        visited << url;
        return false;
    });
    Frame->UpdateTable(2);
    // Without this check the loop below would pass on an empty list, even if nothing had been
    // opened.
    ASSERT_FALSE(visited.isEmpty());
    for (const QUrl& url : visited) EXPECT_EQ(url, QUrl(address));
    // No image page is built when the hosting page itself is opened.
    EXPECT_TRUE(Frame->Page().isEmpty());
}

TEST_F(PicturesFrameTest, APhotographIsAddedWithItsExifDataAndItsBytes)
{
    // Needed before the photograph is added, because the query below reads the length of the
    // stored image.
    StorePhotosInDatabase();
    const QString path = Files.File("camera.jpg");
    Write(path, CameraJpeg());
    ASSERT_TRUE(Frame->AddPhoto(path)) << Dialogs->Texts().join('|').toStdString();
    EXPECT_TRUE(Dialogs->Messages.isEmpty());
    const QVariantList row =
        Row("SELECT PlotObservationID, URL, date(Date), Longitude, Latitude, "
            "Description, length(Picture) FROM Pictures");
    // The description is put together from the camera's make and model, and the stored length
    // equals the whole file.
    EXPECT_EQ(row, (QVariantList{1, path, "2021-06-15", -5.125, 52.09, "TestCam Model 7",
                                 CameraJpeg().size()}));
    ASSERT_EQ(Frame->Grid->rowCount(), 1);
    EXPECT_EQ(Frame->Grid->item(0, TframePictures::colDate)->text(), "2021-06-15");
    // The stored image is shown from a uniquely named file in the frame's private folder.
    const QString shown = QDir(Frame->TempFolder())
                              .filePath(QStringLiteral("photo-%1.jpg").arg(Frame->Records()[0].ID));
    EXPECT_TRUE(QFile::exists(shown));
    EXPECT_TRUE(Frame->Page().contains(QUrl::fromLocalFile(shown).toString()))
        << Frame->Page().toStdString();
    // Nothing may be left under a fixed name in the shared temporary folder, where several frames
    // would overwrite each other's image.
    EXPECT_FALSE(QFile::exists(QDir::temp().filePath("_temp_.jpg")));
    EXPECT_TRUE(Frame->btnDownload->isEnabled());

    // Without EXIF data the date comes from the plot observation.
    const QString plain = Files.File("plain.jpg");
    Write(plain, PlainJpeg());
    ASSERT_TRUE(Frame->AddPhoto(plain));
    EXPECT_EQ(Row("SELECT date(Date), Longitude FROM Pictures WHERE URL = ?", {plain}),
              (QVariantList{"2019-06-12", QVariant()}));

    // Switching away and back keeps the rows; the folder goes with the frame.
    const QString folder = Frame->TempFolder();
    Frame->UpdateTable(1);
    EXPECT_EQ(Frame->Grid->rowCount(), 2);
    // The folder's path was copied beforehand, since Frame is null from here on. The second reset
    // in TearDown() then does nothing.
    Frame.reset();
    EXPECT_FALSE(QDir(folder).exists());
}

TEST_F(PicturesFrameTest, FilesThatAreNoWholeJpegAndUsersWithoutTheEditorRoleStoreNothing)
{
    const QString text = Files.File("notes.jpg");
    Write(text, "these are field notes, not a photograph");
    const QString cut = Files.File("cut.jpg");
    // The EXIF segment ends at byte 242, so the first 300 bytes hold all the metadata but not the
    // whole image. Readable metadata alone must not be enough to accept a file.
    Write(cut, CameraJpeg().left(300));
    EXPECT_FALSE(Frame->AddPhoto(text));
    EXPECT_FALSE(Frame->AddPhoto(cut));
    EXPECT_FALSE(Frame->AddPhoto(Files.File("missing.jpg")));
    // Refused contents are reported with the bare file name, a missing file with its full path.
    EXPECT_EQ(
        Dialogs->Texts(),
        (QStringList{"'notes.jpg' is not a JPEG image", "'cut.jpg' is not a complete JPEG image",
                     "File not found: '" + Files.File("missing.jpg") + "'"}));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Pictures"), 0);

    Dialogs->Messages.clear();
    // The role is taken away while the frame is open, so it must be checked at each change and not
    // just when the frame is created. The photograph is a good one, which leaves the role as the
    // only ground for refusal.
    Main().Roles = TSetOfAccessRoles{arViewer};
    const QString path = Files.File("camera.jpg");
    Write(path, CameraJpeg());
    EXPECT_FALSE(Frame->AddPhoto(path));
    EXPECT_EQ(Dialogs->Texts(),
              QStringList{"You are not allowed to modify data: log in with the 'Editor' or "
                          "'Manager' profile"});
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Pictures"), 0);
    Exec("INSERT INTO Pictures (PlotObservationID, URL) VALUES (2, 'x.jpg')");
    Frame->UpdateTable(2);
    // Makes the row current, so that the deletion has a target and fails for lack of the role and
    // not for lack of a row.
    Frame->Grid->setCurrentCell(0, 0);
    Frame->DeletePhoto();
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Pictures"), 1);
    EXPECT_FALSE(Frame->btnAdd->isEnabled());
    EXPECT_FALSE(Frame->btnDelete->isEnabled());
}

TEST_F(PicturesFrameTest, TheDatasetViewsTabShowsThePhotographsOfTheFocusedObservation)
{
    testsupport::LocalHttpServer server;
    server.Serve("/p.jpg", CameraJpeg(), "image/jpeg");
    Exec("INSERT INTO Pictures (PlotObservationID, URL, Author) VALUES (2, ?, 'Anna')",
         {server.Url("/p.jpg")});
    TframeDataset view(Main());
    view.SetDatasetID(1);
    view.SetTaxonListID(1);
    view.SetProfileID(1);
    view.GetHeaderData();
    view.show();
    // The observation is focused before the tab is opened, so the tab has to pick it up on
    // opening.
    view.GoToPlotObservation(2);
    view.PageControl->setCurrentIndex(TframeDataset::tsPhotographs);
    EXPECT_EQ(view.PageControl->tabText(TframeDataset::tsPhotographs), "Photographs plot");
    EXPECT_EQ(view.framePictures->PlotObservationID(), 2);
    ASSERT_EQ(view.framePictures->Grid->rowCount(), 1);
    EXPECT_EQ(view.framePictures->Grid->item(0, TframePictures::colAuthor)->text(), "Anna");
    // The photograph at the web address is shown from its downloaded copy.
    const QString copy = QDir(view.framePictures->TempFolder()).filePath("download-1.jpg");
    // Numbering starts at 1 again, because this frame has its own folder, apart from that of the
    // fixture's frame.
    EXPECT_TRUE(view.framePictures->Page().contains(QUrl::fromLocalFile(copy).toString()))
        << view.framePictures->Page().toStdString();
}

}  // namespace
