// Floating-point exceptions unmasked as some hosts run: hosts built with
// Pascal compilers unmask divide-by-zero, invalid and overflow in both the
// x87 control word and MXCSR. Read and written with the instructions
// themselves, so that the same code serves glibc and mingw.
#pragma once

#include <cstdint>

namespace TestSupport {

#if defined(__i386__) || defined(__x86_64__)

inline constexpr bool kHasFloatingPointControl = true;

inline uint16_t X87ControlWord()
{
    uint16_t word = 0;
    __asm__ volatile("fnstcw %0" : "=m"(word));
    return word;
}
inline uint16_t X87StatusWord()
{
    uint16_t word = 0;
    __asm__ volatile("fnstsw %0" : "=m"(word));
    return word;
}
inline uint32_t Mxcsr()
{
    uint32_t word = 0;
    __asm__ volatile("stmxcsr %0" : "=m"(word));
    return word;
}

// Pending exception flags cleared first: an unmasked x87 exception whose
// flag is set traps at the next x87 instruction.
inline void SetX87ControlWord(uint16_t word) { __asm__ volatile("fnclex\n\tfldcw %0" : : "m"(word)); }
inline void SetMxcsr(uint32_t word) { __asm__ volatile("ldmxcsr %0" : : "m"(word)); }

// Invalid (bit 0), divide-by-zero (bit 2) and overflow (bit 3) of the x87
// control word; in MXCSR the same masks are bits 7, 9 and 10, its flags
// bits 0 to 5.
inline constexpr uint16_t kX87TrapMasks = 0x0001 | 0x0004 | 0x0008;
inline constexpr uint32_t kMxcsrTrapMasks = (1u << 7) | (1u << 9) | (1u << 10);
inline constexpr uint32_t kMxcsrFlags = 0x3F;
inline constexpr uint16_t kX87Flags = 0x3F;

// For its lifetime: the three exceptions unmasked, every flag clear; the
// thread's earlier settings back afterwards.
class TTrapsUnmasked {
public:
    TTrapsUnmasked()
        : SavedX87(X87ControlWord()), SavedMxcsr(Mxcsr()),
          UnmaskedX87(static_cast<uint16_t>(SavedX87 & ~kX87TrapMasks)),
          UnmaskedMxcsr(SavedMxcsr & ~kMxcsrTrapMasks & ~kMxcsrFlags)
    {
        SetX87ControlWord(UnmaskedX87);
        SetMxcsr(UnmaskedMxcsr);
    }
    ~TTrapsUnmasked()
    {
        SetX87ControlWord(SavedX87);
        SetMxcsr(SavedMxcsr);
    }
    TTrapsUnmasked(const TTrapsUnmasked&) = delete;
    TTrapsUnmasked& operator=(const TTrapsUnmasked&) = delete;

    // The settings in force while it lives.
    uint16_t X87() const { return UnmaskedX87; }
    uint32_t Sse() const { return UnmaskedMxcsr; }

private:
    uint16_t SavedX87;
    uint32_t SavedMxcsr;
    uint16_t UnmaskedX87;
    uint32_t UnmaskedMxcsr;
};

#else

inline constexpr bool kHasFloatingPointControl = false;

#endif

}  // namespace TestSupport
