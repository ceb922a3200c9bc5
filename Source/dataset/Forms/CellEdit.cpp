/*
 * Edits dataset cells in place: it builds an editor to suit the field type, fills it once, and on
 * commit stores the result in the database and then in the row store. setModelData reduces each
 * kind of editor to a text and a lookup id, and EndEdit decides from these whether anything
 * changed and is allowed. EndEdit must compare with exactly what setEditorData showed, so both use
 * StartsEmpty and BoxStartText; if they differed, an untouched editor could be stored as a change.
 */
#include "CellEdit.h"

#include <QCheckBox>
#include <QDateTime>
#include <QDoubleValidator>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QToolButton>
#include <cmath>
#include <limits>

#include "DatasetGridModel.h"
#include "dataset/ObservationSave.h"
#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "core/KSFields.h"
#include "core/MainWindowServices.h"
#include "core/NoValue.h"
#include "core/PickLists.h"
#include "dataset/DatasetRows.h"
#include "dialogs/Forms/MemoForm.h"
#include "dialogs/Forms/PicklistForm.h"
#include "platform/sqlite/JulianDay.h"
#include "platform/ui/UserDialogs.h"

namespace {


// The editor of a text or lookup cell: a line with a button.
class TButtonEdit : public QWidget {
public:
    explicit TButtonEdit(QWidget* parent) : QWidget(parent)
    {
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        Edit = new QLineEdit(this);
        Edit->setObjectName(QStringLiteral("edtCell"));
        Button = new QToolButton(this);
        Button->setObjectName(QStringLiteral("btnCell"));
        Button->setText(QStringLiteral("..."));
        layout->addWidget(Edit, 1);
        layout->addWidget(Button);
        // Focus given to the whole editor goes to the line, so typing works at once. Key presses
        // therefore arrive at the line and not at this widget.
        setFocusProxy(Edit);
    }
    QLineEdit* Edit;
    QToolButton* Button;
};

// The line of either kind of line editor, null for a check box. TButtonEdit has no Q_OBJECT macro,
// so it is recognised by dynamic_cast instead of qobject_cast.
QLineEdit* LineOf(QWidget* editor)
{
    if (auto* b = dynamic_cast<TButtonEdit*>(editor)) return b->Edit;
    return qobject_cast<QLineEdit*>(editor);
}

// A cell of a single former value and no current one starts its editor empty.
bool StartsEmpty(int state) { return state == 1; }

// What the check box of a logical cell starts with: "Y", "N" or "" (grayed); grayed also when
// the cell starts empty.
QString BoxStartText(int state, const QString& text)
{
    if (StartsEmpty(state)) return QString();
    return text == QLatin1String("Y") || text == QLatin1String("N") ? text : QString();
}

}  // namespace

TCellEditLink::TCellEditLink(MainWindowServices& mainWindow, TDatasetRows& rows,
                             TDatasetGridModel& model, QObject* parent)
    : ui::MarkupDelegate(parent), FMainWindow(mainWindow), FRows(rows), FModel(model)
{
}

bool TCellEditLink::IsCoordinateField(const QString& fieldName)
{
    static const QStringList names{"BLOK",     "X_COORD",  "Y_COORD", "LONGITUDE",
                                   "LATITUDE", "DEG_LON", "DEG_LAT"};
    // Whole names are compared without regard to case, so "Deg_Lat" matches.
    return names.contains(fieldName.toUpper());
}

