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

    // Bar above the page with the last used dataset; hidden until there is one.
    QWidget* panelMRU = nullptr;
    // Notice of a newer program version, written by the main window.
    QLabel* LabelUpdate = nullptr;
};
