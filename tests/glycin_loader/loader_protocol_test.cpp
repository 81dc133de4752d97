// The glycin loader driven as glycin drives it, without glycin: the test
// starts xpmflt-glycin-loader --dbus-fd N, serves the other end of the
// connection, hands over each file's bytes on a socket (Init), takes the
// frame (Frame) and ends the image (Done). Every file flthost reads gives
// flthost's pixels, in R8G8B8 or, with None, R8G8B8A8; every file it refuses
// gives a LoadingError with flthost's words; one process serves several
// images; the size limits glycin gives are kept; the creator writes what
// flthost's export writes. A sanitized build checks the loader's memory, and
// its exit status (0 after the connection ends) its leaks.
#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <gtest/gtest.h>

#include "scratch_folder.h"
#include "whole_file.h"

#include <dirent.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

// POSIX leaves this declaration to the program. StartLoader passes it on, so the loader runs with
// the test's own environment.
extern char** environ;

namespace {

// The bytes of a memory file from its start.
std::string ReadDescriptor(int fd) {
    std::string bytes;
    char block[65536];
    // A descriptor received over a socket shares its file offset with the sender's. After the
    // sender's writes the offset may stand at the end, where read would return nothing.
    lseek(fd, 0, SEEK_SET);
    // The loop ends at end of file (0) and on an error (-1) alike, so a failed read shows up as a
    // short string. TakeFrame checks the size it needs, and the creator test compares the whole
    // text.
    for (ssize_t got; (got = read(fd, block, sizeof block)) > 0;) {
        bytes.append(block, static_cast<std::size_t>(got));
    }
    return bytes;
}

// What flthost makes of a file: the samples of its PAM (3 or 4 a pixel), or
// its words without "flthost: FILE: ".
struct Flthost {
    // True when flthost exited with 0. Then depth, samples and pam are filled and words stays
    // empty; otherwise only words is set.
    bool reads = false;
    int depth = 0;
    std::string samples;
    std::string pam;
    std::string words;
};

// The tests' scratch folder, removed with its files at the end.
const ScratchFolder& Scratch() {
    static const ScratchFolder folder;
    return folder;
}

// Runs flthost to its end and copies its output into the result. Each call uses the same scratch
// path, so a caller that needs the PAM as a file again writes pam out under another name, as the
// creator test does.
Flthost FlthostImport(const std::string& file) {
    Flthost result;
    const std::string pam = Scratch().Path("flthost.pam");
    const gchar* argv[] = {FLTHOST_PROGRAM, "import", "-q", file.c_str(), pam.c_str(), nullptr};
    gchar* errors = nullptr;
    gint status = -1;
    // Only stderr is captured, since a refusal's words come there. If the program can't be
    // started, status keeps its -1, which is no clean exit, so the file counts as refused.
    g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_STDOUT_TO_DEV_NULL, nullptr,
                 nullptr, nullptr, &errors, &status, nullptr);
    result.reads = g_spawn_check_wait_status(status, nullptr);
    std::string text = errors != nullptr ? errors : "";
    g_free(errors);
    if (!result.reads) {
        const std::string prefix = "flthost: " + file + ": ";
        if (text.compare(0, prefix.size(), prefix) == 0) {
            text.erase(0, prefix.size());
        }
        while (!text.empty() && text.back() == '\n') {
            text.pop_back();
        }
        result.words = text;
        return result;
    }
    result.pam = ReadWholeFile(pam);
    const std::size_t end = result.pam.find("ENDHDR\n");
    // The match must lie before ENDHDR, because sample bytes could spell the same text. If "DEPTH
    // 4" is missing, find gives npos, which is never below end, and the depth is 3.
    result.depth = result.pam.find("DEPTH 4\n") < end ? 4 : 3;
    // 7 is the length of "ENDHDR\n"; the samples begin right after it.
    result.samples = end == std::string::npos ? "" : result.pam.substr(end + 7);
    return result;
}

// One loader process and the test's end of its connection.
struct Loader {
    pid_t pid = -1;
    GDBusConnection* connection = nullptr;
};

