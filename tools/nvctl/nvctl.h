// nvctl: the command line for the touch driver's control device and the panel list.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace nvc::nvctl {

// Runs one command line (without the program name). Output goes to `out`, the one-line reason
// of a failure to `err`. Returns the exit code: 0 success, 1 failure, 2 usage.
int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace nvc::nvctl
