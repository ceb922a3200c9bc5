#pragma once
// The feedback object of a long import step: the step reports its progress in percent and asks
// between rows whether the user pressed Stop. A stopped step raises TImportStopped, so that the
// transaction around it rolls everything back.

#include <QString>
#include <functional>
#include <stdexcept>

class TImportStopped : public std::runtime_error {
public:
    TImportStopped() : std::runtime_error("Import stopped: nothing was stored") {}
};

struct TImportProgress {
    std::function<void(int percent)> OnProgress;
    std::function<bool()> StopRequested;
    // A new stage of the step begins: its label text, the bar back at 0.
    std::function<void(const QString& text)> OnStage;

    void Stage(const QString& text) const
    {
        if (OnStage) OnStage(text);
    }

    // Reports the percentage (0..100) and raises TImportStopped when Stop was pressed.
    void Step(int percent) const
    {
        if (OnProgress) OnProgress(percent);
        if (StopRequested && StopRequested()) throw TImportStopped();
    }
};
