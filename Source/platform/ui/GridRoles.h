#pragma once
// Item-data roles and marks of the grid kit: what a model tells MarkupDelegate beside Qt's own
// display, background, foreground and font roles.

#include <Qt>

namespace ui {

enum GridRole {
    // int, a GridMark drawn centred in the cell (after the background).
    MarkRole = Qt::UserRole + 0x200,
    // bool: the display text holds small markup (<b>, <i>, <sup>, <font color=...>).
    MarkupRole,
    // bool: the cell's text is struck out (also carried by Qt::FontRole).
    StrikeOutRole,
    // The value behind the text, for editors and sorting.
    ValueRole,
};

enum GridMark {
    gmNone,
    gmRowPointer,     // the focused row, 4 pixels from the left
    gmRaisedEdge,     // a raised edge around the cell
    gmFree,           // access regimes
    gmSemiRestricted,
    gmRestricted,
    gmPrivateData,
    gmSynoptic,
    gmLocationKnown,  // a location with a known uncertainty
    gmLocationUnknown,
    gmYes,            // check cells "Y", "N" and anything else
    gmNo,
    gmNeutral,
};

}  // namespace ui
