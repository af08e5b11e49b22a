// The four file layouts that crafted files are written in.
#pragma once

#include <ostream>

namespace TestSupport {

struct TLayout {
    bool BigEndian;
    bool BigTiff;
    const char* Name;
};

inline constexpr TLayout kClassicLE{false, false, "classic_le"};
inline constexpr TLayout kClassicBE{true, false, "classic_be"};
inline constexpr TLayout kBigLE{false, true, "bigtiff_le"};
inline constexpr TLayout kBigBE{true, true, "bigtiff_be"};

// How a test parameter of this type is named in failure messages.
inline void PrintTo(const TLayout& l, std::ostream* os) { *os << l.Name; }

}  // namespace TestSupport
