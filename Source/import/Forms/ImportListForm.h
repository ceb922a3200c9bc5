#pragma once
// The base of the import dialogs that read one file or folder and list what was not imported:
// a path box with an open button, the list of messages with the progress bar under it, and
// the run of the import with the window busy.

#include <functional>
#include <optional>

#include "import/Forms/ImportForm.h"

class QLineEdit;
class QListWidget;
class QVBoxLayout;

namespace importforms {

class TImportListForm : public TImportForm<TformBaseSave> {
public:
    using TImportForm::TImportForm;

    QListWidget* lstErrors = nullptr;

protected:
    // A path box named `name` whose open button (named `name` + "Button") runs browse.
    QLineEdit* NewPathEdit(const QString& name, const std::function<void()>& browse);
    // The caption, lstErrors (taking the spare height) and ProgressBar, at the end of layout.
    void AddMessageList(QVBoxLayout& layout, const QString& caption);
    // Empties lstErrors and runs work busy, under a wait cursor, with Save turned into "Stop"
    // when stoppable; the bar is back at 0 after it. The message of a failure, or nothing.
    std::optional<QString> RunBusy(bool stoppable, const std::function<void()>& work);
};

}  // namespace importforms
