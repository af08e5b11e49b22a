// Value requests: the work behind ContentGetValueW.
#pragma once

#include <cstdint>
#include <string_view>

namespace Plugin {

// One request that is not deferred: takes the value lock for all of it.
int32_t GetValue(std::u16string_view FileName, int32_t FieldIndex, void* FieldValue, int32_t maxlen);

// One request with the value lock held.
int32_t GetValueCore(std::u16string_view FileName, int32_t FieldIndex, void* FieldValue, int32_t maxlen);

}  // namespace Plugin
