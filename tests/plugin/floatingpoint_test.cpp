// Floating point never traps in the host's thread. Hosts built with Pascal
// compilers run with divide-by-zero, invalid and overflow unmasked in both
// the x87 control word and MXCSR (on AArch64: enabled in FPCR, where the
// processor has traps); every field of an image whose aspect ratio divides
// by zero, and of one with inexact values, comes back through both exports
// of the built plugin without an exception, and the caller's settings and
// flags are exactly as they were.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "tests/support/fptraps.h"
#include "tests/support/requestfixture.h"

#if defined(__i386__) || defined(__x86_64__) || defined(__aarch64__)

namespace {

using TestSupport::Image;
using TestSupport::kUntouched;
using TestSupport::Le;
using TestSupport::TAnswer;
using TiffBuilder::TBytes;
using TestSupport::Text;
using TestSupport::TextW;
using TestSupport::Wide;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

struct TImage {
    const char* Name;
    int32_t Width;
    int32_t Height;
    TBytes Orientation;
    double MegaPixels;
    double AspectRatio;  // NaN: not a number
    TBytes MegaPixelsText;
    TBytes AspectRatioText;
};

const TImage kImages[] = {
    // The aspect ratio divides a width by zero: +infinity.
    {"wide.tif", 640, 0, Text("Landscape"), 0.0, kInf, Text("0"), Text("+Inf")},
    // Zero by zero: not a number.
    {"empty.tif", 0, 0, Text("Square"), 0.0, kNan, Text("0"), Text("Nan")},
    // Inexact quotients (0.06 megapixels, a ratio of 2/3): the flags
    // they raise must not reach the caller either.
    {"portrait.tif", 200, 300, Text("Portrait"), 0.06, 0.6666666666666666, Text("0.06"), Text("0.67")},
};

// Answer k of the thirty (the fifteen fields through ContentGetValueW, then
// through ContentGetValue) is the value image has.
void ExpectAnswer(const TImage& image, size_t k, const TAnswer& a)
{
    const struct {
        int32_t Type;
        TBytes Bytes;
    } expected[15] = {
        {1, Le(static_cast<uint32_t>(image.Width), 4)},
        {1, Le(static_cast<uint32_t>(image.Height), 4)},
        {1, Le(24, 4)},
        {1, Le(1, 4)},
        {1, Le(300, 4)},
        {1, Le(150, 4)},
        {11, TextW(u"TIFF")},
        {7, image.Orientation},
        {11, TextW(u"RGB")},
        {2, Le(static_cast<uint64_t>(image.Width) * static_cast<uint64_t>(image.Height), 8)},
        {3, Le(std::bit_cast<uint64_t>(image.MegaPixels), 8)},
        {3, {}},  // checked as a number below
        {8, image.MegaPixelsText},
        {8, image.AspectRatioText},
        {8, Text("LZW")},
    };
    const int32_t field = static_cast<int32_t>(k % 15);
    const char* exportName = k < 15 ? "ContentGetValueW" : "ContentGetValue";
    EXPECT_EQ(a.Result, expected[field].Type) << image.Name << ", " << exportName << ", field " << field;
    if (field == 11) {
        double ratio = 0;
        std::memcpy(&ratio, a.Buffer.data(), sizeof ratio);
        if (std::isnan(image.AspectRatio))
            EXPECT_TRUE(std::isnan(ratio)) << image.Name << ", " << exportName << ": " << ratio;
        else
            EXPECT_EQ(ratio, image.AspectRatio) << image.Name << ", " << exportName;
    } else {
        EXPECT_TRUE(a.Wrote(expected[field].Bytes)) << image.Name << ", " << exportName << ", field " << field;
    }
}

}  // namespace

#endif

#if defined(__i386__) || defined(__x86_64__)

