#pragma once
// The base of the import dialogs: no closing while a run is busy (its transaction is open),
// the status line and progress bar, and the progress object that feeds them while a step runs.

#include <QCloseEvent>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <type_traits>

#include "dialogs/Forms/BaseSaveForm.h"
#include "import/ImportProgress.h"

namespace importforms {

// TDialog: the dialog base the import window builds on (TformBase, TformBaseSave or QDialog).
// The derived window creates ProgressBar (and lblStatus where it has a status line), mostly
// through NewStatusRow, and sets FBusy for as long as a run must not be interrupted.
template <class TDialog>
class TImportForm : public TDialog {
public:
    using TDialog::TDialog;

    bool Busy() const { return FBusy; }

    // Refused while busy.
    void reject() override
    {
        if (!FBusy) TDialog::reject();
    }

    QLabel* lblStatus = nullptr;
    QProgressBar* ProgressBar = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override
    {
        if (FBusy) {
            event->ignore();
            return;
        }
        TDialog::closeEvent(event);
    }

    // A new row of lblStatus and ProgressBar, both hidden, children of parent; the caller adds
    // its buttons after them and the row to its layout.
    QHBoxLayout* NewStatusRow(QWidget* parent)
    {
        auto* row = new QHBoxLayout;
        lblStatus = new QLabel(parent);
        ProgressBar = new QProgressBar(parent);
        lblStatus->hide();
        ProgressBar->hide();
        row->addWidget(lblStatus);
        row->addWidget(ProgressBar, 1);
        return row;
    }

    // Shows the text with the bar at 0; an empty text hides both.
    void ShowProgress(const QString& text)
    {
        lblStatus->setText(text);
        lblStatus->setVisible(!text.isEmpty());
        ProgressBar->setVisible(!text.isEmpty());
        ProgressBar->setValue(0);
        QCoreApplication::processEvents();
    }

    // Percentages into the bar (events handled at each change); Stop once FStopRequested is
    // set or, in a dialog with a Save button, once that button's "Stop" was pressed.
    TImportProgress Progress()
    {
        TImportProgress progress;
        progress.OnProgress = [this](int percent) {
            if (ProgressBar->value() == percent) return;
            ProgressBar->setValue(percent);
            QCoreApplication::processEvents();
        };
        progress.OnStage = [this](const QString& text) { ShowProgress(text); };
        progress.StopRequested = [this] {
            if constexpr (std::is_base_of_v<TformBaseSave, TDialog>)
                return FStopRequested || this->Cancelled();
            else
                return FStopRequested;
        };
        return progress;
    }

    bool FBusy = false;
    bool FStopRequested = false;
};

}  // namespace importforms
