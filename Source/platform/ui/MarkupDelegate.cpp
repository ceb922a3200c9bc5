/*
 * Paints cells whose text may be small HTML and whose model may ask for a drawn mark. The model
 * steers it through item roles: MarkupRole chooses between the base painting and a text document,
 * and MarkRole names a shape that PaintMark draws last in either case. PlainText and PaintMark are
 * independent of any delegate state, so other code can use them by themselves.
 */
#include "MarkupDelegate.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QTextDocument>

#include "GridRoles.h"

namespace ui {

MarkupDelegate::MarkupDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

// Runs the same HTML parser as paint, so tags vanish and entities are decoded: "m<sup>2</sup>"
// gives "m2".
QString MarkupDelegate::PlainText(const QString& markup)
{
    QTextDocument doc;
    doc.setHtml(markup);
    return doc.toPlainText();
}

void MarkupDelegate::PaintMark(QPainter* painter, const QRect& rect, int mark)
{
    if (mark == gmNone) return;
    // Pen, brush and antialiasing are changed below; the painter is the caller's, so each case
    // must break to reach the restore and not return.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    const QPoint c = rect.center();
    // Marks have a fixed size around the cell's centre and do not grow with the cell.
    const QRect box(c.x() - 6, c.y() - 6, 12, 12);
    switch (mark) {
        case gmRowPointer: {
            QPainterPath p;
            const int x = rect.left() + 4;
            p.moveTo(x, c.y() - 5);
            p.lineTo(x + 6, c.y());
            p.lineTo(x, c.y() + 5);
            p.closeSubpath();
            painter->fillPath(p, Qt::black);
            break;
        }
        // Light along the top and left and grey along the bottom and right makes the cell look
        // raised.
        case gmRaisedEdge:
            painter->setPen(QColor(255, 255, 255));
            painter->drawLine(rect.topLeft(), rect.topRight());
            painter->drawLine(rect.topLeft(), rect.bottomLeft());
            painter->setPen(QColor(128, 128, 128));
            painter->drawLine(rect.bottomLeft(), rect.bottomRight());
            painter->drawLine(rect.topRight(), rect.bottomRight());
            break;
        case gmFree:
        case gmSemiRestricted:
        case gmRestricted:
        case gmPrivateData: {
            // Indexed by distance from gmFree, so these four marks must stay consecutive and in
            // this order in GridMark. gmRestricted is 2 after gmFree and takes the third colour,
            // (230, 110, 0).
            static const QColor colours[] = {QColor(0, 160, 0), QColor(230, 180, 0),
                                             QColor(230, 110, 0), QColor(200, 0, 0)};
            painter->setPen(Qt::NoPen);
            painter->setBrush(colours[mark - gmFree]);
            painter->drawEllipse(box.adjusted(1, 1, -1, -1));
            break;
        }
        case gmSynoptic:
            painter->setPen(QColor(0, 0, 160));
            // Three lines, 2, 6 and 10 pixels below the top of the box.
            for (int i = 0; i < 3; ++i)
                painter->drawLine(box.left() + 1, box.top() + 2 + 4 * i, box.right() - 1,
                                  box.top() + 2 + 4 * i);
            break;
        case gmLocationKnown:
        case gmLocationUnknown: {
            const QColor colour = mark == gmLocationKnown ? QColor(0, 120, 215) : QColor(150, 150, 150);
            // A pin: a round head with a triangle whose tip lies 6 pixels below the centre.
            QPainterPath p;
            p.addEllipse(QPointF(c.x(), c.y() - 2), 4, 4);
            p.moveTo(c.x() - 3, c.y());
            p.lineTo(c.x(), c.y() + 6);
            p.lineTo(c.x() + 3, c.y());
            painter->fillPath(p, colour);
            break;
        }
        case gmYes: {
            QPen pen(QColor(0, 140, 0), 2);
            painter->setPen(pen);
            painter->drawLine(box.left() + 2, c.y(), c.x() - 1, box.bottom() - 2);
            painter->drawLine(c.x() - 1, box.bottom() - 2, box.right() - 1, box.top() + 2);
            break;
        }
        case gmNo: {
            QPen pen(QColor(200, 0, 0), 2);
            painter->setPen(pen);
            painter->drawLine(box.topLeft() + QPoint(2, 2), box.bottomRight() - QPoint(2, 2));
            painter->drawLine(box.topRight() + QPoint(-2, 2), box.bottomLeft() + QPoint(2, -2));
            break;
        }
        case gmNeutral:
            painter->setPen(QColor(150, 150, 150));
            painter->setBrush(Qt::NoBrush);
            painter->drawRect(box.adjusted(2, 2, -2, -2));
            break;
        default:
            break;
    }
    painter->restore();
}

void MarkupDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                           const QModelIndex& index) const
{
    const bool markup = index.data(MarkupRole).toBool();
    if (!markup) {
        QStyledItemDelegate::paint(painter, option, index);
    } else {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        const QString html = opt.text;
        // With the text taken out, the style still draws background, selection and focus;
        // otherwise the raw tags would show beneath the rendered text.
        opt.text.clear();
        const QWidget* widget = opt.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
        QTextDocument doc;
        doc.setDocumentMargin(1);
        doc.setDefaultFont(opt.font);
        doc.setHtml(html);
        painter->save();
        // Centres the document vertically: 14 pixels of text in a 20-pixel cell start 3 pixels
        // down. From here on coordinates are relative to that point.
        painter->translate(opt.rect.left() + 2,
                           opt.rect.top() + (opt.rect.height() - doc.size().height()) / 2);
        painter->setClipRect(QRect(0, 0, opt.rect.width() - 2, opt.rect.height()));
        QAbstractTextDocumentLayout::PaintContext ctx;
        // The document layout takes its default text colour from this context and not from the
        // painter's pen. The model's foreground role replaces the palette colour, while a font
        // colour in the markup still wins for its own stretch.
        ctx.palette.setColor(QPalette::Text, opt.palette.color(QPalette::Text));
        const QVariant fg = index.data(Qt::ForegroundRole);
        if (fg.canConvert<QColor>()) ctx.palette.setColor(QPalette::Text, fg.value<QColor>());
        doc.documentLayout()->draw(painter, ctx);
        painter->restore();
    }
    // Uses the full cell rectangle after the painter is restored, so the translation and clip of
    // the markup branch do not shift or cut the mark.
    const QVariant mark = index.data(MarkRole);
    if (mark.isValid()) PaintMark(painter, option.rect, mark.toInt());
}

}  // namespace ui
