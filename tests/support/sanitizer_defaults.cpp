// Defaults the leak checker reads at start in every test program that links the test helpers.
//
// Detached request threads may still be running their thread-exit handlers when a test returns:
// the step has signalled its end, but OpenSSL frees its per-thread state only in a key destructor
// after that, so the leak checker may find a block in the middle of being released. Leaks of our
// own blocks or of libcurl handles still show through the frames that allocated them.
//
// The font and session-bus libraries under the Qt tests keep caches for the life of the process
// by design; what they hold is not ours to free.
#include <sanitizer/lsan_interface.h>

extern "C" const char* __lsan_default_suppressions() {
    return "leak:CRYPTO_zalloc\nleak:libfontconfig.so\nleak:libdbus-1.so\n";
}
