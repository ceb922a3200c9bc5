#pragma once
// The PROJ objects of the calling thread: one context, the coordinate systems looked up and
// one transformation per source/target pair, made on first use and kept until the thread ends.

#include <proj.h>

#include <QString>
#include <cstdint>
#include <unordered_map>

namespace gis::detail {

// PROJ contexts and the objects made in them must not be shared between threads.
class ProjThreadState {
public:
    static ProjThreadState& Current();

    ProjThreadState(const ProjThreadState&) = delete;
    ProjThreadState& operator=(const ProjThreadState&) = delete;
    ~ProjThreadState();

    PJ_CONTEXT* Context() const { return FContext; }
    // The system of that EPSG code; throws gis::Error "Unknown EPSG code: <code>".
    PJ* CoordinateSystem(int epsg);
    // The transformation between two EPSG systems, axes in traditional GIS order.
    PJ* Transformation(int sourceEpsg, int targetEpsg);
    // PROJ's text for an error number of this thread's context.
    QString ErrorText(int errorNumber) const;

private:
    ProjThreadState();

    PJ_CONTEXT* FContext = nullptr;
    std::unordered_map<int, PJ*> FSystems;
    std::unordered_map<std::uint64_t, PJ*> FTransformations;
    std::uint64_t FLastKey = 0;
    PJ* FLastTransformation = nullptr;
};

}  // namespace gis::detail
