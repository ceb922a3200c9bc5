/*
 * Turns a settings key into usable text or an exception, so a caller never receives an empty
 * location.
 */
#include "ReportingSettings.h"

#include <stdexcept>

#include "platform/settings/IniStore.h"

namespace reporting {

QString RequiredSetting(const settings::IniStore& store, const QString& key)
{
    // Trimmed before the test, so a value of blanks counts as not set.
    const QString value = store.ReadString(Section, key).trimmed();
    if (value.isEmpty())
        throw std::runtime_error(
            QStringLiteral("The setting %1 of the section %2 is not set").arg(key, Section)
                .toStdString());
    return value;
}

}  // namespace reporting
