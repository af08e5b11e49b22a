// The last-file cache and the opening of files.
#pragma once

#include <string>
#include <string_view>

#include "summary/picmeta.h"

namespace Plugin {

struct TLastInfo {
    std::u16string FileName;
    Summary::TPicmeta Info;
};

// The one cache record of the process. Used only with the value lock held.
TLastInfo& LastInfo();

// Makes the cache hold the summary of name and returns its Valid flag; false
// when name cannot be opened or analysed. Memory that cannot be had for the
// stream or the name passes to the caller as std::bad_alloc, the cache then
// unchanged or reset (the value request turns it into an empty field).
bool EnsureInfo(std::u16string_view name);

}  // namespace Plugin
