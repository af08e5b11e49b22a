// The flag by which GCC's C++ runtime asks the C library whether the process
// has only one thread, to skip atomic operations when it has. glibc has
// exported it only since 2.32; with the runtime linked into the plugin and
// the command, this copy of their own answers instead, always "no": atomic
// operations everywhere, which is what an older glibc's runtime does, and
// right in a host that runs the plugin from several threads. Hidden, so that
// it never stands in for the C library's own anywhere else.
extern "C" {
[[gnu::visibility("hidden")]] char __libc_single_threaded = 0;
}
