#include "glycin_loader/loader_service.h"

#include "glycin_loader/xpm_creation.h"
#include "glycin_loader/xpm_decoding.h"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>

#include <unistd.h>

#include <cstdio>
#include <new>

namespace {

// The interfaces as their messages travel: Init takes one structure (the
// stream's socket, the MIME type, details) and answers the image's path and
// its details; Frame answers the frame's width, height, stride, memory
// format, memory file, delay (seconds, nanoseconds) and details; Create
// takes the MIME type, the new image (its frames in Frame's form) and the
// encoding options, and answers the encoded file's memory file as `data`.
constexpr const char* kInterfaces = R"xml(<node>
  <interface name="org.gnome.glycin.Loader">
    <method name="Init">
      <arg name="init_request" type="(hsa{sv})" direction="in"/>
      <arg name="image" type="o" direction="out"/>
      <arg name="details" type="a{sv}" direction="out"/>
    </method>
  </interface>
  <interface name="org.gnome.glycin.Editor">
    <method name="Create">
      <arg name="mime_type" type="s" direction="in"/>
      <arg name="new_image" type="a{sv}" direction="in"/>
      <arg name="encoding_options" type="a{sv}" direction="in"/>
      <arg name="encoded_image" type="a{sv}" direction="out"/>
    </method>
  </interface>
  <interface name="org.gnome.glycin.Image">
    <method name="Frame">
      <arg name="frame_request" type="a{sv}" direction="in"/>
      <arg name="width" type="u" direction="out"/>
      <arg name="height" type="u" direction="out"/>
      <arg name="stride" type="u" direction="out"/>
      <arg name="memory_format" type="u" direction="out"/>
      <arg name="texture" type="h" direction="out"/>
      <arg name="delay" type="(tu)" direction="out"/>
      <arg name="details" type="a{sv}" direction="out"/>
    </method>
    <method name="Done"/>
  </interface>
</node>)xml";

constexpr const char* kLoaderPath = "/org/gnome/glycin";

// glycin's memory formats of the frames this loader hands over.
constexpr guint32 kMemoryR8G8B8A8 = 5;
constexpr guint32 kMemoryR8G8B8 = 7;

// glycin may keep a loader process for several images: each Init makes an
// image object of its own, /org/gnome/glycin/image/N, which Done removes
// with what it holds; those left when the connection ends go with the
// program's end.
struct Service {
    GMainLoop* loop = nullptr;
    GDBusNodeInfo* interfaces = nullptr;
    GDBusConnection* connection = nullptr;
    GPtrArray* images = nullptr; // the ImageObjects registered
    guint64 imagesMade = 0;
    int status = 0;
};

struct ImageObject {
    Service* service = nullptr;
    XpmDecoding decoding;
    guint registration = 0;
};

void FreeImageObject(ImageObject* image) {
    EndXpmDecoding(image->decoding);
    delete image;
}

// Removes a registered image object and frees it.
void RemoveImageObject(ImageObject* image) {
    g_ptr_array_remove(image->service->images, image);
    g_dbus_connection_unregister_object(image->service->connection, image->registration);
    FreeImageObject(image);
}

const char* ErrorName(DecodingFault fault) {
    return fault == DecodingFault::OutOfMemory ? "org.gnome.glycin.Error.OutOfMemory"
                                               : "org.gnome.glycin.Error.LoadingError";
}

void ReturnFailure(GDBusMethodInvocation* invocation, DecodingFault fault, gchar* message) {
    g_dbus_method_invocation_return_dbus_error(invocation, ErrorName(fault), message);
    g_free(message);
}

