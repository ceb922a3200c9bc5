#include "LabelPlacement.h"

#include <QTransform>
#include <algorithm>
#include <cmath>

namespace gis {

namespace {

// Bits first to last (inclusive, 0 to 63) of a word.
inline quint64 Bits(int first, int last)
{
    return (~quint64(0) << first) & (~quint64(0) >> (63 - last));
}

// Lines line0 to line1 of a mask kept as lines of `words` words, bits bit0 to bit1 of each;
// visit gets each word and the bits of it that lie in the range, and ends the walk by true.
template <typename Word, typename Visit>
bool Walk(Word* mask, int words, int line0, int line1, int bit0, int bit1, Visit&& visit)
{
    const int w0 = bit0 / 64, w1 = bit1 / 64;
    for (int line = line0; line <= line1; ++line) {
        Word* row = mask + std::size_t(line) * std::size_t(words);
        for (int w = w0; w <= w1; ++w)
            if (visit(row[w], Bits(w == w0 ? bit0 % 64 : 0, w == w1 ? bit1 % 64 : 63)))
                return true;
    }
    return false;
}

// floor and ceil of numbers well inside the range of int, without a call of the library.
inline double Floor(double v)
{
    const double t = double(qint64(v));
    return t > v ? t - 1 : t;
}
inline double Ceil(double v)
{
    const double t = double(qint64(v));
    return t < v ? t + 1 : t;
}

// A range of whole numbers clipped to [0, last]; whole is cleared when something was cut off.
void Clip(double from, double to, int last, int& first, int& end, bool& whole)
{
    if (!(from >= 0) || !(to <= last)) whole = false;
    from = std::max(0.0, from);
    to = std::min(double(last), to);
    if (!(from <= to)) {
        first = 0;
        end = -1;
        return;
    }
    first = int(from);
    end = int(to);
}

// Boxes beyond this are far outside any picture (and would overflow the whole numbers).
constexpr double Far = 1e9;
QRectF Near(const QRectF& box, bool& whole)
{
    if (std::abs(box.left()) < Far && std::abs(box.right()) < Far && std::abs(box.top()) < Far &&
        std::abs(box.bottom()) < Far)
        return box;
    whole = false;
    return QRectF(QPointF(std::clamp(box.left(), -Far, Far), std::clamp(box.top(), -Far, Far)),
                  QPointF(std::clamp(box.right(), -Far, Far), std::clamp(box.bottom(), -Far, Far)));
}

}  // namespace

PixelMask::PixelMask(int width, int height)
    : FWidth(width),
      FHeight(height),
      FRowWords((width + 63) / 64),
      FColumnWords((height + 63) / 64),
      FRows(std::size_t(FRowWords) * std::size_t(height), 0),
      FColumns(std::size_t(FColumnWords) * std::size_t(width), 0)
{
}

bool PixelMask::Any(const PixelRange& r) const
{
    if (r.IsEmpty()) return false;
    auto hit = [](quint64 word, quint64 bits) { return (word & bits) != 0; };
    // A range at most two pixels wide: its columns.
    if (r.X1 - r.X0 < 2) return Walk(FColumns.data(), FColumnWords, r.X0, r.X1, r.Y0, r.Y1, hit);
    return Walk(FRows.data(), FRowWords, r.Y0, r.Y1, r.X0, r.X1, hit);
}

void PixelMask::Set(const PixelRange& r)
{
    if (r.IsEmpty()) return;
    auto set = [](quint64& word, quint64 bits) {
        word |= bits;
        return false;
    };
    Walk(FColumns.data(), FColumnWords, r.X0, r.X1, r.Y0, r.Y1, set);
    Walk(FRows.data(), FRowWords, r.Y0, r.Y1, r.X0, r.X1, set);
}

// ---------------------------------------------------------------------------------------------

PlacedLabels::PlacedLabels(QSize size)
    : FWidth(std::max(1, size.width())),
      FHeight(std::max(1, size.height())),
      FColumns(FWidth / Cell + 1),
      FRows(FHeight / Cell + 1),
      FCentres(FWidth + 2 * Margin, FHeight + 2 * Margin),
      FReached(FWidth + 2 * Margin, FHeight + 2 * Margin),
      FSolid((FWidth + 2 * Margin + Block - 1) / Block, (FHeight + 2 * Margin + Block - 1) / Block),
      FCells(std::size_t(FColumns) * std::size_t(FRows))
{
}

PixelRange PlacedLabels::CentresInside(const QRectF& box, bool& whole) const
{
    // Pixel x (of the picture) has its centre x + 0.5 inside (left, right).
    const QRectF b = Near(box, whole);
    PixelRange p;
    Clip(Floor(b.left() - 0.5) + 1 + Margin, Ceil(b.right() - 0.5) - 1 + Margin,
         FWidth + 2 * Margin - 1, p.X0, p.X1, whole);
    Clip(Floor(b.top() - 0.5) + 1 + Margin, Ceil(b.bottom() - 0.5) - 1 + Margin,
         FHeight + 2 * Margin - 1, p.Y0, p.Y1, whole);
    return p;
}

PixelRange PlacedLabels::Reached(const QRectF& box, bool& whole) const
{
    // Pixel x spans [x, x + 1), which meets (left, right) when x < right and x + 1 > left.
    const QRectF b = Near(box, whole);
    PixelRange p;
    Clip(Floor(b.left()) + Margin, Ceil(b.right()) - 1 + Margin, FWidth + 2 * Margin - 1, p.X0,
         p.X1, whole);
    Clip(Floor(b.top()) + Margin, Ceil(b.bottom()) - 1 + Margin, FHeight + 2 * Margin - 1, p.Y0,
         p.Y1, whole);
    return p;
}

template <typename Self, typename Visit>
void PlacedLabels::ForCells(Self& self, const QRectF& box, Visit&& visit)
{
    auto cell = [](double v, int count) {
        return int(std::clamp(std::floor(v / Cell), 0.0, double(count - 1)));
    };
    const int c0 = cell(box.left(), self.FColumns), c1 = cell(box.right(), self.FColumns);
    const int r0 = cell(box.top(), self.FRows), r1 = cell(box.bottom(), self.FRows);
    for (int r = r0; r <= r1; ++r)
        for (int c = c0; c <= c1; ++c)
            visit(self.FCells[std::size_t(r) * std::size_t(self.FColumns) + std::size_t(c)]);
}

bool PlacedLabels::Covers(const QRectF& box) const
{
    // A pixel centre inside the box and inside a placed label: their interiors overlap. The
    // pixel at the box's centre first, in a block wholly inside a placed label.
    const QPointF centre = box.center();
    if (std::abs(centre.x()) < Far && std::abs(centre.y()) < Far) {
        const double px = Floor(centre.x()), py = Floor(centre.y());
        const int x = int(px) + Margin, y = int(py) + Margin;
        if (x >= 0 && y >= 0 && x < FWidth + 2 * Margin && y < FHeight + 2 * Margin &&
            px + 0.5 > box.left() && px + 0.5 < box.right() && py + 0.5 > box.top() &&
            py + 0.5 < box.bottom() && FSolid.Test(x / Block, y / Block))
            return true;
    }
    bool whole = true;
    if (FCentres.Any(CentresInside(box, whole))) return true;
    // No pixel that both reach into: they do not.
    const PixelRange reached = Reached(box, whole);
    if (whole && !FReached.Any(reached)) return false;
    bool covered = false;
    ForCells(*this, box, [&](const std::vector<QRectF>& cell) {
        for (const QRectF& other : cell)
            if (!covered && other.intersects(box)) covered = true;
    });
    return covered;
}

void PlacedLabels::Place(const QRectF& box)
{
    ForCells(*this, box, [&](std::vector<QRectF>& cell) { cell.push_back(box); });
    bool whole = true;
    const PixelRange centres = CentresInside(box, whole);
    FCentres.Set(centres);
    FReached.Set(Reached(box, whole));
    if (!centres.IsEmpty())
        FSolid.Set({(centres.X0 + Block - 1) / Block, (centres.X1 + 1) / Block - 1,
                    (centres.Y0 + Block - 1) / Block, (centres.Y1 + 1) / Block - 1});
    for (Probe& probe : FProbes) {
        // A label from x spans (x + gap, x + gap + width) at least, which meets the box's
        // interior for every x of pixel px (px <= x < px + 1) when left - gap - width < px and
        // px + 1 <= right - gap; and so on for the rows. A hair is taken off each side, so
        // that a rounding never blocks a pixel that is free.
        constexpr double Hair = 1e-6;
        const double g = probe.Gap, h = probe.Height / 2;
        const QRectF b = Near(box, whole);
        PixelRange p;
        Clip(Floor(b.left() - g - probe.Width + Hair) + 1, Floor(b.right() - g - 1 - Hair),
             FWidth - 1, p.X0, p.X1, whole);
        Clip(Floor(b.top() - h + Hair) + 1, Floor(b.bottom() + h - 1 - Hair), FHeight - 1, p.Y0,
             p.Y1, whole);
        probe.Blocked.Set(p);
    }
}

int PlacedLabels::AddPointProbe(double gap, double height, double width)
{
    for (std::size_t i = 0; i < FProbes.size(); ++i)
        if (FProbes[i].Gap == gap && FProbes[i].Height == height && FProbes[i].Width == width)
            return int(i);
    FProbes.push_back({gap, height, width, PixelMask(FWidth, FHeight)});
    return int(FProbes.size()) - 1;
}

// ---------------------------------------------------------------------------------------------

void LabelCache::Prepare(int shapes, int field, const QFont& font, double wrapPixels)
{
    const QString key = font.key();
    if (field != FField || key != FFontKey || wrapPixels != FWrap) {
        FField = field;
        FFont = font;
        FFontKey = key;
        FWrap = wrapPixels;
        FAdvancesKnown = false;
        Clear();
    }
    if (FTexts.size() != std::size_t(shapes)) {
        Clear();
        FTexts.resize(std::size_t(shapes));
        FRead.resize(std::size_t(shapes), 0);
        FSizes.resize(std::size_t(shapes));
    }
}

void LabelCache::Forget(int shape)
{
    if (shape < 0 || std::size_t(shape) >= FTexts.size()) return;
    FTexts[std::size_t(shape)].clear();
    FRead[std::size_t(shape)] = 0;
    FSizes[std::size_t(shape)] = Box{};
    FLaid.erase(shape);
}

void LabelCache::Clear()
{
    FTexts.clear();
    FRead.clear();
    FSizes.clear();
    FLaid.clear();
}

void LabelCache::SetText(int shape, QString text)
{
    FTexts[std::size_t(shape)] = std::move(text);
    FRead[std::size_t(shape)] = 1;
}

QStaticText LabelCache::Measure(int shape)
{
    if (const auto kept = FLaid.find(shape); kept != FLaid.end()) return kept->second;
    // Plain text: a name holding "<" is no markup.
    QStaticText laid(Text(shape));
    laid.setTextFormat(Qt::PlainText);
    if (FWrap > 0) laid.setTextWidth(FWrap);
    laid.prepare(QTransform(), FFont);
    const QSizeF size = laid.size();
    FSizes[std::size_t(shape)].Width = float(size.width());
    FSizes[std::size_t(shape)].Height = float(size.height());
    return laid;
}

const QStaticText& LabelCache::Laid(int shape, QStaticText measured)
{
    if (const auto kept = FLaid.find(shape); kept != FLaid.end()) return kept->second;
    if (FLaid.size() >= MaxLaid) FLaid.clear();
    return FLaid.emplace(shape, std::move(measured)).first->second;
}

double LabelCache::LeastWidth(int shape, const QFontMetricsF& metrics)
{
    return LeastWidthOf(shape, Text(shape), metrics);
}

double LabelCache::LeastWidthOf(int shape, const QString& text, const QFontMetricsF& metrics)
{
    Box& box = FSizes[std::size_t(shape)];
    if (box.Least >= 0) return box.Least;
    if (!FAdvancesKnown) {
        FAdvances.fill(-1);
        FAdvancesKnown = true;
    }
    double sum = 0;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // A wrapped label holds its first word on its first line.
        if (FWrap > 0 && c.isSpace()) break;
        if (u >= FAdvances.size()) {
            sum = 0;
            break;
        }
        float& advance = FAdvances[u];
        if (advance < 0) advance = float(std::max(0.0, metrics.horizontalAdvance(c)));
        sum += advance;
    }
    // Pairs of letters can be set closer than their advances (kerning), never by a quarter.
    box.Least = float(0.75 * sum);
    return box.Least;
}

}  // namespace gis