// Spawns the loader first and then makes the connection, because g_dbus_connection_new_sync waits
// for the authentication exchange with the other side. On false the pid may still be set, if the
// process started but the connection failed.
bool StartLoader(Loader& loader) {
    int ends[2];
    // With SOCK_CLOEXEC neither original end survives the exec; the loader keeps just the copy on
    // 10. If it also inherited the test's end, closing the connection here would not reach it as
    // end of file.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 onto 10 leaves the copy open across exec.
    posix_spawn_file_actions_adddup2(&actions, ends[1], 10);
    char program[] = GLYCIN_LOADER_PROGRAM;
    char option[] = "--dbus-fd";
    char number[] = "10";
    char* argv[] = {program, option, number, nullptr};
    const int spawned = posix_spawn(&loader.pid, program, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // The child has its own copy by now. Keeping this one open would hide the loader's exit from
    // the test's end of the socket.
    close(ends[1]);
    if (spawned != 0) {
        close(ends[0]);
        return false;
    }
    // The socket takes over ends[0], the stream holds the socket and the connection holds the
    // stream. After the two unrefs below, releasing the connection releases the whole chain,
    // descriptor included.
    GSocket* socket = g_socket_new_from_fd(ends[0], nullptr);
    GSocketConnection* stream = g_socket_connection_factory_create_connection(socket);
    g_object_unref(socket);
    // The test plays the authentication server, and that side has to present a GUID.
    gchar* guid = g_dbus_generate_guid();
    loader.connection = g_dbus_connection_new_sync(
        G_IO_STREAM(stream), guid,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_SERVER |
                                          G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_ALLOW_ANONYMOUS),
        nullptr, nullptr, nullptr);
    g_free(guid);
    g_object_unref(stream);
    return loader.connection != nullptr;
}

