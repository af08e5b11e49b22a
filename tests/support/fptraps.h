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

// Both units always keep their masks as written.
inline bool TrapsCanBeEnabled() { return true; }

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

#elif defined(__aarch64__)

inline constexpr bool kHasFloatingPointControl = true;

inline uint64_t Fpcr()
{
    uint64_t word = 0;
    __asm__ volatile("mrs %0, fpcr" : "=r"(word));
    return word;
}
inline uint64_t Fpsr()
{
    uint64_t word = 0;
    __asm__ volatile("mrs %0, fpsr" : "=r"(word));
    return word;
}
inline void SetFpcr(uint64_t word) { __asm__ volatile("msr fpcr, %0" : : "r"(word)); }
inline void SetFpsr(uint64_t word) { __asm__ volatile("msr fpsr, %0" : : "r"(word)); }

// FPCR enables a trap per exception, where x86 masks one: invalid (bit 8),
// divide-by-zero (bit 9) and overflow (bit 10); every trap enable (bits 8
// to 12 and 15); FPSR's cumulative flags (bits 0 to 4 and 7). FPCR's
// rounding (bits 22 and 23), flush-to-zero (24) and default NaN (25).
inline constexpr uint64_t kFpcrTrapEnables = (1u << 8) | (1u << 9) | (1u << 10);
inline constexpr uint64_t kFpcrAllTrapEnables = 0x9F00;
inline constexpr uint64_t kFpsrFlags = 0x9F;
inline constexpr uint64_t kFpcrTowardZeroFlushDefaultNan = (3u << 22) | (1u << 24) | (1u << 25);

// Trapping is optional in ARMv8: most cores (and qemu) keep the enables
// at zero whatever is written. Whether this one keeps them, found by trying.
inline bool TrapsCanBeEnabled()
{
    const uint64_t saved = Fpcr();
    SetFpcr(saved | kFpcrTrapEnables);
    const bool kept = (Fpcr() & kFpcrTrapEnables) == kFpcrTrapEnables;
    SetFpcr(saved);
    return kept;
}

// For its lifetime: the three traps enabled (where the processor has them),
// every flag clear; the thread's earlier settings back afterwards.
class TTrapsUnmasked {
public:
    TTrapsUnmasked() : SavedFpcr(Fpcr()), SavedFpsr(Fpsr())
    {
        SetFpsr(SavedFpsr & ~kFpsrFlags);
        SetFpcr(SavedFpcr | kFpcrTrapEnables);
        UnmaskedFpcr = Fpcr();
    }
    ~TTrapsUnmasked()
    {
        SetFpcr(SavedFpcr);
        SetFpsr(SavedFpsr);
    }
    TTrapsUnmasked(const TTrapsUnmasked&) = delete;
    TTrapsUnmasked& operator=(const TTrapsUnmasked&) = delete;

    // FPCR as it is while this lives.
    uint64_t Control() const { return UnmaskedFpcr; }

private:
    uint64_t SavedFpcr;
    uint64_t SavedFpsr;
    uint64_t UnmaskedFpcr = 0;
};

#else

inline constexpr bool kHasFloatingPointControl = false;

#endif

}  // namespace TestSupport
