#pragma once
// Drives windows that are shown modally: a script runs on the next modal dialog of a class,
// from inside its exec(), so a test can click through a dialog that a command opens and waits
// for.

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <memory>

namespace testsupport {

// The parent of the watches that WhenModal starts: the test program's main deletes its
// children when a test ends, so that a watch never outlives its test (a test program runs many
// tests in one process, and a watch left over would run its script, with the references it
// holds to the ended test's objects, on a dialog of the next test).
inline QObject& ModalWatches()
{
    static QObject watches;
    return watches;
}

// Runs script on the first modal dialog of type T that shows during the test, from inside its
// exec(); a dialog the script leaves open is closed with reject(). Fails the test when none
// shows within thirty seconds (a bound that a loaded machine does not reach before the dialog
// shows: a dialog shown after the watch gave up would wait for ever).
template <typename T>
void WhenModal(std::function<void(T&)> script)
{
    auto* timer = new QTimer(&ModalWatches());
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    QObject::connect(timer, &QTimer::timeout, [timer, clock, script] {
        if (auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            QPointer<T> guard(dialog);
            script(*dialog);
            if (guard && guard->isVisible()) guard->reject();
        } else if (clock->elapsed() > 30000) {
            timer->stop();
            timer->deleteLater();
            ADD_FAILURE() << "No dialog of the expected kind was shown";
        }
    });
    timer->start(5);
}

// Rejects every modal dialog of type T that shows while it lives, and counts them.
template <typename T>
class RejectModal {
public:
    RejectModal()
    {
        QObject::connect(&FTimer, &QTimer::timeout, &FTimer, [this] {
            if (auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget())) {
                ++Count;
                dialog->reject();
            }
        });
        FTimer.start(5);
    }
    int Count = 0;

private:
    QTimer FTimer;
};

}  // namespace testsupport
