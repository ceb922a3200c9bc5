#pragma once
// Copies marker pictures onto many points of a drawing, in the order given. Where the painter
// draws straight into an image (RGB32 or premultiplied ARGB32, moved by whole pixels at most,
// clipped to a rectangle at most, plain source-over at full opacity), the markers are queued and
// blended into the image's own memory tile by tile when the batch is flushed: every pixel gets
// the markers that cover it in their order, as a drawImage call per point would give it, at a
// fraction of the cost. A marker queued on the very place of a later one of the same picture is
// left out: the later one covers it, and drawing it too would only darken their soft edges (a
// pixel holding many points shows one marker, not many blended). Any other painter (a printer,
// a turned or scaled drawing) gets each marker through QPainter at once.

#include <QFuture>
#include <QImage>
#include <QPointF>
#include <QRect>
#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

class QPainter;

namespace gis {

class MarkerBatch {
public:
    // The painter must stay active while the batch is used, and draw nothing else between a
    // Draw and the next Flush.
    explicit MarkerBatch(QPainter& painter);
    // Flushes.
    ~MarkerBatch();
    MarkerBatch(const MarkerBatch&) = delete;
    MarkerBatch& operator=(const MarkerBatch&) = delete;

    // A marker picture, returned as its number for Draw.
    int AddMarker(const QImage& marker);
    // The marker centred on the point (device-independent coordinates of the painter), placed on
    // whole pixels as QPainter places an unscaled image.
    void Draw(int marker, QPointF centre)
    {
        if (!Direct()) return DrawThroughPainter(marker, centre);
        if (Queue(FQueue, marker, centre)) ++FQueued;
    }
    // Draws the markers of count items in their order: item(k) gives the marker and centre of
    // item k as a std::pair<int, QPointF>, or a marker of -1 for none. Many items are queued by
    // several threads at once, each taking a part of them, so item must be safe to call from
    // several threads and may not add markers.
    template <typename Item>
    void DrawEach(std::size_t count, const Item& item);
    // Room for this many more markers in the queue.
    void Reserve(std::size_t count);
    // Draws what is queued. StartFlush may leave the blending to other threads, and returns;
    // the painter must not draw until FinishFlush (or Flush) has waited for them.
    void Flush();
    void StartFlush();
    void FinishFlush();
    // True when markers go straight into the image's pixels.
    bool Direct() const { return FBits != nullptr; }

private:
    struct Marker {
        QImage Picture;  // premultiplied ARGB32
        QPointF Half;    // its centre
        // The part of the picture that holds pixels that are not fully transparent.
        QImage Kept;
        const quint32* Pixels = nullptr;
        int Width = 0;
        int Height = 0;
        // From the rounded top left of the picture to that of the part kept, in the image; and
        // the top left places at which the part reaches into the bounds.
        int Dx = 0;
        int Dy = 0;
        int LeftFrom = 0;
        unsigned LeftSpan = 0;
        int TopFrom = 0;
        unsigned TopSpan = 0;
        // By row, Words words of bits each: the pixels that are not fully transparent, and those
        // that are opaque.
        int Words = 0;
        std::vector<quint64> Seen;
        std::vector<quint64> Opaque;
        // The pixels one after the other, row by row: the opaque ones as bits (PixelWords words),
        // and the place of each in the image, in bytes from the marker's top left pixel.
        int PixelWords = 0;
        std::vector<quint64> OpaquePixels;
        std::vector<qsizetype> Places;
    };
    struct Placed {
        int Left;
        int Top;
        int Marker;
    };

    // A pixel of a marker's soft edge that shows in a tile: blended once the opaque pixels
    // under it are in place.
    struct Edge {
        qsizetype Place;  // in bytes from the tile's top left pixel
        quint32 Value;
    };
    // Room for the work of one tile.
    struct Scratch {
        std::vector<Edge> Edges;
        std::vector<quint64> Shown;
    };
    static constexpr int TileShift = 6;
    static constexpr int Tile = 1 << TileShift;

