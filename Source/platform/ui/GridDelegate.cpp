/*
 * Paints grid cells in layers and moves values between the model and the in-place editors. For
 * painting, initStyleOption prepares font, background and text, the base class draws them, and
 * paint adds the picture and the owner's text on top. For editing, the view calls createEditor,
 * then setEditorData, then setModelData; the last two share the starting value, kept as a property
 * on the editor itself. Column settings come from the grid and values from its model, which must
 * be set before a cell is edited.
 */
#include "GridDelegate.h"

#include <QApplication>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QToolButton>
#include <limits>

#include "DataGrid.h"
#include "SqlTableModel.h"

namespace ui {

namespace {

// The text the editor started with: an editor left unchanged writes nothing back, so a
// number is never rewritten by its own display text.
const char* const OriginalText = "rrOriginalText";

// Spinner value that stands for NULL (shown empty).
constexpr int SpinNull = std::numeric_limits<int>::min();

// A column without settings is edited as one-line text.
EditorKind KindOf(const DataGrid* grid, int column)
{
    const GridColumn* col = grid->ColumnAt(column);
    return col ? col->Editor : EditorKind::Text;
}

}  // namespace

GridDelegate::GridDelegate(DataGrid* grid) : QStyledItemDelegate(grid), FGrid(grid) {}

void GridDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    option->font.setPointSize(CellFontSize);
    option->font.setBold(false);
    option->font.setItalic(false);
    option->font.setUnderline(false);
    // The metrics must follow the changed font, or the text would be measured and elided by the
    // old one.
    option->fontMetrics = QFontMetrics(option->font);
    // Pictures win over read-only: a read-only picture column stays white and not button-coloured.
    if (FGrid->HasPictures(index.column()))
        option->backgroundBrush = QBrush(Qt::white);
    else if (FGrid->IsColumnReadOnly(index.column()))
        option->backgroundBrush = option->palette.brush(QPalette::Button);
    // Leaves the base class to draw all but the text, which paint adds itself; otherwise value and
    // custom text would overprint each other.
    if (FGrid->CustomText(index.row(), index.column())) option->text.clear();
}

void GridDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                         const QModelIndex& index) const
{
    // Comes first because it fills the background, which would cover the picture and the text.
    QStyledItemDelegate::paint(painter, option, index);
    // A column's picture, 16 pixels wide at 25 pixels from the cell's left edge.
    if (const QPixmap picture = FGrid->CellPicture(index.row(), index.column());
        !picture.isNull()) {
        // Scaling by width keeps the proportions. A 32 by 32 picture becomes 16 by 16 and, in a
        // 20-pixel row, starts (20 - 16) / 2 = 2 pixels down.
        const QPixmap scaled =
            picture.width() == 16 ? picture : picture.scaledToWidth(16, Qt::SmoothTransformation);
        const int top = option.rect.top() + (option.rect.height() - scaled.height()) / 2;
        painter->drawPixmap(option.rect.left() + 25, top, scaled);
    }
    // The owner's text, 2 pixels from the left edge and 1 from the top.
    const std::optional<QString> custom = FGrid->CustomText(index.row(), index.column());
    // An empty custom text still replaces the value: initStyleOption has cleared it, so the cell
    // stays without text.
    if (!custom || custom->isEmpty()) return;
    const QString& text = *custom;
    painter->save();
    QFont font = option.font;
    font.setPointSize(CellFontSize);
    painter->setFont(font);
    const bool selected = option.state & QStyle::State_Selected;
    painter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    painter->drawText(option.rect.adjusted(2, 1, 0, 0), Qt::AlignLeft | Qt::AlignTop, text);
    painter->restore();
}

