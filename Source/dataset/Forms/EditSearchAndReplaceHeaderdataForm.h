#pragma once
// "Search and replace header data": the value of one header field changed in the plot
// observations of the current selection that belong to one dataset: matching values
// replaced, empty ones given a value, or all cleared. Replaced values stay as history.

#include <QStringList>

#include "core/KSFields.h"
#include "dataset/SearchReplace.h"
#include "dialogs/Forms/BaseSaveForm.h"

class QAction;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QDoubleSpinBox;
class QLineEdit;
class QToolButton;

class TformEditSearchAndReplaceHeaderdata : public TformBaseSave {
    Q_OBJECT

public:
    explicit TformEditSearchAndReplaceHeaderdata(MainWindowServices& mainWindow,
                                                 QWidget* parent = nullptr);
    ~TformEditSearchAndReplaceHeaderdata() override;

    void SetDatasetID(int id);
    int DatasetID() const { return FDatasetID; }
    // The number of marked rows of the dataset view, shown in the caption.
    void SetMarkedPlots(int count);
    bool Success() const { return FSuccess; }

    // Chooses the field by its description; false when the list has none of that name.
    bool ChooseField(const QString& description);
    // The lookup item of a lookup box (search or replace) with its caption.
    void SetLookupValue(bool replace, int id, const QString& caption);
    // The replacement; true after a committed one (the window then closes).
    bool ReplaceValues();

    QComboBox* cmxFields = nullptr;
    QLineEdit* edtStringSearch = nullptr;
    QDoubleSpinBox* edtNumericalSearch = nullptr;
    QLineEdit* edtLookupSearch = nullptr;
    QDateEdit* edtDateSearch = nullptr;
    QCheckBox* edtBooleanSearch = nullptr;
    QLineEdit* edtStringReplace = nullptr;
    QDoubleSpinBox* edtNumericalReplace = nullptr;
    QLineEdit* edtLookupReplace = nullptr;
    QDateEdit* edtDateReplace = nullptr;
    QCheckBox* edtBooleanReplace = nullptr;
    QCheckBox* chkMatchEntireContent = nullptr;
    QCheckBox* chkCaseSensitive = nullptr;
    QCheckBox* chkEmptyValue = nullptr;
    QCheckBox* chkClearAllValues = nullptr;
    QAction* actReplace = nullptr;

private:
    void UpdateValueControls();
    void PickLookupValue(bool replace);
    const TKSField* Field() const;
    THeaderReplaceRequest Request() const;

    int FDatasetID = -1;
    bool FSuccess = false;
    TKSFields FFields;
    QList<QWidget*> FValueControls;
    QToolButton* FLookupSearchButton = nullptr;
    QToolButton* FLookupReplaceButton = nullptr;
    int FSearchLookupID = 0, FReplaceLookupID = 0;
};
