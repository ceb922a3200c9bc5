/*
 * Looks up PROJ systems and transformations by EPSG code and caches them for one thread. A request
 * for a transformation tries the pair returned last, then the map, and only then builds the object
 * from its two systems. The pointers handed out stay owned by this state, so callers must not
 * destroy them.
 */
#include "ProjThreadState.h"

#include "GisTypes.h"

namespace gis::detail {

namespace {

void IgnoreLog(void*, int, const char*) {}

std::uint64_t PairKey(int source, int target)
{
    // The source fills the high 32 bits and the target the low ones, so 4326 to 3857 and the way
    // back get different keys. The casts to 32 bits keep a negative code from spreading its sign
    // over the other half.
    return (std::uint64_t(std::uint32_t(source)) << 32) | std::uint32_t(target);
}

}  // namespace

ProjThreadState& ProjThreadState::Current()
{
    thread_local ProjThreadState state;
    return state;
}

ProjThreadState::ProjThreadState() : FContext(proj_context_create())
{
    // Failures reach the caller as exceptions; PROJ's own log would only repeat them.
    proj_log_func(FContext, nullptr, IgnoreLog);
}

ProjThreadState::~ProjThreadState()
{
    // Objects go before the context they were made in.
    for (auto& [key, pj] : FTransformations) proj_destroy(pj);
    for (auto& [code, pj] : FSystems) proj_destroy(pj);
    proj_context_destroy(FContext);
}

PJ* ProjThreadState::CoordinateSystem(int epsg)
{
    if (auto it = FSystems.find(epsg); it != FSystems.end()) return it->second;
    const QByteArray code = QByteArray::number(epsg);
    PJ* crs = epsg > 0 ? proj_create_from_database(FContext, "EPSG", code.constData(),
                                                   PJ_CATEGORY_CRS, false, nullptr)
                       : nullptr;
    if (!crs) throw Error(QStringLiteral("Unknown EPSG code: %1").arg(epsg));
    FSystems.emplace(epsg, crs);
    return crs;
}

PJ* ProjThreadState::Transformation(int sourceEpsg, int targetEpsg)
{
    const std::uint64_t key = PairKey(sourceEpsg, targetEpsg);
    // The pointer test matters before the first success: FLastKey starts at 0, which is also the
    // key of the pair 0, 0.
    if (FLastTransformation && key == FLastKey) return FLastTransformation;
    auto it = FTransformations.find(key);
    if (it == FTransformations.end()) {
        PJ* source = CoordinateSystem(sourceEpsg);
        PJ* target = CoordinateSystem(targetEpsg);
        PJ* authority = proj_create_crs_to_crs_from_pj(FContext, source, target, nullptr, nullptr);
        PJ* normalised =
            authority ? proj_normalize_for_visualization(FContext, authority) : nullptr;
        proj_destroy(authority);
        if (!normalised)
            throw Error(QStringLiteral("No transformation from EPSG:%1 to EPSG:%2")
                            .arg(sourceEpsg)
                            .arg(targetEpsg));
        it = FTransformations.emplace(key, normalised).first;
    }
    FLastKey = key;
    FLastTransformation = it->second;
    return it->second;
}

QString ProjThreadState::ErrorText(int errorNumber) const
{
    const char* text = proj_context_errno_string(FContext, errorNumber);
    return text ? QString::fromUtf8(text) : QStringLiteral("error %1").arg(errorNumber);
}

}  // namespace gis::detail
