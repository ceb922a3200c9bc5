/*
 * Puts a web view into the dialog base's panel and loads the address on the first show only, so
 * SetURL has to be called before then; a later call changes nothing on screen.
 */
#include "WebBrowserForm.h"

#include <QVBoxLayout>

#include "platform/ui/WebView.h"

TformWebBrowser::TformWebBrowser(MainWindowServices& mainWindow, QWidget* parent)
    : TformBase(mainWindow, QStringLiteral("formWebBrowser"), parent)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    resize(900, 700);
    auto* layout = new QVBoxLayout(RzPanel1);
    layout->setContentsMargins(0, 0, 0, 0);
    WB = new ui::WebView(RzPanel1);
    WB->setObjectName(QStringLiteral("WB"));
    layout->addWidget(WB);
}

void TformWebBrowser::showEvent(QShowEvent* event)
{
    TformBase::showEvent(event);
    // Shown again after it was minimised, it keeps its page.
    if (FNavigated) return;
    FNavigated = true;
    WB->Navigate(FURL);
}
