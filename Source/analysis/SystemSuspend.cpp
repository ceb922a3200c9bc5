/*
 * Keeps one process-wide suspender, which by default asks logind over the system bus to suspend
 * the computer. CurrentSuspender looks into the slot on each call, so a suspender put there by
 * InstallSuspender takes effect from the next call on.
 */
#include "SystemSuspend.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>

namespace power {

namespace {

// org.freedesktop.login1.Manager.Suspend(interactive = false) on the system bus.
class LogindSuspender final : public Suspender {
public:
    bool Suspend(QString& error) override
    {
        QDBusConnection bus = QDBusConnection::systemBus();
        if (!bus.isConnected()) {
            error = QStringLiteral("The system bus is not available");
            return false;
        }
        QDBusInterface manager(QStringLiteral("org.freedesktop.login1"),
                               QStringLiteral("/org/freedesktop/login1"),
                               QStringLiteral("org.freedesktop.login1.Manager"), bus);
        const QDBusReply<void> reply = manager.call(QStringLiteral("Suspend"), false);
        if (reply.isValid()) return true;
        error = reply.error().message();
        return false;
    }
};

std::unique_ptr<Suspender>& Slot()
{
    // Made on first use, so the slot is filled whichever of the two functions is called first.
    static std::unique_ptr<Suspender> current = std::make_unique<LogindSuspender>();
    return current;
}

}  // namespace

Suspender& CurrentSuspender()
{
    return *Slot();
}

std::unique_ptr<Suspender> InstallSuspender(std::unique_ptr<Suspender> suspender)
{
    // Null brings logind's suspender back; the slot thus stays filled for the dereference in
    // CurrentSuspender.
    if (!suspender) suspender = std::make_unique<LogindSuspender>();
    // After the swap the parameter holds the previous suspender, and the caller becomes its owner.
    std::swap(Slot(), suspender);
    return suspender;
}

}  // namespace power
