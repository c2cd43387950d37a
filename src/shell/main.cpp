/*
 * Hands the arguments after the program name to run().
 */
#include <string>
#include <vector>

#include "shell/run.hpp"

int main(int argc, char** argv) {
    calvedo::run(std::vector<std::string>(argv + 1, argv + argc));
}
