#pragma once
// Sample plot data written into an open project database, in two parts.
//
// FillSampleContent: a small fixed sample (the test fixtures rely on every value of it): a
// taxon list with taxa, two datasets with two plots each (locations, one plot observation
// per plot), header values and species records. A Dutch database also gets the cover scale
// and the data profile that its catalogue import and dataset dialog would otherwise give it.
//
// AddGeneratedContent: enough generated data to try the program on, after the small part:
// more taxa (vascular plants, mosses and lichens), lookup values (authors, projects,
// syntaxa, references), custodians, a second dataset group and four datasets of several
// vegetation types with a few hundred plot observations: locations in the database's
// coordinate system, header values of every data type (integer, real, text, date, boolean
// and lookup values, with some replaced values kept as history), species in tree, shrub,
// herb, juvenile, moss and lichen layers, and permanent plots observed in several years.
// The same database kind always gets the same data.
//
// Both write plain SQL on DBMain in one transaction each.

class TmodDb;

namespace sample {

// What FillSampleContent writes.
struct SampleFacts {
    static constexpr int Datasets = 2;
    static constexpr int Plots = 4;
    static constexpr int PlotObservations = 4;
    static constexpr int HeaderValuesPerObservation = 7;
    static constexpr int SpeciesPerObservation = 3;
    static constexpr int Taxa = 6;  // besides the placeholder taxon -1
};

// What AddGeneratedContent writes besides it.
struct GeneratedFacts {
    static constexpr int Datasets = 4;
    static constexpr int Plots = 260;
    static constexpr int PlotObservations = 320;  // 20 permanent plots seen four times
};

// The database must be open (TmodDb.Open); its kind decides the field ids used.
void FillSampleContent(TmodDb& db);
// After FillSampleContent, on the same database.
void AddGeneratedContent(TmodDb& db);

}  // namespace sample
