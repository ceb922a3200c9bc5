#pragma once
// While a long piece of work handles pending events to keep the windows painted, the user's
// input must not start other work that takes the first one's objects away (a click that opens
// another database and closes the window the work runs in). While an InputOnlyTo lives, the
// input the window system delivers (mouse buttons, wheel, keys and shortcuts, context menus,
// files dropped, a window's close button) reaches only the widget given and its children, such
// as the work's Stop button, and a dialog the work itself shows; with no widget given, only
// those dialogs. Everything the program itself sends passes as before.

#include <QObject>
#include <QPointer>
#include <QWidget>

namespace ui {

class InputOnlyTo : public QObject {
public:
    explicit InputOnlyTo(QWidget* allowed);
    ~InputOnlyTo() override;
    InputOnlyTo(const InputOnlyTo&) = delete;
    InputOnlyTo& operator=(const InputOnlyTo&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> FAllowed;
};

}  // namespace ui
