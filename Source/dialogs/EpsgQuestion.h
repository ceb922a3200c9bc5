#pragma once

#include <QString>

#include <optional>

namespace dialogs {

// Asks for the EPSG code of a coordinate system under the given caption, starting from
// `initial`. Cancel gives no value; a code that is not a positive number or that PROJ does
// not know throws "Unknown EPSG code: <text>" (PROJ's own message for a number it does not know).
std::optional<int> AskEpsgCode(const QString& caption, const QString& initial);

}  // namespace dialogs
