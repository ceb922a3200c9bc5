#include "MarkerBatch.h"

#include <QPaintEngine>
#include <QPainter>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <bit>
#include <cmath>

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

// The bits of a row of a marker (`words` words) as they fall on the 64 columns of a row of a
// tile, the marker's left edge `shift` columns right of the tile's first (negative: left of it).
inline quint64 TileBits(const quint64* bits, int words, int shift)
{
    if (shift >= 0) return shift < 64 ? bits[0] << shift : 0;
    const int from = -shift;
    const int word = from / 64, bit = from % 64;
    if (word >= words) return 0;
    quint64 result = bits[word] >> bit;
    if (bit != 0 && word + 1 < words) result |= bits[word + 1] << (64 - bit);
    return result;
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
    // Nothing can be drawn: the painter is left to find that out.
    if (bounds.isEmpty()) return;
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
    GiveBackRows(FQueue);
    GiveBackRows(FBlended);
}

void MarkerBatch::GiveBackRows(std::vector<std::vector<Placed>>& rows)
{
    const std::lock_guard lock(SpareMutex());
    for (auto& row : rows)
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
    const QImage full = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Only the rows and columns that hold a pixel that is not fully transparent are kept: the
    // others draw nothing, and every row of every marker drawn costs time.
    QRect used;
    for (int y = 0; y < full.height(); ++y) {
        const auto* row = reinterpret_cast<const quint32*>(full.constScanLine(y));
        for (int x = 0; x < full.width(); ++x)
            if ((row[x] >> 24) != 0) used |= QRect(x, y, 1, 1);
    }
    marker.Picture = full;
    // A picture with nothing to show keeps one transparent pixel.
    if (used.isEmpty()) {
        used = QRect(0, 0, 1, 1);
        marker.Kept = QImage(1, 1, QImage::Format_ARGB32_Premultiplied);
        marker.Kept.fill(Qt::transparent);
    } else {
        marker.Kept = full.copy(used);
    }
    marker.Width = marker.Kept.width();
    marker.Height = marker.Kept.height();
    // 32-bit rows have no padding: a row starts at Pixels + y * Width.
    marker.Pixels = reinterpret_cast<const quint32*>(marker.Kept.constBits());
    marker.Half = QPointF(picture.width() / 2.0, picture.height() / 2.0);
    marker.Dx = FDx + used.left();
    marker.Dy = FDy + used.top();
    marker.LeftFrom = FBounds.left() - marker.Width + 1;
    marker.LeftSpan = unsigned(FBounds.right() - marker.LeftFrom);
    marker.TopFrom = FBounds.top() - marker.Height + 1;
    marker.TopSpan = unsigned(FBounds.bottom() - marker.TopFrom);
    marker.Words = (marker.Width + 63) / 64;
    const std::size_t words = std::size_t(marker.Words) * std::size_t(marker.Height);
    marker.Seen.assign(words, 0);
    marker.Opaque.assign(words, 0);
    for (int y = 0; y < marker.Height; ++y) {
        const quint32* row = marker.Pixels + std::size_t(y) * std::size_t(marker.Width);
        for (int x = 0; x < marker.Width; ++x) {
            const quint32 alpha = row[x] >> 24;
            const std::size_t word =
                std::size_t(y) * std::size_t(marker.Words) + std::size_t(x / 64);
            const quint64 bit = quint64(1) << (x % 64);
            if (alpha != 0) marker.Seen[word] |= bit;
            if (alpha == 255) marker.Opaque[word] |= bit;
        }
    }
    // The pixels one after the other, row by row, as bits: the opaque ones, and where each lies
    // in the image from the marker's top left pixel.
    const std::size_t pixels = std::size_t(marker.Width) * std::size_t(marker.Height);
    marker.PixelWords = int((pixels + 63) / 64);
    marker.OpaquePixels.assign(std::size_t(marker.PixelWords), 0);
    marker.Places.resize(pixels);
    for (std::size_t i = 0; i < pixels; ++i) {
        if ((marker.Pixels[i] >> 24) == 255) marker.OpaquePixels[i / 64] |= quint64(1) << (i % 64);
        const qsizetype y = qsizetype(i) / marker.Width, x = qsizetype(i) % marker.Width;
        marker.Places[i] = y * FStride + x * 4;
    }
    FMaxWidth = std::max(FMaxWidth, marker.Width);
    FMaxHeight = std::max(FMaxHeight, marker.Height);
    FMaxPixelWords = std::max(FMaxPixelWords, marker.PixelWords);
    FMarkers.push_back(std::move(marker));
    return int(FMarkers.size()) - 1;
}

