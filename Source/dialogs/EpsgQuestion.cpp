/*
 * Asks for a code, accepts only a positive whole number and has the coordinate system library
 * confirm it before returning it.
 */
#include "dialogs/EpsgQuestion.h"

#include "platform/gis/CoordinateSystem.h"
#include "platform/ui/UserDialogs.h"

#include <stdexcept>

namespace dialogs {

std::optional<int> AskEpsgCode(const QString& caption, const QString& initial)
{
    QString code = initial;
    if (!ui::Dialogs().InputQuery(caption, QStringLiteral("EPSG code"), code, false))
        return std::nullopt;
    bool ok = false;
    const int epsg = code.trimmed().toInt(&ok);
    if (!ok || epsg <= 0)
        throw std::runtime_error(
            QStringLiteral("Unknown EPSG code: %1").arg(code.trimmed()).toStdString());
    // The result is dropped; the call is made so that an unknown number throws here.
    gis::CoordinateSystem::FromEpsg(epsg);
    return epsg;
}

}  // namespace dialogs
