// A loadable library that is not an in-process server: it lacks the entry points.
extern "C" __attribute__((visibility("default"))) int brumo01_not_a_server() { return 0; }
