/*
 * Chooses and builds the pointer backend. InWaylandSession reads the session's environment,
 * DefaultPointerOutputName picks uinput or log from that and from write access to the node, and
 * MakePointerOutput maps a name to a backend or to a one-line reason.
 */
#include "host/output/output_factory.h"

#include <unistd.h>

#include <cstdlib>

#include "host/output/log_output.h"
#include "host/output/open_result.h"
#include "host/output/uinput_output.h"
#include "host/output/xtest_output.h"

namespace nvc::output {

bool InWaylandSession() {
    const char* display = std::getenv("WAYLAND_DISPLAY");
    const char* session = std::getenv("XDG_SESSION_TYPE");
    // An empty WAYLAND_DISPLAY counts as unset.
    return (display && *display) || (session && std::string_view(session) == "wayland");
}

std::string_view DefaultPointerOutputName(const char* uinput_path, bool waylandSession) {
    // In a Wayland session access() is never called. Elsewhere only write permission is checked;
    // the node is not opened here.
    return waylandSession || ::access(uinput_path, W_OK) == 0 ? "uinput" : "log";
}

std::unique_ptr<PointerOutput> MakePointerOutput(std::string_view name,
                                                 const PointerOutputOptions& options,
                                                 std::string* error) {
    if (name == "log") {
        // Dereferences options.log, relying on it never being null.
        return std::make_unique<LogPointerOutput>(*options.log,
                                                  options.json ? LogFormat::Json : LogFormat::Text);
    }
    if (name == "xtest") return OpenXTestPointerOutput(options.display, error);
    // Opens the fixed kUinputPath.
    if (name == "uinput") return OpenUinputPointerOutput(kUinputPath, error);
    return OpenFailed(error,
                      "unknown output \"" + std::string(name) + "\" (choose log, xtest or uinput)");
}

}  // namespace nvc::output
