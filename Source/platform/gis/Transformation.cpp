/*
 * Converts coordinates between two EPSG systems with PROJ. A Transformation holds only the two
 * systems and fetches the PROJ object for them from the calling thread's state at each use, so it
 * is not tied to the thread that made it. A result that is not finite counts as failure and
 * becomes a gis::Error; the extent function relies on this to skip single points.
 */
#include "Transformation.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "ProjThreadState.h"

namespace gis {

namespace {

QString Number(double value)
{
    // 15 digits show a coordinate in full; the default of 6 would turn 5412345.67 into
    // 5.41235e+06.
    return QString::number(value, 'g', 15);
}

}  // namespace

Transformation::Transformation(const CoordinateSystem& source, const CoordinateSystem& target)
    : FSource(source), FTarget(target)
{
    // The result is dropped: the lookup is made here so that an impossible pair fails at
    // construction and not at the first point.
    detail::ProjThreadState::Current().Transformation(FSource.Epsg(), FTarget.Epsg());
}

Point Transformation::Apply(Point point) const
{
    auto& state = detail::ProjThreadState::Current();
    PJ* pj = state.Transformation(FSource.Epsg(), FTarget.Epsg());
    // PROJ keeps its error number on the object, which later calls reuse; without the reset an old
    // error could be given as the reason for this point.
    proj_errno_reset(pj);
    const PJ_COORD out = proj_trans(pj, PJ_FWD, proj_coord(point.X, point.Y, 0, 0));
    if (!std::isfinite(out.xy.x) || !std::isfinite(out.xy.y)) {
        const int err = proj_errno(pj);
        proj_errno_reset(pj);
        throw Error(QStringLiteral("Cannot transform point (%1, %2) from EPSG:%3 to EPSG:%4: %5")
                        .arg(Number(point.X), Number(point.Y))
                        .arg(FSource.Epsg())
                        .arg(FTarget.Epsg())
                        .arg(err ? state.ErrorText(err) : QStringLiteral("no result")));
    }
    return {out.xy.x, out.xy.y};
}

void Transformation::Apply(std::span<double> x, std::span<double> y) const
{
    if (x.size() != y.size())
        throw Error(QStringLiteral("Transformation of %1 x values with %2 y values")
                        .arg(x.size())
                        .arg(y.size()));
    if (x.empty()) return;
    auto& state = detail::ProjThreadState::Current();
    PJ* pj = state.Transformation(FSource.Epsg(), FTarget.Epsg());
    proj_errno_reset(pj);
    // The strides walk both arrays one double at a time; the null pointers with count 0 stand for
    // height and time, which are not used.
    proj_trans_generic(pj, PJ_FWD, x.data(), sizeof(double), x.size(), y.data(), sizeof(double),
                       y.size(), nullptr, 0, 0, nullptr, 0, 0);
    // One error number covers the whole run, so the reason is not tied to the point whose index is
    // named below.
    const int err = proj_errno(pj);
    proj_errno_reset(pj);
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (!std::isfinite(x[i]) || !std::isfinite(y[i]))
            throw Error(QStringLiteral("Cannot transform point %1 from EPSG:%2 to EPSG:%3: %4")
                            .arg(i)
                            .arg(FSource.Epsg())
                            .arg(FTarget.Epsg())
                            .arg(err ? state.ErrorText(err) : QStringLiteral("no result")));
    }
}

Extent TransformExtent(const Extent& extent, const Transformation& transformation)
{
    // Equal systems return the extent exactly, free of rounding.
    if (transformation.Source() == transformation.Target()) return extent;
    constexpr int Steps = 20;
    // Starts inside out, so that the first transformed point sets all four sides.
    Extent result{std::numeric_limits<double>::max(), std::numeric_limits<double>::max(),
                  -std::numeric_limits<double>::max(), -std::numeric_limits<double>::max()};
    bool any = false;
    // 21 positions on each of the four edges, both ends included: an edge from 0 to 100 is sampled
    // at 0, 5, 10 and so on up to 100.
    for (int i = 0; i <= Steps; ++i) {
        const double fx = extent.XMin + (extent.XMax - extent.XMin) * i / Steps;
        const double fy = extent.YMin + (extent.YMax - extent.YMin) * i / Steps;
        for (const Point p : {Point{fx, extent.YMin}, Point{fx, extent.YMax},
                              Point{extent.XMin, fy}, Point{extent.XMax, fy}}) {
            // A point that fails is passed over, so an extent reaching partly beyond the target
            // system's range still gets a result from the rest.
            try {
                const Point q = transformation.Apply(p);
                result.XMin = std::min(result.XMin, q.X);
                result.YMin = std::min(result.YMin, q.Y);
                result.XMax = std::max(result.XMax, q.X);
                result.YMax = std::max(result.YMax, q.Y);
                any = true;
            } catch (const Error&) {
            }
        }
    }
    if (!any)
        throw Error(QStringLiteral("Cannot transform the extent from EPSG:%1 to EPSG:%2")
                        .arg(transformation.Source().Epsg())
                        .arg(transformation.Target().Epsg()));
    return result;
}

}  // namespace gis
