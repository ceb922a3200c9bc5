#pragma once
// Input as the window system delivers it: to a widget's window, which passes it on to the
// widget under the point. The program's event filters see it as a user's click, where a click
// sent to the widget itself would pass as the program's own event.

#include <QList>
#include <QPoint>
#include <QProgressBar>
#include <QPushButton>
#include <QWidget>
#include <functional>
#include <optional>

namespace testsupport {

// A click, or a double-click, at a point of the widget (its centre by default).
void UserClick(QWidget* widget, std::optional<QPoint> at = {});
void UserDoubleClick(QWidget* widget, std::optional<QPoint> at = {});

// A window of its own with one button that counts its presses: where a user's clicks go while
// the program is busy elsewhere.
class OtherWindow {
public:
    OtherWindow();
    // Clicks the button, or presses a key on it, as the user would.
    void Click();
    void Key(Qt::Key key);
    int Presses() const { return FPresses; }

private:
    QWidget FWindow;
    QPushButton* FButton;
    int FPresses = 0;
};

// Runs the work while the user clicks the button of another window at each report of the
// progress bar above 0, and once more after the work: the reports, and how many of the clicks
// reached the button during the work and after it.
struct ClicksAroundWork {
    QList<int> Reports;
    int During = 0;
    int After = 0;
};
ClicksAroundWork ClickAtEachReport(QProgressBar& bar, const std::function<void()>& work);

// Runs the work and makes the click the first time events are handled during it with the
// condition true, as a user's click arrives in the middle of work that keeps the windows
// painted. True when the click was made.
bool ClickOnceDuring(const std::function<void()>& work, const std::function<bool()>& when,
                     const std::function<void()>& click);

}  // namespace testsupport
