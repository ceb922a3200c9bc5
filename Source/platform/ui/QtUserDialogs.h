/*
 * Declares one class without data members that stands behind two interfaces. Code that holds it as
 * a UserDialogs can reach the save dialog with filter choice by a dynamic_cast to
 * SaveFilterDialog.
 */
#pragma once
// The dialogs seam as Qt message boxes, input dialogs and file dialogs.

#include "SaveFilterDialog.h"
#include "UserDialogs.h"

namespace ui {

class QtUserDialogs final : public UserDialogs, public SaveFilterDialog {
public:
    void Message(MessageKind kind, const QString& text) override;
    Answer Ask(const QString& text, bool withCancel) override;
    // value is both the text offered at first and the result; it is replaced only when true is
    // returned.
    bool InputQuery(const QString& caption, const QString& prompt, QString& value,
                    bool masked) override;
    bool InputCombo(const QString& caption, const QString& prompt, const QStringList& items,
                    QString& value, const QString& defaultText) override;
    QString SelectFolder(const QString& title, const QString& startFolder) override;
    QString OpenFileName(const QString& title, const QString& filter,
                         const QString& startFolder) override;
    QString SelectFileOrFolder(const QString& title, const QString& startFolder) override;
    // Overrides the method of SaveFilterDialog, while SaveFileName below, which does not report
    // the filter, belongs to UserDialogs.
    QString SaveFileNameWithFilter(const QString& title, const QString& filter,
                                   const QString& defaultName, int& filterIndex) override;
    QString SaveFileName(const QString& title, const QString& filter,
                         const QString& defaultName) override;
    void BeginWaitCursor() override;
    void EndWaitCursor() override;
};

}  // namespace ui
