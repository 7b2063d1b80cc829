// Linked into the test programs of sanitizer builds only. Libraries loaded at run time are never
// unloaded, so that LeakSanitizer, which looks for leaks when the process ends, can still name
// their frames (and the suppression list can name their module), and memory that a library
// keeps in its own globals is not taken for a leak. SANE unloads its backends at sane_exit.
extern "C" __attribute__((visibility("default"))) int dlclose(void*) {
    return 0;
}
