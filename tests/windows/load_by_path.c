/* load_by_path MODULE: loads the filter module by its full path the way
 * filter_messages.h tells hosts to, from a program that does not link the
 * framework and runs in another folder. Plain LoadLibraryW must fail with
 * ERROR_MOD_NOT_FOUND, as the framework beside the module is not on the
 * search path; LoadLibraryExW with LOAD_WITH_ALTERED_SEARCH_PATH must load
 * both, and FLTMSG_CAPS must then work on a clip made through the C interface
 * found by its plain names. The exit status tells the first step that failed,
 * 0 when none did. */
#include "fltframe/filter_messages.h"
#include "fltframe/fltframe_c.h"
#include "xpmflt/xpmflt.h"

#include <stdio.h>
#include <windows.h>

typedef FLTCLIPDATA*(FLTAPI* CREATECLIPPROC)(void);
typedef void(FLTAPI* FREECLIPPROC)(FLTCLIPDATA* clip);
typedef int32_t(FLTAPI* GETAPPSETTINGS2PROC)(const FLTCLIPDATA* clip);

/* GetProcAddress gives a generic function pointer. */
static void (*Find(HMODULE module, const char* name))(void) {
    return (void (*)(void))GetProcAddress(module, name);
}

int main(int argc, char** argv) {
    wchar_t path[MAX_PATH];
    HMODULE module;
    HMODULE framework;
    FILTERENTRYPROC filterEntry;
    CREATECLIPPROC createClip;
    FREECLIPPROC freeClip;
    GETAPPSETTINGS2PROC getAppSettings2;
    FLTCLIPDATA* clip;
    int status = 0;
    if (argc != 2 || MultiByteToWideChar(CP_ACP, 0, argv[1], -1, path, MAX_PATH) == 0) {
        return 1;
    }
    module = LoadLibraryW(path);
    if (module != NULL || GetLastError() != ERROR_MOD_NOT_FOUND) {
        fprintf(stderr, "plain LoadLibraryW: module %p, error %lu\n", (void*)module,
                (unsigned long)GetLastError());
        return 2;
    }
    module = LoadLibraryExW(path, NULL, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (module == NULL) {
        fprintf(stderr, "LoadLibraryExW: error %lu\n", (unsigned long)GetLastError());
        return 3;
    }
    framework = GetModuleHandleW(L"fltframe.dll");
    filterEntry = (FILTERENTRYPROC)Find(module, "FilterEntry");
    createClip = framework == NULL ? NULL : (CREATECLIPPROC)Find(framework, "FltCreateClip");
    freeClip = framework == NULL ? NULL : (FREECLIPPROC)Find(framework, "FltFreeClip");
    getAppSettings2 =
        framework == NULL ? NULL : (GETAPPSETTINGS2PROC)Find(framework, "FltGetAppSettings2");
    if (filterEntry == NULL || createClip == NULL || freeClip == NULL || getAppSettings2 == NULL) {
        status = 4;
    } else if ((clip = createClip()) == NULL) {
        status = 5;
    } else {
        if (filterEntry(FLTMSG_CAPS, clip) != 1 || getAppSettings2(clip) != XPMFLT_CAPABILITIES) {
            status = 6;
        }
        freeClip(clip);
    }
    FreeLibrary(module);
    return status;
}
