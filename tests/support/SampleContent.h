#pragma once
// The fixture databases carry the small fixed part of the sample tool's content.

#include "sample/SampleContent.h"

namespace testsupport {

using sample::FillSampleContent;
using sample::SampleFacts;

}  // namespace testsupport
