/*
 * Finds out at run time whether the dialogs in force also implement SaveFilterDialog, and falls
 * back to the plain save dialog when they do not.
 */
#include "SaveFilterDialog.h"

#include "UserDialogs.h"

namespace ui {

QString SaveFileNameWithFilter(const QString& title, const QString& filter,
                               const QString& defaultName, int& filterIndex)
{
    UserDialogs& dialogs = Dialogs();
    if (auto* withFilter = dynamic_cast<SaveFilterDialog*>(&dialogs))
        return withFilter->SaveFileNameWithFilter(title, filter, defaultName, filterIndex);
    return dialogs.SaveFileName(title, filter, defaultName);
}

}  // namespace ui