namespace {

// What one request left behind in the caller's floating-point unit.
struct TAfter {
    uint16_t X87Control = 0;
    uint16_t X87Status = 0;
    uint32_t Mxcsr = 0;
};

class FloatingPointTest : public TestSupport::RequestsTest {
protected:
    // Every field of name through both exports, with the traps unmasked
    // around each call only; the checks come after, with the traps masked.
    void AskEveryField(const std::string& name, std::vector<TAnswer>& answers, std::vector<TAfter>& after,
                       uint16_t& x87, uint32_t& mxcsr)
    {
        const std::u16string wide = Wide(name);
        for (const bool ansi : {false, true}) {
            for (int32_t field = 0; field < 15; ++field) {
                TAnswer a;
                a.Buffer.fill(kUntouched);
                TAfter left;
                {
                    const TestSupport::TTrapsUnmasked traps;
                    x87 = traps.X87();
                    mxcsr = traps.Sse();
                    a.Result = ansi ? Host.GetValue(name.c_str(), field, 0, a.Buffer.data(), 64, 0)
                                    : Host.GetValueW(wide.c_str(), field, 0, a.Buffer.data(), 64, 0);
                    left = {TestSupport::X87ControlWord(), TestSupport::X87StatusWord(), TestSupport::Mxcsr()};
                }
                answers.push_back(a);
                after.push_back(left);
            }
        }
    }
};

TEST_F(FloatingPointTest, EveryFieldWithTrapsUnmasked)
{
    for (const TImage& image : kImages) {
        const std::string path = Dir.Write(image.Name, Image(image.Width, image.Height).Build());
        std::vector<TAnswer> answers;
        std::vector<TAfter> after;
        uint16_t x87 = 0;
        uint32_t mxcsr = 0;
        AskEveryField(path, answers, after, x87, mxcsr);
        ASSERT_EQ(answers.size(), 30u);

        // The traps were really unmasked around the calls.
        EXPECT_EQ(x87 & TestSupport::kX87TrapMasks, 0) << image.Name;
        EXPECT_EQ(mxcsr & TestSupport::kMxcsrTrapMasks, 0u) << image.Name;

        for (size_t k = 0; k < answers.size(); ++k) {
            const int32_t field = static_cast<int32_t>(k % 15);
            const char* exportName = k < 15 ? "ContentGetValueW" : "ContentGetValue";
            ExpectAnswer(image, k, answers[k]);
            // The caller's settings exactly as before the call, and no flag of
            // an unmasked exception left pending for its next instruction.
            EXPECT_EQ(after[k].X87Control, x87) << image.Name << ", " << exportName << ", field " << field;
            EXPECT_EQ(after[k].Mxcsr, mxcsr) << image.Name << ", " << exportName << ", field " << field;
            EXPECT_EQ(after[k].X87Status & TestSupport::kX87TrapMasks, 0)
                << image.Name << ", " << exportName << ", field " << field;
        }
    }
}

// The settings the host had before are given back also when the host runs
// with other rounding and precision settings than the defaults.
TEST_F(FloatingPointTest, CallersOtherSettingsAreKept)
{
    const std::string path = Dir.Write("wide.tif", Image(640, 0).Build());
    const std::u16string wide = Wide(path);
    const uint16_t savedX87 = TestSupport::X87ControlWord();
    const uint32_t savedMxcsr = TestSupport::Mxcsr();
    // Round towards zero, 53-bit x87 precision, traps unmasked, and the
    // flush-to-zero and denormals-are-zero bits of MXCSR set.
    const uint16_t x87 = static_cast<uint16_t>((savedX87 & ~0x0F3F) | 0x0C00 | 0x0200 | 0x0032);
    const uint32_t mxcsr = (savedMxcsr & ~0xFFFFu) | 0x6000 | 0x8000 | 0x0040 | 0x1900;
    std::array<int32_t, 15> results{};
    std::array<TAfter, 15> after{};
    for (int32_t field = 0; field < 15; ++field) {
        std::array<uint8_t, 64> buffer{};
        TestSupport::SetX87ControlWord(x87);
        TestSupport::SetMxcsr(mxcsr);
        results[static_cast<size_t>(field)] = Host.GetValueW(wide.c_str(), field, 0, buffer.data(), 64, 0);
        after[static_cast<size_t>(field)] = {TestSupport::X87ControlWord(), TestSupport::X87StatusWord(),
                                             TestSupport::Mxcsr()};
        TestSupport::SetX87ControlWord(savedX87);
        TestSupport::SetMxcsr(savedMxcsr);
    }
    for (size_t field = 0; field < 15; ++field) {
        EXPECT_GT(results[field], 0) << "field " << field;
        EXPECT_EQ(after[field].X87Control, x87) << "field " << field;
        EXPECT_EQ(after[field].Mxcsr, mxcsr) << "field " << field;
    }
}

}  // namespace