// Ends the connection; the loader's exit status (-1: it did not exit).
int StopLoader(Loader& loader) {
    // The connection must end before waitpid, since its end is what makes the loader exit. Waiting
    // first would block for good.
    if (loader.connection != nullptr) {
        g_dbus_connection_close_sync(loader.connection, nullptr, nullptr);
        g_object_unref(loader.connection);
        loader.connection = nullptr;
    }
    int status = 0;
    if (loader.pid < 0 || waitpid(loader.pid, &status, 0) != loader.pid) {
        return -1;
    }
    // A loader killed by a signal also gives -1, so a crash fails the tests' comparison with 0.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A call's outcome: its reply, or the D-Bus error's name and message.
struct Reply {
    // Both pointers are owned and released by the destructor. Use a fresh Reply for each call,
    // because Call overwrites them without releasing, and hand it on by reference, as a copy would
    // release them twice.
    GVariant* value = nullptr;
    GUnixFDList* fds = nullptr;
    std::string errorName;
    std::string message;
    ~Reply() {
        if (value != nullptr) {
            g_variant_unref(value);
        }
        if (fds != nullptr) {
            g_object_unref(fds);
        }
    }
};

void Call(Loader& loader, const char* path, const char* interface, const char* method,
          GVariant* parameters, GUnixFDList* fds, Reply& reply) {
    // The bus name in the call is null because the two processes talk directly, with no message
    // bus between them. A floating `parameters` is consumed by the call. The wait is at most 30000
    // ms, after which the failure arrives as an error like any other.
    GError* error = nullptr;
    reply.value = g_dbus_connection_call_with_unix_fd_list_sync(
        loader.connection, nullptr, path, interface, method, parameters, nullptr,
        G_DBUS_CALL_FLAGS_NONE, 30000, fds, &reply.fds, nullptr, &error);
    if (error != nullptr) {
        // The name must be read before the strip, which cuts it out of the message:
        // "GDBus.Error:org.gnome.glycin.Error.LoadingError: words" gives the name here and leaves
        // "words". An error raised locally, such as a timeout, has no remote name, and errorName
        // stays empty.
        gchar* name = g_dbus_error_get_remote_error(error);
        reply.errorName = name != nullptr ? name : "";
        g_free(name);
        g_dbus_error_strip_remote_error(error);
        reply.message = error->message;
        g_error_free(error);
    }
}

// Init with the bytes on a socket and the details glycin gives; the image's
// path in `path`.
void Init(Loader& loader, const std::string& bytes, GVariant* details, Reply& reply,
          std::string& path) {
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    // A socket buffers a limited number of bytes. Writing a large file before the call would block
    // with nobody reading yet, so a thread feeds the socket while this one waits for the reply.
    std::thread writer([&bytes, fd = ends[1]] {
        std::size_t at = 0;
        while (at < bytes.size()) {
            const ssize_t wrote = write(fd, bytes.data() + at, bytes.size() - at);
            // The loader may refuse a file before reading all of it. Creating a GSocket, as
            // StartLoader does, makes the process ignore SIGPIPE, so the write then returns -1 and
            // the thread stops.
            if (wrote <= 0) {
                break;
            }
            at += static_cast<std::size_t>(wrote);
        }
        // Closing the write end is how the reader learns that the file is complete.
        close(fd);
    });
    GUnixFDList* fds = g_unix_fd_list_new();
    // The list stores a duplicate of the descriptor, so the original is closed below. The handle
    // sent in the message is the index in this list, not a descriptor number.
    const gint handle = g_unix_fd_list_append(fds, ends[0], nullptr);
    close(ends[0]);
    Call(loader, "/org/gnome/glycin", "org.gnome.glycin.Loader", "Init",
         g_variant_new("((hs@a{sv}))", handle, "image/x-xpixmap", details), fds, reply);
    // This drops the test's last copy of the read end and has to precede the join. While a copy is
    // open, a writer with bytes left over would stay blocked in write.
    g_object_unref(fds);
    writer.join();
    if (reply.value != nullptr) {
        const gchar* image = nullptr;
        // "&o" borrows the string from the reply, so it is copied into `path`, which outlives the
        // reply's value.
        g_variant_get(reply.value, "(&o@a{sv})", &image, nullptr);
        path = image;
    }
}

// The result is a floating variant; the g_variant_new in Init takes it over, so callers don't
// release it.
GVariant* GlycinDetails(guint32 maxWidth, guint32 maxHeight) {
    GVariantBuilder limits;
    g_variant_builder_init(&limits, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&limits, "{sv}", "max_dimensions",
                          g_variant_new("(uu)", maxWidth, maxHeight));
    g_variant_builder_add(&limits, "{sv}", "timeout",
                          g_variant_new("(tu)", static_cast<guint64>(60), 0u));
    GVariantBuilder details;
    g_variant_builder_init(&details, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&details, "{sv}", "limits", g_variant_builder_end(&limits));
    return g_variant_builder_end(&details);
}

// The frame of the image at `path` as flthost's PAM samples: depth and rows
// without padding; an error's name and message in `reply`.
struct Frame {
    guint32 width = 0;
    guint32 height = 0;
    int depth = 0;
    std::string samples;
};

void TakeFrame(Loader& loader, const std::string& path, Reply& reply, Frame& frame) {
    GVariantBuilder request;
    g_variant_builder_init(&request, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&request, "{sv}", "loop_animation", g_variant_new_boolean(TRUE));
    Call(loader, path.c_str(), "org.gnome.glycin.Image", "Frame",
         g_variant_new("(a{sv})", &request), nullptr, reply);
    if (reply.value == nullptr) {
        return;
    }
    guint32 stride = 0;
    guint32 format = 0;
    gint32 handle = -1;
    g_variant_get(reply.value, "(uuuuh(tu)@a{sv})", &frame.width, &frame.height, &stride, &format,
                  &handle, nullptr, nullptr, nullptr);
    // 5 is R8G8B8A8 and 7 is R8G8B8, the same numbers the creator test sends. Anything else
    // becomes 0 and fails below.
    frame.depth = format == 5 ? 4 : (format == 7 ? 3 : 0);
    ASSERT_NE(frame.depth, 0) << "memory format " << format;
    ASSERT_NE(reply.fds, nullptr);
    // g_unix_fd_list_get returns a duplicate, which is closed here apart from the list in `reply`.
    const int fd = g_unix_fd_list_get(reply.fds, handle, nullptr);
    ASSERT_GE(fd, 0);
    const std::string bytes = ReadDescriptor(fd);
    close(fd);
    const std::size_t rowBytes = static_cast<std::size_t>(frame.width) * frame.depth;
    ASSERT_GE(stride, rowBytes);
    ASSERT_GE(bytes.size(), static_cast<std::size_t>(stride) * frame.height);
    // Rows may be padded, and flthost's samples are not. For width 16, depth 3 and a stride of 64,
    // row 2 starts at byte 128 and 48 bytes of it are taken.
    for (guint32 y = 0; y < frame.height; ++y) {
        frame.samples.append(bytes, static_cast<std::size_t>(y) * stride, rowBytes);
    }
}

void Done(Loader& loader, const std::string& path) {
    Reply reply;
    Call(loader, path.c_str(), "org.gnome.glycin.Image", "Done", nullptr, nullptr, reply);
    EXPECT_EQ(reply.errorName, "") << reply.message;
}

std::vector<std::string> XpmFiles() {
    std::vector<std::string> files;
    for (const char* folder : {SAMPLES_DIR, XPMFLT_FIXTURES "/import", XPMFLT_FIXTURES "/glycin",
                               XPMFLT_FIXTURES "/hostile"}) {
        DIR* dir = opendir(folder);
        if (dir == nullptr) {
            // A missing folder is skipped here; the test's minimum count of files notices when too
            // few are found.
            continue;
        }
        std::vector<std::string> here;
        while (const dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            // The size check keeps name.size() - 4 from wrapping around for short names such as
            // ".".
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".xpm") == 0) {
                here.push_back(std::string(folder) + "/" + name);
            }
        }
        closedir(dir);
        // readdir promises no order. Sorting within each folder makes runs repeatable.
        std::sort(here.begin(), here.end());
        files.insert(files.end(), here.begin(), here.end());
    }
    return files;
}

