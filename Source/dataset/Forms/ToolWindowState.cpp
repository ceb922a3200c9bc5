/*
 * Puts a window back where its stored section says, or centres it, and from then on records each
 * move and resize. Restore reads the four keys, fits size and place into the available area and
 * then attaches a TPlaceKeeper, which calls Save. Call Restore once per window, since each call
 * adds another keeper.
 */
#include "ToolWindowState.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>

#include "dialogs/Forms/BaseForm.h"
#include "platform/settings/IniStore.h"

namespace ToolWindowState {

namespace {

// Saves the place of the window it watches after each move or resize while it is shown.
class TPlaceKeeper : public QObject {
public:
    // The window is the parent of the keeper and deletes it, so Restore need not hold the pointer.
    TPlaceKeeper(QWidget* window, settings::IniStore& store) : QObject(window), FStore(store)
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if ((event->type() == QEvent::Move || event->type() == QEvent::Resize))
            if (auto* window = qobject_cast<QWidget*>(watched); window && window->isVisible())
                Save(window, FStore);
        // False passes the event on, so the window still handles its own moves and resizes.
        return false;
    }

private:
    settings::IniStore& FStore;
};

QRect AvailableArea(const QWidget* window)
{
    const QWidget* owner = window->parentWidget() ? window->parentWidget()->window() : nullptr;
    QScreen* screen = owner ? owner->screen() : window->screen();
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

}  // namespace

void Restore(QWidget* window, settings::IniStore& store)
{
    const QString section = window->objectName();
    const QRect area = AvailableArea(window);
    const int width = store.ReadInteger(section, TformBase::KeyWidth, 0);
    const int height = store.ReadInteger(section, TformBase::KeyHeight, 0);
    // Both stored sides must exceed 100; a missing key reads as 0 and so counts as nothing stored.
    QSize size = width > 100 && height > 100 ? QSize(width, height) : window->size();
    QPoint place;
    bool stored = width > 100 && height > 100;
    if (!area.isEmpty()) {
        // The first time at most nine tenths of the screen; never more than all of it.
        if (!stored) size = size.boundedTo(area.size() * 9 / 10);
        size = size.boundedTo(area.size());
    }
    // The place is tested against this one area, so a window left on another screen than its
    // owner's is centred again, in its stored size.
    if (stored) {
        place = QPoint(store.ReadInteger(section, TformBase::KeyLeft, 0),
                       store.ReadInteger(section, TformBase::KeyTop, 0));
        // A place off every screen (a screen that is gone) counts as none.
        if (!area.isEmpty() && !area.intersects(QRect(place, size))) stored = false;
    }
    if (!stored) {
        const QWidget* owner =
            window->parentWidget() ? window->parentWidget()->window() : nullptr;
        const QPoint centre = owner ? owner->frameGeometry().center() : area.center();
        place = centre - QPoint(size.width() / 2, size.height() / 2);
    }
    if (!area.isEmpty()) {
        // right() is the last pixel inside, hence the + 1: in an area 1920 wide from 0, a window
        // 400 wide gets at most x = 1520. The size was bounded by the area above, which keeps the
        // lower limit of clamp from exceeding the upper one.
        place.setX(std::clamp(place.x(), area.left(), area.right() + 1 - size.width()));
        place.setY(std::clamp(place.y(), area.top(), area.bottom() + 1 - size.height()));
    }
    window->resize(size);
    window->move(place);
    new TPlaceKeeper(window, store);
}

void Save(const QWidget* window, settings::IniStore& store)
{
    // Windows with the same object name share one section and overwrite each other's place.
    const QString section = window->objectName();
    store.WriteInteger(section, TformBase::KeyLeft, window->x());
    store.WriteInteger(section, TformBase::KeyTop, window->y());
    store.WriteInteger(section, TformBase::KeyWidth, window->width());
    store.WriteInteger(section, TformBase::KeyHeight, window->height());
}

}  // namespace ToolWindowState
