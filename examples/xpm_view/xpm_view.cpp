// xpm_view: shows XPM files in a GTK window, each read through GdkPixbuf (and
// so through whichever loader GdkPixbuf picks for XPM), enlarged so that its
// pixels can be seen, with the name of the loader that read it.
//
//     xpm_view [--ready-file PATH] FILE.xpm...
//
// With --ready-file it writes PATH once the window has been drawn, for a
// script that takes a screenshot then.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstring>

namespace {

struct Viewer {
    const char* readyFile = nullptr;
    bool drawn = false;
};

// The image, enlarged by a whole factor to about 192 pixels, nearest pixel
// first so that every XPM pixel stays a sharp square.
GtkWidget* ImageOf(const char* path) {
    GError* error = nullptr;
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(path, &error);
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
    gchar* base = g_strdup(path);
    if (pixbuf == nullptr) {
        gchar* text = g_strdup_printf("%s: %s", base, error->message);
        gtk_box_pack_start(GTK_BOX(box), gtk_label_new(text), FALSE, FALSE, 0);
        g_free(text);
        g_error_free(error);
        g_free(base);
        return box;
    }
    const int width = gdk_pixbuf_get_width(pixbuf);
    const int height = gdk_pixbuf_get_height(pixbuf);
    const int longer = width > height ? width : height;
    const int factor = longer >= 192 ? 1 : 192 / longer;
    GdkPixbuf* large =
        gdk_pixbuf_scale_simple(pixbuf, width * factor, height * factor, GDK_INTERP_NEAREST);
    gtk_box_pack_start(GTK_BOX(box), gtk_image_new_from_pixbuf(large), FALSE, FALSE, 0);
    g_object_unref(large);
    const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf) != FALSE;
    g_object_unref(pixbuf);

    GdkPixbufFormat* format = gdk_pixbuf_get_file_info(path, nullptr, nullptr);
    gchar* description = format != nullptr ? gdk_pixbuf_format_get_description(format) : nullptr;
    gchar* text = g_strdup_printf("%s\n%d x %d, %s\nread by: %s", base, width, height,
                                  alpha ? "with alpha" : "opaque",
                                  description != nullptr ? description : "?");
    gtk_box_pack_start(GTK_BOX(box), gtk_label_new(text), FALSE, FALSE, 0);
    g_free(text);
    g_free(description);
    g_free(base);
    return box;
}

gboolean TellReady(gpointer data) {
    Viewer* viewer = static_cast<Viewer*>(data);
    if (viewer->readyFile != nullptr) {
        std::FILE* file = std::fopen(viewer->readyFile, "w");
        if (file != nullptr) {
            std::fputs("drawn\n", file);
            std::fclose(file);
        }
    }
    return G_SOURCE_REMOVE;
}

gboolean OnDraw(GtkWidget* /*widget*/, cairo_t* /*cr*/, gpointer data) {
    Viewer* viewer = static_cast<Viewer*>(data);
    if (!viewer->drawn) {
        viewer->drawn = true;
        // Once this frame has reached the screen.
        g_timeout_add(300, TellReady, viewer);
    }
    return FALSE;
}

} // namespace

int main(int argc, char** argv) {
    Viewer viewer;
    int first = 1;
    if (argc > 2 && std::strcmp(argv[1], "--ready-file") == 0) {
        viewer.readyFile = argv[2];
        first = 3;
    }
    if (first >= argc) {
        std::fprintf(stderr, "usage: xpm_view [--ready-file PATH] FILE.xpm...\n");
        return 2;
    }
    gtk_init(&argc, &argv);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "XPM through GdkPixbuf");
    gtk_container_set_border_width(GTK_CONTAINER(window), 16);
    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 24);
    for (int i = first; i < argc; ++i) {
        gtk_box_pack_start(GTK_BOX(row), ImageOf(argv[i]), FALSE, FALSE, 0);
    }
    gtk_container_add(GTK_CONTAINER(window), row);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    g_signal_connect_after(window, "draw", G_CALLBACK(OnDraw), &viewer);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