// Every file through one loader each: flthost's pixels or its words.
TEST(GlycinLoader, EveryFileGivesFlthostsPixelsOrItsWords) {
    const std::vector<std::string> files = XpmFiles();
    ASSERT_GT(files.size(), 30u);
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        const Flthost expected = FlthostImport(file);
        Loader loader;
        ASSERT_TRUE(StartLoader(loader));
        Reply init;
        std::string path;
        Init(loader, ReadWholeFile(file), GlycinDetails(65535, 65535), init, path);
        Reply frameReply;
        Frame frame;
        if (init.value != nullptr) {
            // Without a reply to Init there is no image path to ask for a frame.
            TakeFrame(loader, path, frameReply, frame);
        }
        if (expected.reads) {
            ASSERT_NE(init.value, nullptr) << init.message;
            ASSERT_NE(frameReply.value, nullptr) << frameReply.message;
            EXPECT_EQ(frame.depth, expected.depth);
            // Comparing inside EXPECT_TRUE keeps a failure from printing both sample strings.
            EXPECT_TRUE(frame.samples == expected.samples);
            Done(loader, path);
        } else {
            // A file may be refused at Init or only at Frame, so the error is taken from the call
            // that failed.
            const Reply& failed = init.value == nullptr ? init : frameReply;
            EXPECT_EQ(failed.errorName, "org.gnome.glycin.Error.LoadingError");
            EXPECT_EQ(failed.message, expected.words);
        }
        EXPECT_EQ(StopLoader(loader), 0);
    }
}

// glycin may send one process image after image: each is read in full, and
// ending one leaves the others.
TEST(GlycinLoader, OneProcessServesImageAfterImage) {
    const std::string first = SAMPLES_DIR "/sample.xpm";
    const std::string second = XPMFLT_FIXTURES "/import/transparent.xpm";
    Loader loader;
    ASSERT_TRUE(StartLoader(loader));
    Reply initFirst;
    Reply initSecond;
    std::string pathFirst;
    std::string pathSecond;
    Init(loader, ReadWholeFile(first), GlycinDetails(65535, 65535), initFirst, pathFirst);
    Init(loader, ReadWholeFile(second), GlycinDetails(65535, 65535), initSecond, pathSecond);
    ASSERT_NE(initFirst.value, nullptr) << initFirst.message;
    ASSERT_NE(initSecond.value, nullptr) << initSecond.message;
    EXPECT_NE(pathFirst, pathSecond);
    Reply frameSecond;
    Frame second_;
    // Both images are open at this point. The second is read and ended first, so the first image's
    // frame shows that it survived the other's Done.
    TakeFrame(loader, pathSecond, frameSecond, second_);
    Done(loader, pathSecond);
    Reply frameFirst;
    Frame first_;
    TakeFrame(loader, pathFirst, frameFirst, first_);
    EXPECT_TRUE(first_.samples == FlthostImport(first).samples);
    EXPECT_TRUE(second_.samples == FlthostImport(second).samples);
    // An image has one frame; a second one is refused.
    Reply again;
    Frame none;
    TakeFrame(loader, pathFirst, again, none);
    EXPECT_EQ(again.errorName, "org.gnome.glycin.Error.NoMoreFrames");
    Done(loader, pathFirst);
    EXPECT_EQ(StopLoader(loader), 0);
}

// The widest and tallest image glycin allows: one side over is refused
// before a frame is sized, one at the limit reads.
TEST(GlycinLoader, SizeLimitsAreKept) {
    const std::string file = XPMFLT_FIXTURES "/import/basic_16x8.xpm";
    const struct {
        guint32 maxWidth, maxHeight;
        // Limits equal to the image's 16x8 pass, and one less on either side is refused. The last
        // case stands for no limits at all, not for a limit of zero.
        bool reads;
    } cases[] = {{16, 8, true}, {15, 8, false}, {16, 7, false}, {0, 0, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.maxWidth) + "x" + std::to_string(c.maxHeight));
        Loader loader;
        ASSERT_TRUE(StartLoader(loader));
        Reply init;
        std::string path;
        // {0, 0}: details without limits.
        Init(loader, ReadWholeFile(file),
             c.maxWidth == 0 ? g_variant_new_parsed("@a{sv} {}")
                             : GlycinDetails(c.maxWidth, c.maxHeight),
             init, path);
        EXPECT_EQ(init.value != nullptr, c.reads) << init.message;
        if (!c.reads) {
            EXPECT_EQ(init.message, "the 16x8 image is larger than the " +
                                        std::to_string(c.maxWidth) + "x" +
                                        std::to_string(c.maxHeight) + " that may be read");
        }
        // No Done is sent for the images that were read, so the loader must also exit with 0 while
        // an image is still open.
        EXPECT_EQ(StopLoader(loader), 0);
    }
}

