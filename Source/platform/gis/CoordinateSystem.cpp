/*
 * Turns an EPSG code into a small value by asking PROJ for the system's type once, so that later
 * questions need no PROJ object.
 */
#include "CoordinateSystem.h"

#include "ProjThreadState.h"

namespace gis {

namespace {

bool IsGeographicType(PJ_TYPE type)
{
    return type == PJ_TYPE_GEOGRAPHIC_CRS || type == PJ_TYPE_GEOGRAPHIC_2D_CRS ||
           type == PJ_TYPE_GEOGRAPHIC_3D_CRS;
}

}  // namespace

CoordinateSystem CoordinateSystem::FromEpsg(int code)
{
    auto& state = detail::ProjThreadState::Current();
    PJ* crs = state.CoordinateSystem(code);
    bool geographic = IsGeographicType(proj_get_type(crs));
    if (proj_get_type(crs) == PJ_TYPE_COMPOUND_CRS) {
        // A compound system (horizontal + height) is geographic when its horizontal part is.
        PJ* horizontal = proj_crs_get_sub_crs(state.Context(), crs, 0);
        // Without a horizontal part the system counts as not geographic. The sub-system is a new
        // object owned here, hence the destroy.
        geographic = horizontal && IsGeographicType(proj_get_type(horizontal));
        proj_destroy(horizontal);
    }
    return CoordinateSystem(code, geographic);
}

}  // namespace gis
