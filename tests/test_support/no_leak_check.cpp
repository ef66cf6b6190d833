// Linked into the end-to-end test programs of a sanitized build, whose own
// files are compiled without the sanitizers: the leak check at such a
// program's exit would only look at the test's own memory, and it costs a
// tenth of a second a test, more than many of them take. The programs the
// tests start keep their leak checks.
extern "C" int __lsan_is_turned_off() { return 1; }
