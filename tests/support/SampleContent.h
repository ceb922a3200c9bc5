#pragma once
// A small sample of plot data written into an open project database: a taxon list with
// taxa, two datasets with two plots each (locations, one plot observation per plot),
// header values and species records. A Dutch database also gets the cover scale and the
// data profile that its catalogue import and dataset dialog would otherwise give it.
// Written with plain SQL on DBMain in one transaction.

#include <QString>

class TmodDb;

namespace testsupport {

// What FillSampleContent writes.
struct SampleFacts {
    static constexpr int Datasets = 2;
    static constexpr int Plots = 4;
    static constexpr int PlotObservations = 4;
    static constexpr int HeaderValuesPerObservation = 7;
    static constexpr int SpeciesPerObservation = 3;
    static constexpr int Taxa = 6;  // besides the placeholder taxon -1
};

// The database must be open (TmodDb.Open); its kind decides the field ids used.
void FillSampleContent(TmodDb& db);

}  // namespace testsupport
