// flthost: a command-line host for the xpmflt filter module.
#include "flthost/commands.h"
#include "flthost/host_platform.h"

#include <string>
#include <vector>

int main(int argc, char** argv) {
    // UTF-8 on every system: on Windows argv would hold the ANSI code page.
    const std::vector<std::string> arguments = ProgramArguments(argc, argv);
    std::vector<const char*> pointers;
    for (const std::string& argument : arguments) {
        pointers.push_back(argument.c_str());
    }
    return RunFlthost(static_cast<int>(pointers.size()), pointers.data());
}
