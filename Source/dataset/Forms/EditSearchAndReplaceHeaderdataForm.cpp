/*
 * Lets the user replace, fill or clear the values of one header field across the selected plot
 * observations of a dataset. SetDatasetID loads the fields into the drop-down, and the chosen
 * field's data type decides which search and replace controls UpdateValueControls shows. Replacing
 * copies all controls into one request, finds the matching rows through HeaderReplace and then
 * changes those same rows. The window closes only when that succeeds; a refusal or an exception is
 * shown and leaves the entries in place.
 */
#include "EditSearchAndReplaceHeaderdataForm.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "core/MainWindowServices.h"
#include "core/PickLists.h"
#include "dialogs/Forms/PicklistForm.h"
#include "platform/ui/UserDialogs.h"

namespace {
// SetMarkedPlots builds the title from this text rather than from the current title, so repeated
// calls replace the count instead of adding another.
const QString Caption = QStringLiteral("Search and replace header data");
}

TformEditSearchAndReplaceHeaderdata::TformEditSearchAndReplaceHeaderdata(
    MainWindowServices& mainWindow, QWidget* parent)
    : TformBaseSave(mainWindow, QStringLiteral("formEditSearchAndReplaceHeaderdata"), parent)
{
    setWindowTitle(Caption);
    auto* form = new QFormLayout(RzPanel1);
    cmxFields = new QComboBox(RzPanel1);
    cmxFields->setObjectName(QStringLiteral("cmxFields"));
    cmxFields->setMaxVisibleItems(50);
    form->addRow(QStringLiteral("Data field"), cmxFields);

    // The outer parameters are references, so the members receive the new widgets. The click
    // handler outlives this constructor and therefore captures only this and a copy of replace.
    auto lookupBox = [this](QLineEdit*& edit, QToolButton*& button, bool replace) {
        auto* w = new QWidget(RzPanel1);
        auto* l = new QHBoxLayout(w);
        l->setContentsMargins(0, 0, 0, 0);
        edit = new QLineEdit(w);
        edit->setReadOnly(true);
        button = new QToolButton(w);
        button->setText(QStringLiteral("..."));
        l->addWidget(edit, 1);
        l->addWidget(button);
        connect(button, &QToolButton::clicked, this, [this, replace] {
            // A failing database read must not leave the slot, because Qt does not support
            // exceptions passing through its event loop.
            try {
                PickLookupValue(replace);
            } catch (const std::exception& e) {
                GeneralFunctions::ShowError(QString::fromUtf8(e.what()));
            }
        });
        return w;
    };
    auto makeSide = [&](bool replace, QLineEdit*& text, QDoubleSpinBox*& number, QLineEdit*& lookup,
                        QToolButton*& button, QDateEdit*& date, QCheckBox*& yesNo) {
        auto* w = new QWidget(RzPanel1);
        auto* l = new QHBoxLayout(w);
        l->setContentsMargins(0, 0, 0, 0);
        text = new QLineEdit(w);
        number = new QDoubleSpinBox(w);
        QWidget* lookupWidget = lookupBox(lookup, button, replace);
        lookupWidget->setParent(w);
        date = new QDateEdit(w);
        date->setCalendarPopup(true);
        date->setDate(QDate::currentDate());
        yesNo = new QCheckBox(w);
        l->addWidget(text);
        l->addWidget(number);
        l->addWidget(lookupWidget);
        l->addWidget(date);
        l->addWidget(yesNo);
        // UpdateValueControls addresses these by position: 0 text, 1 number, 2 lookup, 3 date, 4
        // yes/no. A new control kind has to be added here and in its switch, and the offset
        // between the two sides changed with it.
        FValueControls << text << number << lookupWidget << date << yesNo;
        return w;
    };
    // The search side must be built before the replace side, so that it takes positions 0 to 4 and
    // its replace counterparts 5 to 9.
    form->addRow(QStringLiteral("Search"),
                 makeSide(false, edtStringSearch, edtNumericalSearch, edtLookupSearch,
                          FLookupSearchButton, edtDateSearch, edtBooleanSearch));
    form->addRow(QStringLiteral("Replace with"),
                 makeSide(true, edtStringReplace, edtNumericalReplace, edtLookupReplace,
                          FLookupReplaceButton, edtDateReplace, edtBooleanReplace));
    // The third state stands for clearing the value, and it is the starting state. Request turns
    // checked into Yes, unchecked into No and partially checked into Clear.
    edtBooleanReplace->setTristate(true);
    edtBooleanReplace->setCheckState(Qt::PartiallyChecked);
    edtStringSearch->setObjectName(QStringLiteral("edtStringSearch"));
    edtStringReplace->setObjectName(QStringLiteral("edtStringReplace"));

    chkMatchEntireContent = new QCheckBox(QStringLiteral("Match entire content"), RzPanel1);
    chkMatchEntireContent->setChecked(true);
    chkCaseSensitive = new QCheckBox(QStringLiteral("Case sensitive"), RzPanel1);
    chkCaseSensitive->setChecked(true);
    chkEmptyValue = new QCheckBox(QStringLiteral("Replace empty values"), RzPanel1);
    chkClearAllValues = new QCheckBox(QStringLiteral("Clear all values"), RzPanel1);
    for (QCheckBox* box :
         {chkMatchEntireContent, chkCaseSensitive, chkEmptyValue, chkClearAllValues})
        form->addRow(QString(), box);

    actReplace = new QAction(QStringLiteral("Replace"), this);
    actReplace->setEnabled(false);
    SetSaveAction(actReplace);
    connect(actReplace, &QAction::triggered, this, [this] {
        // On false the window stays open, so the user can adjust the condition and try again.
        if (ReplaceValues()) accept();
    });
    connect(cmxFields, &QComboBox::currentIndexChanged, this, [this] { UpdateValueControls(); });
    connect(chkEmptyValue, &QCheckBox::toggled, this, [this] { UpdateValueControls(); });
    connect(chkClearAllValues, &QCheckBox::toggled, this, [this] { UpdateValueControls(); });
    UpdateValueControls();
}

