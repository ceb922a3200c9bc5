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
        const Marker& m = FMarkers[std::size_t(marker)];
        const double x = centre.x() - m.Half.x(), y = centre.y() - m.Half.y();
        // Far outside the picture (or no number): nothing to draw, and no overflow of the place.
        if (!(x > -1e9 && x < 1e9 && y > -1e9 && y < 1e9)) return;
        const int left = Round(x) + FDx, top = Round(y) + FDy;
        if (left > FBounds.right() || top > FBounds.bottom() || left + m.Width <= FBounds.left() ||
            top + m.Height <= FBounds.top())
            return;
        // Queued by the rows of tiles it reaches into (whole-number division rounding down).
        const int first = std::max(0, (top - FBounds.top()) >> TileShift);
        const int last = std::min(FTileRowCount - 1, (top + m.Height - 1 - FBounds.top()) >> TileShift);
        for (int row = first; row <= last; ++row)
            FQueue[std::size_t(row)].push_back({left, top, marker});
        ++FQueued;
    }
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
    // The pixels of one row of a marker that are not fully transparent.
    struct Span {
        int Begin = 0;
        int End = 0;  // past the last
    };
    struct Marker {
        QImage Picture;  // premultiplied ARGB32
        const quint32* Pixels = nullptr;
        int Width = 0;
        int Height = 0;
        QPointF Half;
        std::vector<Span> Spans;
        // Markers up to a tile wide: by row, the pixels that are not fully transparent and
        // those that are opaque, as bits.
        bool Narrow = false;
        std::vector<quint64> Seen;
        std::vector<quint64> Opaque;
    };
    struct Placed {
        int Left;
        int Top;
        int Marker;
    };

    // Room for the work of one tile.
    struct Scratch {
        std::vector<std::size_t> Offsets;
        std::vector<quint64> Visible;
    };
    static constexpr int TileShift = 6;
    static constexpr int Tile = 1 << TileShift;

    // The nearest whole number, halves away from zero (as lround, without a call of the
    // library).
    static int Round(double v) { return int(v + (v >= 0 ? 0.5 : -0.5)); }
    void DrawThroughPainter(int marker, QPointF centre);
    // Blends the markers of FBlended that reach into a row of tiles.
    void BlendTileRow(int row);
    // The rows of queues of batches that ended, kept with their room for the next batch: a map
    // drawn again queues about as many markers, and fresh memory costs a fault per page.
    static constexpr std::size_t MaxSpareRows = 256;
    static std::mutex& SpareMutex();
    static std::vector<std::vector<Placed>>& SpareRows();
    void TakeSpareRows(std::vector<std::vector<Placed>>& rows);
    // Leaves out of a row's markers those on the place of a later one of the same picture.
    void DropRepeated(std::vector<Placed>& row, int top, int bottom) const;
    // Blends the markers from first to last (in their order) into the tile.
    void BlendTile(const QRect& area, const Placed* first, const Placed* last,
                   Scratch& scratch) const;

    QPainter& FPainter;
    std::vector<Marker> FMarkers;
    int FMaxWidth = 0;
    int FMaxHeight = 0;
    // The markers queued, by the rows of tiles they reach into (one that reaches into two is in
    // both), in the order given.
    std::vector<std::vector<Placed>> FQueue;
    std::size_t FQueued = 0;
    int FTileRowCount = 0;
    // The markers of the flush under way, by row of tiles, and the rows it blends (by other
    // threads when FBlending runs).
    std::vector<std::vector<Placed>> FBlended;
    std::vector<int> FTileRows;
    QFuture<void> FBlending;
    // Direct drawing: the image's pixels, the whole-pixel offset of the painter and the
    // rectangle that may be drawn.
    uchar* FBits = nullptr;
    qsizetype FStride = 0;
    int FDx = 0;
    int FDy = 0;
    QRect FBounds;
    bool FOpaqueTarget = false;
};

}  // namespace gis
