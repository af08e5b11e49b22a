/*
 * Picks a long name's prefix by its first two characters.
 */
#include "plugin/longpath.h"

namespace Plugin {

std::u16string ExtendLongPath(const std::u16string& name)
{
    if (name.size() <= kLongPathLimit)
        return name;
    // \\srv\... becomes \\?\UNC\srv\...
    if (name.starts_with(u"\\\\"))
        return u"\\\\?\\UNC\\" + name.substr(2);
    return u"\\\\?\\" + name;
}

}  // namespace Plugin
