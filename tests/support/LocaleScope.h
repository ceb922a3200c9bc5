#pragma once
// Sets the program's default locale for a scope, as a user's environment does, and gives back
// the one before when the scope ends (also when a test fails on the way).

#include <QLocale>

namespace testsupport {

class LocaleScope {
public:
    explicit LocaleScope(const QLocale& locale) : FSaved(QLocale()) { QLocale::setDefault(locale); }
    ~LocaleScope() { QLocale::setDefault(FSaved); }
    LocaleScope(const LocaleScope&) = delete;
    LocaleScope& operator=(const LocaleScope&) = delete;

private:
    QLocale FSaved;
};

}  // namespace testsupport