// The limits in the request's details: {'limits': {'max_dimensions': (width,
// height), 'timeout': (seconds, nanoseconds)}}; what is not there does not
// limit.
DecodingLimits LimitsOf(GVariant* details) {
    DecodingLimits limits;
    GVariant* given = g_variant_lookup_value(details, "limits", G_VARIANT_TYPE_VARDICT);
    if (given == nullptr) {
        return limits;
    }
    g_variant_lookup(given, "max_dimensions", "(uu)", &limits.maxWidth, &limits.maxHeight);
    guint64 seconds = 0;
    guint32 nanoseconds = 0;
    if (g_variant_lookup(given, "timeout", "(tu)", &seconds, &nanoseconds)) {
        // Whole seconds, rounded up, at most what alarm takes; 0 stays none.
        const guint64 whole =
            seconds < G_MAXUINT ? seconds + (nanoseconds != 0 ? 1 : 0) : G_MAXUINT;
        limits.timeoutSeconds = static_cast<unsigned>(whole);
    }
    g_variant_unref(given);
    return limits;
}

void HandleInit(Service& service, GVariant* parameters, GDBusMethodInvocation* invocation);
void HandleFrame(ImageObject& image, GDBusMethodInvocation* invocation);

void OnImageCall(GDBusConnection* /*connection*/, const gchar* /*sender*/, const gchar* /*path*/,
                 const gchar* /*interface*/, const gchar* method, GVariant* /*parameters*/,
                 GDBusMethodInvocation* invocation, gpointer data) {
    ImageObject& image = *static_cast<ImageObject*>(data);
    // The frame request's details (whether to loop an animation, a size to
    // scale to) change nothing for an image of one frame at its own size.
    if (g_strcmp0(method, "Frame") == 0) {
        HandleFrame(image, invocation);
    } else {
        // Done: glycin has what it wants of the image; the object goes, and
        // with it the image.
        g_dbus_method_invocation_return_value(invocation, nullptr);
        RemoveImageObject(&image);
    }
}

void OnLoaderCall(GDBusConnection* /*connection*/, const gchar* /*sender*/, const gchar* /*path*/,
                  const gchar* /*interface*/, const gchar* /*method*/, GVariant* parameters,
                  GDBusMethodInvocation* invocation, gpointer data) {
    HandleInit(*static_cast<Service*>(data), parameters, invocation);
}

void ReturnEditingError(GDBusMethodInvocation* invocation, gchar* message) {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.gnome.glycin.Error.EditingError",
                                               message);
    g_free(message);
}

// Create: the new image's one frame, written as XPM.
void OnEditorCall(GDBusConnection* /*connection*/, const gchar* /*sender*/, const gchar* /*path*/,
                  const gchar* /*interface*/, const gchar* /*method*/, GVariant* parameters,
                  GDBusMethodInvocation* invocation, gpointer /*data*/) {
    GVariant* image = nullptr;
    g_variant_get(parameters, "(&s@a{sv}@a{sv})", nullptr, &image, nullptr);
    GVariant* frames = g_variant_lookup_value(image, "frames", G_VARIANT_TYPE("a(uuuuh(tu)a{sv})"));
    g_variant_unref(image);
    if (frames == nullptr || g_variant_n_children(frames) != 1) {
        ReturnEditingError(invocation, g_strdup("an XPM file holds one frame"));
        if (frames != nullptr) {
            g_variant_unref(frames);
        }
        return;
    }
    CreationFrame frame;
    guint32 format = 0;
    gint32 handle = -1;
    g_variant_get_child(frames, 0, "(uuuuh(tu)@a{sv})", &frame.width, &frame.height, &frame.stride,
                        &format, &handle, nullptr, nullptr, nullptr);
    g_variant_unref(frames);
    frame.channels = format == kMemoryR8G8B8A8 ? 4 : (format == kMemoryR8G8B8 ? 3 : 0);
    if (frame.channels == 0) {
        ReturnEditingError(invocation,
                           g_strdup_printf("frames in memory format %u are not written", format));
        return;
    }
    GUnixFDList* fds =
        g_dbus_message_get_unix_fd_list(g_dbus_method_invocation_get_message(invocation));
    GError* error = nullptr;
    frame.fd = fds != nullptr ? g_unix_fd_list_get(fds, handle, &error) : -1;
    if (frame.fd < 0) {
        ReturnEditingError(invocation, g_strdup(error != nullptr ? error->message
                                                                 : "the frame carries no memory"));
        g_clear_error(&error);
        return;
    }
    int textFd = -1;
    gchar* message = nullptr;
    const bool created = CreateXpm(frame, &textFd, &message);
    close(frame.fd);
    if (!created) {
        ReturnEditingError(invocation, message);
        return;
    }
    GUnixFDList* out = g_unix_fd_list_new();
    const gint index = g_unix_fd_list_append(out, textFd, &error);
    close(textFd);
    if (index < 0) {
        g_object_unref(out);
        ReturnEditingError(invocation, g_strdup(error->message));
        g_clear_error(&error);
        return;
    }
    GVariantBuilder reply;
    g_variant_builder_init(&reply, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&reply, "{sv}", "data", g_variant_new_handle(index));
    g_dbus_method_invocation_return_value_with_unix_fd_list(invocation,
                                                            g_variant_new("(a{sv})", &reply), out);
    g_object_unref(out);
}

