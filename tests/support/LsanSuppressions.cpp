// Allocations the system libraries under the window, sound and OpenGL tests
// keep for the life of the process (D-Bus, SDL, X11, Mesa and its LLVM), and
// those the web-page engine's toolkit keeps once started: GTK cannot be shut
// down within a process, and its font cache, type system and the engine's
// script runtime hold their tables until the process ends.
// Linked into every test program, so the suppressions hold however the test
// is started.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\n"
           "leak:libSDL2\n"
           "leak:libX11.so\n"
           "leak:libxcb\n"
           "leak:libGLX_mesa.so\n"
           "leak:libGLX.so\n"
           "leak:libGL.so\n"
           "leak:swrast_dri.so\n"
           "leak:libgallium\n"
           "leak:libLLVM\n"
           "leak:libEGL\n"
           "leak:libasound\n"
           "leak:libpulse\n"
           "leak:libfontconfig.so\n"
           "leak:libjavascriptcoregtk-4.1.so\n"
           "leak:libwebkit2gtk-4.1.so\n"
           "leak:libgtk-3.so\n"
           "leak:libgdk-3.so\n"
           "leak:libgobject-2.0.so\n"
           "leak:libglib-2.0.so\n";
}

// The leak checker tracks each module's dynamic thread-local block through
// the loader's __tls_get_addr, and guesses the block's extent from the 16
// bytes before it when the block starts 16 bytes past a page boundary: with
// this C library those bytes are our allocator's own header, so it scans from
// near address zero and its tracer dies ("Tracer caught signal 11"), failing
// a program that leaked nothing. A GL context made anew (the demo's switch to
// full screen) put such a block there. The blocks are allocated by the
// dynamic loader, whose allocations the checker already takes as roots, so no
// pointer they hold goes unseen without the tracking.
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }

// The undefined-behaviour checker reads its suppressions only from a file
// (tests/support/ubsan.supp says what is suppressed and why).
extern "C" const char* __ubsan_default_options() {
#ifdef VOK_UBSAN_SUPPRESSIONS
    return "suppressions=" VOK_UBSAN_SUPPRESSIONS;
#else
    return "";
#endif
}
