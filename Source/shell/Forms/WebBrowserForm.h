#pragma once
// The window that shows the online help and the pages of the database model: a web view in
// the client panel of the dialog base, the caption set by its opener. It frees itself when
// closed.

#include <QString>

#include "dialogs/Forms/BaseForm.h"

namespace ui {
class WebView;
}

class TformWebBrowser : public TformBase {
    Q_OBJECT

public:
    explicit TformWebBrowser(MainWindowServices& mainWindow, QWidget* parent = nullptr);

    // The address shown when the window is first shown.
    QString URL() const { return FURL; }
    void SetURL(const QString& url) { FURL = url; }

    ui::WebView* WB = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QString FURL;
    bool FNavigated = false;
};