const GDBusInterfaceVTable kLoaderTable = {OnLoaderCall, nullptr, nullptr, {}};
const GDBusInterfaceVTable kEditorTable = {OnEditorCall, nullptr, nullptr, {}};
const GDBusInterfaceVTable kImageTable = {OnImageCall, nullptr, nullptr, {}};

void HandleInit(Service& service, GVariant* parameters, GDBusMethodInvocation* invocation) {
    gint32 handle = -1;
    const gchar* mimeType = nullptr;
    GVariant* details = nullptr;
    g_variant_get(parameters, "((h&s@a{sv}))", &handle, &mimeType, &details);
    GUnixFDList* fds =
        g_dbus_message_get_unix_fd_list(g_dbus_method_invocation_get_message(invocation));
    GError* error = nullptr;
    const int fd = fds != nullptr ? g_unix_fd_list_get(fds, handle, &error) : -1;
    if (fd < 0) {
        g_dbus_method_invocation_return_dbus_error(
            invocation, "org.gnome.glycin.Error.LoadingError",
            error != nullptr ? error->message : "the request carries no stream");
        g_clear_error(&error);
        g_variant_unref(details);
        return;
    }
    const DecodingLimits limits = LimitsOf(details);
    g_variant_unref(details);
    ImageObject* image = new (std::nothrow) ImageObject;
    if (image == nullptr) {
        close(fd);
        g_dbus_method_invocation_return_dbus_error(invocation, "org.gnome.glycin.Error.OutOfMemory",
                                                   "out of memory");
        return;
    }
    image->service = &service;
    // Reading and decoding that outlast the time end the program, whatever
    // it is doing: glycin then reports the loader gone. The clock runs only
    // while the loader works, not while it waits for glycin's next call.
    alarm(limits.timeoutSeconds);
    gchar* message = nullptr;
    const DecodingFault fault = DecodeXpm(fd, limits, image->decoding, &message);
    alarm(0);
    close(fd);
    if (fault != DecodingFault::None) {
        FreeImageObject(image);
        ReturnFailure(invocation, fault, message);
        return;
    }
    gchar* path = g_strdup_printf("%s/image/%" G_GUINT64_FORMAT, kLoaderPath, ++service.imagesMade);
    GDBusConnection* connection = g_dbus_method_invocation_get_connection(invocation);
    image->registration = g_dbus_connection_register_object(
        connection, path, service.interfaces->interfaces[2], &kImageTable, image, nullptr, &error);
    if (image->registration == 0) {
        FreeImageObject(image);
        g_dbus_method_invocation_return_dbus_error(
            invocation, "org.gnome.glycin.Error.LoadingError", error->message);
        g_clear_error(&error);
        g_free(path);
        return;
    }
    g_ptr_array_add(service.images, image);
    const DecodedFrame& frame = image->decoding.frame;
    GVariantBuilder reply;
    g_variant_builder_init(&reply, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&reply, "{sv}", "width", g_variant_new_uint32(frame.width));
    g_variant_builder_add(&reply, "{sv}", "height", g_variant_new_uint32(frame.height));
    g_variant_builder_add(&reply, "{sv}", "info_format_name", g_variant_new_string("XPM"));
    g_variant_builder_add(&reply, "{sv}", "transformation_ignore_exif",
                          g_variant_new_boolean(FALSE));
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(oa{sv})", path, &reply));
    g_free(path);
}

