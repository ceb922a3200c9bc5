#include "PicturesFrame.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QSaveFile>
#include <QSplitter>
#include <QTableWidget>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <cmath>

#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "core/MainWindowServices.h"
#include "platform/image/ExifReader.h"
#include "platform/sqlite/JulianDay.h"
#include "platform/sqlite/SqlHelpers.h"
#include "platform/ui/UserDialogs.h"

namespace {

QString DateText(double julianDay)
{
    if (julianDay == 0) return {};
    return QDateFromDateTime(JulianDayToDate(julianDay)).toString(Qt::ISODate);
}

QString NumberText(double v)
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
    Browser = new QTextBrowser(splitter);
    Browser->setObjectName(QStringLiteral("Browser"));
    Browser->setOpenLinks(false);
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
    Grid->setColumnWidth(colURL, 250);
    Grid->setColumnWidth(colAuthor, 250);
    Grid->setColumnWidth(colDescription, 250);
    ll->addWidget(Grid, 1);
    connect(btnAdd, &QPushButton::clicked, this, [this] { AddPhotoFromDialog(); });
    connect(btnDelete, &QPushButton::clicked, this, [this] { DeletePhoto(); });
    connect(btnDownload, &QPushButton::clicked, this, [this] { DownloadPhoto(); });
    connect(Grid, &QTableWidget::cellChanged, this, &TframePictures::CellChanged);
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

void TframePictures::UpdateButtons()
{
    const bool editor = EditingAllowed();
    const int row = Grid->currentRow();
    btnAdd->setEnabled(editor && FPlotObservationID > 0);
    btnDelete->setEnabled(editor && row >= 0);
    btnDownload->setEnabled(row >= 0 && FStoresImages && !FRecords[size_t(row)].URL.isEmpty());
    Grid->setEditTriggers(editor
                              ? QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                              : QAbstractItemView::NoEditTriggers);
}

void TframePictures::UpdateTable(qint64 plotObservationID)
{
    if (plotObservationID == FPlotObservationID) return;
    try {
        FRecords = FStore.Load(plotObservationID);
        FPlotObservationID = plotObservationID;
        // Whether the database keeps the images, read once per plot observation shown.
        FStoresImages = FStore.StoresImages();
        FillGrid();
        if (!FRecords.empty()) {
            Grid->setCurrentCell(0, colURL);
            ShowPhoto(0);
        } else {
            FPage.clear();
            Browser->clear();
        }
    } catch (const std::exception& e) {
        GeneralFunctions::ShowError(QString::fromUtf8(e.what()));
    }
    UpdateButtons();
}

void TframePictures::FillGrid()
{
    FFilling = true;
    Grid->setRowCount(int(FRecords.size()));
    for (int r = 0; r < int(FRecords.size()); ++r) {
        const TPictureRecord& p = FRecords[size_t(r)];
        const QStringList texts{p.URL,
                                p.Author,
                                DateText(p.Date),
                                NumberText(p.Longitude),
                                NumberText(p.Latitude),
                                p.Description};
        for (int c = 0; c < texts.size(); ++c) Grid->setItem(r, c, new QTableWidgetItem(texts[c]));
    }
    Grid->setEnabled(!FRecords.empty() || EditingAllowed());
    FFilling = false;
}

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
            ok = text.isEmpty() || d.isValid();
            r.Date = text.isEmpty() ? 0 : DateToJulianDay(DateTimeFromQDate(d));
            break;
        }
        case colLongitude:
        case colLatitude: {
            const double v = text.isEmpty() ? 0 : QString(text).replace(',', '.').toDouble(&ok);
            ok = ok && std::abs(v) <= (column == colLongitude ? 180 : 90);
            (column == colLongitude ? r.Longitude : r.Latitude) = v;
            break;
        }
    }
    try {
        if (!EditingAllowed())
            throw std::runtime_error(
                "You are not allowed to modify data: log in with the 'Editor' or 'Manager' "
                "profile");
        if (!ok)
            throw std::runtime_error(
                QStringLiteral("'%1' is not a valid value").arg(text).toStdString());
        FStore.Update(r);
        FRecords[size_t(row)] = r;
    } catch (const std::exception& e) {
        GeneralFunctions::ShowWarning(QString::fromUtf8(e.what()));
        FillGrid();
    }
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
        if (!info.Make.isEmpty() || !info.Model.isEmpty())
            r.Description = (info.Make + QLatin1Char(' ') + info.Model).trimmed();
        sqlite::Transaction transaction(db.DBMain);
        r.ID = FStore.Insert(r);
        FStoresImages = FStore.StoresImages();  // the first photo can create the table
        if (FStoresImages) FStore.StoreImage(r.ID, bytes);
        transaction.Commit();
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
        FStore.Remove(FRecords[size_t(row)].ID);
        FRecords.erase(FRecords.begin() + row);
        FillGrid();
        FPage.clear();
        Browser->clear();
    } catch (const std::exception& e) {
        GeneralFunctions::ShowError(QString::fromUtf8(e.what()));
    }
    UpdateButtons();
}

QString TframePictures::ShowPhoto(int row)
{
    if (row < 0 || row >= int(FRecords.size())) return {};
    const TPictureRecord& r = FRecords[size_t(row)];
    QString source;
    try {
        const QByteArray bytes = FStore.Image(r.ID);
        if (!bytes.isEmpty() && FTempDir.isValid()) {
            source = FTempDir.filePath(QStringLiteral("photo-%1.jpg").arg(r.ID));
            QSaveFile file(source);
            if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() ||
                !file.commit())
                source.clear();
        } else {
            source = r.URL;
        }
    } catch (const std::exception& e) {
        GeneralFunctions::ShowWarning(QString::fromUtf8(e.what()));
    }
    FPage = PictureStore::ImagePage(source, Browser->viewport()->width(),
                                    Browser->viewport()->height());
    Browser->setHtml(FPage);
    return FPage;
}

void TframePictures::DownloadPhoto()
{
    const int row = Grid->currentRow();
    if (row < 0 || row >= int(FRecords.size())) return;
    const TPictureRecord& r = FRecords[size_t(row)];
    const QString name = QFileInfo(r.URL).completeBaseName() + QStringLiteral(".jpeg");
    const QString target = ui::Dialogs().SaveFileName(
        QStringLiteral("Download photo"), QStringLiteral("Image files (*.jpeg)|*.jpeg"), name);
    if (target.isEmpty()) return;
    try {
        const QByteArray bytes = FStore.Image(r.ID);
        if (bytes.isEmpty()) return;
        QSaveFile file(target);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
            throw std::runtime_error(QStringLiteral("Cannot write '%1'").arg(target).toStdString());
    } catch (const std::exception& e) {
        GeneralFunctions::ShowWarning(QString::fromUtf8(e.what()));
    }
}
