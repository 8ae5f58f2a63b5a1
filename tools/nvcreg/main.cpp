/*
 * Runs nvcreg on the arguments after the program name and returns its exit status.
 */
#include <iostream>
#include <string_view>
#include <vector>

#include "tools/nvcreg/nvcreg.h"

int main(int argc, char** argv) {
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    return nvc::tools::RunNvcreg(args, std::cout, std::cerr);
}
