#pragma once
// Placing the labels of map shapes: the labels placed so far in one drawing, and the texts,
// sizes and laid-out lines of a layer's labels kept from one drawing to the next.

#include <QFont>
#include <QFontMetricsF>
#include <QRectF>
#include <QSize>
#include <QStaticText>
#include <QString>
#include <algorithm>
#include <array>
#include <unordered_map>
#include <vector>

namespace gis {

// A rectangle of whole pixels (none when X0 > X1 or Y0 > Y1).
struct PixelRange {
    int X0 = 0, X1 = -1, Y0 = 0, Y1 = -1;
    bool IsEmpty() const { return X0 > X1 || Y0 > Y1; }
};

// A set of the pixels of a picture, kept both by rows and by columns of bits, so that a narrow
// range is looked at in a few words of its columns and a wide one in a few words of its rows.
class PixelMask {
public:
    PixelMask(int width, int height);
    bool Any(const PixelRange& range) const;
    bool Test(int x, int y) const
    {
        return (FRows[std::size_t(y) * std::size_t(FRowWords) + std::size_t(x / 64)] >> (x % 64)) & 1;
    }
    void Set(const PixelRange& range);

private:
    int FWidth, FHeight;
    int FRowWords, FColumnWords;
    std::vector<quint64> FRows, FColumns;
};

// The pixel of a picture of that size that holds the point; false when none does.
inline bool PixelOfPoint(QPointF point, QSize size, int& x, int& y)
{
    if (!(point.x() >= 0 && point.y() >= 0 && point.x() < std::max(1, size.width()) &&
          point.y() < std::max(1, size.height())))
        return false;
    x = int(point.x());
    y = int(point.y());
    return true;
}

// The labels placed in one drawing, for the question whether a new one would cover one of them
// (their interiors overlap, as QRectF::intersects has it). Two masks of pixels over the picture
// and a margin around it answer almost every question without comparing boxes: one of the
// pixels whose centres lie inside placed labels (a box holding such a centre is covered), and
// one of the pixels that placed labels reach into (a box that reaches into none of them is
// not). The rest is decided by comparing the box with the placed labels near it, kept in cells
// of the picture.
class PlacedLabels {
public:
    explicit PlacedLabels(QSize size);
    bool Covers(const QRectF& box) const;
    void Place(const QRectF& box);

    // Labels of points begin `gap` pixels to the right of their point and reach at least
    // `width` pixels further and `height` pixels high, centred on it. A probe keeps the pixels
    // of the picture from which every such label would cover a placed one, so that the many
    // points there are passed over by one look-up each; returns its number.
    int AddPointProbe(double gap, double height, double width = 1);
    // True when every label of the probe's kind from the point (in the picture) would cover a
    // placed label; false where that is not sure.
    bool PointBlocked(int probe, QPointF point) const
    {
        int x = 0, y = 0;
        return PixelOfPoint(point, QSize(FWidth, FHeight), x, y) && PixelBlocked(probe, x, y);
    }
    // The same for a point in that pixel (of the picture, see PixelOfPoint).
    bool PixelBlocked(int probe, int x, int y) const
    {
        return FProbes[std::size_t(probe)].Blocked.Test(x, y);
    }

private:
    static constexpr int Cell = 64;
    static constexpr int Margin = 128;
    // Mask pixels of a box; whole is cleared where the box reaches beyond the mask.
    PixelRange CentresInside(const QRectF& box, bool& whole) const;
    PixelRange Reached(const QRectF& box, bool& whole) const;
    // Cells beyond the picture fall into its edge cells.
    template <typename Self, typename Visit>
    static void ForCells(Self& self, const QRectF& box, Visit&& visit);

    int FWidth, FHeight, FColumns, FRows;
    // Over the picture and a margin of Margin pixels around it.
    PixelMask FCentres, FReached;
    // Blocks of Block x Block pixels whose centres all lie inside placed labels: small enough to
    // stay in the processor's nearest cache, they settle most questions in a dense map.
    static constexpr int Block = 2;
    PixelMask FSolid;
    std::vector<std::vector<QRectF>> FCells;
    struct Probe {
        double Gap;
        double Height;
        double Width;
        PixelMask Blocked;  // over the picture
    };
    std::vector<Probe> FProbes;
};

// The label texts of one field of a layer's shapes and the sizes of their boxes in one font and
// wrapping width, read and measured on first use: a redraw of the same shapes (a pan, a zoom)
// measures no text again. The laid-out lines of labels that were placed are kept too, up to a
// number, so that drawing them again lays out nothing. The layer clears what its changes make
// wrong.
class LabelCache {
public:
    // Fits the cache to the layer's shapes, the field, the font and the width (pixels) at which
    // labels wrap (0: one line); what was kept for anything else is dropped.
    void Prepare(int shapes, int field, const QFont& font, double wrapPixels);
    int Field() const { return FField; }
    // Forgets one shape's text and size, or all.
    void Forget(int shape);
    void Clear();

    bool HasText(int shape) const { return FRead[std::size_t(shape)] != 0; }
    const QString& Text(int shape) const { return FTexts[std::size_t(shape)]; }
    void SetText(int shape, QString text);
    // The size of the shape's label box; negative while not measured.
    QSizeF Size(int shape) const
    {
        const auto& s = FSizes[std::size_t(shape)];
        return QSizeF(s.Width, s.Height);
    }
    // Lays the text out (its size kept as the shape's) and returns the laid-out lines.
    QStaticText Measure(int shape);
    // The laid-out lines of a placed label, kept for the next drawing.
    const QStaticText& Laid(int shape, QStaticText measured);
    // A width that the box of the shape's text is sure to have at least (its first word when
    // labels wrap), from the advances of its characters; 0 when the text holds characters whose
    // shapes depend on their neighbours. The text must have been set.
    double LeastWidth(int shape, const QFontMetricsF& metrics);
    // The same of a text read for the shape, which is not kept.
    double LeastWidthOf(int shape, const QString& text, const QFontMetricsF& metrics);
    // LeastWidth when it has been worked out, else negative.
    double KnownLeastWidth(int shape) const { return FSizes[std::size_t(shape)].Least; }

private:
    static constexpr std::size_t MaxLaid = 20000;

    int FField = -1;
    QFont FFont;
    QString FFontKey;
    double FWrap = 0;
    std::vector<QString> FTexts;
    std::vector<char> FRead;
    struct Box {
        float Width = -1, Height = -1;
        float Least = -1;  // LeastWidth, negative while not worked out
    };
    std::vector<Box> FSizes;
    std::unordered_map<int, QStaticText> FLaid;
    // Advances of the characters below U+0300 in the cache's font; negative: not yet asked.
    std::array<float, 0x300> FAdvances{};
    bool FAdvancesKnown = false;
};

}  // namespace gis
