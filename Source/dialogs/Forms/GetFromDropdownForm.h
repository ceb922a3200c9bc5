#pragma once
// Asks for one item of a drop-down list; the caller sets the caption, the label and the items.

#include "dialogs/Forms/BaseForm.h"

class QComboBox;
class QLabel;

class TformGetFromDropdown : public TformBase {
    Q_OBJECT

public:
    explicit TformGetFromDropdown(MainWindowServices& mainWindow, QWidget* parent = nullptr);

    // The index of the item chosen by "Save": -1 when none was chosen, or when the dialog was
    // cancelled or closed otherwise.
    int ReturnValue() const { return FReturnValue; }

    QLabel* lblItems = nullptr;
    QComboBox* cmxItems = nullptr;
    QPushButton* btnSave = nullptr;

public slots:
    void reject() override;

private:
    void btnSaveClick();

    int FReturnValue = 0;
};
