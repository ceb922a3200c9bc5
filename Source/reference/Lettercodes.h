#pragma once
// The letter codes that imports give to taxa without one: the first letters of the genus and of
// the epithet in upper case, unique among the codes made in one run.

#include <QHash>
#include <QString>
#include <QStringList>

class TLettercodes {
public:
    static inline const QString NoFreeCode = QStringLiteral("No free letter code for %1");

    // Genus code of four characters and epithet part of three; on a collision the epithet part
    // grows to four characters (ALB, ALBA, ALBB, ...). The epithet "species" gives "-SP".
    // Throws std::runtime_error (NoFreeCode) when A to Z are all taken.
    QString MakeLettercode(const QString& genus, const QString& epithet);
    // From the whole name: genus up to the first blank, three letters of what follows; on a
    // collision the third letter is replaced (ALB, ALA, ALC, ...), so codes stay 7 characters.
    // A name of one word gives "" and records nothing. Throws as above.
    QString MakeSpeciesLettercode(const QString& name);

private:
    // The code of a genus: the same genus text always gets the same code within a run.
    QString GenusCode(const QString& genus, bool ascii);
    static bool Holds(const QStringList& sorted, const QString& code);
    static void Add(QStringList& sorted, const QString& code);

    QHash<QString, QString> FGenusMap;
    QStringList FGenusCodes;  // sorted, compared ignoring case
    QStringList FFullCodes;   // sorted, compared ignoring case
};
