#pragma once
// The workbook writer formats numbers, widths and picture scales with the C library in the
// thread's locale: under a decimal comma it would write "0,25", which no reader takes for a
// number. While an object of this class lives, its thread formats numbers in the C locale.

#include <clocale>
#include <locale.h>

namespace workbook {

class CNumbersInThisThread {
public:
    CNumbersInThisThread()
    {
        const locale_t current = duplocale(uselocale(locale_t(nullptr)));
        if (current) FLocale = newlocale(LC_NUMERIC_MASK, "C", current);
        if (FLocale)
            FPrevious = uselocale(FLocale);
        else if (current)
            freelocale(current);
    }
    ~CNumbersInThisThread()
    {
        if (!FLocale) return;
        uselocale(FPrevious);
        freelocale(FLocale);
    }
    CNumbersInThisThread(const CNumbersInThisThread&) = delete;
    CNumbersInThisThread& operator=(const CNumbersInThisThread&) = delete;

private:
    locale_t FLocale = locale_t(nullptr);
    locale_t FPrevious = locale_t(nullptr);
};

}  // namespace workbook
