// Fontconfig, under Pango, keeps patterns it never frees or points to again; they are
// its own, once per process, and not ours to report.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