#elif defined(__aarch64__)

namespace {

// What one request left in the caller's FPCR and FPSR.
struct TAfter {
    uint64_t Fpcr = 0;
    uint64_t Fpsr = 0;
};

class FloatingPointTest : public TestSupport::RequestsTest {
protected:
    // Every field of name through both exports, with the traps enabled and
    // the flags clear around each call only; the checks come after.
    void AskEveryField(const std::string& name, std::vector<TAnswer>& answers, std::vector<TAfter>& after,
                       uint64_t& fpcr)
    {
        const std::u16string wide = Wide(name);
        for (const bool ansi : {false, true}) {
            for (int32_t field = 0; field < 15; ++field) {
                TAnswer a;
                a.Buffer.fill(kUntouched);
                TAfter left;
                {
                    const TestSupport::TTrapsUnmasked traps;
                    fpcr = traps.Control();
                    a.Result = ansi ? Host.GetValue(name.c_str(), field, 0, a.Buffer.data(), 64, 0)
                                    : Host.GetValueW(wide.c_str(), field, 0, a.Buffer.data(), 64, 0);
                    left = {TestSupport::Fpcr(), TestSupport::Fpsr()};
                }
                answers.push_back(a);
                after.push_back(left);
            }
        }
    }
};

// The flags of the divisions by zero and of the inexact quotients stay in
// the plugin: the caller's FPSR shows none of them afterwards, and its FPCR
// is as it was.
TEST_F(FloatingPointTest, EveryFieldLeavesTheCallersControlAndFlagsAsTheyWere)
{
    for (const TImage& image : kImages) {
        const std::string path = Dir.Write(image.Name, Image(image.Width, image.Height).Build());
        std::vector<TAnswer> answers;
        std::vector<TAfter> after;
        uint64_t fpcr = 0;
        AskEveryField(path, answers, after, fpcr);
        ASSERT_EQ(answers.size(), 30u);
        if (TestSupport::TrapsCanBeEnabled()) {
            EXPECT_EQ(fpcr & TestSupport::kFpcrTrapEnables, TestSupport::kFpcrTrapEnables) << image.Name;
        }
        for (size_t k = 0; k < answers.size(); ++k) {
            ExpectAnswer(image, k, answers[k]);
            EXPECT_EQ(after[k].Fpcr, fpcr) << image.Name << ", answer " << k;
            EXPECT_EQ(after[k].Fpsr & TestSupport::kFpsrFlags, 0u) << image.Name << ", answer " << k;
        }
    }
}

// Other rounding, flush-to-zero and default-NaN settings than the defaults,
// and flags the caller had raised itself, are given back too.
TEST_F(FloatingPointTest, CallersOtherSettingsAndFlagsAreKept)
{
    const std::string path = Dir.Write("wide.tif", Image(640, 0).Build());
    const std::u16string wide = Wide(path);
    const uint64_t savedFpcr = TestSupport::Fpcr();
    const uint64_t savedFpsr = TestSupport::Fpsr();
    const uint64_t fpcr = savedFpcr | TestSupport::kFpcrTowardZeroFlushDefaultNan;
    // Invalid and underflow raised, which nothing in the plugin raises.
    const uint64_t fpsr = (savedFpsr & ~TestSupport::kFpsrFlags) | 0x1 | 0x8;
    std::array<int32_t, 15> results{};
    std::array<TAfter, 15> after{};
    for (int32_t field = 0; field < 15; ++field) {
        std::array<uint8_t, 64> buffer{};
        TestSupport::SetFpcr(fpcr);
        TestSupport::SetFpsr(fpsr);
        results[static_cast<size_t>(field)] = Host.GetValueW(wide.c_str(), field, 0, buffer.data(), 64, 0);
        after[static_cast<size_t>(field)] = {TestSupport::Fpcr(), TestSupport::Fpsr()};
        TestSupport::SetFpcr(savedFpcr);
        TestSupport::SetFpsr(savedFpsr);
    }
    for (size_t field = 0; field < 15; ++field) {
        EXPECT_GT(results[field], 0) << "field " << field;
        EXPECT_EQ(after[field].Fpcr, fpcr) << "field " << field;
        EXPECT_EQ(after[field].Fpsr, fpsr) << "field " << field;
    }
}

}  // namespace

#endif
