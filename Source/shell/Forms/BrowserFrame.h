#pragma once
// The start page shown in the main window's content panel while no data window is open: the
// program's own page with its picture, a bar with the last used dataset, and the two links of
// the page (version history, help) taken over by the program.

#include <QSize>
#include <QWidget>
#include <memory>

class QLabel;
class QTemporaryDir;
namespace ui {
class WebView;
}

class TframeBrowser : public QWidget {
    Q_OBJECT

public:
    // The size the start page's picture is given (continued beyond its own edges), so that the
    // page never shows it twice.
    static constexpr QSize PictureArea{3840, 2160};

    explicit TframeBrowser(QWidget* parent = nullptr);
    // Deletes the start page's picture.
    ~TframeBrowser() override;

    // Builds the start page from the INTRO text and the INTRO_ picture; while a database is
    // open its guiding paragraph says so and points to the database's datasets.
    void Intro();
    // The database now open (empty: none). The start page, while it shows, is written anew.
    void ShowOpenDatabase(const QString& name);
    // Shows the page at the address.
    void Navigate(const QString& url);
    // The bar with the last opened dataset: shown with "Last opened dataset: " + the entry,
    // hidden for an empty entry.
    void ShowLastUsed(const QString& entry);
    // The start page's picture in the frame's private temporary folder; empty before Intro.
    const QString& EarthFile() const { return FEarthFile; }

    ui::WebView* WebBrowser = nullptr;
    // Bar above the page with the last used dataset; hidden until there is one.
    QWidget* panelMRU = nullptr;
    // The last used dataset, a link: bold under the mouse, a click reopens it.
    QLabel* lblLastUsed = nullptr;
    // Notice of a newer program version, written by the main window.
    QLabel* LabelUpdate = nullptr;

signals:
    // A click on the last used dataset, with the label's text.
    void LastUsedClicked(const QString& text);
    // The page's help link was clicked.
    void HelpRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The page's own links: false when the program took the navigation over.
    bool WebBrowserBeforeNavigate2(const QUrl& target);

    std::unique_ptr<QTemporaryDir> FTempFolder;
    QString FEarthFile;
    QString FOpenDatabase;
    bool FShowsIntro = false;  // the page shown is the start page, not a page navigated to
};
