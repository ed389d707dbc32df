// The demonstration module: one exported procedure.
extern "C" __attribute__((visibility("default"))) int demo_add(int a, int b) { return a + b; }
