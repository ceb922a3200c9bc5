#pragma once
// Maps taxon names to the aggregate names of section 1 of the national rule file, so that
// tables of plots show taxa the way the expert system groups them. Only the Dutch national
// database has such a map; elsewhere it is empty and every name maps to itself.

#include <QHash>
#include <QString>

class MainWindowServices;

class TExpertMapper {
public:
    // With an empty file name the rule file is found through the expert-system settings
    // (section "ExpertSystem", keys "ExpertFolder" and "Definitions"), else the last
    // "REZ-UVi*.txt" of the program's "ExpertSystem" folder. A file that exists but cannot be
    // read throws std::runtime_error; no file leaves the map empty.
    TExpertMapper(MainWindowServices& mainWindow, const QString& _filename);

    // The aggregate of the name when the map has it, else the name itself.
    QString GetMappedTaxon(const QString& _speciesToMap) const;
    int Count() const { return FCount; }

    // Reads section 1 of a rule file into the dictionary (member to aggregate; the first
    // aggregate of a member is kept). Lines longer than MaxLineLength or files larger than
    // MaxFileSize are refused with std::runtime_error naming the file.
    void ReadAggregations(const QString& fileName);

    static constexpr qint64 MaxFileSize = 64ll * 1024 * 1024;
    static constexpr int MaxLineLength = 4096;

private:
    QString FindRuleFile(MainWindowServices& mainWindow) const;

    QHash<QString, QString> FDictionary;
    int FCount = 0;
};
