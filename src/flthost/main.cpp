// flthost: a command-line host for the xpmflt filter module.
#include "flthost/commands.h"

int main(int argc, char** argv) {
    return RunFlthost(argc - 1, argv + 1);
}
