/*
 * Polls every ten milliseconds for a visible modal widget, passes the first one to FMatch and
 * rejects it if it is still open. The timer also fires inside the dialog's own event loop, so this
 * works while exec() blocks the test.
 */
#include "ModalWindows.h"

namespace testsupport {

std::shared_ptr<ModalHandler> ModalHandler::RejectAny(int timeoutMs)
{
    auto h = std::shared_ptr<ModalHandler>(new ModalHandler);
    h->FMatch = [](QWidget*) { return true; };
    h->Start(timeoutMs);
    return h;
}

void ModalHandler::Start(int timeoutMs)
{
    FTimeout = timeoutMs;
    FClock.start();
    FTimer.setInterval(10);
    QObject::connect(&FTimer, &QTimer::timeout, [this] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && modal->isVisible()) {
            FSeen << QString::fromLatin1(modal->metaObject()->className());
            // Stopped before FMatch runs, since handling events there would let the timer fire on
            // the same window again.
            FTimer.stop();
            FHandled = FMatch(modal);
            // FMatch may have closed the window, so it is compared with the active one before it
            // is used.
            if (modal == QApplication::activeModalWidget() && modal->isVisible())
                if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
            return;
        }
        if (FClock.elapsed() > FTimeout) FTimer.stop();
    });
    FTimer.start();
}

}  // namespace testsupport
