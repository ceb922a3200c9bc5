#pragma once
// "Kaartjes Flora van Nederland": a distribution map of every species of the national flora
// database (PostgreSQL, tables soortenlijst and florbase_2011) as 1-km squares over the
// country's outline, one PNG picture per species.

#include <QString>
#include <functional>

#include "platform/pg/PgConnection.h"

namespace settings {
class IniStore;
}
namespace gis {
class Layer;
class MapCanvas;
}  // namespace gis

namespace reporting {

// The flora database's connection from the settings (host, port, database, user, SSL mode
// "verify-full" unless set otherwise, and the password kept protected).
pg::ConnectionParams ReadFloraConnection(settings::IniStore& store);

// The picture's file name for a species: "SL" + the number with at least 4 digits + " (" +
// name + ").png". Double quotes are dropped from the name, and every character a file name
// cannot hold ("/", "\", control characters) becomes "_", so that a name never reaches into
// another folder.
QString FloraMapFileName(qint64 speciesNr, const QString& name);

// Writes the map of the canvas as a PNG picture width pixels wide over the layer's extent and
// removes the side files that come with it (".pgw", ".wld", ".png.prj", ".tab",
// ".png.aux.xml").
void WriteMapPicture(const QString& fileName, gis::MapCanvas& map, gis::Layer* layer, int width);

// Opens the connection, adds the national outline layer (hollow fill) to the canvas and, for
// each species numbered below 10000 that has grid rows, replaces the layer "florbase" with its
// squares (corners 1000x, 1000y to 1000x + 1000, 1000y + 1000) and writes its picture, 400
// pixels wide, into mapFolder. Returns the number of pictures written. Throws pg::Error,
// gis::Error or std::runtime_error; the connection is closed also then.
int DrawFloraMaps(const pg::ConnectionParams& connection, const QString& outlineLayer,
                  const QString& mapFolder, gis::MapCanvas& map,
                  const std::function<void(int percent)>& progress = {});

}  // namespace reporting
