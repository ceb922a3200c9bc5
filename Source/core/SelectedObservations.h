#pragma once
// The plot observations the user has ticked in the dataset view, kept in memory.

#include <QString>

#include "ConstantsAndTypes.h"

// One ticked plot observation.
class TSelectedObservation {
public:
    qint64 ID = 0;
};

// The ticked plot-observation ids in the order they were added, each at most once.
class TSelectedPlotObservations {
public:
    // The argument has no effect: the list always owns its items.
    explicit TSelectedPlotObservations(bool aOwnsObjects = true);

    // Appends an absent id; a present id is removed when swap is set and left otherwise.
    void Add(qint64 aObservation, bool swap);
    void Delete(qint64 aObservation);
    void Clear();
    bool Includes(qint64 aObservations) const;
    // The ids in list order joined by ",".
    QString CommaStringIds() const;
    // A position outside 0 .. Count - 1 raises std::out_of_range.
    const TSelectedObservation& GetItem(int Index) const;
    int Count() const { return static_cast<int>(FItems.size()); }

private:
    int IndexOf(qint64 id) const;

    TOwnedList<TSelectedObservation> FItems;
};
