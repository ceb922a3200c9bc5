/*
 * Sends mouse clicks to the native window that holds a widget, and makes such clicks while other
 * work runs. The window must have been shown first, as it has no handle before that.
 */
#include "UserInput.h"

#include <QTest>
#include <QTimer>
#include <QWindow>

namespace testsupport {

namespace {

// The centre of a button of 100 by 40 is (49, 19); placed at (20, 30) in its window, it gives (69,
// 49).
QPoint InWindow(QWidget* widget, std::optional<QPoint> at)
{
    return widget->mapTo(widget->window(), at.value_or(widget->rect().center()));
}

}  // namespace

void UserClick(QWidget* widget, std::optional<QPoint> at)
{
    QTest::mouseClick(widget->window()->windowHandle(), Qt::LeftButton, {}, InWindow(widget, at));
}

void UserDoubleClick(QWidget* widget, std::optional<QPoint> at)
{
    QTest::mouseDClick(widget->window()->windowHandle(), Qt::LeftButton, {},
                       InWindow(widget, at));
}

OtherWindow::OtherWindow() : FButton(new QPushButton(QStringLiteral("Open"), &FWindow))
{
    QObject::connect(FButton, &QPushButton::clicked, [this] { ++FPresses; });
    FWindow.show();
    QTest::qWaitForWindowExposed(&FWindow);
}

void OtherWindow::Click()
{
    UserClick(FButton);
}

void OtherWindow::Key(Qt::Key key)
{
    FButton->setFocus();
    QTest::keyClick(FButton, key);
}

ClicksAroundWork ClickAtEachReport(QProgressBar& bar, const std::function<void()>& work)
{
    OtherWindow other;
    ClicksAroundWork clicks;
    const QMetaObject::Connection connection =
        QObject::connect(&bar, &QProgressBar::valueChanged, [&](int value) {
            // A return to 0 resets the bar and is not counted as progress.
            if (value == 0) return;
            clicks.Reports << value;
            other.Click();
        });
    work();
    // Ends the connection before the last click, as its function refers to local variables.
    QObject::disconnect(connection);
    // Presses() is a running total: with 3 presses during the work and 4 in the end, After is 1.
    clicks.During = other.Presses();
    other.Click();
    clicks.After = other.Presses() - clicks.During;
    return clicks;
}

bool ClickOnceDuring(const std::function<void()>& work, const std::function<bool()>& when,
                     const std::function<void()>& click)
{
    bool clicked = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (clicked || !when()) return;
        // Set before the click, which may itself handle events and let the timer fire again.
        clicked = true;
        click();
    });
    // An interval of 0 fires whenever events are handled, so work that handles none gets no click
    // and the result is false.
    watch.start(0);
    work();
    return clicked;
}

}  // namespace testsupport