TformEditSearchAndReplaceHeaderdata::~TformEditSearchAndReplaceHeaderdata() = default;

void TformEditSearchAndReplaceHeaderdata::SetDatasetID(int id)
{
    FDatasetID = id;
    FFields.Clear();
    cmxFields->clear();
    // FFields must be filled before the drop-down, in the same order: Field uses the drop-down
    // index directly as an index into FFields, and adding the first item already triggers
    // UpdateValueControls.
    MainWindow().Db().GetHeaderFields(QString::number(id), false, FFields, false, false, false);
    for (int i = 0; i < FFields.Count(); ++i) cmxFields->addItem(FFields[i]->Description);
    // Qt selects the first item added to an empty drop-down. Resetting the index forces a
    // deliberate choice and keeps Replace disabled until then.
    cmxFields->setCurrentIndex(-1);
    UpdateValueControls();
}

void TformEditSearchAndReplaceHeaderdata::SetMarkedPlots(int count)
{
    // The count is for display only; ReplaceValues asks the database for the selected observations
    // when it runs.
    setWindowTitle(Caption + QStringLiteral(" [%1 marked plot(s)]").arg(count));
}

bool TformEditSearchAndReplaceHeaderdata::ChooseField(const QString& description)
{
    // The match is exact and case-sensitive. With duplicate descriptions the first one wins, and
    // when none matches the current choice stays as it was.
    const int index = cmxFields->findText(description);
    if (index < 0) return false;
    cmxFields->setCurrentIndex(index);
    return true;
}

const TKSField* TformEditSearchAndReplaceHeaderdata::Field() const
{
    const int index = cmxFields->currentIndex();
    // Null means no field is chosen; the callers here test for that before using the result.
    return index >= 0 && index < FFields.Count() ? FFields[index] : nullptr;
}

void TformEditSearchAndReplaceHeaderdata::UpdateValueControls()
{
    const TKSField* field = Field();
    actReplace->setEnabled(field != nullptr);
    // Everything is hidden first, so switching from a text to a date field leaves no control of
    // the old type visible.
    for (QWidget* w : FValueControls) {
        w->setVisible(false);
        w->setEnabled(field != nullptr);
    }
    chkEmptyValue->setEnabled(field != nullptr);
    chkClearAllValues->setEnabled(field != nullptr);
    const bool text = field && field->DataType == dtText && !chkEmptyValue->isChecked();
    chkMatchEntireContent->setEnabled(text);
    chkCaseSensitive->setEnabled(text);
    if (!field) return;
    int pair = -1;
    switch (field->DataType) {
        case dtText:
            pair = 0;
            break;
        case dtDate:
            pair = 3;
            break;
        case dtInteger:
            // An integer field with a lookup table holds an id, so it is picked from a list rather
            // than typed.
            pair = field->LookupTableID > 0 ? 2 : 1;
            break;
        case dtReal:
            pair = 1;
            break;
        case dtBoolean:
            pair = 4;
            break;
        default:
            break;
    }
    if (pair == 1) {
        const bool integer = field->DataType == dtInteger;
        // Equal limits mean that no range is set, and a limit that is not finite counts as
        // missing. Limits 0 and 0 give -1e12 to 1e12, 0 and 100 are used as they are, and a
        // missing minimum with maximum 100 gives -1e12 to 100.
        const double lo =
            std::isfinite(field->ValMin) && field->ValMin != field->ValMax ? field->ValMin : -1e12;
        const double hi =
            std::isfinite(field->ValMax) && field->ValMin != field->ValMax ? field->ValMax : 1e12;
        for (QDoubleSpinBox* box : {edtNumericalSearch, edtNumericalReplace}) {
            // Decimals come before the range because setRange rounds its bounds to the current
            // number of decimals.
            box->setDecimals(integer ? 0 : field->Decimals);
            box->setRange(lo, hi);
        }
        edtNumericalSearch->setSingleStep(1);
    }
    if (pair >= 0) {
        FValueControls[pair]->setVisible(true);
        FValueControls[pair + 5]->setVisible(true);
        // When empty values are replaced there is nothing to search for, so only the replace
        // control stays usable.
        FValueControls[pair]->setEnabled(!chkEmptyValue->isChecked());
    }
    if (chkClearAllValues->isChecked()) {
        // Unchecking a checked box re-enters this method through its toggled signal. The nested
        // call finds the box already unchecked, so it goes no deeper, and the lines below then
        // apply the same disabled state again.
        chkEmptyValue->setChecked(false);
        chkEmptyValue->setEnabled(false);
        chkMatchEntireContent->setEnabled(false);
        chkCaseSensitive->setEnabled(false);
        for (QWidget* w : FValueControls) w->setEnabled(false);
    }
}

