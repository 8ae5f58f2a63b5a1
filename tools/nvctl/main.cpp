/*
 * Passes the arguments after the program name to Run.
 */
#include <iostream>

#include "tools/nvctl/nvctl.h"

int main(int argc, char** argv) {
    return nvc::nvctl::Run(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
}
