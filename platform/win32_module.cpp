// Library load and unload of the plugin DLL, as the system's process-attach
// and process-detach notifications run them: the value lock is created and
// deleted here, which works on every Windows that the hosts run on (a lock
// that needs no creating, SRWLOCK, would need Vista). The C++ run-time has
// started (static objects constructed) before the attach notification comes
// here and is finalised after the detach notification.
#include <windows.h>

#include "platform/platform.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID /*reserved*/)
{
    if (reason == DLL_PROCESS_ATTACH) {
        // The library loads even where the lock cannot be created: its
        // requests then answer empty (EnterValueLock declines), as for any
        // other failure, instead of entering an uninitialised lock.
        Platform::CreateValueLock();
        // No per-thread work is done for the host's threads.
        ::DisableThreadLibraryCalls(module);
    } else if (reason == DLL_PROCESS_DETACH) {
        Platform::DeleteValueLock();
    }
    return TRUE;
}
