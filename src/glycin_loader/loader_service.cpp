#include "glycin_loader/loader_service.h"

#include "glycin_loader/xpm_decoding.h"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>

#include <unistd.h>

#include <cstdio>

namespace {

// The interfaces as their messages travel: Init takes one structure (the
// stream's socket, the MIME type, details) and answers the image's path and
// its details; Frame answers the frame's width, height, stride, memory
// format, memory file, delay (seconds, nanoseconds) and details.
constexpr const char* kInterfaces = R"xml(<node>
  <interface name="org.gnome.glycin.Loader">
    <method name="Init">
      <arg name="init_request" type="(hsa{sv})" direction="in"/>
      <arg name="image" type="o" direction="out"/>
      <arg name="details" type="a{sv}" direction="out"/>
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
constexpr const char* kImagePath = "/org/gnome/glycin/image/1";

// glycin's memory formats of the frames this loader hands over.
constexpr guint32 kMemoryR8G8B8A8 = 5;
constexpr guint32 kMemoryR8G8B8 = 7;

struct Service {
    GMainLoop* loop = nullptr;
    GDBusNodeInfo* interfaces = nullptr;
    guint imageObject = 0;
    bool initialised = false;
    XpmDecoding decoding;
    int status = 0;
};

const char* ErrorName(DecodingFault fault) {
    return fault == DecodingFault::OutOfMemory ? "org.gnome.glycin.Error.OutOfMemory"
                                               : "org.gnome.glycin.Error.LoadingError";
}

void ReturnFailure(GDBusMethodInvocation* invocation, DecodingFault fault, gchar* message) {
    g_dbus_method_invocation_return_dbus_error(invocation, ErrorName(fault), message);
    g_free(message);
}

// The limits in the request's details, where glycin gives them.
DecodingLimits LimitsOf(GVariant* details) {
    DecodingLimits limits;
    gchar* text = g_variant_print(details, TRUE);
    std::fprintf(stderr, "xpmflt-glycin-loader: init details %s\n", text);
    g_free(text);
    return limits;
}

void HandleInit(Service& service, GVariant* parameters, GDBusMethodInvocation* invocation);
void HandleFrame(Service& service, GVariant* parameters, GDBusMethodInvocation* invocation);

void OnImageCall(GDBusConnection* /*connection*/, const gchar* /*sender*/,
                 const gchar* /*path*/, const gchar* /*interface*/, const gchar* method,
                 GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    Service& service = *static_cast<Service*>(data);
    if (g_strcmp0(method, "Frame") == 0) {
        HandleFrame(service, parameters, invocation);
    } else {
        // Done: glycin has what it wants of the image.
        g_dbus_method_invocation_return_value(invocation, nullptr);
        g_main_loop_quit(service.loop);
    }
}

void OnLoaderCall(GDBusConnection* /*connection*/, const gchar* /*sender*/,
                  const gchar* /*path*/, const gchar* /*interface*/, const gchar* /*method*/,
                  GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    HandleInit(*static_cast<Service*>(data), parameters, invocation);
}

const GDBusInterfaceVTable kLoaderTable = {OnLoaderCall, nullptr, nullptr, {}};
const GDBusInterfaceVTable kImageTable = {OnImageCall, nullptr, nullptr, {}};

void HandleInit(Service& service, GVariant* parameters, GDBusMethodInvocation* invocation) {
    if (service.initialised) {
        g_dbus_method_invocation_return_dbus_error(
            invocation, "org.gnome.glycin.Error.LoadingError", "the loader reads one image");
        return;
    }
    service.initialised = true;
    gint32 handle = -1;
    const gchar* mimeType = nullptr;
    GVariant* details = nullptr;
    g_variant_get(parameters, "((h&s@a{sv}))", &handle, &mimeType, &details);
    GUnixFDList* fds = g_dbus_message_get_unix_fd_list(g_dbus_method_invocation_get_message(invocation));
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
    gchar* message = nullptr;
    const DecodingFault fault = DescribeXpm(fd, limits, service.decoding, &message);
    close(fd);
    if (fault != DecodingFault::None) {
        ReturnFailure(invocation, fault, message);
        return;
    }
    GDBusConnection* connection = g_dbus_method_invocation_get_connection(invocation);
    service.imageObject = g_dbus_connection_register_object(
        connection, kImagePath, service.interfaces->interfaces[1], &kImageTable, &service, nullptr,
        &error);
    if (service.imageObject == 0) {
        g_dbus_method_invocation_return_dbus_error(invocation, "org.gnome.glycin.Error.LoadingError",
                                                   error->message);
        g_clear_error(&error);
        return;
    }
    GVariantBuilder reply;
    g_variant_builder_init(&reply, G_VARIANT_TYPE("a{sv}"));
    const hostkit::KITIMPORT& import = service.decoding.import;
    g_variant_builder_add(&reply, "{sv}", "width",
                          g_variant_new_uint32(static_cast<guint32>(import.nWidth)));
    g_variant_builder_add(&reply, "{sv}", "height",
                          g_variant_new_uint32(static_cast<guint32>(import.nHeight)));
    g_variant_builder_add(&reply, "{sv}", "info_format_name", g_variant_new_string("XPM"));
    g_variant_builder_add(&reply, "{sv}", "transformation_ignore_exif", g_variant_new_boolean(FALSE));
    g_dbus_method_invocation_return_value(invocation,
                                          g_variant_new("(oa{sv})", kImagePath, &reply));
}

void HandleFrame(Service& service, GVariant* parameters, GDBusMethodInvocation* invocation) {
    gchar* text = g_variant_print(parameters, TRUE);
    std::fprintf(stderr, "xpmflt-glycin-loader: frame request %s\n", text);
    g_free(text);
    if (service.decoding.delivered) {
        g_dbus_method_invocation_return_dbus_error(invocation, "org.gnome.glycin.Error.NoMoreFrames",
                                                   "the image has one frame");
        return;
    }
    DecodedFrame frame;
    gchar* message = nullptr;
    const DecodingFault fault = DeliverXpm(service.decoding, frame, &message);
    if (fault != DecodingFault::None) {
        ReturnFailure(invocation, fault, message);
        return;
    }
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
    service.loop = g_main_loop_new(nullptr, FALSE);
    service.interfaces = g_dbus_node_info_new_for_xml(kInterfaces, nullptr);
    g_signal_connect(connection, "closed", G_CALLBACK(OnClosed), &service);
    const guint loader = g_dbus_connection_register_object(
        connection, kLoaderPath, service.interfaces->interfaces[0], &kLoaderTable, &service, nullptr,
        &error);
    if (loader == 0) {
        std::fprintf(stderr, "xpmflt-glycin-loader: %s\n", error->message);
        g_error_free(error);
        service.status = 1;
    } else {
        g_dbus_connection_start_message_processing(connection);
        g_main_loop_run(service.loop);
        g_dbus_connection_unregister_object(connection, loader);
    }
    if (service.imageObject != 0) {
        g_dbus_connection_unregister_object(connection, service.imageObject);
    }
    EndXpmDecoding(service.decoding);
    g_object_unref(connection);
    g_dbus_node_info_unref(service.interfaces);
    g_main_loop_unref(service.loop);
    return service.status;
}
