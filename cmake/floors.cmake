# The floors of src/, from the bottom up, one build target each, declared here once: a floor's
# files see only the headers of their own floor and of the floors below. The build stops a
# file that includes a header of a higher floor, or, on a floor without SYSTEM, a system header
# of curl, libsecret, GLib, GIO, GTK, GDK, WebKit or JavaScriptCore (src/CMakeLists.txt);
# scripts/check-layers.py checks every include of the tree against these lines and draws the
# floors for docs/architecture.md. Within a floor, each quoted step holds folders that may
# include those of their own step and of the steps before, never one after.
#
# zivra_floor(target "folder..." ... [SYSTEM])
zivra_floor(zivra_base "base")
zivra_floor(zivra_protocol "protocol")
zivra_floor(zivra_logic "storage net" "data assistant csv" "bridge" "app")
zivra_floor(zivra_linux "linux" SYSTEM)
zivra_floor(zivra_gtk "gtk webext" SYSTEM)
