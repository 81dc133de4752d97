# For the Debian package's postinst (configure) and postrm (remove, purge):
# brings GdkPixbuf's loaders cache up to date after the loader came or went.
# GdkPixbuf's own package also does it through its dpkg trigger on the
# loaders folder; running the tool again is harmless.
query=/usr/lib/x86_64-linux-gnu/gdk-pixbuf-2.0/gdk-pixbuf-query-loaders
if [ -x "$query" ]; then
    "$query" --update-cache || true
fi
