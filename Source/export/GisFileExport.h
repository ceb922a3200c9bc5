#pragma once
// The located plot observations of the current selection as a GIS vector file: one point or one
// square grid cell per plot observation in a chosen coordinate system, with the plot
// observation's id, dataset, location precision, header values and the names of chosen
// species as attributes. The file is written under a temporary name and moved into place with
// its side files only when whole.

#include <QString>
#include <array>
#include <functional>

#include "platform/gis/GisTypes.h"

class TmodDb;
class TKSFields;

namespace gisexport {

// The formats in the order of the save dialog's filter (its 1-based index).
enum class TFormat { Shapefile = 1, KML = 2, GML = 3, GPX = 4 };

inline const QString SaveFilter = QStringLiteral(
    "ESRI shapefile (*.shp)|*.shp|Google Earth Keyhole Markup Language (*.kml)|*.kml|"
    "Geographic Markup Language (*.gml)|*.gml|GPS Exchange Format (*.gpx)|*.gpx");
inline const QString GpxCellsMessage = QStringLiteral(
    "A GPS Exchange Format file holds points only: choose \"Point\" or another format for grid "
    "cells.");

struct TOptions {
    QString FileName;
    TFormat Format = TFormat::Shapefile;
    int EPSG = 4326;       // the coordinate system the points and cells are computed in
    int GridSize = 0;      // cell size in units of EPSG; 0: points
    bool OnlyOneOccurrence = false;
    bool SpeciesNames = false;
    QString SelectedSpecies;  // taxon ids joined by commas
};

// The file name with the extension of the format in place of its own (the first occurrence of
// the old extension, any case).
QString OutputFileName(const QString& fileName, TFormat format);

// The corners of the cell of size s that holds (x, y), from its lower left corner (the
// coordinates rounded down to whole multiples of s) round to it again: (X, Y), (X, Y + s),
// (X + s, Y + s), (X + s, Y), (X, Y).
std::array<gis::Point, 5> GridCell(double x, double y, int size);

struct TFeedback {
    std::function<void(const QString&)> Status;
    std::function<void(int)> Progress;  // percent of the selection done
    // Once the file is complete: the plot observations written, the file's name and "" or
    // which texts were cut to fit the file ("2 values of SPECNAMES cut to fit the file").
    std::function<void(int, const QString&, const QString&)> Finished;
};

// Writes the file; headerFields: the header fields to add as attributes (numeric fields are
// left out). Returns the name of the file written. Throws std::runtime_error (the message of
// GpxCellsMessage for cells to GPX, gis::Error for files and coordinates, the SQLite error for
// the database); no file is left then.
QString ExportGISFile(TmodDb& db, const TKSFields& headerFields, const TOptions& options,
                      const TFeedback& feedback = {});

}  // namespace gisexport
