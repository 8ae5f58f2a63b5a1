// The X11 pointer backend: moves and clicks the X pointer through the XTEST extension, with
// 0..65535 spanning the primary monitor (RandR's primary, else its first active monitor, else
// the whole root window when the server or this build has no RandR monitors) and every other
// monitor where the server's current layout puts it. An output that opens releases the
// buttons an output on the same display left held when its host died.
#pragma once

#include <memory>
#include <string>

#include "host/output/pointer_output.h"

namespace nvc::output {

// `displayName` as for XOpenDisplay; empty means $DISPLAY.
std::unique_ptr<PointerOutput> OpenXTestPointerOutput(const std::string& displayName,
                                                      std::string* error);

}  // namespace nvc::output
