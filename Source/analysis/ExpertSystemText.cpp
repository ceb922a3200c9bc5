/*
 * Turns the bytes of a rule file into text and rewrites its lines into forms that are easier to
 * take apart, and converts numbers from and to text. The functions keep no state between calls and
 * pass results on by value or through reference parameters. The line rewriters look at fixed
 * character patterns and do not parse the rule language.
 */
#include "ExpertSystemText.h"

#include <QLocale>
#include <QRegularExpression>
#include <QStringDecoder>
#include <cmath>

#include "core/GeneralFunctions.h"
#include "platform/dbf/TextCodec.h"

namespace ExpertSystemText {

QString DecodeRuleFile(const QByteArray& bytes)
{
    QByteArray body = bytes;
    if (body.startsWith("\xEF\xBB\xBF")) body.remove(0, 3);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoder converts lazily, when its result is assigned to a QString. The type must stay
    // explicit here, since with auto the error test below would run before any decoding.
    QString text = utf8(body);
    // A file that is no UTF-8 was written in the Windows ANSI code page.
    if (utf8.hasError()) return GeneralFunctions::AnsiToWide(body, dbf::SystemAnsiCodePage());
    return text.normalized(QString::NormalizationForm_C);
}

namespace {

// QChar::isDigit would also accept digits of other scripts, for which subtracting '0' in
// ProtectLayerCodes gives wrong numbers.
bool IsAsciiDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

}  // namespace

QString TrimText(const QString& text)
{
    qsizetype start = 0, end = text.size();
    while (start < end && text[start].unicode() <= 0x20) ++start;
    while (end > start && text[end - 1].unicode() <= 0x20) --end;
    return text.mid(start, end - start);
}

int StrToIntStrict(const QString& text, bool& ok)
{
    qsizetype i = 0;
    while (i < text.size() && text[i] == QLatin1Char(' ')) ++i;
    const QString rest = text.mid(i);
    static const QRegularExpression integer(QStringLiteral("^[+-]?[0-9]+$"));
    ok = integer.match(rest).hasMatch();
    if (!ok) return 0;
    // The pattern does not limit the length, so the conversion can still fail: "2147483648"
    // exceeds int and gives 0 with ok false.
    const int value = rest.toInt(&ok);
    return ok ? value : 0;
}

bool IsNumberText(const QString& text)
{
    static const QRegularExpression number(
        QStringLiteral("^[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][+-]?[0-9]+)?$"));
    return number.match(TrimText(text)).hasMatch();
}

QString FormatNumber(double value)
{
    if (value == 0) return QStringLiteral("0");  // also for -0
    // Fifteen digits hide binary noise: 0.1 + 0.2 is written as "0.3".
    return QString::number(value, 'g', 15);
}

double Round5(double value)
{
    return std::nearbyint(value * 100000.0) / 100000.0;
}

QString FormatCover(double value)
{
    QString s = QString::asprintf("%.5f", value);
    while (s.endsWith(QLatin1Char('0'))) s.chop(1);
    // The point stops the loop above, so 10 goes from "10.00000" to "10." to "10" and keeps its
    // own zero.
    if (s.endsWith(QLatin1Char('.'))) s.chop(1);
    return s;
}

bool ReplaceFirst(QString& text, const QString& from, const QString& to)
{
    const qsizetype p = text.indexOf(from);
    // An empty search text is found at position 0 and would insert the replacement there, hence
    // the second test.
    if (p < 0 || from.isEmpty()) return false;
    text.replace(p, from.size(), to);
    return true;
}

QString CollapseBlankPairs(QString text)
{
    // Replaced text is not scanned again, so four blanks become two, not one.
    return text.replace(QStringLiteral("  "), QStringLiteral(" "));
}

QString ProtectLayerCodes(QString line)
{
    for (qsizetype i = 0; i + 3 < line.size(); ++i) {
        if (line[i] != QLatin1Char('+') || !IsAsciiDigit(line[i + 1]) ||
            !IsAsciiDigit(line[i + 2]) || line[i + 3] != QLatin1Char(' '))
            continue;
        const int n = (line[i + 1].unicode() - '0') * 10 + (line[i + 2].unicode() - '0');
        // "+07 " becomes "+07_", while "+00 " and "+60 " keep their blank.
        if (n >= 1 && n <= 50) line[i + 3] = QLatin1Char('_');
    }
    return line;
}

QString NormaliseComparisons(QString line)
{
    static const QStringList words{QStringLiteral("GR "), QStringLiteral("GE "),
                                   QStringLiteral("EQ ")};
    for (qsizetype i = 0; i + 3 < line.size(); ++i) {
        const QStringView word = QStringView(line).mid(i, 3);
        if (!(word == words[0] || word == words[1] || word == words[2])) continue;
        const QChar next = line[i + 3];
        // "GR 05" becomes "GR05"; "GR" before a letter stays as it is.
        if (next == QLatin1Char('-') || IsAsciiDigit(next)) line.remove(i + 2, 1);
    }
    return line;
}

int SplitFormulaParts(const QString& body, QString& partsStr, QStringList& partsLst)
{
    partsStr.clear();
    partsLst.clear();
    qsizetype pos = 0;
    while (true) {
        const qsizetype open = body.indexOf(QLatin1Char('<'), pos);
        if (open < 0) break;
        const qsizetype close = body.indexOf(QLatin1Char('>'), open + 1);
        if (close < 0) break;
        // The number is the list size before the condition is appended, so it equals the index in
        // partsLst: "<a> AND <b>" gives "([PART00]) AND ([PART01])". An unclosed "<" is copied
        // unchanged with the rest.
        partsStr += body.mid(pos, open - pos) +
                    QStringLiteral("([PART%1])").arg(partsLst.size(), 2, 10, QLatin1Char('0'));
        partsLst << CollapseBlankPairs(body.mid(open + 1, close - open - 1));
        pos = close + 1;
    }
    partsStr += body.mid(pos);
    return int(partsLst.size());
}

}  // namespace ExpertSystemText