void MarkerBatch::Reserve(std::size_t count)
{
    if (FQueue.empty()) return;
    // Most markers reach into one row of tiles; the rows of a map take about as many each.
    for (auto& row : FQueue) row.reserve(row.size() + count / FQueue.size() + 16);
}

int MarkerBatch::PartsFor(std::size_t count) const
{
    if (!Direct() || count < 2 * ParallelFrom) return 1;
    const int threads = QThreadPool::globalInstance()->maxThreadCount();
    return int(std::min<std::size_t>(count / ParallelFrom, std::size_t(std::max(1, threads))));
}

void MarkerBatch::RunParts(int parts, const std::function<void(int)>& part,
                           std::vector<std::vector<std::vector<Placed>>>& queues)
{
    for (auto& rows : queues) {
        TakeSpareRows(rows);
        for (auto& row : rows) row.clear();
    }
    std::vector<QFuture<void>> others;
    for (int p = 1; p < parts; ++p)
        others.push_back(QtConcurrent::run(QThreadPool::globalInstance(), [&part, p] { part(p); }));
    part(0);
    for (QFuture<void>& other : others) other.waitForFinished();
    for (auto& rows : queues) {
        for (std::size_t r = 0; r < rows.size(); ++r)
            FQueue[r].insert(FQueue[r].end(), rows[r].begin(), rows[r].end());
        GiveBackRows(rows);
    }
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
    // The rows that no other thread has taken are blended here, while the others end theirs.
    BlendTakenRows();
    for (QFuture<void>& helper : FHelpers) helper.waitForFinished();
    FHelpers.clear();
}

void MarkerBatch::BlendTakenRows()
{
    for (std::size_t r = FNextRow++; r < FTileRows.size(); r = FNextRow++)
        BlendTileRow(FTileRows[r]);
}

