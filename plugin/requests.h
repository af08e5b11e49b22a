// Value requests: the work behind ContentGetValueW.
#pragma once

#include <cstdint>

namespace Plugin {

// One request that is not deferred: takes the value lock for all of it.
// fileName is the host's zero-terminated name. Every failure, a failed
// allocation and a value lock that does not exist included, ends as
// ft_fieldempty.
int32_t GetValue(const char16_t* fileName, int32_t fieldIndex, void* fieldValue, int32_t maxlen) noexcept;

}  // namespace Plugin
