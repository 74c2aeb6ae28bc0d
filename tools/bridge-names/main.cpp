/*
 * Passes the arguments after the program name to run and returns its status.
 */
#include <iostream>
#include <string_view>
#include <vector>

#include "cli.hpp"

int main(int argc, char** argv) {
    std::vector<std::string_view> args(argv + 1, argv + argc);
    return quorvane::bridge_names::run(argv[0], args, std::cerr);
}
