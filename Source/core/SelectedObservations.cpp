/*
 * Keeps the ids unique by searching the list before each insertion. Adding, deleting and testing
 * share one linear scan, so each takes time in proportion to the list's length. Removal closes the
 * gap and leaves the order of the other ids unchanged.
 */
#include "SelectedObservations.h"

#include <QStringList>
#include <stdexcept>

TSelectedPlotObservations::TSelectedPlotObservations(bool aOwnsObjects) {}

int TSelectedPlotObservations::IndexOf(qint64 id) const
{
    for (int i = 0; i < Count(); ++i) {
        if (FItems[static_cast<size_t>(i)]->ID == id) return i;
    }
    return -1;
}

void TSelectedPlotObservations::Add(qint64 aObservation, bool swap)
{
    const int i = IndexOf(aObservation);
    if (i >= 0) {
        // With swap the call is a toggle: from 5, 8 a call for 5 leaves 8, and a second one gives
        // 8, 5, since the id returns at the end.
        if (swap) FItems.erase(FItems.begin() + i);
        return;
    }
    auto item = std::make_unique<TSelectedObservation>();
    item->ID = aObservation;
    FItems.push_back(std::move(item));
}

void TSelectedPlotObservations::Delete(qint64 aObservation)
{
    const int i = IndexOf(aObservation);
    // An absent id is ignored.
    if (i >= 0) FItems.erase(FItems.begin() + i);
}

void TSelectedPlotObservations::Clear()
{
    FItems.clear();
}

bool TSelectedPlotObservations::Includes(qint64 aObservations) const
{
    return IndexOf(aObservations) >= 0;
}

QString TSelectedPlotObservations::CommaStringIds() const
{
    QStringList ids;
    ids.reserve(Count());
    for (const auto& item : FItems) ids << QString::number(item->ID);
    // An empty list gives an empty string.
    return ids.join(u',');
}

const TSelectedObservation& TSelectedPlotObservations::GetItem(int Index) const
{
    if (Index < 0 || Index >= Count())
        throw std::out_of_range(
            QStringLiteral("Ticked plot observation index out of bounds (%1); the list holds %2")
                .arg(Index)
                .arg(Count())
                .toStdString());
    return *FItems[static_cast<size_t>(Index)];
}
