#pragma once
// Text routines of the expert system: the load-time rewriting of rule-file lines and the
// number reading and writing that conditions and fragments share.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace ExpertSystemText {

// Rule files are 8-bit text in the Windows ANSI code page (dbf::SystemAnsiCodePage); a text
// that is valid UTF-8 (with or without a byte-order mark) is read as UTF-8.
QString DecodeRuleFile(const QByteArray& bytes);

// Trims characters up to and including the blank (control characters too), not other
// white space.
QString TrimText(const QString& text);
// An integer written with optional leading blanks and sign and nothing after the digits.
int StrToIntStrict(const QString& text, bool& ok);
// The trimmed text is a decimal number as fragments carry it: optional sign, digits with
// an optional "." fraction, optional exponent.
bool IsNumberText(const QString& text);
// Shortest form with up to 15 significant digits, "." as decimal separator.
QString FormatNumber(double value);
// Rounded to 5 decimal places, ties to even.
double Round5(double value);
// A cover for the report: "%.5f" without trailing zeros and without a final point.
QString FormatCover(double value);
// Replaces the first occurrence only; false when there is none.
bool ReplaceFirst(QString& text, const QString& from, const QString& to);
// Each pair of blanks becomes one blank, in a single pass.
QString CollapseBlankPairs(QString text);

// Every "+NN " with NN from 01 to 50 gets "_" for its blank, so that a taxon name with a
// layer suffix stays one word.
QString ProtectLayerCodes(QString line);
// "GR ", "GE " and "EQ " directly before "-" or a digit lose their blank.
QString NormaliseComparisons(QString line);
// Each "<condition>" of the body becomes "([PARTnn])" in partsStr; the conditions go to
// partsLst. Returns the number of conditions found.
int SplitFormulaParts(const QString& body, QString& partsStr, QStringList& partsLst);

}  // namespace ExpertSystemText