void MarkerBatch::StartFlush()
{
    FinishFlush();
    if (FQueued == 0) return;
    std::swap(FBlended, FQueue);
    for (auto& row : FQueue) row.clear();
    // Tiles do not share pixels: rows of tiles are blended side by side when there is enough
    // to do, each taken by the next thread free, the painter's own among them once it waits.
    FTileRows.clear();
    for (int r = 0; r < FTileRowCount; ++r)
        if (!FBlended[std::size_t(r)].empty()) FTileRows.push_back(r);
    FNextRow = 0;
    if (FQueued >= ParallelFrom && FTileRows.size() > 1) {
        QThreadPool* pool = QThreadPool::globalInstance();
        // As many threads as the pool has, with the painter's.
        const int helpers = std::clamp(pool->maxThreadCount() - 1, 1, int(FTileRows.size()) - 1);
        for (int h = 0; h < helpers; ++h)
            FHelpers.push_back(QtConcurrent::run(pool, [this] { BlendTakenRows(); }));
    } else {
        BlendTakenRows();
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
    if (first == last) return;
    const quint64 tileBits = area.width() >= 64 ? ~quint64(0) : (quint64(1) << area.width()) - 1;
    const int rows = area.height();
    // From the last marker back. Each row of the tile keeps the pixels that the markers met so
    // far cover with an opaque pixel: nothing before them shows there. A marker's opaque pixels
    // that show are the final values of their pixels but for the soft edges of later markers;
    // they are written at once. Its soft-edge pixels that show are kept, and blended in their
    // order over those values once the tile's opaque pixels are all in place. Every pixel thus
    // gets the blends it would get from drawing each marker in turn, in the same order, and no
    // time goes to what is covered. Once the whole tile is covered, earlier markers are not
    // looked at.
    quint64 hidden[Tile] = {};
    // The rows that are wholly covered, as bits.
    quint64 covered = 0;
    const quint64 allRows = ~quint64(0) >> (64 - rows);
    std::vector<Edge>& edges = scratch.Edges;
    std::size_t edgeCount = 0;
    // The marker's pixels that show, as bits one after the other as in its OpaquePixels (one
    // word of room beyond them).
    std::vector<quint64>& shown = scratch.Shown;
    shown.resize(std::size_t(FMaxPixelWords) + 1);
    uchar* const origin = FBits + area.top() * FStride + area.left() * 4;
    for (const Placed* p = last; p-- != first && covered != allRows;) {
        const Marker& m = FMarkers[std::size_t(p->Marker)];
        const int shift = p->Left - area.left();
        const int top = p->Top - area.top();
        const int y0 = std::max(0, -top), y1 = std::min(m.Height, rows - top);
        // Nothing of a marker on covered rows shows.
        const quint64 band = (~quint64(0) >> (64 - (y1 - y0))) << (top + y0);
        if ((covered & band) == band) continue;
        // The marker's first column in the tile, and how far right of the tile's first column it
        // is.
        const int column0 = std::max(0, -shift), right = std::max(0, shift);
        std::fill_n(shown.begin(), m.PixelWords + 1, 0);
        quint64 any = 0;
        for (int y = y0; y < y1; ++y) {
            const quint64 before = hidden[top + y];
            const std::size_t at = std::size_t(y) * std::size_t(m.Words);
            const quint64 seen = TileBits(m.Seen.data() + at, m.Words, shift) & tileBits & ~before;
            const quint64 after = before | (TileBits(m.Opaque.data() + at, m.Words, shift) & seen);
            hidden[top + y] = after;
            covered |= quint64(after == tileBits) << (top + y);
            // The row's pixels that show, from its first column in the tile.
            const quint64 row = seen >> right;
            const std::size_t bit = std::size_t(y) * std::size_t(m.Width) + std::size_t(column0);
            shown[bit / 64] |= row << (bit % 64);
            shown[bit / 64 + 1] |= (row >> 1) >> (63 - bit % 64);
            any |= row;
        }
        if (any == 0) continue;
        // Where the marker's top left pixel lies from the tile's.
        const qsizetype corner = qsizetype(top) * FStride + qsizetype(shift) * 4;
        if (edges.size() < edgeCount + std::size_t(m.Width) * std::size_t(m.Height))
            edges.resize(2 * edgeCount + std::size_t(m.Width) * std::size_t(m.Height));
        Edge* edge = edges.data() + edgeCount;
        for (int w = 0; w < m.PixelWords; ++w) {
            const quint64 opaque = m.OpaquePixels[std::size_t(w)];
            for (quint64 bits = shown[std::size_t(w)] & opaque; bits != 0; bits &= bits - 1) {
                const std::size_t i = std::size_t(w) * 64 + std::size_t(std::countr_zero(bits));
                *reinterpret_cast<quint32*>(origin + corner + m.Places[i]) = m.Pixels[i];
            }
            for (quint64 bits = shown[std::size_t(w)] & ~opaque; bits != 0; bits &= bits - 1) {
                const std::size_t i = std::size_t(w) * 64 + std::size_t(std::countr_zero(bits));
                *edge++ = {corner + m.Places[i], m.Pixels[i]};
            }
        }
        edgeCount = std::size_t(edge - edges.data());
    }
    const quint32 keepOpaque = FOpaqueTarget ? 0xff000000u : 0u;
    for (const Edge* edge = edges.data() + edgeCount; edge-- != edges.data();) {
        auto* target = reinterpret_cast<quint32*>(origin + edge->Place);
        *target = (edge->Value + ChannelsTimes(*target, 255 - (edge->Value >> 24))) | keepOpaque;
    }
}

}  // namespace gis
