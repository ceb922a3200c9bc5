#pragma once
// Sets the time zone of the process (TZ) for the span of a scope and gives back the one before,
// also when the test fails: Qt reads it anew at each conversion of a local time.

#include <QByteArray>
#include <QtGlobal>
#include <ctime>

class TimeZoneScope {
public:
    explicit TimeZoneScope(const char* zone)
        : FWasSet(qEnvironmentVariableIsSet("TZ")), FBefore(qgetenv("TZ"))
    {
        qputenv("TZ", zone);
        tzset();
    }
    ~TimeZoneScope()
    {
        if (FWasSet)
            qputenv("TZ", FBefore);
        else
            qunsetenv("TZ");
        tzset();
    }
    TimeZoneScope(const TimeZoneScope&) = delete;
    TimeZoneScope& operator=(const TimeZoneScope&) = delete;

private:
    bool FWasSet;
    QByteArray FBefore;
};