void HandleFrame(ImageObject& image, GDBusMethodInvocation* invocation) {
    if (image.decoding.delivered) {
        g_dbus_method_invocation_return_dbus_error(
            invocation, "org.gnome.glycin.Error.NoMoreFrames", "the image has one frame");
        return;
    }
    // The frame was decoded with the description: it is handed over.
    DecodedFrame frame;
    TakeFrame(image.decoding, frame);
    GUnixFDList* fds = g_unix_fd_list_new();
    GError* error = nullptr;
    const gint index = g_unix_fd_list_append(fds, frame.fd, &error);
    close(frame.fd);
    if (index < 0) {
        g_object_unref(fds);
        g_dbus_method_invocation_return_dbus_error(invocation, "org.gnome.glycin.Error.OutOfMemory",
                                                   error->message);
        g_clear_error(&error);
        return;
    }
    GVariantBuilder details;
    g_variant_builder_init(&details, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&details, "{sv}", "info_bit_depth", g_variant_new_byte(8));
    g_dbus_method_invocation_return_value_with_unix_fd_list(
        invocation,
        g_variant_new("(uuuuh(tu)a{sv})", frame.width, frame.height, frame.stride,
                      frame.hasAlpha ? kMemoryR8G8B8A8 : kMemoryR8G8B8, index,
                      static_cast<guint64>(0), static_cast<guint32>(0), &details),
        fds);
    g_object_unref(fds);
}

void OnClosed(GDBusConnection* /*connection*/, gboolean /*peerVanished*/, GError* /*error*/,
              gpointer data) {
    g_main_loop_quit(static_cast<Service*>(data)->loop);
}

} // namespace

int RunLoaderService(int fd) {
    GError* error = nullptr;
    GSocket* socket = g_socket_new_from_fd(fd, &error);
    if (socket == nullptr) {
        std::fprintf(stderr, "xpmflt-glycin-loader: %s\n", error->message);
        g_error_free(error);
        return 1;
    }
    GSocketConnection* stream = g_socket_connection_factory_create_connection(socket);
    g_object_unref(socket);
    // glycin is the server of the connection; the loader authenticates.
    GDBusConnection* connection = g_dbus_connection_new_sync(
        G_IO_STREAM(stream), nullptr,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_DELAY_MESSAGE_PROCESSING),
        nullptr, nullptr, &error);
    g_object_unref(stream);
    if (connection == nullptr) {
        std::fprintf(stderr, "xpmflt-glycin-loader: %s\n", error->message);
        g_error_free(error);
        return 1;
    }
    Service service;
    service.connection = connection;
    service.images = g_ptr_array_new();
    service.loop = g_main_loop_new(nullptr, FALSE);
    service.interfaces = g_dbus_node_info_new_for_xml(kInterfaces, nullptr);
    g_signal_connect(connection, "closed", G_CALLBACK(OnClosed), &service);
    const guint loader = g_dbus_connection_register_object(
        connection, kLoaderPath, service.interfaces->interfaces[0], &kLoaderTable, &service,
        nullptr, &error);
    const guint editor =
        loader == 0 ? 0
                    : g_dbus_connection_register_object(connection, kLoaderPath,
                                                        service.interfaces->interfaces[1],
                                                        &kEditorTable, &service, nullptr, &error);
    if (editor == 0) {
        std::fprintf(stderr, "xpmflt-glycin-loader: %s\n", error->message);
        g_error_free(error);
        service.status = 1;
    } else {
        g_dbus_connection_start_message_processing(connection);
        g_main_loop_run(service.loop);
        g_dbus_connection_unregister_object(connection, editor);
    }
    if (loader != 0) {
        g_dbus_connection_unregister_object(connection, loader);
    }
    while (service.images->len != 0) {
        RemoveImageObject(static_cast<ImageObject*>(g_ptr_array_index(service.images, 0)));
    }
    g_ptr_array_unref(service.images);
    g_object_unref(connection);
    g_dbus_node_info_unref(service.interfaces);
    g_main_loop_unref(service.loop);
    return service.status;
}
