// An interrupt (Ctrl-C) or a termination request removes the temporary file
// of the output being written before the program ends.
#ifndef FLTHOST_INTERRUPT_CLEANUP_H
#define FLTHOST_INTERRUPT_CLEANUP_H

// Installs the handlers of SIGINT and SIGTERM (and SIGHUP where there is one).
void InstallInterruptCleanup();

// Names the file to remove on an interrupt; null for none. A path longer than
// the handler's room (4 KB) is not remembered.
void SetInterruptCleanupPath(const char* path);

#endif