    // The nearest whole number, halves away from zero (as lround, without a call of the
    // library).
    static int Round(double v) { return int(v + (v >= 0 ? 0.5 : -0.5)); }
    // Queues the marker into rows of tiles; false when it falls outside the bounds.
    bool Queue(std::vector<std::vector<Placed>>& rows, int marker, QPointF centre) const
    {
        const Marker& m = FMarkers[std::size_t(marker)];
        const double x = centre.x() - m.Half.x(), y = centre.y() - m.Half.y();
        // Far outside the picture (or no number): nothing to draw, and no overflow of the place.
        if (!(x > -1e9 && x < 1e9 && y > -1e9 && y < 1e9)) return false;
        const int left = Round(x) + m.Dx, top = Round(y) + m.Dy;
        // Some of it within the bounds: left from FBounds.left() - Width + 1 to FBounds.right().
        if (unsigned(left - m.LeftFrom) > m.LeftSpan || unsigned(top - m.TopFrom) > m.TopSpan)
            return false;
        // Queued by the rows of tiles it reaches into (whole-number division rounding down).
        const int first = std::max(0, (top - FBounds.top()) >> TileShift);
        const int last =
            std::min(FTileRowCount - 1, (top + m.Height - 1 - FBounds.top()) >> TileShift);
        rows[std::size_t(first)].push_back({left, top, marker});
        for (int row = first + 1; row <= last; ++row)
            rows[std::size_t(row)].push_back({left, top, marker});
        return true;
    }
    // The number of parts that DrawEach queues side by side (1: all on this thread).
    int PartsFor(std::size_t count) const;
    // Runs part(0) to part(parts - 1) side by side, part(0) on this thread, and appends the
    // queues of each part to FQueue in their order (queues[p] are those of part p + 1).
    void RunParts(int parts, const std::function<void(int)>& part,
                  std::vector<std::vector<std::vector<Placed>>>& queues);
    void DrawThroughPainter(int marker, QPointF centre);
    // Blends the markers of FBlended that reach into a row of tiles.
    void BlendTileRow(int row);
    // Blends rows of FTileRows that no thread has taken, until none is left.
    void BlendTakenRows();
    // The rows of queues of batches that ended, kept with their room for the next batch: a map
    // drawn again queues about as many markers, and fresh memory costs a fault per page.
    static constexpr std::size_t MaxSpareRows = 256;
    static std::mutex& SpareMutex();
    static std::vector<std::vector<Placed>>& SpareRows();
    void TakeSpareRows(std::vector<std::vector<Placed>>& rows);
    void GiveBackRows(std::vector<std::vector<Placed>>& rows);
    // Leaves out of a row's markers those on the place of a later one of the same picture.
    void DropRepeated(std::vector<Placed>& row, int top, int bottom) const;
    // Blends the markers from first to last (in their order) into the tile.
    void BlendTile(const QRect& area, const Placed* first, const Placed* last,
                   Scratch& scratch) const;

    QPainter& FPainter;
    std::vector<Marker> FMarkers;
    int FMaxWidth = 0;
    int FMaxHeight = 0;
    int FMaxPixelWords = 0;
    // The markers queued, by the rows of tiles they reach into (one that reaches into two is in
    // both), in the order given.
    std::vector<std::vector<Placed>> FQueue;
    std::size_t FQueued = 0;
    int FTileRowCount = 0;
    // The markers of the flush under way, by row of tiles, and the rows it blends.
    std::vector<std::vector<Placed>> FBlended;
    std::vector<int> FTileRows;
    // The next of FTileRows that no thread has taken, and the threads of the pool that take them.
    std::atomic<std::size_t> FNextRow = 0;
    std::vector<QFuture<void>> FHelpers;
    // Direct drawing: the image's pixels, the whole-pixel offset of the painter and the
    // rectangle that may be drawn.
    uchar* FBits = nullptr;
    qsizetype FStride = 0;
    int FDx = 0;
    int FDy = 0;
    QRect FBounds;
    bool FOpaqueTarget = false;
};

template <typename Item>
void MarkerBatch::DrawEach(std::size_t count, const Item& item)
{
    const int parts = PartsFor(count);
    if (parts <= 1) {
        for (std::size_t k = 0; k < count; ++k) {
            const auto [marker, centre] = item(k);
            if (marker >= 0) Draw(marker, centre);
        }
        return;
    }
    std::vector<std::vector<std::vector<Placed>>> queues(std::size_t(parts - 1));
    std::vector<std::size_t> queued(std::size_t(parts), 0);
    RunParts(
        parts,
        [&](int part) {
            auto& rows = part == 0 ? FQueue : queues[std::size_t(part - 1)];
            const std::size_t from = count * std::size_t(part) / std::size_t(parts);
            const std::size_t to = count * std::size_t(part + 1) / std::size_t(parts);
            std::size_t n = 0;
            for (std::size_t k = from; k < to; ++k) {
                const auto [marker, centre] = item(k);
                if (marker >= 0 && Queue(rows, marker, centre)) ++n;
            }
            queued[std::size_t(part)] = n;
        },
        queues);
    for (std::size_t n : queued) FQueued += n;
}

}  // namespace gis