QWidget* TCellEditLink::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                     const QModelIndex& index) const
{
    const int position = FModel.PositionOfColumn(index.column());
    // A column without a header field has no position; returning null leaves its cells without an
    // editor.
    if (position < 0) return nullptr;
    const TKSField& f = *FRows.Field(position);
    QWidget* editor = nullptr;
    switch (f.DataType) {
        case dtText: {
            auto* e = new TButtonEdit(parent);
            // The editor is the context object of the connection, so the lambda cannot run after
            // the editor is gone. The memo starts with the text of the line, unsaved edits
            // included, and only a saved memo changes it.
            connect(e->Button, &QToolButton::clicked, e, [this, e] {
                TformMemo memo(FMainWindow, e);
                memo.Memo->setPlainText(e->Edit->text());
                memo.exec();
                if (memo.Saved()) e->Edit->setText(memo.Memo->toPlainText());
            });
            editor = e;
            break;
        }
        case dtInteger:
        case dtReal:
            if (f.IsLookup) {
                auto* e = new TButtonEdit(parent);
                // The line cannot be typed in, so its text changes only together with the LookupID
                // property set by the pick list.
                e->Edit->setReadOnly(true);
                // -1 means that nothing has been picked yet; EndEdit stores no lookup value for a
                // negative id.
                e->setProperty("LookupID", qint64(-1));
                // The field is captured by reference, so the field list must outlive the open
                // editor.
                connect(e->Button, &QToolButton::clicked, e, [this, e, &f] {
                    QString caption;
                    qint64 id = -1;
                    if (PickValue(f, caption, id)) {
                        e->Edit->setText(caption);
                        e->setProperty("LookupID", id);
                    }
                });
                editor = e;
            } else {
                auto* e = new QLineEdit(parent);
                e->setObjectName(QStringLiteral("edtNumber"));
                e->setToolTip(f.Hint);
                const double lo = std::isfinite(f.ValMin) ? f.ValMin : -1e15;
                const double hi = std::isfinite(f.ValMax) ? f.ValMax : 1e15;
                if (f.DataType == dtInteger) {
                    auto* v = new QIntValidator(e);
                    // An integer bound is set only when the field has a finite one, since the wide
                    // substitutes above do not fit an int. Fractional limits are rounded inwards:
                    // 0.5 to 10.7 allows 1 to 10.
                    if (std::isfinite(f.ValMin)) v->setBottom(int(std::ceil(lo)));
                    if (std::isfinite(f.ValMax)) v->setTop(int(std::floor(hi)));
                    e->setValidator(v);
                } else {
                    auto* v = new QDoubleValidator(lo, hi, f.Decimals, e);
                    v->setLocale(QLocale::c());
                    v->setNotation(QDoubleValidator::StandardNotation);
                    e->setValidator(v);
                }
                editor = e;
            }
            break;
        case dtDate: {
            auto* e = new QLineEdit(parent);
            e->setObjectName(QStringLiteral("edtDate"));
            e->setPlaceholderText(QStringLiteral("yyyy-mm-dd"));
            editor = e;
            break;
        }
        case dtBoolean: {
            auto* e = new QCheckBox(parent);
            e->setTristate(true);
            e->setAutoFillBackground(true);
            editor = e;
            break;
        }
        case dtNumeric:
            return nullptr;
    }
    // Qt declares createEditor const, but an event filter must be a non-const object, hence the
    // cast.
    editor->installEventFilter(const_cast<TCellEditLink*>(this));
    // In a button editor the inner line holds the focus, so it needs the filter as well, or Return
    // and the arrow keys would not be caught.
    if (QLineEdit* line = LineOf(editor); line && line != editor)
        line->installEventFilter(const_cast<TCellEditLink*>(this));
    return editor;
}

void TCellEditLink::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    // The view calls setEditorData again when the data of an open editor's cell changes. The flag
    // keeps such a call from overwriting what the user has entered.
    if (editor->property("Prepared").toBool()) return;
    editor->setProperty("Prepared", true);
    const int position = FModel.PositionOfColumn(index.column());
    const int stored = FModel.StoredRow(index.row());
    if (position < 0 || stored < 0) return;
    const TKSField& f = *FRows.Field(position);
    const int state = FRows.State(stored, position);
    // A single former value and no current one: the edit starts empty.
    const bool startEmpty = StartsEmpty(state);
    if (auto* box = qobject_cast<QCheckBox*>(editor)) {
        const QString v = BoxStartText(state, FRows.Text(stored, position));
        box->setCheckState(v == QLatin1String("Y")   ? Qt::Checked
                           : v == QLatin1String("N") ? Qt::Unchecked
                                                     : Qt::PartiallyChecked);
        return;
    }
    QLineEdit* line = LineOf(editor);
    // Leaving the line untouched is enough for an empty start, because a new line edit has no
    // text.
    if (!line || startEmpty) return;
    if (f.DataType == dtDate) {
        const QVariant v = FRows.Value(stored, position);
        // The date is built from the Julian day and not taken from Text, which uses slashes, so
        // that the line shows the form of its placeholder, such as 2021-05-09. A Julian day of 0
        // counts as no date.
        if (v.isValid() && v.toDouble() != 0)
            line->setText(QDateFromDateTime(JulianDayToDate(v.toDouble())).toString(Qt::ISODate));
        return;
    }
    line->setText(FRows.Text(stored, position));
}

// The model argument is unused because EndEdit works on the row store and notifies FModel itself.
// Its result is not used either: a refused value leaves the row as it was.
void TCellEditLink::setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const
{
    QString text;
    qint64 lookupID = -1;
    if (auto* box = qobject_cast<QCheckBox*>(editor)) {
        // The reverse of setEditorData: the grayed state becomes an empty text, which EndEdit
        // takes as no value.
        text = box->checkState() == Qt::Checked     ? QStringLiteral("Y")
               : box->checkState() == Qt::Unchecked ? QStringLiteral("N")
                                                    : QString();
    } else if (QLineEdit* line = LineOf(editor)) {
        text = line->text().left(1024);
        // Only lookup editors carry the property; for others the id stays -1 and EndEdit does not
        // look at it.
        lookupID = editor->property("LookupID").isValid()
                       ? editor->property("LookupID").toLongLong()
                       : -1;
    }
    const_cast<TCellEditLink*>(this)->EndEdit(index.row(), index.column(), text, lookupID);
}

