/*
 * Fills the content panel with an HTML start page and tracks whether that page or another one is
 * showing. Intro writes the picture to a temporary file, puts that file's path into the page text,
 * adapts the guide paragraph to the open database and hands the result to the web view.
 * ShowOpenDatabase runs Intro again only while FShowsIntro is set, so a page the user has moved on
 * to is not replaced. Link clicks pass through WebBrowserBeforeNavigate2, which can cancel them
 * and act instead, while mouse events on the last-used label arrive through eventFilter.
 */
#include "BrowserFrame.h"

#include <QDir>
#include <QEvent>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <stdexcept>

#include "core/GeneralFunctions.h"
#include "platform/ui/WebView.h"

namespace {

// The page's background picture repeats where the page is larger than the picture: the
// picture goes out at PictureArea, its last column and row drawn on to the right and below, so
// that it continues smoothly and is never seen twice.
QImage ExtendedPicture(const QImage& picture)
{
    // Data that could not be decoded arrives as a null image and leaves as one, which Intro turns
    // into an exception.
    if (picture.isNull()) return {};
    // expandedTo takes the larger value per dimension, so a picture is never cropped: 1920x1080
    // grows to 3840x2160, while 4000x1000 becomes 4000x2160.
    const QSize area = picture.size().expandedTo(TframeBrowser::PictureArea);
    QImage extended(area, QImage::Format_RGB32);
    QPainter painter(&extended);
    painter.drawImage(0, 0, picture);
    const int w = picture.width(), h = picture.height();
    // The one-pixel last column is stretched over the gap. For a 1920 wide picture, column 1919
    // fills x = 1920 to 3839.
    if (area.width() > w)
        painter.drawImage(QRect(w, 0, area.width() - w, h), picture.copy(w - 1, 0, 1, h));
    painter.end();
    // This must follow the step to the right: the row is taken from the extended image at full
    // width, so the bottom right corner is filled too. The first painter has to end before a
    // second one can begin on the same image.
    if (area.height() > h) {
        const QImage lastRow = extended.copy(0, h - 1, area.width(), 1);
        QPainter below(&extended);
        below.drawImage(QRect(0, h, area.width(), area.height() - h), lastRow);
    }
    return extended;
}

}  // namespace

