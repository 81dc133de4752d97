// An interrupt (Ctrl-C) or a termination request removes the temporary file
// of the output being written before the program ends.
#ifndef FLTHOST_INTERRUPT_CLEANUP_H
#define FLTHOST_INTERRUPT_CLEANUP_H

// Installs the handlers: of SIGINT, SIGTERM and SIGHUP, or on Windows of the
// console's Ctrl-C, Ctrl-Break and closing.
void InstallInterruptCleanup();

// Names the file of the calling thread to remove on an interrupt (UTF-8);
// null for none. Each thread has one such name, so that the workers of a
// batch can each be writing an output; a path longer than the handler's
// room (4 KB) is not remembered.
void SetInterruptCleanupPath(const char* path);

// What the handlers do before the program ends: removes every named file,
// even while it is open, and forgets the names.
void RemoveInterruptedOutput();

#endif
