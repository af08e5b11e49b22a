// Value requests: the work behind ContentGetValueW.
#pragma once

#include <cstdint>
#include <string_view>

namespace Plugin {

// One request that is not deferred: takes the value lock for all of it.
// Every failure, a failed allocation and a value lock that does not exist
// included, ends as ft_fieldempty.
int32_t GetValue(std::u16string_view fileName, int32_t fieldIndex, void* fieldValue, int32_t maxlen) noexcept;

}  // namespace Plugin
