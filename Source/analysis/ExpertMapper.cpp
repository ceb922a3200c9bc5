/*
 * Reads pairs of member and aggregate names from a text rule file into a hash and answers name
 * lookups from it. The constructor does the loading: it stops at once for a database that is not
 * Dutch, otherwise it takes the given file or searches for one and passes it to ReadAggregations.
 * After that GetMappedTaxon needs neither the file nor the settings.
 */
#include "ExpertMapper.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <stdexcept>

#include "ExpertSystemText.h"
#include "core/DbModule.h"
#include "core/MainWindowServices.h"
#include "platform/fs/FileSystem.h"
#include "platform/settings/IniStore.h"

namespace {

const QString Section = QStringLiteral("ExpertSystem");
const QString Prefix = QStringLiteral("REZ-UVi");

}  // namespace

TExpertMapper::TExpertMapper(MainWindowServices& mainWindow, const QString& _filename)
{
    if (!mainWindow.Db().IsDutchDb()) return;
    const QString file = _filename.isEmpty() ? FindRuleFile(mainWindow) : _filename;
    // A file name that points to nothing is no error, whether it was given or found; the map just
    // stays empty.
    if (!file.isEmpty() && QFileInfo::exists(file)) ReadAggregations(file);
    FCount = static_cast<int>(FDictionary.size());
}

QString TExpertMapper::FindRuleFile(MainWindowServices& mainWindow) const
{
    const QString folder =
        fs::WithTrailingDelimiter(mainWindow.Registry().ReadString(Section, QStringLiteral("ExpertFolder")));
    const QString chosen = mainWindow.Registry().ReadString(Section, QStringLiteral("Definitions"));
    // A chosen definition with another prefix is passed over even if its file exists, and the
    // search goes on in the program folder.
    if (chosen.startsWith(Prefix)) {
        const QString file = folder + chosen + QStringLiteral(".txt");
        if (QFileInfo::exists(file)) return file;
    }
    const QString programFolder =
        fs::WithTrailingDelimiter(mainWindow.ApplicationFolder()) + QStringLiteral("ExpertSystem/");
    QStringList names =
        QDir(programFolder).entryList({Prefix + QStringLiteral("*.txt")}, QDir::Files);
    if (names.isEmpty()) return {};
    std::sort(names.begin(), names.end());  // ordinal order
    return programFolder + names.last();
}

void TExpertMapper::ReadAggregations(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(
            QStringLiteral("Cannot read '%1': %2").arg(fileName, file.errorString()).toStdString());
    if (file.size() > MaxFileSize)
        throw std::runtime_error(
            QStringLiteral("The rule file '%1' is too large").arg(fileName).toStdString());
    bool inSection = false;
    QString aggregate;
    while (!file.atEnd()) {
        // The two extra bytes leave room for a carriage return and line feed after a line of full
        // length.
        const QByteArray bytes = file.readLine(MaxLineLength + 2);
        if (bytes.size() > MaxLineLength && !bytes.endsWith('\n'))
            throw std::runtime_error(
                QStringLiteral("The rule file '%1' has a line that is too long")
                    .arg(fileName)
                    .toStdString());
        // Decoded as the expert system reads its rule files.
        QString line = ExpertSystemText::DecodeRuleFile(bytes);
        while (line.endsWith(QLatin1Char('\n')) || line.endsWith(QLatin1Char('\r'))) line.chop(1);
        if (line.trimmed().isEmpty()) continue;
        // Reading ends here, so the length of later lines is not checked.
        if (line.startsWith(QStringLiteral("SECTION 2"))) break;
        if (line.startsWith(QStringLiteral("SECTION 1"))) {
            inSection = true;
            continue;
        }
        if (!inSection || line.startsWith(QStringLiteral("---"))) continue;
        // Five leading blanks mark a member of the aggregate above; a line with fewer starts a new
        // aggregate. Text beyond the cut column is not part of the name.
        if (!line.startsWith(QStringLiteral("     "))) {
            aggregate = line.left(58).trimmed();
            continue;
        }
        const QString member = line.left(61).trimmed();
        // A member equal to its aggregate needs no entry, because the lookup falls back to the
        // name itself.
        if (member != aggregate && !FDictionary.contains(member))
            FDictionary.insert(member, aggregate);
    }
    // The dictionary is not emptied first, so reading a second file adds to the map, and the count
    // covers both.
    FCount = static_cast<int>(FDictionary.size());
}

QString TExpertMapper::GetMappedTaxon(const QString& _speciesToMap) const
{
    return FDictionary.value(_speciesToMap, _speciesToMap);
}