void TCellEditLink::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                         const QModelIndex&) const
{
    if (qobject_cast<QCheckBox*>(editor)) {
        // Centres a strip 16 pixels wide: a cell from x 100 to 199 has its centre at 149, so the
        // box starts at 141.
        const int left = option.rect.center().x() - 8;
        editor->setGeometry(left, option.rect.top(), 16, option.rect.height());
        return;
    }
    editor->setGeometry(option.rect);
}

bool TCellEditLink::eventFilter(QObject* object, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        auto* widget = qobject_cast<QWidget*>(object);
        QWidget* editor = widget;
        // The key may come from the line inside a button editor. The signals below must name the
        // widget that createEditor returned, since the view knows the editor by that one, so the
        // loop climbs to it.
        while (editor && editor->parentWidget() && dynamic_cast<TButtonEdit*>(editor->parentWidget()))
            editor = editor->parentWidget();
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && editor) {
            // Committing has to come before closing, because the view disposes of the editor when
            // it closes. Returning true keeps the base delegate from handling the same key again.
            emit commitData(editor);
            emit closeEditor(editor, QAbstractItemDelegate::NoHint);
            return true;
        }
        // Plain Up and Down store the value and ask the view to edit the previous or next item.
        // With a modifier, or in a date editor, the keys go on to the base class.
        if ((key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) &&
            key->modifiers() == Qt::NoModifier && editor && !editor->objectName().startsWith("edtDate")) {
            emit commitData(editor);
            emit closeEditor(editor, key->key() == Qt::Key_Down
                                         ? QAbstractItemDelegate::EditNextItem
                                         : QAbstractItemDelegate::EditPreviousItem);
            return true;
        }
    }
    return ui::MarkupDelegate::eventFilter(object, event);
}

// Lets the user pick an item from the field's lookup table. Returns false, leaving caption and id
// unchanged, when nothing was selected.
bool TCellEditLink::PickValue(const TKSField& field, QString& caption, qint64& id) const
{
    TPickList list;
    {
        // The inner block ends the wait cursor before the dialog opens.
        ui::WaitCursor wait;
        FMainWindow.Db().GetPickList(field.LookupTableID, list);
    }
    TformPickList pick(FMainWindow);
    pick.SetReportStyle(true);
    pick.Fill(list);
    pick.exec();
    if (pick.SelectedValue() == -1) return false;
    id = pick.SelectedValue();
    caption = pick.SelectedCaption();
    // Keeps what follows the first " - ": "12 - Forest" becomes "Forest", and "A - B - C" becomes
    // "B - C". A caption without the separator is kept whole.
    const int dash = caption.indexOf(QStringLiteral(" - "));
    if (dash >= 0) caption = caption.mid(dash + 3);
    caption = caption.left(100);
    // NoInteger is the entry for no value, so the editor line is shown empty.
    if (id == NoInteger) caption.clear();
    return true;
}

