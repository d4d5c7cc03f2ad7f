// The multiview captions go through Pango to fontconfig, which keeps patterns it never
// frees or points to again, once per process; a sanitized build is not to report them.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
