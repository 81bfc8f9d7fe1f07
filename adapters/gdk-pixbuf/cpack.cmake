# The gdk-pixbuf loader's Debian package, for the project's packaging to include when the
# adapter is built. It needs no maintainer scripts: Debian's gdk-pixbuf and shared-mime-info
# packages watch the loader directory and mime/packages with triggers, and refresh the loader
# cache and the MIME database whenever a package puts a file there.
set(CPACK_COMPONENT_PIXBUFLOADER_DISPLAY_NAME "gdk-pixbuf loader")
set(CPACK_COMPONENT_PIXBUFLOADER_DEPENDS runtime)      # libpcxread and the module
set(CPACK_DEBIAN_PIXBUFLOADER_PACKAGE_NAME pcxfilter-gdk-pixbuf)
set(CPACK_DEBIAN_PIXBUFLOADER_PACKAGE_SECTION graphics)
# gdk-pixbuf itself comes in by the loader's shared-library dependencies.
set(CPACK_DEBIAN_PIXBUFLOADER_PACKAGE_DEPENDS "shared-mime-info")
set(CPACK_DEBIAN_PIXBUFLOADER_PACKAGE_RECOMMENDS "libgdk-pixbuf2.0-bin")
set(CPACK_DEBIAN_PIXBUFLOADER_PACKAGE_ENHANCES "libgdk-pixbuf-2.0-0")
set(CPACK_COMPONENT_PIXBUFLOADER_DESCRIPTION
"PCX, DCX and Ami Pro Snapshot loader for gdk-pixbuf
Lets every program that reads pictures through gdk-pixbuf (GTK
applications, image viewers, file managers and their thumbnailers) open
PCX, DCX (multi-page, as an animation of its pages) and Ami Pro Snapshot
files. Includes the MIME types for DCX and Ami Pro Snapshot and a
thumbnailer entry for all three formats.")
