/*
 * Stores typed values under "section/key" paths in one QSettings object. Numbers and flags are
 * written as text; their reads fetch that text through ReadString and convert it, so a missing
 * value and an unreadable one end alike in the caller's default. Writes change QSettings' memory
 * first, and Sync exchanges them with the file at once.
 */
#include "IniStore.h"

namespace settings {

IniStore::IniStore()
    : FSettings(std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                            QStringLiteral("Brenlow"),
                                            QStringLiteral("Reridure3")))
{
}

IniStore::IniStore(const QString& iniFile)
    : FSettings(std::make_unique<QSettings>(iniFile, QSettings::IniFormat))
{
}

QString IniStore::Path(const QString& section, const QString& key)
{
    return section + QLatin1Char('/') + key;
}

QString IniStore::ReadString(const QString& section, const QString& key, const QString& def) const
{
    const QVariant v = FSettings->value(Path(section, key));
    if (!v.isValid()) return def;
    // A list read back from a comma text in the INI file is joined again.
    if (v.typeId() == QMetaType::QStringList) return v.toStringList().join(QLatin1Char(','));
    // A value of another kind (a rectangle, a size ...) has no text: the default serves.
    if (!v.canConvert<QString>()) return def;
    return v.toString();
}

int IniStore::ReadInteger(const QString& section, const QString& key, int def) const
{
    bool ok = false;
    // A missing key reads as empty text, which toInt refuses just as it does "12.5"; both set ok
    // to false.
    const int v = ReadString(section, key).trimmed().toInt(&ok);
    return ok ? v : def;
}

double IniStore::ReadFloat(const QString& section, const QString& key, double def) const
{
    bool ok = false;
    const double v = ReadString(section, key).trimmed().toDouble(&ok);
    return ok ? v : def;
}

bool IniStore::ReadBool(const QString& section, const QString& key, bool def) const
{
    const QString v = ReadString(section, key).trimmed().toLower();
    // WriteBool stores "1" or "0"; the words are accepted in any case. Other text, such as "yes",
    // gives the default.
    if (v == QLatin1String("1") || v == QLatin1String("true")) return true;
    if (v == QLatin1String("0") || v == QLatin1String("false")) return false;
    return def;
}

void IniStore::WriteString(const QString& section, const QString& key, const QString& value)
{
    FSettings->setValue(Path(section, key), value);
}

void IniStore::WriteInteger(const QString& section, const QString& key, int value)
{
    FSettings->setValue(Path(section, key), QString::number(value));
}

void IniStore::WriteFloat(const QString& section, const QString& key, double value)
{
    // 17 significant digits bring back exactly the same double: 0.1 is stored as
    // 0.10000000000000001.
    FSettings->setValue(Path(section, key), QString::number(value, 'g', 17));
}

void IniStore::WriteBool(const QString& section, const QString& key, bool value)
{
    FSettings->setValue(Path(section, key), value ? QStringLiteral("1") : QStringLiteral("0"));
}

bool IniStore::ValueExists(const QString& section, const QString& key) const
{
    return FSettings->contains(Path(section, key));
}

void IniStore::DeleteKey(const QString& section, const QString& key)
{
    FSettings->remove(Path(section, key));
}

// Removes the keys of the section and of any groups below it; an empty name stands for the whole
// store.
void IniStore::EraseSection(const QString& section) { FSettings->remove(section); }

QStringList IniStore::ReadSection(const QString& section) const
{
    // The open group prefixes every path used on FSettings, so it must be closed before another
    // method runs. childKeys leaves out keys of nested groups.
    FSettings->beginGroup(section);
    const QStringList keys = FSettings->childKeys();
    FSettings->endGroup();
    return keys;
}

void IniStore::Sync() { FSettings->sync(); }

QString IniStore::FileName() const { return FSettings->fileName(); }

}  // namespace settings
