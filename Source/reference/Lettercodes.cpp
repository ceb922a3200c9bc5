/*
 * Makes letter codes by joining a genus code to an epithet part and trying the letters A to Z
 * until the result is free. Genus codes and full codes are kept in two sorted lists that belong to
 * the object, so one object must serve a whole run for its codes to be unique.
 */
#include "Lettercodes.h"

#include <algorithm>
#include <stdexcept>

namespace {

// Changes a to z only, so an accented letter stays as it is, unlike with toUpper().
QString AsciiUpper(const QString& text)
{
    QString s = text;
    for (QChar& c : s)
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z')) c = QChar(c.unicode() - 32);
    return s;
}

// Holds and Add both search with this order; a list sorted in another way would make the binary
// search miss codes.
bool Less(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) < 0;
}

}  // namespace

bool TLettercodes::Holds(const QStringList& sorted, const QString& code)
{
    const auto it = std::lower_bound(sorted.begin(), sorted.end(), code, Less);
    return it != sorted.end() && it->compare(code, Qt::CaseInsensitive) == 0;
}

void TLettercodes::Add(QStringList& sorted, const QString& code)
{
    const auto it = std::lower_bound(sorted.begin(), sorted.end(), code, Less);
    if (it != sorted.end() && it->compare(code, Qt::CaseInsensitive) == 0) return;
    sorted.insert(it, code);
}

// The map is keyed by the genus text alone, so the ascii flag counts only on the first call for a
// genus. If CARE is taken, the next genus starting with it gets CARA, then CARB.
QString TLettercodes::GenusCode(const QString& genus, bool ascii)
{
    const auto known = FGenusMap.constFind(genus);
    if (known != FGenusMap.constEnd()) return *known;
    QString code = ascii ? AsciiUpper(genus.left(4)) : genus.left(4).toUpper();
    // Only the letters A to Z are appended: past Z no code is left.
    for (char next = 'A'; Holds(FGenusCodes, code); ++next) {
        if (next > 'Z') throw std::runtime_error(NoFreeCode.arg(genus).toStdString());
        code = code.left(3) + QLatin1Char(next);
    }
    Add(FGenusCodes, code);
    FGenusMap.insert(genus, code);
    return code;
}

QString TLettercodes::MakeLettercode(const QString& genus, const QString& epithet)
{
    // A second "species" of one genus collides on "-SP" and becomes "-SPA".
    QString part = epithet == QLatin1String("species") ? QStringLiteral("-SP")
                                                        : epithet.left(3).toUpper();
    const QString genusCode = GenusCode(genus, false);
    for (char next = 'A'; Holds(FFullCodes, genusCode + part); ++next) {
        if (next > 'Z')
            throw std::runtime_error(
                NoFreeCode.arg(genus + QLatin1Char(' ') + epithet).toStdString());
        part = part.left(3) + QLatin1Char(next);
    }
    Add(FFullCodes, genusCode + part);
    return genusCode + part;
}

QString TLettercodes::MakeSpeciesLettercode(const QString& name)
{
    const int blank = name.indexOf(QLatin1Char(' '));
    if (blank < 0) return {};
    QString part = AsciiUpper(name.mid(blank + 1, 3));
    const QString genusCode = GenusCode(name.left(blank), true);
    for (char next = 'A'; Holds(FFullCodes, genusCode + part); ++next) {
        if (next > 'Z') throw std::runtime_error(NoFreeCode.arg(name).toStdString());
        // Starting from ALB, the loop tries ALA, then ALB again, which is still taken, and then
        // ALC.
        part = part.left(2) + QLatin1Char(next);
    }
    Add(FFullCodes, genusCode + part);
    return genusCode + part;
}
