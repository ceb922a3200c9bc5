/*
 * Reads and writes numbers with a decimal point whatever the system locale; writing goes through
 * one shared C locale, reading through ReadFloatDot.
 */
#include "NumberText.h"

#include <QLocale>

#include "core/GeneralFunctions.h"

namespace NumberText {

namespace {
const QLocale& ProgramLocale()
{
    static const QLocale locale = [] {
        QLocale c = QLocale::c();
        // Both options are needed: the first acts on writing, the second on reading.
        c.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
        return c;
    }();
    return locale;
}
}  // namespace

bool Read(const QString& text, double& value)
{
    return GeneralFunctions::ReadFloatDot(text, value);
}

QString Fixed(double value, int decimals) { return ProgramLocale().toString(value, 'f', decimals); }

QString Plain(double value) { return ProgramLocale().toString(value, 'g', 15); }

}  // namespace NumberText
