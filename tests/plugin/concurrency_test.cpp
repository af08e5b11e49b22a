// Many host threads at once through the loaded plugin's exports: every
// answer must be the right one for the file and field asked, whichever
// thread's request ran before it and whether the request was deferred.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/utf8.h"
#include "tests/support/pluginhost.h"
#include "tests/support/systemfiles.h"
#include "tools/tiffbuilder/tiffbuilder.h"
#include "tests/support/writtenforms.h"
#include "tiffdata/tags.h"

namespace Tag = TiffData::Tag;

namespace {

using TestSupport::Le;
using TiffBuilder::TBytes;
using TestSupport::Text;
using TestSupport::TextW;
using TiffBuilder::TTiffBuilder;

constexpr int32_t kEmpty = -3;  // ft_fieldempty
constexpr int32_t kDelayFlag = 1;
constexpr uint8_t kUntouched = 0xAA;
constexpr int kFields = 15;

// What a file's fifteen fields are, from how it was built.
struct TFacts {
    int32_t Width = 0;
    int32_t Height = 0;
    int32_t BitDepth = 0;
    int32_t Frames = 0;
    int32_t DpiX = 0;  // below 1: the field is empty
    int32_t DpiY = 0;
    std::u16string Format;
    std::string Orientation;
    std::u16string Color;
    std::string MegaPixelsText;
    std::string AspectText;
    std::string Compression;
};

struct TExpectedAnswer {
    int32_t Result = kEmpty;
    TBytes Bytes;  // what the buffer starts with; the rest stays untouched
};

TBytes DoubleBytes(double d) { return Le(std::bit_cast<uint64_t>(d), 8); }

// The field table: values and their written forms.
std::array<TExpectedAnswer, kFields> Answers(const TFacts& f)
{
    const int64_t pixels = int64_t{f.Width} * f.Height;
    std::array<TExpectedAnswer, kFields> a;
    a[0] = {1, Le(static_cast<uint32_t>(f.Width), 4)};
    a[1] = {1, Le(static_cast<uint32_t>(f.Height), 4)};
    a[2] = {1, Le(static_cast<uint32_t>(f.BitDepth), 4)};
    a[3] = {1, Le(static_cast<uint32_t>(f.Frames), 4)};
    a[4] = f.DpiX >= 1 ? TExpectedAnswer{1, Le(static_cast<uint32_t>(f.DpiX), 4)} : TExpectedAnswer{};
    a[5] = f.DpiY >= 1 ? TExpectedAnswer{1, Le(static_cast<uint32_t>(f.DpiY), 4)} : TExpectedAnswer{};
    a[6] = {11, TextW(f.Format)};
    a[7] = {7, Text(f.Orientation)};
    a[8] = {11, TextW(f.Color)};
    a[9] = {2, Le(static_cast<uint64_t>(pixels), 8)};
    a[10] = {3, DoubleBytes(static_cast<double>(pixels) / 1000000.0)};
    a[11] = {3, DoubleBytes(static_cast<double>(f.Width) / static_cast<double>(f.Height))};
    a[12] = {8, Text(f.MegaPixelsText)};
    a[13] = {8, Text(f.AspectText)};
    a[14] = {8, Text(f.Compression)};
    return a;
}

std::array<TExpectedAnswer, kFields> AllEmpty() { return {}; }

struct TFile {
    std::string Path;
    std::u16string Name;
    std::array<TExpectedAnswer, kFields> Expected;
};

// 3000 x 2000 RGB, one page, little-endian.
TBytes RgbTiff()
{
    TTiffBuilder b(false, false);
    b.RgbPage(b.AddIfd(), {.Width = 3000, .Height = 2000, .YResolution = {150, 1}});
    return b.Build();
}
const TFacts kRgbFacts{3000, 2000, 24, 1, 300, 150, u"TIFF", "Landscape", u"RGB", "6.00", "1.50", "None"};

// Three pages of 16-bit grey, big-endian, LZW; the facts come from the first.
TBytes GreyPages()
{
    TTiffBuilder b(true, false);
    for (int k = 0; k < 3; ++k) {
        const int d = b.AddIfd();
        b.Long(d, Tag::ImageWidth, {2000u + static_cast<uint32_t>(k)});
        b.Long(d, Tag::ImageLength, {3000});
        b.Short(d, Tag::BitsPerSample, {16});
        b.Short(d, Tag::Compression, {5});
        b.Short(d, Tag::Photometric, {1});
        b.Rational(d, Tag::XResolution, {{72, 1}});
        b.Rational(d, Tag::YResolution, {{72, 1}});
    }
    return b.Build();
}
const TFacts kGreyFacts{2000, 3000, 16, 3, 72, 72, u"TIFF", "Portrait", u"Grayscale (BlackIsZero)", "6.00", "0.67", "LZW"};

// A BigTIFF palette image without resolution tags: both resolutions empty.
TBytes PaletteBigTiff()
{
    TTiffBuilder b(false, true);
    const int d = b.AddIfd();
    b.Long(d, Tag::ImageWidth, {500});
    b.Long(d, Tag::ImageLength, {500});
    b.Short(d, Tag::BitsPerSample, {8});
    b.Short(d, Tag::Compression, {32773});
    b.Short(d, Tag::Photometric, {3});
    return b.Build();
}
const TFacts kPaletteFacts{500, 500, 8, 1, 0, 0, u"BIG TIFF", "Square", u"Palette", "0.25", "1.00", "PackBits"};

// A DNG: a preview first, a reduced image and then the raw among its SubIFDs.
TBytes Dng()
{
    TTiffBuilder b(false, false);
    const int first = b.AddIfd();
    const int reduced = b.AddSubIfd();
    const int raw = b.AddSubIfd();
    b.Long(first, Tag::NewSubfileType, {1});
    b.Long(first, Tag::ImageWidth, {256});
    b.Long(first, Tag::ImageLength, {171});
    b.Short(first, Tag::BitsPerSample, {8, 8, 8});
    b.Short(first, Tag::Photometric, {2});
    b.SubIfds(first, {reduced, raw});
    b.Bytes(first, Tag::DngVersion, {1, 4, 0, 0});
    b.Long(reduced, Tag::NewSubfileType, {1});
    b.Long(reduced, Tag::ImageWidth, {1024});
    b.Long(reduced, Tag::ImageLength, {683});
    b.Long(raw, Tag::NewSubfileType, {0});
    b.Long(raw, Tag::ImageWidth, {6016});
    b.Long(raw, Tag::ImageLength, {4016});
    b.Short(raw, Tag::BitsPerSample, {16});
    b.Short(raw, Tag::Compression, {7});
    b.Short(raw, Tag::Photometric, {32803});
    b.Rational(raw, Tag::XResolution, {{300, 1}});
    b.Rational(raw, Tag::YResolution, {{300, 1}});
    return b.Build();
}
const TFacts kDngFacts{6016, 4016, 16, 1, 300, 300, u"DNG", "Landscape", u"CFA (Color Filter Array)", "24.16", "1.50",
                       "JPEG Lossless"};

class ConcurrencyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Host.Loaded()) << Host.Error();
        Add("rgb.tif", RgbTiff(), Answers(kRgbFacts));
        Add("grey-pages.tif", GreyPages(), Answers(kGreyFacts));
        Add("palette.tif", PaletteBigTiff(), Answers(kPaletteFacts));
        Add("camera.dng", Dng(), Answers(kDngFacts));
        Add("not-a-tiff.bmp", TBytes{'B', 'M', 0x36, 0, 0, 0, 0, 0, 0, 0, 0x36, 0, 0, 0}, AllEmpty());
        Files.push_back({Dir / "missing.tif", Wide(Dir / "missing.tif"), AllEmpty()});
    }

    void Add(const std::string& name, const TBytes& bytes, const std::array<TExpectedAnswer, kFields>& expected)
    {
        const std::string path = Dir.Write(name, bytes);
        Files.push_back({path, Wide(path), expected});
    }

    static std::u16string Wide(const std::string& utf8) { return Platform::Utf8ToUtf16(utf8); }

    // Runs eight threads of requests. Each request asks thread t's own file
    // or, every other time, the file all threads share; the field goes round
    // all fifteen; with delayed, every third request carries the delay flag.
    // Returns the number of wrong answers and describes the first ones (from
    // this thread: GoogleTest's assertions are not made from the others).
    int Run(int requestsPerThread, bool delayed)
    {
        constexpr int kThreads = 8;
        constexpr int kDescribed = 5;
        std::atomic<int> wrong{0};
        std::array<std::string, kDescribed> described;
        TestSupport::RunConcurrently(kThreads, [&](int t) {
            for (int i = 0; i < requestsPerThread; ++i) {
                const size_t which = i % 2 == 0 ? 0 : static_cast<size_t>(t + i / 2) % Files.size();
                const TFile& file = Files[which];
                const int32_t field = (i + t) % kFields;
                const bool delay = delayed && i % 3 == 0;
                std::array<uint8_t, 64> buffer;
                buffer.fill(kUntouched);
                const int32_t result = Host.GetValueW(file.Name.c_str(), field, 0, buffer.data(),
                                                      static_cast<int32_t>(buffer.size()), delay ? kDelayFlag : 0);
                const TExpectedAnswer& want =
                    delay ? TExpectedAnswer{0, {}} : file.Expected[static_cast<size_t>(field)];
                if (Matches(result, buffer, want))
                    continue;
                if (const int slot = wrong.fetch_add(1); slot < kDescribed) {
                    described[static_cast<size_t>(slot)] =
                        file.Path + " field " + std::to_string(field) + (delay ? " (delayed)" : "") +
                        ": result " + std::to_string(result) + ", expected " + std::to_string(want.Result) +
                        (result == want.Result ? ", but other bytes in the buffer" : "");
                }
            }
        });
        for (const std::string& description : described) {
            if (!description.empty())
                ADD_FAILURE() << description;
        }
        return wrong.load();
    }

    static bool Matches(int32_t result, const std::array<uint8_t, 64>& buffer, const TExpectedAnswer& want)
    {
        if (result != want.Result)
            return false;
        for (size_t k = 0; k < buffer.size(); ++k) {
            if (buffer[k] != (k < want.Bytes.size() ? want.Bytes[k] : kUntouched))
                return false;
        }
        return true;
    }

    TestSupport::TPluginHost& Host = TestSupport::BuiltPlugin();
    TestSupport::TTempDir Dir;
    std::vector<TFile> Files;
};

// 8 x 600 requests, each file's answers taken in turn by every thread, so
// that nearly every request of one thread follows another thread's
// analysis of a different file.
TEST_F(ConcurrencyTest, EveryAnswerIsTheOneForItsFileAndField)
{
    EXPECT_EQ(Run(600, false), 0);
}

// The same with every third request deferred: those answer ft_delayed at
// once and write nothing, while the others go on in the other threads.
TEST_F(ConcurrencyTest, DeferredRequestsAmongOthersWriteNothing)
{
    EXPECT_EQ(Run(600, true), 0);
}

}  // namespace
