#pragma once
// The status line and progress bar of an import dialog, and the progress object that feeds
// them while a step runs.

#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>

#include "import/ImportProgress.h"

namespace importforms {

// Shows the text with the bar at 0; an empty text hides both.
inline void ShowStatus(QLabel* label, QProgressBar* bar, const QString& text)
{
    label->setText(text);
    label->setVisible(!text.isEmpty());
    bar->setVisible(!text.isEmpty());
    bar->setValue(0);
    QCoreApplication::processEvents();
}

// Percentages into the bar (events handled at each change); Stop once *stopRequested is set.
inline TImportProgress BarProgress(QProgressBar* bar, const bool* stopRequested)
{
    TImportProgress progress;
    progress.OnProgress = [bar](int percent) {
        if (bar->value() == percent) return;
        bar->setValue(percent);
        QCoreApplication::processEvents();
    };
    progress.StopRequested = [stopRequested] { return *stopRequested; };
    return progress;
}

}  // namespace importforms