// The creator writes the frame of a PAM file's pixels as flthost exports
// that file, with and without transparent pixels.
TEST(GlycinLoader, CreatorWritesWhatFlthostExports) {
    for (const char* name : {"basic_16x8.xpm", "transparent.xpm", "color_forms.xpm"}) {
        SCOPED_TRACE(name);
        // The same pixels go two ways: flthost exports them from the PAM file, and the loader's
        // Create gets them as a frame. The two XPM texts must match byte for byte.
        const Flthost source = FlthostImport(std::string(XPMFLT_FIXTURES "/import/") + name);
        ASSERT_TRUE(source.reads);
        const std::string pam = Scratch().Path("source.pam");
        ASSERT_TRUE(WriteWholeFile(pam, source.pam));
        const std::string xpm = Scratch().Path("exported.xpm");
        const gchar* argv[] = {FLTHOST_PROGRAM, "export", "-q", pam.c_str(), xpm.c_str(), nullptr};
        gint status = -1;
        ASSERT_TRUE(g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr,
                                 G_SPAWN_STDOUT_TO_DEV_NULL, nullptr, nullptr, nullptr, nullptr,
                                 &status, nullptr));
        ASSERT_TRUE(g_spawn_check_wait_status(status, nullptr));

        guint32 width = 0;
        guint32 height = 0;
        // Flthost keeps no size, so width and height come from the PAM header.
        std::sscanf(source.pam.c_str(), "P7\nWIDTH %u\nHEIGHT %u", &width, &height);
        // MFD_ALLOW_SEALING lets whoever receives the descriptor add seals; without it a memory
        // file refuses them.
        const int fd = memfd_create("frame", MFD_CLOEXEC | MFD_ALLOW_SEALING);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, source.samples.data(), source.samples.size()),
                  static_cast<ssize_t>(source.samples.size()));
        GUnixFDList* fds = g_unix_fd_list_new();
        const gint handle = g_unix_fd_list_append(fds, fd, nullptr);
        close(fd);
        GVariantBuilder frameDetails;
        g_variant_builder_init(&frameDetails, G_VARIANT_TYPE_VARDICT);
        GVariantBuilder frames;
        g_variant_builder_init(&frames, G_VARIANT_TYPE("a(uuuuh(tu)a{sv})"));
        // PAM rows have no padding, so the stride is width times depth: 48 for 16 pixels of 3
        // samples.
        g_variant_builder_add(&frames, "(uuuuh(tu)a{sv})", width, height, width * source.depth,
                              source.depth == 4 ? 5u : 7u, handle, static_cast<guint64>(0), 0u,
                              &frameDetails);
        GVariantBuilder image;
        g_variant_builder_init(&image, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&image, "{sv}", "frames", g_variant_builder_end(&frames));
        GVariantBuilder options;
        g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
        Loader loader;
        ASSERT_TRUE(StartLoader(loader));
        Reply reply;
        Call(loader, "/org/gnome/glycin", "org.gnome.glycin.Editor", "Create",
             g_variant_new("(sa{sv}a{sv})", "image/x-xpixmap", &image, &options), fds, reply);
        g_object_unref(fds);
        ASSERT_NE(reply.value, nullptr) << reply.message;
        gint32 data = -1;
        GVariant* encoded = g_variant_get_child_value(reply.value, 0);
        // "data" holds an index into the reply's descriptor list, as the handles sent above do,
        // and is looked up there to get the XPM text.
        ASSERT_TRUE(g_variant_lookup(encoded, "data", "h", &data));
        g_variant_unref(encoded);
        const int text = g_unix_fd_list_get(reply.fds, data, nullptr);
        ASSERT_GE(text, 0);
        EXPECT_EQ(ReadDescriptor(text), ReadWholeFile(xpm));
        close(text);
        EXPECT_EQ(StopLoader(loader), 0);
    }
}

} // namespace
