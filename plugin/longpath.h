#pragma once

#include <string>

namespace Plugin {

// Names longer than 256 UTF-16 units get the long-path prefix: "\\?\UNC\"
// in place of a UNC name's two leading backslashes, "\\?\" otherwise.
std::u16string ExtendLongPath(const std::u16string& name);

}  // namespace Plugin
