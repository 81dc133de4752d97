// An interrupt (Ctrl-C) or a termination request removes the temporary file
// of the output being written before the program ends.
#ifndef FLTHOST_INTERRUPT_CLEANUP_H
#define FLTHOST_INTERRUPT_CLEANUP_H

// Installs the handlers: of SIGINT, SIGTERM and SIGHUP, or on Windows of the
// console's Ctrl-C, Ctrl-Break and closing.
void InstallInterruptCleanup();

// Names the file to remove on an interrupt (UTF-8); null for none. A path
// longer than the handler's room (4 KB) is not remembered.
void SetInterruptCleanupPath(const char* path);

// What the handlers do before the program ends: removes the named file, even
// while it is open, and forgets its name.
void RemoveInterruptedOutput();

#endif
