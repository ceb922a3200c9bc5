#pragma once
// The numbers behind the plot-count map of countries: areas of country shapes on the
// ellipsoid, densities per 100 km2 and the classes the map colours them by.

#include <QColor>
#include <QString>
#include <vector>

#include "core/ConstantsAndTypes.h"
#include "platform/gis/Geometry.h"

namespace CountryMap {

// One class of the map: its legend text, its colour and whether a value falls in it.
struct Class {
    QString Legend;
    QColor Colour;
    double Low;        // the value must be above it (or at it, when LowIncluded)
    bool LowIncluded;
    double High;       // the value must be below it (or at it, when HighIncluded); inf: none
    bool HighIncluded;
    bool Holds(double value) const;
};

// Density classes of an sPlot database and of the others, and the count classes.
const std::vector<Class>& DensityClasses(bool sPlot);
const std::vector<Class>& CountClasses();
// The index of the class that holds the value; -1 when none does.
int ClassOf(const std::vector<Class>& classes, double value);

// The area in square metres of a polygon geometry in the system epsg, measured on the WGS84
// ellipsoid (holes subtracted); throws gis::Error when it cannot be moved into degrees.
double GeodesicArea(const gis::Geometry& polygon, int epsg);

// Adds square metres (as km2) to the first country of that exact code; false when none has it.
bool AddCountryArea(const TOwnedList<TCountry>& countries, const QString& code, double squareMetres);
TCountry* FindCountry(const TOwnedList<TCountry>& countries, const QString& code);
// Plot observations per 100 km2.
double Density(const TCountry& country);

}  // namespace CountryMap
