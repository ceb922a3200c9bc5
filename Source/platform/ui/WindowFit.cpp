/*
 * Fits windows to what their layouts need and to what the screen has free. FitWindowToLayout
 * measures the layout and passes the size to FitWindowTo, which sets the limits and grows the
 * window; FitIntoScreen goes the other way and shrinks it. Both finish in KeepOnScreen, since a
 * window needs its final size before its place can be checked. Column widths are handled apart
 * from this, against the header's own measure.
 */
#include "WindowFit.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QLayout>
#include <QScreen>
#include <QTableView>
#include <QWidget>
#include <algorithm>

namespace ui {

namespace {
// Room for the title bar and borders that the window manager adds around the client area.
constexpr int FrameHeight = 32;
constexpr int FrameWidth = 8;
}  // namespace

QSize LayoutNeed(const QWidget* window)
{
    const QLayout* layout = window ? window->layout() : nullptr;
    if (!layout) return {};
    return layout->sizeHint().expandedTo(layout->minimumSize());
}

QSize AvailableSpace(const QWidget* window)
{
    QScreen* screen = window ? window->screen() : nullptr;
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return {QWIDGETSIZE_MAX, QWIDGETSIZE_MAX};
    const QSize free = screen->availableGeometry().size();
    return {std::max(1, free.width() - FrameWidth), std::max(1, free.height() - FrameHeight)};
}

void KeepOnScreen(QWidget* window)
{
    if (!window || !window->isWindow()) return;
    QScreen* screen = window->screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect free = screen->availableGeometry();
    const QSize frame = window->frameGeometry().size().expandedTo(window->size());
    // QRect::right() is the last pixel inside, hence the + 1. On a free area 1920 wide from 0, a
    // frame of 400 at 1700 moves to 1520; the outer max lets the left edge win when the frame is
    // too wide.
    const int x = std::max(free.left(), std::min(window->x(), free.right() + 1 - frame.width()));
    const int y = std::max(free.top(), std::min(window->y(), free.bottom() + 1 - frame.height()));
    if (x != window->x() || y != window->y()) window->move(x, y);
}

bool FitWindowTo(QWidget* window, QSize need)
{
    if (!window || !need.isValid()) return false;
    const QSize space = AvailableSpace(window);
    const bool tooLarge = need.width() > space.width() || need.height() > space.height();
    const bool fixed = window->minimumSize() == window->maximumSize();
    const QSize minimum = window->minimumSize().expandedTo(need).boundedTo(space);
    // A window of fixed size stays fixed, at the size it now needs.
    const QSize maximum = fixed ? minimum : window->maximumSize().expandedTo(minimum);
    // The maximum goes first, so that the raised minimum does not meet a smaller maximum.
    window->setMaximumSize(maximum);
    window->setMinimumSize(minimum);
    if (window->width() < minimum.width() || window->height() < minimum.height())
        window->resize(window->size().expandedTo(minimum));
    KeepOnScreen(window);
    return tooLarge;
}

void FitIntoScreen(QWidget* window)
{
    if (!window) return;
    const QSize fitted =
        window->size().boundedTo(AvailableSpace(window)).expandedTo(window->minimumSize());
    if (fitted != window->size()) window->resize(fitted);
    KeepOnScreen(window);
}

bool FitWindowToLayout(QWidget* window)
{
    // Without a layout the need is an invalid size, and FitWindowTo returns false without touching
    // the window.
    return FitWindowTo(window, LayoutNeed(window));
}

void FitColumnsToCaptions(QTableView* grid)
{
    if (!grid || !grid->model()) return;
    const QHeaderView* header = grid->horizontalHeader();
    for (int c = 0; c < grid->model()->columnCount(); ++c) {
        // A hidden column reports width 0 and would be taken for too narrow.
        if (grid->isColumnHidden(c)) continue;
        const int need = header->sectionSizeHint(c);
        if (grid->columnWidth(c) < need) grid->setColumnWidth(c, need);
    }
}

}  // namespace ui
