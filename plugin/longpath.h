#pragma once

#include <cstddef>
#include <string>

namespace Plugin {

// The longest name, in UTF-16 units, that is used without the prefix.
inline constexpr size_t kLongPathLimit = 256;

// Names longer than 256 UTF-16 units get the long-path prefix: "\\?\UNC\"
// in place of a UNC name's two leading backslashes, "\\?\" otherwise.
std::u16string ExtendLongPath(const std::u16string& name);

}  // namespace Plugin
