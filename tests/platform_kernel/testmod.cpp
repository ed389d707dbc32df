// A small module for the loader tests: one procedure and a record of the
// floating-point control word seen while it was initialised.
extern "C" {

static unsigned short g_seen_control_word;

__attribute__((constructor)) static void testmod_initialise() {
  __asm__ __volatile__("fnstcw %0" : "=m"(g_seen_control_word));
}

__attribute__((visibility("default"))) int testmod_answer() { return 42; }

__attribute__((visibility("default"))) unsigned short testmod_seen_control_word() {
  return g_seen_control_word;
}
}
