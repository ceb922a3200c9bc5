#pragma once
// The start page shown in the main window's content panel while no data window is open.

#include <QWidget>

class QLabel;

class TframeBrowser : public QWidget {
    Q_OBJECT

public:
    explicit TframeBrowser(QWidget* parent = nullptr);

    // Builds the start page.
    void Intro();
    // Shows the page at the address.
    void Navigate(const QString& url);
    // The bar with the last opened dataset: shown with "Last opened dataset: " + the entry,
    // hidden for an empty entry.
    void ShowLastUsed(const QString& entry);

    // Bar above the page with the last used dataset; hidden until there is one.
    QWidget* panelMRU = nullptr;
    // The last used dataset, a link: bold under the mouse, a click reopens it.
    QLabel* lblLastUsed = nullptr;
    // Notice of a newer program version, written by the main window.
    QLabel* LabelUpdate = nullptr;

signals:
    // A click on the last used dataset, with the label's text.
    void LastUsedClicked(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
