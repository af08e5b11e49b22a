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

// Makes the cache hold the summary of Name and returns its Valid flag; false
// when Name cannot be opened or analysed. Never throws.
bool EnsureInfo(std::u16string_view Name);

}  // namespace Plugin
