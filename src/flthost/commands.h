// flthost's commands, from parsed arguments to an exit status.
#ifndef FLTHOST_COMMANDS_H
#define FLTHOST_COMMANDS_H

// Exit statuses.
constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1; // the module or a file failed
constexpr int kExitUsage = 2;   // the command line is wrong

// Runs flthost with the arguments after the program name; messages go to
// stdout (info, help) and stderr (errors).
int RunFlthost(int argc, const char* const* argv);

#endif
