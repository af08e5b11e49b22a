// The floating-point guard itself: inside it every exception is masked and
// every flag clear, in the x87 unit and in MXCSR (on AArch64: every trap
// disabled in FPCR, every flag of FPSR clear), whatever the caller had;
// afterwards the caller's control words and flags are back exactly. No path
// of the plugin raises an exception on the files of the other tests, so only
// this shows the masking.
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/floatingpoint.h"
#include "tests/support/fptraps.h"

#if defined(__i386__) || defined(__x86_64__)

namespace {

using namespace TestSupport;

constexpr uint16_t kX87AllMasks = 0x3F;
constexpr uint32_t kMxcsrAllMasks = 0x1F80;

struct TState {
    uint16_t X87Control;
    uint16_t X87Status;
    uint32_t Mxcsr;
};

TState Now() { return {X87ControlWord(), X87StatusWord(), Mxcsr()}; }

TEST(FloatingPointHold, MasksAndClearsEverythingUnmaskedAndGivesItBack)
{
    const TState saved = Now();
    // Every exception unmasked in both units, and MXCSR's flags all raised
    // (an SSE flag does not trap by being set); rounding toward zero, 53-bit
    // x87 precision, flush-to-zero and denormals-are-zero, none of them the
    // default, so that a guard that wrote fixed words would be seen.
    SetX87ControlWord(static_cast<uint16_t>((saved.X87Control & ~kX87AllMasks & ~0x0F00) | 0x0C00 | 0x0200));
    SetMxcsr((saved.Mxcsr & ~kMxcsrAllMasks & ~0x6000u) | kMxcsrFlags | 0x6000 | 0x8000 | 0x0040);
    const TState caller = Now();
    TState inside{};
    {
        const Platform::TFloatingPointHold hold;
        inside = Now();
    }
    const TState after = Now();
    SetX87ControlWord(saved.X87Control);
    SetMxcsr(saved.Mxcsr);

    EXPECT_EQ(inside.X87Control & kX87AllMasks, kX87AllMasks);
    EXPECT_EQ(inside.X87Control & ~kX87AllMasks, caller.X87Control & ~kX87AllMasks) << "rounding and precision kept";
    EXPECT_EQ(inside.Mxcsr & kMxcsrAllMasks, kMxcsrAllMasks);
    EXPECT_EQ(inside.Mxcsr & kMxcsrFlags, 0u);
    EXPECT_EQ(inside.Mxcsr & ~(kMxcsrAllMasks | kMxcsrFlags), caller.Mxcsr & ~(kMxcsrAllMasks | kMxcsrFlags))
        << "rounding, flush-to-zero and denormals-are-zero kept";
    EXPECT_EQ(after.X87Control, caller.X87Control);
    EXPECT_EQ(after.Mxcsr, caller.Mxcsr);
}

TEST(FloatingPointHold, ClearsTheCallersX87FlagsAndGivesThemBack)
{
    const TState saved = Now();
    // A division by zero in the x87 unit, masked, raises its flag there
    // (long double is the x87's own type on both compilers).
    SetX87ControlWord(static_cast<uint16_t>(saved.X87Control | kX87AllMasks));
    volatile long double zero = 0;
    volatile long double quotient = 1 / zero;
    static_cast<void>(quotient);
    const TState caller = Now();
    ASSERT_NE(caller.X87Status & 0x04, 0) << "no zero-divide flag to clear";
    TState inside{};
    {
        const Platform::TFloatingPointHold hold;
        inside = Now();
    }
    const TState after = Now();
    SetX87ControlWord(saved.X87Control);  // clears the flags again

    EXPECT_EQ(inside.X87Status & kX87Flags, 0);
    EXPECT_EQ(after.X87Status & kX87Flags, caller.X87Status & kX87Flags);
    EXPECT_EQ(after.X87Control, caller.X87Control);
}

}  // namespace

#elif defined(__aarch64__)

namespace {

using namespace TestSupport;

struct TState {
    uint64_t Control;
    uint64_t Status;
};

TState Now() { return {Fpcr(), Fpsr()}; }

TEST(FloatingPointHold, DisablesTrapsClearsFlagsAndGivesBothBack)
{
    const TState saved = Now();
    // Every trap asked for (a processor without trapping keeps them off),
    // rounding toward zero, flush-to-zero and default NaN, none of them the
    // default, and every flag raised: a guard that wrote fixed words, or
    // left either register alone, would be seen.
    SetFpcr(saved.Control | kFpcrAllTrapEnables | kFpcrTowardZeroFlushDefaultNan);
    SetFpsr(saved.Status | kFpsrFlags);
    const TState caller = Now();
    TState inside{};
    {
        const Platform::TFloatingPointHold hold;
        inside = Now();
    }
    const TState after = Now();
    SetFpcr(saved.Control);
    SetFpsr(saved.Status);

    ASSERT_EQ(caller.Status & kFpsrFlags, kFpsrFlags) << "no flags to clear";
    ASSERT_EQ(caller.Control & kFpcrTowardZeroFlushDefaultNan, kFpcrTowardZeroFlushDefaultNan);
    EXPECT_EQ(inside.Control & kFpcrAllTrapEnables, 0u);
    EXPECT_EQ(inside.Control & ~kFpcrAllTrapEnables, caller.Control & ~kFpcrAllTrapEnables)
        << "rounding, flush-to-zero and default NaN kept";
    EXPECT_EQ(inside.Status & kFpsrFlags, 0u);
    EXPECT_EQ(after.Control, caller.Control);
    EXPECT_EQ(after.Status, caller.Status);
}

TEST(FloatingPointHold, ClearsFlagsRaisedByArithmeticAndGivesThemBack)
{
    const TState saved = Now();
    SetFpsr(saved.Status & ~kFpsrFlags);
    // A division by zero and an inexact quotient raise their flags.
    volatile double zero = 0;
    volatile double three = 3;
    volatile double quotient = 1 / zero;
    quotient = 1 / three;
    static_cast<void>(quotient);
    const TState caller = Now();
    TState inside{};
    uint64_t raisedInside = 0;
    {
        const Platform::TFloatingPointHold hold;
        inside = Now();
        // What is raised inside stays inside: the caller's flags come back,
        // not these.
        volatile double huge = 1e308;
        volatile double product = huge * huge;
        static_cast<void>(product);
        raisedInside = Fpsr() & kFpsrFlags;
    }
    const TState after = Now();
    SetFpsr(saved.Status);

    ASSERT_NE(caller.Status & 0x2, 0u) << "no divide-by-zero flag to clear";
    ASSERT_NE(caller.Status & 0x10, 0u) << "no inexact flag to clear";
    EXPECT_EQ(inside.Status & kFpsrFlags, 0u);
    EXPECT_NE(raisedInside & 0x4, 0u) << "the overflow inside raised no flag";
    EXPECT_EQ(after.Status, caller.Status);
    EXPECT_EQ(after.Control, caller.Control);
}

}  // namespace

#endif
