#pragma once
// Computed values stored as header data of plot observations (diversity indices, indicator
// means, expert classifications, values from other programs and GIS layers): the field is found
// or created and added to the data profiles of the datasets, the old values are removed and the
// new ones stored, all in one transaction. Until Commit nothing is changed for good: when the
// work fails or the object goes without Commit, everything is rolled back and the old values
// stay as they were.

#include <QString>
#include <vector>

#include "KSFields.h"

class TmodDb;
class TDISQLite3Statement;

// The definition of a header field that takes computed values (no lookup table, unit, group,
// range, allowed values, hint or metadata).
struct TComputedField {
    QString Name;
    QString Description;
    QString TypeLetter = QStringLiteral("N");  // "N" numbers, "C" texts
    TKSDataType DataType = dtReal;
    int Width = 6;
    int Decimals = 2;
};

class THeaderValueStore {
public:
    // Begins the transaction on the project database. One at a time per connection.
    explicit THeaderValueStore(TmodDb& db);
    // Rolls back unless committed.
    ~THeaderValueStore();
    THeaderValueStore(const THeaderValueStore&) = delete;
    THeaderValueStore& operator=(const THeaderValueStore&) = delete;

    // The id of the header field of that name and type letter, created when missing, and
    // appended (shown, not mandatory, not read-only) to the data profile of every dataset of
    // datasets (integer ids joined by commas; empty: none; datasets without a profile are
    // passed over). Anything but ids raises std::invalid_argument.
    int Field(const TComputedField& field, const QString& datasets);
    // Removes the values of the fields (a real delete, no history) of every plot observation
    // of the current selection.
    void ClearSelection(const std::vector<int>& fieldIDs);
    // Marks the current values of the field of the plot observations deleted (they stay in the
    // history).
    void Retire(int fieldID, const std::vector<qint64>& plotObservationIDs);
    // The same for every plot observation of the current selection.
    void RetireSelection(int fieldID);
    // Removes the values of the field of one plot observation.
    void Clear(qint64 plotObservationID, int fieldID);
    void StoreFloat(qint64 plotObservationID, int fieldID, double value);
    void StoreInteger(qint64 plotObservationID, int fieldID, int value);
    void StoreText(qint64 plotObservationID, int fieldID, const QString& value);
    // Commits and checkpoints the write-ahead log.
    void Commit();

    // Round to the decimals, a value exactly on a half to the even neighbour (0.625 -> 0.62).
    static double RoundHalfEven(double value, int decimals);

private:
    TmodDb& FDb;
    bool FOpen = false;
};
