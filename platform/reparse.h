// The reparse data of Windows symbolic links and junctions, as the file
// system hands it out (FSCTL_GET_REPARSE_POINT), read into the name of the
// link's target. Byte handling only, so that it is tested on every system.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace Platform {

// The target of the link named linkName, whose reparse data are the size
// bytes at data: an absolute target in the "\\?\" form, a relative one joined
// to the link's folder. Empty when the data belong to another kind of
// reparse point or are cut short.
std::u16string ReparseTarget(const unsigned char* data, size_t size, std::u16string_view linkName);

}  // namespace Platform
