// nvctl doctor: checks the chain from the panel to the pointer for the user who runs it, one
// step a line in order, each OK or what is wrong and the one thing to do about it. Every wait
// is bounded and nothing needs root.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace nvc::nvctl {

struct DoctorStep {
    std::string name;
    bool ok = false;
    std::string detail;  // what was found
    std::string fix;     // the one thing to do, when not ok
};

std::vector<DoctorStep> Diagnose();

// Prints the steps (text, or a JSON array); 0 when every step is OK, else 1.
int ReportDiagnosis(const std::vector<DoctorStep>& steps, bool json, std::ostream& out);

}  // namespace nvc::nvctl
