// The field catalogue and the detect string, asked directly of the front
// and through the exports of the built plugin.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "plugin/catalogue.h"
#include "tests/support/pluginhost.h"

namespace {

// Each check hands the code under test a 300-byte buffer filled with a marker, then compares the
// whole buffer, so a wrong text and a write past the zero byte both show. The tests of the
// supported fields are parameterised: one body runs against the front's own function and again
// against the loaded library's export, through a shared function pointer type. The detect string
// is asked of the loaded library alone. Both fixtures assert in SetUp that their target exists,
// and GoogleTest then skips the body, so nothing is called through a null pointer.
constexpr char kUntouched = '#';

using TBuffer = std::array<char, 300>;

// The marker occurs in none of the expected texts, so a marker left in place can't be mistaken for
// written output. Each case takes a new buffer, because leftovers of an earlier call would hide a
// missing write.
TBuffer Fresh()
{
    TBuffer b;
    b.fill(kUntouched);
    return b;
}

// The buffer holds text, its zero byte, and nothing written after it.
::testing::AssertionResult Holds(const TBuffer& b, const std::string& text)
{
    // For "abcd", bytes 0 to 3 must be the letters, byte 4 the zero and bytes 5 to 299 the marker.
    // An empty text still requires a zero at byte 0, which is what sets it apart from Untouched.
    for (size_t k = 0; k < b.size(); ++k) {
        const char want = k < text.size() ? text[k] : k == text.size() ? '\0' : kUntouched;
        if (b[k] != want)
            return ::testing::AssertionFailure() << "byte " << k << " differs; buffer starts \""
                                                 << std::string(b.data(), std::min<size_t>(40, b.size())) << "\"";
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult Untouched(const TBuffer& b)
{
    for (size_t k = 0; k < b.size(); ++k) {
        if (b[k] != kUntouched)
            return ::testing::AssertionFailure() << "byte " << k << " was written";
    }
    return ::testing::AssertionSuccess();
}

TEST(CopyText, AtMostMaxlenMinusOneCharactersAndAZero)
{
    // With five characters to copy, 5 keeps four of them and 6 is the first maxlen that holds the
    // whole text. 7 and 300 show that spare room is left alone and not padded with zeros.
    const struct {
        int32_t Maxlen;
        const char* Text;
    } cases[] = {{1, ""}, {2, "a"}, {5, "abcd"}, {6, "abcde"}, {7, "abcde"}, {300, "abcde"}};
    for (const auto& c : cases) {
        TBuffer b = Fresh();
        Plugin::CopyText("abcde", b.data(), c.Maxlen);
        EXPECT_TRUE(Holds(b, c.Text)) << "maxlen " << c.Maxlen;
    }
    // An empty source still has to terminate the buffer.
    TBuffer b = Fresh();
    Plugin::CopyText("", b.data(), 10);
    EXPECT_TRUE(Holds(b, ""));
}

TEST(CopyText, NoRoomForTheZeroWritesNothing)
{
    // INT32_MIN is included because maxlen - 1 can't be represented there, so the room has to be
    // judged without relying on that subtraction.
    for (const int32_t maxlen : {0, -1, INT32_MIN}) {
        TBuffer b = Fresh();
        Plugin::CopyText("abcde", b.data(), maxlen);
        EXPECT_TRUE(Untouched(b)) << "maxlen " << maxlen;
    }
}

// ContentGetSupportedField, once as the front's function and once as the
// built plugin exports it.
using TGetSupportedField = int32_t(int32_t, char*, char*, int32_t);

// The export in the host's calling convention, behind the front's signature.
int32_t CallExported(int32_t index, char* name, char* units, int32_t maxlen)
{
    return TestSupport::BuiltPlugin().GetSupportedField(index, name, units, maxlen);
}

// Get is a function that finds the implementation, not the implementation itself. The library is
// therefore looked up when a test's SetUp runs, not while the parameter list is being built, and a
// failed load is reported as a failure of that test.
struct TImplementation {
    const char* Name;
    TGetSupportedField* (*Get)();
};

TGetSupportedField* Direct() { return &Plugin::GetSupportedField; }
// CallExported is itself never null, so the export's pointer is tested here; otherwise SetUp would
// accept a missing export and the first call would go through a null pointer.
TGetSupportedField* Exported() { return TestSupport::BuiltPlugin().GetSupportedField != nullptr ? &CallExported : nullptr; }

// GoogleTest finds this overload through the argument's namespace and prints the name instead of
// the raw bytes of the struct.
void PrintTo(const TImplementation& i, std::ostream* os) { *os << i.Name; }

class SupportedFieldTest : public ::testing::TestWithParam<TImplementation> {
protected:
    void SetUp() override
    {
        Get = GetParam().Get();
        ASSERT_NE(Get, nullptr) << TestSupport::BuiltPlugin().Error();
    }
    TGetSupportedField* Get = nullptr;
};

TEST_P(SupportedFieldTest, TheFifteenFields)
{
    // The position in this array is the field index that hosts ask for, so the order matters as
    // much as the names. The values are written out here and not read from Plugin::Fields, so that
    // a changed table shows as a failure.
    const struct {
        const char* Name;
        int32_t Type;
    } expected[] = {{"Width", 1},       {"Height", 1},     {"Bit Depth", 1},  {"Frames", 1},
                    {"DpiX", 1},        {"DpiY", 1},       {"Format", 11},    {"Orientation", 7},
                    {"Color", 11},      {"Pixels", 2},     {"MegaPixels", 3}, {"Aspect Ratio", 3},
                    {"MP Str", 8},      {"AR Str", 8},     {"Compression", 8}};
    for (int32_t i = 0; i < 15; ++i) {
        TBuffer name = Fresh();
        TBuffer units = Fresh();
        EXPECT_EQ(Get(i, name.data(), units.data(), 260), expected[i].Type) << "index " << i;
        EXPECT_TRUE(Holds(name, expected[i].Name)) << "index " << i;
        // Index 7 alone has units, its possible values separated by bars; the others must still
        // get an empty, terminated text.
        EXPECT_TRUE(Holds(units, i == 7 ? "Square|Landscape|Portrait" : "")) << "index " << i;
    }
}

TEST_P(SupportedFieldTest, IndicesOutsideTheCatalogueWriteNothing)
{
    // 15 is the first index past the end. The answer there is 0, and neither buffer gets even a
    // zero byte.
    for (const int32_t index : {15, 16, -1, INT32_MIN, INT32_MAX}) {
        TBuffer name = Fresh();
        TBuffer units = Fresh();
        EXPECT_EQ(Get(index, name.data(), units.data(), 260), 0) << "index " << index;
        EXPECT_TRUE(Untouched(name)) << "index " << index;
        EXPECT_TRUE(Untouched(units)) << "index " << index;
    }
}

TEST_P(SupportedFieldTest, ShortBuffersCutTheTexts)
{
    // One maxlen limits both buffers separately. The units of field 7 have 25 characters, so 26
    // holds them whole and 25 drops the last letter, while the 11-character name is complete in
    // both cases. At 10, each text is cut to nine characters.
    const struct {
        int32_t Index;
        int32_t Maxlen;
        const char* Name;
        const char* Units;
        int32_t Type;
    } cases[] = {
        {2, 5, "Bit ", "", 1},
        {7, 10, "Orientati", "Square|La", 7},
        {7, 26, "Orientation", "Square|Landscape|Portrait", 7},
        {7, 25, "Orientation", "Square|Landscape|Portrai", 7},
        {6, 1, "", "", 11},
        {11, 7, "Aspect", "", 3},
    };
    for (const auto& c : cases) {
        TBuffer name = Fresh();
        TBuffer units = Fresh();
        EXPECT_EQ(Get(c.Index, name.data(), units.data(), c.Maxlen), c.Type) << "index " << c.Index;
        EXPECT_TRUE(Holds(name, c.Name)) << "index " << c.Index << ", maxlen " << c.Maxlen;
        EXPECT_TRUE(Holds(units, c.Units)) << "index " << c.Index << ", maxlen " << c.Maxlen;
    }
}

TEST_P(SupportedFieldTest, NoRoomForTheZeroStillGivesTheType)
{
    // The type doesn't depend on the room for the texts: a host that passes no usable length still
    // learns it.
    for (const int32_t maxlen : {0, -1}) {
        for (const int32_t index : {0, 7, 8}) {
            TBuffer name = Fresh();
            TBuffer units = Fresh();
            EXPECT_EQ(Get(index, name.data(), units.data(), maxlen), Plugin::Fields[static_cast<size_t>(index)].Type);
            EXPECT_TRUE(Untouched(name)) << "index " << index << ", maxlen " << maxlen;
            EXPECT_TRUE(Untouched(units)) << "index " << index << ", maxlen " << maxlen;
        }
    }
}

// The last argument turns each parameter into the suffix of its test name. GoogleTest accepts only
// letters, digits and underscores there.
INSTANTIATE_TEST_SUITE_P(Front, SupportedFieldTest, ::testing::Values(TImplementation{"Direct", &Direct},
                                                                      TImplementation{"Exported", &Exported}),
                         [](const auto& param) { return std::string(param.param.Name); });

class ExportsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(Host.Loaded()) << Host.Error(); }
    TestSupport::TPluginHost& Host = TestSupport::BuiltPlugin();
};

TEST_F(ExportsTest, DetectStringCutToTheBuffer)
{
    // The full string has 34 characters, so 35 is the smallest maxlen that holds it with its zero,
    // and 34 loses the closing quote. The cut falls at a character count and may split a term, as
    // at 10.
    const struct {
        int32_t Maxlen;
        const char* Text;
    } cases[] = {{10, "EXT=\"TIFF"},
                 {34, "EXT=\"TIFF\" | EXT=\"TIF\" | EXT=\"DNG"},
                 {35, "EXT=\"TIFF\" | EXT=\"TIF\" | EXT=\"DNG\""},
                 {260, "EXT=\"TIFF\" | EXT=\"TIF\" | EXT=\"DNG\""},
                 {1, ""}};
    for (const auto& c : cases) {
        TBuffer b = Fresh();
        Host.GetDetectString(b.data(), c.Maxlen);
        EXPECT_TRUE(Holds(b, c.Text)) << "maxlen " << c.Maxlen;
    }
    for (const int32_t maxlen : {0, -1}) {
        TBuffer b = Fresh();
        Host.GetDetectString(b.data(), maxlen);
        EXPECT_TRUE(Untouched(b)) << "maxlen " << maxlen;
    }
}

}  // namespace
