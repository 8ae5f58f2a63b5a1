#include "host/output/output_factory.h"

#include "host/output/log_output.h"
#include "host/output/uinput_output.h"
#include "host/output/xtest_output.h"

namespace nvc::output {

OpenResult<PointerOutput> MakePointerOutput(std::string_view name,
                                            const PointerOutputOptions& options) {
    if (name == "log") {
        return {std::make_unique<LogPointerOutput>(
                    *options.log, options.json ? LogFormat::Json : LogFormat::Text),
                {}};
    }
    if (name == "xtest") return OpenXTestPointerOutput(options.display);
    if (name == "uinput") return OpenUinputPointerOutput();
    return {nullptr, "unknown output \"" + std::string(name) + "\" (choose log, xtest or uinput)"};
}

}  // namespace nvc::output
