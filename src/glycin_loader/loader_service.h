// The D-Bus side of the glycin loader: the connection on the socket glycin
// gave, the loader object that takes an image's stream and describes it, and
// the image object that hands its frame over.
#ifndef GLYCIN_LOADER_LOADER_SERVICE_H
#define GLYCIN_LOADER_LOADER_SERVICE_H

// Serves the socket `fd` until glycin closes it or is done with the image;
// the program's exit status.
int RunLoaderService(int fd);

#endif
