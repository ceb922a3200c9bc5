#pragma once
// Suspends the computer (to memory, not hibernation) when a long job is done. The program uses
// systemd-logind over D-Bus; tests install a recording stand-in.

#include <QString>
#include <memory>

namespace power {

class Suspender {
public:
    virtual ~Suspender() = default;
    // Asks the system to suspend; false with the reason when it refused or could not be asked.
    virtual bool Suspend(QString& error) = 0;
};

// The suspender in force: logind's unless another one was installed.
Suspender& CurrentSuspender();
// Installs a suspender and returns the previous one.
std::unique_ptr<Suspender> InstallSuspender(std::unique_ptr<Suspender> suspender);

}  // namespace power