TframeBrowser::TframeBrowser(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("frameBrowser"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    panelMRU = new QWidget(this);
    panelMRU->setObjectName(QStringLiteral("panelMRU"));
    auto* mruLayout = new QHBoxLayout(panelMRU);
    lblLastUsed = new QLabel(QStringLiteral("Last used dataset"), panelMRU);
    lblLastUsed->setObjectName(QStringLiteral("lblLastUsed"));
    lblLastUsed->setCursor(Qt::PointingHandCursor);
    // QLabel has no clicked signal, so hover and click are picked up in eventFilter.
    lblLastUsed->installEventFilter(this);
    mruLayout->addWidget(lblLastUsed);
    mruLayout->addStretch(1);
    LabelUpdate = new QLabel(panelMRU);
    LabelUpdate->setObjectName(QStringLiteral("LabelUpdate"));
    LabelUpdate->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    LabelUpdate->clear();
    mruLayout->addWidget(LabelUpdate);
    panelMRU->hide();

    layout->addWidget(panelMRU);
    WebBrowser = new ui::WebView(this);
    WebBrowser->SetNavigationFilter(
        [this](const QUrl& target) { return WebBrowserBeforeNavigate2(target); });
    layout->addWidget(WebBrowser, 1);
    connect(WebBrowser, &ui::WebView::Navigated, this, [this](const QUrl& url) {
        // Links followed inside the page do not go through Navigate, so the flag is cleared here
        // as well. The blank page is left out because Intro itself may load it just before writing
        // the start page.
        if (url.toString() != QLatin1String("about:blank")) FShowsIntro = false;
    });
}

TframeBrowser::~TframeBrowser()
{
    if (!FEarthFile.isEmpty()) QFile::remove(FEarthFile);
}

bool TframeBrowser::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == lblLastUsed) {
        switch (event->type()) {
            case QEvent::Enter:
            case QEvent::Leave: {
                QFont font = lblLastUsed->font();
                font.setBold(event->type() == QEvent::Enter);
                lblLastUsed->setFont(font);
                break;
            }
            case QEvent::MouseButtonRelease:
                if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
                    // The text sent includes the "Last opened dataset: " prefix set by
                    // ShowLastUsed, so a receiver that needs the bare entry has to strip it.
                    emit LastUsedClicked(lblLastUsed->text());
                    return true;
                }
                break;
            default:
                break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TframeBrowser::ShowLastUsed(const QString& entry)
{
    if (entry.isEmpty()) {
        panelMRU->hide();
        return;
    }
    lblLastUsed->setText(QStringLiteral("Last opened dataset: ") + entry);
    panelMRU->show();
}

void TframeBrowser::Intro()
{
    // The picture goes into a folder of this frame's own (mode 0700), never straight into the
    // shared temporary folder where another user could have put a file of that name.
    if (!FTempFolder) {
        const QString temp = GeneralFunctions::GetTempFolder();
        // Without a configured folder, QTemporaryDir picks the system's temporary location.
        // Otherwise Qt replaces the XXXXXX with random characters, which keeps frames running at
        // the same time apart.
        FTempFolder = temp.isEmpty() ? std::make_unique<QTemporaryDir>()
                                     : std::make_unique<QTemporaryDir>(
                                           temp + QStringLiteral("reridure3-XXXXXX"));
        if (!FTempFolder->isValid())
            throw std::runtime_error(
                ("Cannot create a temporary folder: " + FTempFolder->errorString()).toStdString());
    }
    FEarthFile = FTempFolder->filePath(QStringLiteral("Earth.jpg"));
    // Later calls, such as those from ShowOpenDatabase, reuse the file and skip decoding and
    // extending the picture.
    if (!QFile::exists(FEarthFile)) {
        QFile picture(QStringLiteral(":/INTRO_"));
        if (!picture.open(QIODevice::ReadOnly))
            throw std::runtime_error("Resource not found: INTRO_");
        const QImage extended = ExtendedPicture(QImage::fromData(picture.readAll(), "JPG"));
        if (extended.isNull()) throw std::runtime_error("Resource not found: INTRO_");
        QFile target(FEarthFile);
        if (!target.open(QIODevice::WriteOnly) || !extended.save(&target, "JPG", 90))
            throw std::runtime_error(target.errorString().toStdString());
    }
    QString html = GeneralFunctions::ResourceText(QStringLiteral("INTRO"));
    const qsizetype at = html.indexOf(QStringLiteral("Earth.jpg"));
    // Only the first mention of the picture is replaced by the full path; a text without one is
    // left as it is.
    if (at >= 0) html.replace(at, int(QStringLiteral("Earth.jpg").size()), FEarthFile);
    if (!FOpenDatabase.isEmpty()) {
        // The lazy match stops at the first closing tag, so later paragraphs survive, and the
        // option lets the guide span several lines.
        static const QRegularExpression guide(QStringLiteral("<p id=\"guide\">.*?</p>"),
                                              QRegularExpression::DotMatchesEverythingOption);
        // The name is escaped because it becomes markup: "A&B" goes in as "A&amp;B" and shows as
        // typed.
        html.replace(guide,
                     QStringLiteral("<p id=\"guide\">Database '%1' is open. Open one of its "
                                    "datasets or selections in the index on the left, or add a "
                                    "dataset with \"New dataset\" in the DATA menu.</p>")
                         .arg(FOpenDatabase.toHtmlEscaped()));
    }
    if (!WebBrowser->HasDocument()) WebBrowser->Navigate(QStringLiteral("about:blank"));
    WebBrowser->WriteDocument(html, FTempFolder->path());
    // Set last, so an exception thrown earlier in Intro does not mark the start page as shown.
    FShowsIntro = true;
}

void TframeBrowser::ShowOpenDatabase(const QString& name)
{
    // An unchanged name returns early and spares a rewrite of the page. A new name is stored even
    // while another page shows, so the next Intro uses it.
    if (name == FOpenDatabase) return;
    FOpenDatabase = name;
    if (FShowsIntro) Intro();
}

void TframeBrowser::Navigate(const QString& url)
{
    FShowsIntro = false;
    WebBrowser->Navigate(url);
}

bool TframeBrowser::WebBrowserBeforeNavigate2(const QUrl& target)
{
    // The marker may stand anywhere in the address and in any letter case. Returning false cancels
    // the click, since the program has already responded to it; other addresses load normally.
    const QString address = target.toString().toLower();
    if (address.contains(QLatin1String("_history_"))) {
        Navigate(GeneralFunctions::ServerBaseUrl() + QStringLiteral("reridure3/history.html"));
        return false;
    }
    if (address.contains(QLatin1String("_help_"))) {
        emit HelpRequested();
        return false;
    }
    return true;
}
