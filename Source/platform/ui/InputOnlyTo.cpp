#include "InputOnlyTo.h"

#include <QApplication>
#include <QEvent>
#include <QWindow>

namespace ui {

namespace {

bool IsUserInput(const QEvent& event)
{
    switch (event.type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
    case QEvent::Close:
        return true;
    default:
        return false;
    }
}

}  // namespace

InputOnlyTo::InputOnlyTo(QWidget* allowed) : FAllowed(allowed)
{
    QApplication::instance()->installEventFilter(this);
}

InputOnlyTo::~InputOnlyTo()
{
    QApplication::instance()->removeEventFilter(this);
}

bool InputOnlyTo::eventFilter(QObject* watched, QEvent* event)
{
    // A shortcut comes from the user's keys but is sent to its action as the program's own
    // event: it is refused as the keys are.
    if (!event->spontaneous() && event->type() != QEvent::Shortcut) return false;
    // A window passes what it gets on to one of its widgets, where it is decided.
    if (!IsUserInput(*event) || qobject_cast<QWindow*>(watched)) return false;
    const auto* widget = qobject_cast<const QWidget*>(watched);
    const auto within = [widget](const QWidget* allowed) {
        return allowed && widget && (widget == allowed || allowed->isAncestorOf(widget));
    };
    // A question the work itself asks is answered as usual.
    if (within(FAllowed) || within(QApplication::activeModalWidget())) return false;
    event->ignore();
    return true;
}

}  // namespace ui
