#include "MarkerBatch.h"

#include <QPaintEngine>
#include <QPainter>
#include <QtConcurrent/QtConcurrentMap>
#include <bit>
#include <cmath>
#include <numeric>

namespace gis {

namespace {

// Markers from which a flush blends rows of tiles side by side.
constexpr std::size_t ParallelFrom = 2000;

// Each of the four 8-bit channels of x times a / 255, rounded.
inline quint32 ChannelsTimes(quint32 x, quint32 a)
{
    quint32 t = (x & 0xff00ff) * a;
    t = (t + ((t >> 8) & 0xff00ff) + 0x800080) >> 8;
    t &= 0xff00ff;
    x = ((x >> 8) & 0xff00ff) * a;
    x = x + ((x >> 8) & 0xff00ff) + 0x800080;
    x &= 0xff00ff00;
    return x | t;
}

// Premultiplied source pixels over target pixels: an opaque source pixel replaces its target, a
// transparent one leaves it. The rows of markers are short and mostly opaque.
void BlendRow(quint32* target, const quint32* source, int count, quint32 keepOpaque)
{
    for (int x = 0; x < count; ++x) {
        const quint32 alpha = source[x] >> 24;
        if (alpha == 255)
            target[x] = source[x];
        else if (alpha != 0)
            target[x] = (source[x] + ChannelsTimes(target[x], 255 - alpha)) | keepOpaque;
    }
}

// Bits of a marker row moved to the place of the marker in a tile row (shift: the marker's left
// edge less the tile's).
inline quint64 Shifted(quint64 bits, int shift)
{
    if (shift >= 64 || shift <= -64) return 0;
    return shift >= 0 ? bits << shift : bits >> -shift;
}

}  // namespace

MarkerBatch::MarkerBatch(QPainter& painter) : FPainter(painter)
{
    QPaintDevice* device = painter.device();
    if (!device || device->devType() != QInternal::Image || !painter.paintEngine() ||
        painter.paintEngine()->type() != QPaintEngine::Raster)
        return;
    auto* image = static_cast<QImage*>(device);
    const bool opaque = image->format() == QImage::Format_RGB32;
    if (!opaque && image->format() != QImage::Format_ARGB32_Premultiplied) return;
    if (image->devicePixelRatio() != 1.0 || painter.opacity() != 1.0 ||
        painter.compositionMode() != QPainter::CompositionMode_SourceOver)
        return;
    const QTransform transform = painter.deviceTransform();
    if (transform.type() > QTransform::TxTranslate) return;
    // QPainter rounds the sum of a point and the offset: an offset of part of a pixel is left
    // to QPainter.
    if (std::abs(transform.dx()) > 1e9 || std::abs(transform.dy()) > 1e9) return;
    FDx = int(std::lround(transform.dx()));
    FDy = int(std::lround(transform.dy()));
    if (double(FDx) != transform.dx() || double(FDy) != transform.dy()) return;
    QRect bounds = image->rect();
    if (painter.hasClipping()) {
        const QRegion clip = transform.map(painter.clipRegion());
        if (clip.rectCount() > 1) return;
        bounds &= clip.boundingRect();
    }
    FBounds = bounds;
    // Tiles are Tile pixels square: a tile's pixels stay in the processor's nearest cache while
    // all markers on it are drawn, and a row of a tile is one 64-bit mask.
    static_assert(Tile == 64);
    FTileRowCount = std::max(0, (bounds.height() + Tile - 1) / Tile);
    TakeSpareRows(FQueue);
    TakeSpareRows(FBlended);
    FOpaqueTarget = opaque;
    FBits = image->bits();
    FStride = image->bytesPerLine();
}

MarkerBatch::~MarkerBatch()
{
    Flush();
    const std::lock_guard lock(SpareMutex());
    for (auto* rows : {&FQueue, &FBlended})
        for (auto& row : *rows)
            if (SpareRows().size() < MaxSpareRows) {
                row.clear();
                SpareRows().push_back(std::move(row));
            }
}

std::mutex& MarkerBatch::SpareMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::vector<std::vector<MarkerBatch::Placed>>& MarkerBatch::SpareRows()
{
    static std::vector<std::vector<Placed>> rows;
    return rows;
}

void MarkerBatch::TakeSpareRows(std::vector<std::vector<Placed>>& rows)
{
    rows.resize(std::size_t(FTileRowCount));
    const std::lock_guard lock(SpareMutex());
    for (auto& row : rows) {
        if (SpareRows().empty()) break;
        row = std::move(SpareRows().back());
        SpareRows().pop_back();
    }
}

int MarkerBatch::AddMarker(const QImage& picture)
{
    Marker marker;
    marker.Picture = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    marker.Width = marker.Picture.width();
    marker.Height = marker.Picture.height();
    // 32-bit rows have no padding: a row starts at Pixels + y * Width.
    marker.Pixels = reinterpret_cast<const quint32*>(marker.Picture.constBits());
    marker.Half = QPointF(picture.width() / 2.0, picture.height() / 2.0);
    marker.Narrow = marker.Width <= Tile;
    for (int y = 0; y < marker.Height; ++y) {
        const quint32* row = marker.Pixels + std::size_t(y) * std::size_t(marker.Width);
        Span span{marker.Width, 0};
        quint64 seen = 0, opaque = 0;
        for (int x = 0; x < marker.Width; ++x) {
            if (row[x] == 0) continue;
            span.Begin = std::min(span.Begin, x);
            span.End = x + 1;
            if (marker.Narrow) {
                seen |= quint64(1) << x;
                if ((row[x] >> 24) == 255) opaque |= quint64(1) << x;
            }
        }
        if (span.End <= span.Begin) span = {0, 0};
        marker.Spans.push_back(span);
        marker.Seen.push_back(seen);
        marker.Opaque.push_back(opaque);
    }
    FMaxWidth = std::max(FMaxWidth, marker.Width);
    FMaxHeight = std::max(FMaxHeight, marker.Height);
    FMarkers.push_back(std::move(marker));
    return int(FMarkers.size()) - 1;
}

void MarkerBatch::Reserve(std::size_t count)
{
    if (FQueue.empty()) return;
    // Most markers reach into one row of tiles; the rows of a map take about as many each.
    for (auto& row : FQueue) row.reserve(row.size() + count / FQueue.size() + 16);
}

void MarkerBatch::DrawThroughPainter(int marker, QPointF centre)
{
    const Marker& m = FMarkers.at(std::size_t(marker));
    FPainter.drawImage(centre - m.Half, m.Picture);
}

void MarkerBatch::Flush()
{
    StartFlush();
    FinishFlush();
}

void MarkerBatch::FinishFlush()
{
    FBlending.waitForFinished();
    FBlending = QFuture<void>();
}

void MarkerBatch::StartFlush()
{
    FinishFlush();
    if (FQueued == 0) return;
    std::swap(FBlended, FQueue);
    for (auto& row : FQueue) row.clear();
    // Tiles do not share pixels: rows of tiles are blended side by side when there is enough
    // to do.
    FTileRows.clear();
    for (int r = 0; r < FTileRowCount; ++r)
        if (!FBlended[std::size_t(r)].empty()) FTileRows.push_back(r);
    if (FQueued >= ParallelFrom && FTileRows.size() > 1) {
        FBlending = QtConcurrent::map(FTileRows, [this](int row) { BlendTileRow(row); });
    } else {
        for (int r : FTileRows) BlendTileRow(r);
    }
    FQueued = 0;
}

void MarkerBatch::DropRepeated(std::vector<Placed>& row, int top, int bottom) const
{
    // From the last marker back, a bit by place and picture: the places of the row's markers
    // begin up to a marker's size before the bounds and the row.
    const int left0 = FBounds.left() - FMaxWidth + 1, top0 = top - FMaxHeight + 1;
    const std::size_t columns = std::size_t(FBounds.right() - left0 + 1);
    const std::size_t places = columns * std::size_t(bottom - top0 + 1);
    const std::size_t words = (places + 63) / 64;
    std::vector<int> slotOf(FMarkers.size(), -1);
    std::vector<quint64> taken;
    std::size_t kept = row.size();
    for (std::size_t k = row.size(); k-- > 0;) {
        const Placed p = row[k];
        int& slot = slotOf[std::size_t(p.Marker)];
        if (slot < 0) {
            slot = int(taken.size() / words);
            taken.resize(taken.size() + words, 0);
        }
        const std::size_t place =
            std::size_t(p.Top - top0) * columns + std::size_t(p.Left - left0);
        quint64& word = taken[std::size_t(slot) * words + place / 64];
        const quint64 bit = quint64(1) << (place % 64);
        if (word & bit) continue;
        word |= bit;
        row[--kept] = p;
    }
    row.erase(row.begin(), row.begin() + std::ptrdiff_t(kept));
}

void MarkerBatch::BlendTileRow(int row)
{
    const int columns = (FBounds.width() + Tile - 1) / Tile;
    const int top = FBounds.top() + row * Tile;
    const int bottom = std::min(top + Tile - 1, FBounds.bottom());
    std::vector<Placed>& queued = FBlended[std::size_t(row)];
    DropRepeated(queued, top, bottom);
    // The markers on this row of tiles by tile, in their order (a marker over the edge of a tile
    // is listed in every tile it covers).
    auto columnsOf = [&](const Placed& p, auto&& visit) {
        const Marker& m = FMarkers[std::size_t(p.Marker)];
        const int x0 = std::max(p.Left, FBounds.left()) - FBounds.left();
        const int x1 = std::min(p.Left + m.Width - 1, FBounds.right()) - FBounds.left();
        for (int c = x0 / Tile; c <= x1 / Tile; ++c) visit(c);
    };
    std::vector<int> start(std::size_t(columns) + 1, 0);
    for (const Placed& p : queued) columnsOf(p, [&](int c) { ++start[std::size_t(c) + 1]; });
    for (std::size_t c = 1; c < start.size(); ++c) start[c] += start[c - 1];
    std::vector<Placed> sorted(std::size_t(start.back()));
    std::vector<int> next(start.begin(), start.end() - 1);
    for (const Placed& p : queued)
        columnsOf(p, [&](int c) { sorted[std::size_t(next[std::size_t(c)]++)] = p; });
    Scratch scratch;
    for (int c = 0; c < columns; ++c) {
        const QRect area = QRect(FBounds.left() + c * Tile, top, Tile, bottom - top + 1) & FBounds;
        BlendTile(area, sorted.data() + start[std::size_t(c)],
                  sorted.data() + start[std::size_t(c) + 1], scratch);
    }
}

void MarkerBatch::BlendTile(const QRect& area, const Placed* first, const Placed* last,
                            Scratch& scratch) const
{
    std::vector<quint64>& visible = scratch.Visible;
    std::vector<std::size_t>& offsets = scratch.Offsets;
    const int count = int(last - first);
    if (count == 0) return;
    const quint64 tileBits = area.width() >= 64 ? ~quint64(0) : (quint64(1) << area.width()) - 1;
    // From the last marker back: the pixels of each row that no later marker covers with an
    // opaque pixel. Only those can show; the others are left out of the blending, which changes
    // nothing but the time it takes.
    quint64 hidden[Tile] = {};
    // The rows of each marker in the tile, one after the other: marker k's from offset[k].
    offsets.resize(std::size_t(count));
    std::size_t used = 0;
    for (int k = count - 1; k >= 0; --k) {
        const Placed& p = first[k];
        const Marker& m = FMarkers[std::size_t(p.Marker)];
        if (!m.Narrow) continue;
        const int shift = p.Left - area.left();
        const int y0 = std::max(0, area.top() - p.Top);
        const int y1 = std::min(m.Height, area.bottom() + 1 - p.Top);
        offsets[std::size_t(k)] = used;
        if (visible.size() < used + std::size_t(y1 - y0)) visible.resize(2 * (used + Tile));
        quint64* rows = visible.data() + used;
        used += std::size_t(y1 - y0);
        for (int y = y0; y < y1; ++y) {
            const int row = p.Top + y - area.top();
            rows[y - y0] = Shifted(m.Seen[std::size_t(y)], shift) & tileBits & ~hidden[row];
            hidden[row] |= Shifted(m.Opaque[std::size_t(y)], shift) & tileBits;
        }
    }
    const quint32 keepOpaque = FOpaqueTarget ? 0xff000000u : 0u;
    for (int k = 0; k < count; ++k) {
        const Placed& p = first[k];
        const Marker& m = FMarkers[std::size_t(p.Marker)];
        const int y0 = std::max(0, area.top() - p.Top);
        const int y1 = std::min(m.Height, area.bottom() + 1 - p.Top);
        const quint64* rows = m.Narrow ? visible.data() + offsets[std::size_t(k)] : nullptr;
        for (int y = y0; y < y1; ++y) {
            auto* target = reinterpret_cast<quint32*>(FBits + (p.Top + y) * FStride) + area.left();
            // From the marker's row to the tile's columns.
            const quint32* source =
                m.Pixels + std::size_t(y) * std::size_t(m.Width) + (area.left() - p.Left);
            if (m.Narrow) {
                // Each run of pixels that shows, on its own: a marker mostly covered by later
                // ones shows a rim, and its middle is not blended only to be replaced.
                for (quint64 bits = rows[y - y0]; bits != 0;) {
                    const int x0 = std::countr_zero(bits);
                    const int length = std::countr_one(bits >> x0);
                    BlendRow(target + x0, source + x0, length, keepOpaque);
                    if (x0 + length >= 64) break;
                    bits &= ~quint64(0) << (x0 + length);
                }
                continue;
            }
            const Span& span = m.Spans[std::size_t(y)];
            const int x0 = std::max(p.Left + span.Begin, area.left()) - area.left();
            const int x1 = std::min(p.Left + span.End, area.right() + 1) - area.left();
            if (x0 < x1) BlendRow(target + x0, source + x0, x1 - x0, keepOpaque);
        }
    }
}

}  // namespace gis
