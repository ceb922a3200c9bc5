#pragma once
// The per-user settings store: sections of named values, kept by QSettings in an
// INI file under the user's configuration folder (organisation "Brenlow",
// application "Reridure3"). Typed reads fall back to the default when a value is
// missing or does not convert.

#include <QSettings>
#include <QString>
#include <QStringList>
#include <memory>

namespace settings {

class IniStore {
public:
    // The user's own store.
    IniStore();
    // A store in the given INI file (tests, tools).
    explicit IniStore(const QString& iniFile);

    QString ReadString(const QString& section, const QString& key, const QString& def = {}) const;
    int ReadInteger(const QString& section, const QString& key, int def = 0) const;
    double ReadFloat(const QString& section, const QString& key, double def = 0.0) const;
    bool ReadBool(const QString& section, const QString& key, bool def = false) const;

    void WriteString(const QString& section, const QString& key, const QString& value);
    void WriteInteger(const QString& section, const QString& key, int value);
    void WriteFloat(const QString& section, const QString& key, double value);
    void WriteBool(const QString& section, const QString& key, bool value);

    bool ValueExists(const QString& section, const QString& key) const;
    void DeleteKey(const QString& section, const QString& key);
    void EraseSection(const QString& section);
    QStringList ReadSection(const QString& section) const;  // the keys of a section

    void Sync();
    QString FileName() const;

private:
    static QString Path(const QString& section, const QString& key);
    std::unique_ptr<QSettings> FSettings;
};

}  // namespace settings