void TformEditSearchAndReplaceHeaderdata::SetLookupValue(bool replace, int id,
                                                         const QString& caption)
{
    (replace ? FReplaceLookupID : FSearchLookupID) = id;
    (replace ? edtLookupReplace : edtLookupSearch)->setText(caption);
}

void TformEditSearchAndReplaceHeaderdata::PickLookupValue(bool replace)
{
    const TKSField* field = Field();
    if (!field || field->LookupTableID <= 0) return;
    TPickList list;
    MainWindow().Db().GetPickList(field->LookupTableID, list);
    TformPickList pick(MainWindow(), this);
    pick.SetCheckboxes(false);
    pick.SetSortNeeded(true);
    pick.Fill(list);
    pick.exec();
    // Cancelling, or saving without a selection (-1), keeps the earlier choice.
    if (pick.Saved() && pick.SelectedValue() != -1)
        SetLookupValue(replace, static_cast<int>(pick.SelectedValue()), pick.SelectedCaption());
}

// Hidden controls are copied too, whatever the field type, so the request has a meaning only
// together with the field passed beside it.
THeaderReplaceRequest TformEditSearchAndReplaceHeaderdata::Request() const
{
    THeaderReplaceRequest r;
    r.MatchEntireContent = chkMatchEntireContent->isChecked();
    r.CaseSensitive = chkCaseSensitive->isChecked();
    r.ReplaceEmptyValues = chkEmptyValue->isChecked();
    r.ClearAllValues = chkClearAllValues->isChecked();
    r.SearchText = edtStringSearch->text();
    r.ReplaceText = edtStringReplace->text();
    r.SearchNumber = edtNumericalSearch->value();
    r.ReplaceNumber = edtNumericalReplace->value();
    r.SearchLookupID = FSearchLookupID;
    r.ReplaceLookupID = FReplaceLookupID;
    r.SearchDate = edtDateSearch->date();
    r.ReplaceDate = edtDateReplace->date();
    r.SearchBool = edtBooleanSearch->isChecked();
    r.ReplaceBool = edtBooleanReplace->checkState() == Qt::Checked     ? TBoolReplace::Yes
                    : edtBooleanReplace->checkState() == Qt::Unchecked ? TBoolReplace::No
                                                                       : TBoolReplace::Clear;
    return r;
}

bool TformEditSearchAndReplaceHeaderdata::ReplaceValues()
{
    // Reset first, so that a failed retry cannot keep the success of an earlier run.
    FSuccess = false;
    const TKSField* field = Field();
    if (!field) return false;
    try {
        TmodDb& db = MainWindow().Db();
        const QString scope = db.TempPlotObservatoinIDsToCommaString(FDatasetID);
        if (scope.isEmpty()) {
            GeneralFunctions::ShowWarning(
                QStringLiteral("No plot observations have been selected"));
            return false;
        }
        // Taken once, so that finding and replacing work from identical settings.
        const THeaderReplaceRequest request = Request();
        const auto rows = HeaderReplace::Find(db, scope, *field, request);
        if (rows.empty()) {
            GeneralFunctions::ShowWarning(QStringLiteral("No plots found that meet the condition"));
            return false;
        }
        int count = 0;
        {
            // The block ends the wait cursor's lifetime before the result message opens.
            ui::WaitCursor wait;
            count = HeaderReplace::Replace(db, rows, *field, request);
        }
        GeneralFunctions::ShowInfo(
            QStringLiteral("%1 plots observations have been effected by the replacement")
                .arg(count));
        MainWindow().LastUpdated();
        FSuccess = true;
        return true;
    } catch (const std::exception& e) {
        GeneralFunctions::ShowError(QString::fromUtf8(e.what()));
        return false;
    }
}
