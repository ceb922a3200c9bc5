#pragma once
// "EUNIS distribution maps": habitat observations of the vegetation archive thinned to one
// point per habitat type and 1-km grid cell (EPSG 3035), the most recent one kept.

#include <QString>
#include <functional>

namespace reporting {

// Whether observations of the habitat code are mapped: codes of 3 characters, "Q3", codes
// beginning with "M", and codes of 2 characters beginning with "P".
bool IsMappedHabitatCode(const QString& code);

// Reads the tab-separated observations file (first line: headings; field 8 the year, 26 the
// habitat code, 27 the longitude, 28 the latitude, 29 the precision, counted from 1; lines of
// fewer than 29 fields, without numeric coordinates or of an unmapped code are skipped, and so
// are lines over 1 MiB and points that cannot be placed in EPSG 3035). Writes the point
// shapefile layerFile (fields EUNISTYPE, YEAR, PRECISION; -1 where the year or precision is
// absent, a precision of 0 as -1) and the list of the kept lines ("code<TAB>year<TAB>precision")
// into listFile. Throws std::runtime_error or gis::Error naming the file; a file is replaced
// only when written completely.
void StratifyHabitatObservations(const QString& observationsFile, const QString& layerFile,
                                 const QString& listFile,
                                 const std::function<void(int percent)>& progress = {});

}  // namespace reporting
