#pragma once
// The rows of a dataset view read in slices: the plot observations of the current selection by
// ascending id, or those of a dataset by ascending plot id. A slice holds every header row of
// its plot observations, so each slice read adds whole rows; the view reads the first screen's
// slice at once and the rest while it is shown. Between slices no statement is stepping, so
// the database may be written meanwhile.

#include <QString>
#include <memory>
#include <vector>

class TDatasetRows;
class TDISQLite3Statement;
class TmodDb;

class TDatasetRowsLoader {
public:
    // The plot observations of the current selection (mem._plotobservations).
    static std::unique_ptr<TDatasetRowsLoader> ForSelection(TmodDb& db);
    // The plot observations of a dataset with header rows of the fields (integer ids joined by
    // commas); one without such rows is not read.
    static std::unique_ptr<TDatasetRowsLoader> ForDataset(TmodDb& db, int datasetID,
                                                          const QString& fieldIDs);
    ~TDatasetRowsLoader();

    // Reads the next slice of at most `keys` selection members or plots into the rows; the
    // number of plot observations read.
    int LoadNext(TDatasetRows& rows, int keys);
    bool AtEnd() const { return FNext >= FKeys.size(); }
    // Selection members or plots of the whole load.
    int Keys() const { return static_cast<int>(FKeys.size()); }

private:
    TDatasetRowsLoader() = default;

    std::vector<qint64> FKeys;  // ascending
    size_t FNext = 0;
    std::unique_ptr<TDISQLite3Statement> FObservations;  // none for a dataset
    std::unique_ptr<TDISQLite3Statement> FValues;
    std::unique_ptr<TDISQLite3Statement> FCaption;
};