QWidget* GridDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const
{
    // A null editor tells the view not to edit, so the field's and the column's bans are both
    // enforced here.
    if (FGrid->IsColumnReadOnly(index.column())) return nullptr;
    const SqlTableModel* model = FGrid->DataModel();
    const TableField& field = model->Field(index.column());
    QFont font = option.font;
    font.setPointSize(CellFontSize);
    switch (KindOf(FGrid, index.column())) {
        case EditorKind::None:
            return nullptr;
        case EditorKind::Button: {
            auto* button = new QToolButton(parent);
            button->setText(QStringLiteral("..."));
            button->setObjectName(QStringLiteral("btnEllipsis"));
            // The owner's handler runs inside the signal and may read the rows again, which can
            // delete this button. The persistent index and the guarded pointer notice that, where
            // a plain index or pointer would dangle.
            const QPersistentModelIndex at(index);
            QPointer<QToolButton> alive(button);
            connect(button, &QToolButton::clicked, this, [this, at, alive] {
                auto* self = const_cast<GridDelegate*>(this);
                if (at.isValid()) emit self->ellipsisClicked(at);
                // The grid leaves the editor once the pick is done (when the rows were not
                // read again meanwhile, which closed it already).
                if (alive) emit self->closeEditor(alive.data(), QAbstractItemDelegate::NoHint);
            });
            return button;
        }
        case EditorKind::Memo: {
            auto* memo = new QPlainTextEdit(parent);
            memo->setFont(font);
            // Tab leaves the memo and does not enter a tab character.
            memo->setTabChangesFocus(true);
            return memo;
        }
        case EditorKind::Spin: {
            auto* spin = new QSpinBox(parent);
            spin->setFont(font);
            // SpinNull has to be the minimum, because a spin box shows its special text only
            // there. The text is a space since an empty one would switch the feature off and show
            // the number.
            spin->setRange(SpinNull, std::numeric_limits<int>::max());
            spin->setSpecialValueText(QStringLiteral(" "));
            spin->setFrame(false);
            return spin;
        }
        case EditorKind::Text:
            break;
    }
    auto* edit = new QLineEdit(parent);
    edit->setFont(font);
    edit->setFrame(false);
    // Both patterns accept an empty text, so a cell can be cleared, and half-typed numbers such as
    // "-" or "1e-", so typing is not blocked midway.
    if (field.Kind == FieldKind::Integer)
        edit->setValidator(
            new QRegularExpressionValidator(QRegularExpression(QStringLiteral("-?\\d*")), edit));
    else if (field.Kind == FieldKind::Real)
        edit->setValidator(new QRegularExpressionValidator(
            QRegularExpression(QStringLiteral("-?\\d*\\.?\\d*([eE][-+]?\\d*)?")), edit));
    return edit;
}

void GridDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    const SqlTableModel* model = FGrid->DataModel();
    const QVariant value = model->Value(index.row(), index.column());
    const QString text = SqlTableModel::DisplayText(value);
    if (auto* edit = qobject_cast<QLineEdit*>(editor)) {
        // For size 10 and a stored text of 14 characters the limit is 14; a size of 0 or less sets
        // no limit.
        const int size = model->Field(index.column()).Size;
        // A stored text longer than the field's size is never cut by merely editing it.
        if (size > 0) edit->setMaxLength(std::max(size, static_cast<int>(text.size())));
        edit->setText(text);
        edit->setProperty(OriginalText, text);
    } else if (auto* memo = qobject_cast<QPlainTextEdit*>(editor)) {
        memo->setPlainText(text);
        memo->setProperty(OriginalText, text);
    } else if (auto* spin = qobject_cast<QSpinBox*>(editor)) {
        bool ok = false;
        const qlonglong n = value.toLongLong(&ok);
        // NULL and values that do not convert to a number both start as SpinNull. Left untouched,
        // neither is written back, so an unconvertible value survives opening the editor.
        spin->setValue(value.isNull() || !ok ? SpinNull : static_cast<int>(n));
        // Read back from the spinner, so that the later comparison uses what it really holds.
        spin->setProperty(OriginalText, spin->value());
    }
}

void GridDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                const QModelIndex& index) const
{
    if (auto* edit = qobject_cast<QLineEdit*>(editor)) {
        // Only the final text counts: typing something and restoring the old text makes no change.
        // The text goes to the model as typed, without conversion here.
        if (edit->text() != edit->property(OriginalText).toString())
            model->setData(index, edit->text());
    } else if (auto* memo = qobject_cast<QPlainTextEdit*>(editor)) {
        if (memo->toPlainText() != memo->property(OriginalText).toString())
            model->setData(index, memo->toPlainText());
    } else if (auto* spin = qobject_cast<QSpinBox*>(editor)) {
        if (spin->value() == spin->property(OriginalText).toInt()) return;
        // SpinNull turns back into an empty variant, so the number itself never reaches the model.
        model->setData(index, spin->value() == SpinNull
                                  ? QVariant()
                                  : QVariant::fromValue<qint64>(spin->value()));
    }
    // The pick button writes nothing itself: the owner sets the picked value.
}

void GridDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                        const QModelIndex& index) const
{
    const QRect r = option.rect;
    if (qobject_cast<QToolButton*>(editor)) {
        // A square at the right end, narrower if the cell is. For a cell from x 100, 80 wide and
        // 20 high, right() is 179, so the button starts at 179 - 20 + 1 = 160.
        const int w = std::min(r.height(), r.width());
        editor->setGeometry(r.right() - w + 1, r.top(), w, r.height());
    } else if (qobject_cast<QPlainTextEdit*>(editor)) {
        // Wider and taller than a small cell on purpose: the memo lies over the neighbouring cells
        // while it is open.
        editor->setGeometry(r.left(), r.top(), std::max(r.width(), 250), MemoHeight);
    } else {
        QStyledItemDelegate::updateEditorGeometry(editor, option, index);
    }
}

}  // namespace ui
