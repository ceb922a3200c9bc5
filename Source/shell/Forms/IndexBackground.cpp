/*
 * Gives databases of three plot archives their emblem in two steps: PictureFor turns a node name
 * into a key, and Picture turns that key into a pixmap. Pixmaps are drawn on first request and
 * kept in one table shared by all callers.
 */
#include "IndexBackground.h"

#include <QFont>
#include <QHash>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int PictureSize = 220;

// A round emblem with the archive's caption: a ring, three leaves and the caption across
// the lower half, in the archive's colour.
QPixmap DrawEmblem(const QString& caption, const QColor& colour)
{
    QPixmap pixmap(PictureSize, PictureSize);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // The inset of 10 leaves room for the ring's pen, which reaches 4 pixels outside the ellipse.
    const QRectF box(10, 10, PictureSize - 20, PictureSize - 20);
    p.setPen(QPen(colour, 8));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(box);

    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    const QPointF stem(PictureSize / 2.0, PictureSize * 0.55);
    for (int angle : {-40, 0, 40}) {
        // Saving and restoring keeps the rotations from adding up, so each leaf turns from the
        // upright position about the same stem point.
        p.save();
        p.translate(stem);
        p.rotate(angle);
        QPainterPath leaf;
        leaf.moveTo(0, 0);
        // The y axis points down, so the negative values make the leaf grow upwards, 85 pixels
        // from the stem.
        leaf.cubicTo(-22, -30, -18, -70, 0, -85);
        leaf.cubicTo(18, -70, 22, -30, 0, 0);
        p.drawPath(leaf);
        p.restore();
    }

    QFont font;
    font.setBold(true);
    // "EVA" and "sPlot" get the large size; "CircumMed" has nine letters and needs the smaller
    // one.
    font.setPixelSize(caption.size() > 5 ? 30 : 44);
    p.setFont(font);
    p.setPen(colour);
    p.drawText(QRectF(box.left(), PictureSize * 0.58, box.width(), PictureSize * 0.3),
               Qt::AlignCenter, caption);
    return pixmap;
}

}  // namespace

QPixmap TIndexBackground::Picture(const QString& name)
{
    static QHash<QString, QPixmap> pictures;
    const auto found = pictures.constFind(name);
    if (found != pictures.constEnd()) return *found;
    QPixmap picture;
    if (name == EVA)
        picture = DrawEmblem(QStringLiteral("EVA"), QColor(0x1F, 0x5F, 0xA8));
    else if (name == SPLOT)
        picture = DrawEmblem(QStringLiteral("sPlot"), QColor(0x2E, 0x7D, 0x32));
    else if (name == CIRCUMMED)
        picture = DrawEmblem(QStringLiteral("CircumMed"), QColor(0xB0, 0x6A, 0x10));
    else
        return {};
    pictures.insert(name, picture);
    return picture;
}

QString TIndexBackground::PictureFor(const QString& databaseName)
{
    // The order of the tests decides when several words occur: "European sPlot" gives EVA.
    const QString name = databaseName.toLower();
    if (name.contains(QLatin1String("european"))) return EVA;
    if (name.contains(QLatin1String("splot"))) return SPLOT;
    if (name.contains(QLatin1String("circummed"))) return CIRCUMMED;
    return {};
}
