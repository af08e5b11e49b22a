// Library load and unload of the plugin's shared object, as the host's
// dlopen and dlclose run them.
#include "platform/platform.h"

__attribute__((constructor)) static void PicmetaLoad() { Plugin::OnLibraryLoad(); }
__attribute__((destructor)) static void PicmetaUnload() { Plugin::OnLibraryUnload(); }