// Returns true only when a value was stored or cleared. In each branch the database is updated
// before the row store, so an exception from the database leaves the row showing its old value.
bool TCellEditLink::EndEdit(int row, int column, const QString& text, qint64 lookupID)
{
    const int position = FModel.PositionOfColumn(column);
    const int stored = FModel.StoredRow(row);
    if (position < 0 || stored < 0) return false;
    const TKSField& f = *FRows.Field(position);
    TDatasetRows::TRowInfo& info = FRows.Info(stored);
    // Editing needs the editor role, whatever the edit mode says.
    if (!FMainWindow.AccessRoles().Contains(arEditor)) {
        GeneralFunctions::ShowWarning(QStringLiteral(
            "You are not allowed to modify data: log in with the 'Editor' or 'Manager' profile"));
        return false;
    }
    TmodDb& db = FMainWindow.Db();
    const int state = FRows.State(stored, position);
    // A single former value and no current one: the edit started empty (setEditorData), so
    // that former value typed back is a change.
    const bool startedEmpty = StartsEmpty(state);
    try {
        if (f.DataType == dtDate) {
            const QString entry = text.trimmed();
            if (entry.isEmpty()) {
                // Clearing needs something to clear: a value that the editor showed, or a state
                // that has a current value. Otherwise the empty entry is no change.
                if ((!startedEmpty && !FRows.IsEmpty(stored, position)) ||
                    ValueState::HasCurrent(state)) {
                    // Infinity is the no-value marker for dates, as it is for real fields further
                    // down; the row store takes an invalid QVariant instead.
                    db.UpdatePlotObservationHeaderData(info.PlotObsID, f.ID, 0, dtDate,
                                                       QVariant(std::numeric_limits<double>::infinity()));
                    FRows.SetValue(stored, position, QVariant());
                    FRows.SetState(stored, position, ValueState::AfterClear(state));
                } else {
                    return false;
                }
            } else {
                const QDate date = ObservationSave::ReadCellDate(entry);
                if (!date.isValid()) {
                    GeneralFunctions::ShowWarning(QStringLiteral("Date not correct"));
                    return false;
                }
                // The start of the entered day is compared with the present moment, so today is
                // accepted and tomorrow is refused.
                if (date.startOfDay() > QDateTime::currentDateTime()) {
                    GeneralFunctions::ShowWarning(QStringLiteral("Future date is not allowed"));
                    return false;
                }
                const double jd = DateToJulianDay(DateTimeFromQDate(date));
                const QVariant old = FRows.Value(stored, position);
                // The same day entered again is no change, unless the editor started empty and the
                // former value is made current by typing it.
                if (!startedEmpty && old.isValid() && old.toDouble() == jd) return false;
                db.UpdatePlotObservationHeaderData(info.PlotObsID, f.ID, 0, dtDate, jd);
                FRows.SetValue(stored, position, jd);
                FRows.SetState(stored, position, ValueState::AfterStore(state));
            }
        } else if (f.DataType == dtBoolean) {
            // A box left as it started changes nothing.
            if (text == BoxStartText(state, FRows.Text(stored, position))) return false;
            db.UpdatePlotObservationHeaderData(info.PlotObsID, f.ID, f.LookupTableID, dtBoolean,
                                               text);
            // The state is worked out from the one read before the edit. An empty text comes from
            // the grayed box and counts as clearing.
            FRows.SetValue(stored, position, text);
            FRows.SetState(
                stored, position,
                text.isEmpty() ? ValueState::AfterClear(state) : ValueState::AfterStore(state));
        } else {
            // Compares with the text the editor began with, which is empty for a cell of a single
            // former value. Opening and leaving such a cell therefore stores nothing.
            if (text == (startedEmpty ? QString() : FRows.Text(stored, position))) return false;
            if (f.IsLookup) {
                if (lookupID < 0) return false;
                const bool none = lookupID == NoInteger;
                db.UpdatePlotObservationHeaderData(info.PlotObsID, f.ID, f.LookupTableID,
                                                   f.DataType, QVariant(lookupID));
                // The row keeps the caption while the database gets the id. The cut to 100
                // characters matches the one in PickValue.
                FRows.SetValue(stored, position, none ? QString() : text.left(100).trimmed());
                FRows.SetState(stored, position,
                               none ? ValueState::AfterClear(state) : ValueState::AfterStore(state));
            } else if (!text.isEmpty()) {
                if (f.DataType == dtInteger || f.DataType == dtReal) {
                    bool ok = false;
                    const double d = text.toDouble(&ok);
                    // The validator alone does not keep such values out, since a key commits
                    // whatever the line holds. With limits 10 and 99, "5" is still an acceptable
                    // beginning for the validator, but is refused here.
                    if (ok && (d < f.ValMin || d > f.ValMax)) {
                        GeneralFunctions::ShowWarning(
                            QStringLiteral("The value %1 is outside the range of '%2'")
                                .arg(text, f.Description));
                        return false;
                    }
                }
                db.UpdatePlotObservationHeaderData(info.PlotObsID, f.ID, 0, f.DataType, text);
                FRows.SetValue(stored, position, text);
                FRows.SetState(stored, position, ValueState::AfterStore(state));
            } else {
                // The type's no-value marker clears the current value.
                const QVariant none = f.DataType == dtInteger ? QVariant(NoInteger)
                                      : f.DataType == dtReal
                                          ? QVariant(std::numeric_limits<double>::infinity())
                                          : QVariant(QString());
                db.UpdatePlotObservationHeaderData(info.PlotObsID, f.ID, 0, f.DataType, none);
                FRows.SetValue(stored, position, QVariant());
                FRows.SetState(stored, position, ValueState::AfterClear(state));
            }
        }
    } catch (const std::exception& e) {
        // Failures of the database update are shown to the user here and do not reach the view's
        // event handling.
        GeneralFunctions::ShowWarning(QString::fromUtf8(e.what()));
        return false;
    }
    // Reached only after a change. Both calls take the display row, not the stored index used for
    // the row store above.
    FModel.RowChanged(row);
    emit valueStored(row);
    return true;
}
