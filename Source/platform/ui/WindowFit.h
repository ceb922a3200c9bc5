#pragma once
// Gives a window at least the size its layout asks for, so that no group or text is squeezed
// below its content, while keeping the window inside the screen's free area; and widens grid
// columns to their captions.

#include <QSize>

class QTableView;
class QWidget;

namespace ui {

// The size the window's layout asks for (its size hint, never below its minimum), or an empty
// size when the window has no layout.
QSize LayoutNeed(const QWidget* window);

// The part of the screen the window is on (or the primary screen) that a window may take,
// less room for the title bar that the window manager adds.
QSize AvailableSpace(const QWidget* window);

// Raises the window's minimum size to `need` (a window of fixed size keeps a fixed size, the
// larger one), bounded by the screen's free area; the window grows when it is smaller and is
// moved back onto the screen where it reaches past it. Returns true when the need is larger
// than the screen in either direction (the caller then lets the content scroll).
bool FitWindowTo(QWidget* window, QSize need);

// Moves a window that reaches past the screen's free area back into it (its top left corner
// stays inside when the window is larger).
void KeepOnScreen(QWidget* window);

// Shrinks a window that is larger than the screen's free area to that area (never below its
// minimum size) and moves it onto the screen.
void FitIntoScreen(QWidget* window);

// FitWindowTo with the window's own layout need.
bool FitWindowToLayout(QWidget* window);

// Widens every shown column of the grid that is narrower than its caption (as the header
// measures it) to the caption's width; wider columns keep their width.
void FitColumnsToCaptions(QTableView* grid);

}  // namespace ui
