/* One glycin loader process reading files one after the other, outside
 * glycin's sandbox and without libglycin: the program starts LOADER
 * --dbus-fd N as glycin does and serves the connection as glycin does (for
 * each file Init with its bytes on a socket, Frame, Done), then prints the
 * seconds the files took and the loader's peak resident size in KiB. The
 * loader is killed once it has answered the last Done, as a loader may stay
 * after the connection ends.
 *
 *   loader_peak LOADER MIME FILE... */
#include <gio/gio.h>
#include <gio/gunixfdlist.h>

#include <signal.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

struct stream {
    int fd;
    gchar* bytes;
    gsize size;
};

/* The file's bytes into the socket, as glycin streams them. */
static gpointer write_stream(gpointer data) {
    struct stream* stream = data;
    gsize at = 0;
    while (at < stream->size) {
        const ssize_t wrote = write(stream->fd, stream->bytes + at, stream->size - at);
        if (wrote <= 0) {
            break;
        }
        at += (gsize)wrote;
    }
    close(stream->fd);
    return NULL;
}

static int fail(const char* what, GError* error) {
    fprintf(stderr, "loader_peak: %s: %s\n", what, error != NULL ? error->message : "failed");
    return 1;
}

/* Init, Frame and Done of one file; 0, or 1 when a call failed. */
static int read_file(GDBusConnection* connection, const char* path, const char* mime) {
    struct stream stream;
    if (!g_file_get_contents(path, &stream.bytes, &stream.size, NULL)) {
        return fail("read", NULL);
    }
    int data[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, data) != 0) {
        return fail("socketpair", NULL);
    }
    stream.fd = data[1];
    GThread* writer = g_thread_new("stream", write_stream, &stream);
    GUnixFDList* fds = g_unix_fd_list_new();
    const gint handle = g_unix_fd_list_append(fds, data[0], NULL);
    close(data[0]);
    GVariantBuilder details;
    g_variant_builder_init(&details, G_VARIANT_TYPE("a{sv}"));
    GError* error = NULL;
    GVariant* reply = g_dbus_connection_call_with_unix_fd_list_sync(
        connection, NULL, "/org/gnome/glycin", "org.gnome.glycin.Loader", "Init",
        g_variant_new("((hsa{sv}))", handle, mime, &details), NULL, 0, 60000, fds, NULL, NULL,
        &error);
    g_object_unref(fds);
    g_thread_join(writer);
    g_free(stream.bytes);
    if (reply == NULL) {
        return fail("Init", error);
    }
    const gchar* image_path = NULL;
    g_variant_get(reply, "(&o@a{sv})", &image_path, NULL);
    gchar* image = g_strdup(image_path);
    g_variant_unref(reply);
    g_variant_builder_init(&details, G_VARIANT_TYPE("a{sv}"));
    GUnixFDList* frame = NULL;
    reply = g_dbus_connection_call_with_unix_fd_list_sync(
        connection, NULL, image, "org.gnome.glycin.Image", "Frame",
        g_variant_new("(a{sv})", &details), NULL, 0, 60000, NULL, &frame, NULL, &error);
    if (reply == NULL) {
        g_free(image);
        return fail("Frame", error);
    }
    g_variant_unref(reply);
    g_clear_object(&frame);
    reply = g_dbus_connection_call_sync(connection, NULL, image, "org.gnome.glycin.Image", "Done",
                                        NULL, NULL, 0, 60000, NULL, NULL);
    if (reply != NULL) {
        g_variant_unref(reply);
    }
    g_free(image);
    return 0;
}

int main(int argc, char** argv) {
    if (argc < 4) {
        fprintf(stderr, "usage: loader_peak LOADER MIME FILE...\n");
        return 2;
    }
    int bus[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, bus) != 0) {
        return fail("socketpair", NULL);
    }
    const pid_t loader = fork();
    if (loader == 0) {
        dup2(bus[1], 10); /* dup2 clears close-on-exec on the copy */
        execl(argv[1], argv[1], "--dbus-fd", "10", (char*)NULL);
        _exit(127);
    }
    close(bus[1]);
    GError* error = NULL;
    GSocket* socket = g_socket_new_from_fd(bus[0], &error);
    if (socket == NULL) {
        return fail("socket", error);
    }
    GSocketConnection* io = g_socket_connection_factory_create_connection(socket);
    gchar* guid = g_dbus_generate_guid();
    GDBusConnection* connection =
        g_dbus_connection_new_sync(G_IO_STREAM(io), guid,
                                   G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_SERVER |
                                       G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_ALLOW_ANONYMOUS,
                                   NULL, NULL, &error);
    if (connection == NULL) {
        return fail("connection", error);
    }
    struct timespec start, end;
    clock_gettime(CLOCK_MONOTONIC, &start);
    int failed = 0;
    for (int i = 3; i < argc; ++i) {
        failed |= read_file(connection, argv[i], argv[2]);
    }
    clock_gettime(CLOCK_MONOTONIC, &end);
    g_dbus_connection_close_sync(connection, NULL, NULL);
    g_object_unref(connection);
    /* A loader may stay after the connection ends (glycin ends it): its
     * peak is reached by now. */
    kill(loader, SIGKILL);
    int status = 0;
    waitpid(loader, &status, 0);
    struct rusage usage;
    getrusage(RUSAGE_CHILDREN, &usage);
    printf("%.3f %ld\n",
           (double)(end.tv_sec - start.tv_sec) + (double)(end.tv_nsec - start.tv_nsec) / 1e9,
           usage.ru_maxrss);
    return failed;
}
