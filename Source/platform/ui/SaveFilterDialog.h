#pragma once
// The save dialog where the chosen file filter matters (a format picked by its filter): an
// interface that dialog implementations offer besides UserDialogs.

#include <QString>

namespace ui {

class SaveFilterDialog {
public:
    virtual ~SaveFilterDialog() = default;
    // As UserDialogs::SaveFileName; filterIndex (1-based, in the order of the filter) holds
    // the filter shown first on entry and the one the user chose on return.
    virtual QString SaveFileNameWithFilter(const QString& title, const QString& filter,
                                           const QString& defaultName, int& filterIndex) = 0;
};

// The save dialog of the dialogs in force; those without filters keep filterIndex.
QString SaveFileNameWithFilter(const QString& title, const QString& filter,
                               const QString& defaultName, int& filterIndex);

}  // namespace ui
