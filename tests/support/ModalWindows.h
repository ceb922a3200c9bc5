#pragma once
// Drives windows that are shown modally: a handler runs on the next modal window of a class
// once it is on screen, so a test can click through a dialog that a command opens and waits
// for. A window that never comes is reported, and an unhandled one is closed so that no test
// hangs.

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>

namespace testsupport {

// Runs the handler on the first modal window of class T that appears within the time; the
// class names of the modal windows met are kept in Seen. When the handler leaves the window
// open it is rejected.
class ModalHandler {
public:
    template <class T>
    static std::shared_ptr<ModalHandler> On(std::function<void(T&)> handler, int timeoutMs = 5000)
    {
        auto h = std::shared_ptr<ModalHandler>(new ModalHandler);
        h->FMatch = [handler](QWidget* w) {
            auto* t = qobject_cast<T*>(w);
            if (!t) return false;
            handler(*t);
            return true;
        };
        h->Start(timeoutMs);
        return h;
    }
    // Any modal dialog is closed (rejected) as soon as it is shown; its class name is kept.
    static std::shared_ptr<ModalHandler> RejectAny(int timeoutMs = 5000);

    bool Handled() const { return FHandled; }
    const QStringList& Seen() const { return FSeen; }

private:
    ModalHandler() = default;
    void Start(int timeoutMs);

    std::function<bool(QWidget*)> FMatch;
    QTimer FTimer;
    QElapsedTimer FClock;
    int FTimeout = 0;
    bool FHandled = false;
    QStringList FSeen;
};

}  // namespace testsupport
