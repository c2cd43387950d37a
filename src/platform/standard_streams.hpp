#pragma once

#include <string>
#include <vector>

namespace calvedo {

// The harness speaks JSON lines over its standard streams: bytes in, bytes out. Windows' C runtime would
// otherwise turn "\n" into "\r\n" on output and end the input at a 0x1A byte.
void use_binary_standard_streams();

// The process arguments as UTF-8 text, the program's name first. Windows hands `argv` over in the ANSI
// code page, which cannot hold every file name; there they are read from the UTF-16 command line instead.
std::vector<std::string> utf8_arguments(int argc, char** argv);

}  // namespace calvedo
