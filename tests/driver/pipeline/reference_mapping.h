// The previous coordinate mapping, kept as the oracle that the current one must match bit for
// bit.
#pragma once

#include "driver/pipeline/coordinate_mapping.h"

namespace nvc::reference {

bool ReferenceMapRawPoint(DeviceSettings& settings, RawPoint& raw, AbsolutePoint& out);

}  // namespace nvc::reference
