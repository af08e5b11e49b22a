// SSE's control and status register (MXCSR) on x86. The exports' floating-
// point guard keeps it itself: mingw-w64's feholdexcept and fesetenv save,
// mask and restore the x87 unit only, leaving MXCSR's exception masks as the
// host set them and its flags as the plugin left them. No-op elsewhere.
#pragma once

#if defined(__SSE__) || defined(__x86_64__) || defined(_M_X64)
#include <xmmintrin.h>
#define PICMETA_HAS_MXCSR 1
#endif

namespace Platform {

// Saves MXCSR and masks every SSE exception with the flags cleared; gives
// the saved register back on destruction.
class TSseControl {
public:
#ifdef PICMETA_HAS_MXCSR
    TSseControl() : Saved(_mm_getcsr()) { _mm_setcsr((Saved | kAllMasks) & ~kAllFlags); }
    ~TSseControl() { _mm_setcsr(Saved); }
#else
    TSseControl() = default;
#endif
    TSseControl(const TSseControl&) = delete;
    TSseControl& operator=(const TSseControl&) = delete;

private:
#ifdef PICMETA_HAS_MXCSR
    static constexpr unsigned kAllMasks = 0x1F80;  // invalid, denormal, zero divide, overflow, underflow, precision
    static constexpr unsigned kAllFlags = 0x003F;
    unsigned Saved;
#endif
};

}  // namespace Platform
