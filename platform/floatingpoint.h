// The exports' floating-point guard: every exception masked and every flag
// clear for the length of a call, and the caller's environment (masks,
// flags and rounding, of the x87 unit and of SSE's MXCSR alike on x86; of
// FPCR and FPSR on AArch64) given back exactly afterwards. Hosts built with
// Pascal compilers run with exceptions unmasked; a division by zero in the
// plugin must not trap in their thread.
#pragma once

#if (defined(__i386__) || defined(__x86_64__)) && defined(__GNUC__)
#include <xmmintrin.h>

#include <cstdint>
#define PICMETA_FP_GUARD_X86 1
#elif defined(__aarch64__) && defined(__GNUC__)
#include <cstdint>
#define PICMETA_FP_GUARD_AARCH64 1
#else
#include <cfenv>
#endif

namespace Platform {

class TFloatingPointHold {
public:
#ifdef PICMETA_FP_GUARD_X86
    // fnstenv saves the x87 environment and then masks every x87 exception;
    // fnclex clears its flags. MXCSR is saved, then set with every mask on
    // and every flag off. This is what the C library's feholdexcept does,
    // but for mingw-w64's, which leaves MXCSR out, in a few instructions
    // rather than a call that takes as long as the rest of a request.
    TFloatingPointHold()
    {
        __asm__ __volatile__("fnstenv %0\n\tfnclex" : "=m"(X87));
        Mxcsr = _mm_getcsr();
        _mm_setcsr((Mxcsr | kAllMasks) & ~kAllFlags);
    }
    ~TFloatingPointHold()
    {
        __asm__ __volatile__("fldenv %0" : : "m"(X87));
        _mm_setcsr(Mxcsr);
    }
#elif defined(PICMETA_FP_GUARD_AARCH64)
    // FPCR holds the trap enables (and rounding, flush-to-zero, default NaN),
    // FPSR the cumulative flags: both saved, the traps disabled and the
    // flags cleared, both written back as they were. Two register moves
    // each way, as feholdexcept and fesetenv do it, without the calls.
    TFloatingPointHold()
    {
        __asm__ __volatile__("mrs %0, fpcr" : "=r"(Fpcr));
        __asm__ __volatile__("mrs %0, fpsr" : "=r"(Fpsr));
        const uint64_t held = Fpcr & ~kTrapEnables;
        const uint64_t cleared = Fpsr & ~kFlags;
        __asm__ __volatile__("msr fpcr, %0" : : "r"(held));
        __asm__ __volatile__("msr fpsr, %0" : : "r"(cleared));
    }
    ~TFloatingPointHold()
    {
        __asm__ __volatile__("msr fpcr, %0" : : "r"(Fpcr));
        __asm__ __volatile__("msr fpsr, %0" : : "r"(Fpsr));
    }
#else
    TFloatingPointHold() { std::feholdexcept(&Saved); }
    ~TFloatingPointHold() { std::fesetenv(&Saved); }
#endif
    TFloatingPointHold(const TFloatingPointHold&) = delete;
    TFloatingPointHold& operator=(const TFloatingPointHold&) = delete;

private:
#ifdef PICMETA_FP_GUARD_X86
    static constexpr unsigned kAllMasks = 0x1F80;  // invalid, denormal, zero divide, overflow, underflow, precision
    static constexpr unsigned kAllFlags = 0x003F;
    // The x87 environment as fnstenv stores it in 32-bit form: 28 bytes.
    struct TX87Environment {
        uint8_t Bytes[28];
    } X87;
    unsigned Mxcsr;
#elif defined(PICMETA_FP_GUARD_AARCH64)
    // FPCR's trap enables: invalid, zero divide, overflow, underflow,
    // inexact (bits 8 to 12) and input denormal (bit 15); FPSR's cumulative
    // flags for the same exceptions (bits 0 to 4 and 7).
    static constexpr uint64_t kTrapEnables = 0x9F00;
    static constexpr uint64_t kFlags = 0x009F;
    uint64_t Fpcr;
    uint64_t Fpsr;
#else
    std::fenv_t Saved;
#endif
};

}  // namespace Platform
