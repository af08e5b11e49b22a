// Library load and unload of the plugin DLL, as the system's process-attach
// and process-detach notifications run them. The C++ run-time has started
// (static objects constructed) before the attach notification comes here and
// is finalised after the detach notification.
#include <windows.h>

#include "platform/platform.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID /*reserved*/)
{
    try {
        if (reason == DLL_PROCESS_ATTACH) {
            Plugin::OnLibraryLoad();  // creates the value lock
            // No per-thread work is done for the host's threads.
            ::DisableThreadLibraryCalls(module);
        } else if (reason == DLL_PROCESS_DETACH) {
            Plugin::OnLibraryUnload();  // deletes the value lock
        }
    } catch (...) {
        return reason == DLL_PROCESS_ATTACH ? FALSE : TRUE;
    }
    return TRUE;
}
