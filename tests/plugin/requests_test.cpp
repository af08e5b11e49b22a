// Value requests through the exports of the built plugin, as a host makes
// them: deferral, the existence test, the last-file cache, names, written
// forms and buffer limits. Every request also checks that it left no file
// descriptor open behind it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <bit>
#include <cfenv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <future>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "platform/utf8.h"
#include "tests/support/pluginhost.h"
#include "tests/support/tiffbuilder.h"
#include "tests/support/writtenforms.h"

namespace {

using TestSupport::Le;
using TestSupport::TBytes;
using TestSupport::Text;
using TestSupport::TextW;
using TestSupport::TTiffBuilder;

constexpr int32_t kEmpty = -3;  // ft_fieldempty
constexpr uint8_t kUntouched = 0xAA;

// A one-directory image: RGB, 8 bits a sample, LZW, 300 by 150 dots.
TTiffBuilder Image(int32_t width, int32_t height, bool bigEndian = false, bool bigTiff = false)
{
    TTiffBuilder b(bigEndian, bigTiff);
    const int d = b.AddIfd();
    b.Long(d, 256, {static_cast<uint32_t>(width)});
    b.Long(d, 257, {static_cast<uint32_t>(height)});
    b.Short(d, 258, {8, 8, 8});
    b.Short(d, 259, {5});
    b.Short(d, 262, {2});
    b.Short(d, 277, {3});
    b.Rational(d, 282, {{300, 1}});
    b.Rational(d, 283, {{150, 1}});
    return b;
}

TBytes Tiff(int32_t width, int32_t height) { return Image(width, height).Build(); }

std::u16string Wide(const std::string& utf8) { return Platform::Utf8ToUtf16(utf8); }

struct TAnswer {
    int32_t Result = 0;
    std::array<uint8_t, 64> Buffer{};

    // The leading bytes are exactly `expected` and the rest is untouched.
    ::testing::AssertionResult Wrote(const TBytes& expected) const
    {
        for (size_t k = 0; k < Buffer.size(); ++k) {
            const uint8_t want = k < expected.size() ? expected[k] : kUntouched;
            if (Buffer[k] != want)
                return ::testing::AssertionFailure()
                       << "byte " << k << " is " << int{Buffer[k]} << ", expected " << int{want};
        }
        return ::testing::AssertionSuccess();
    }
    ::testing::AssertionResult Untouched() const { return Wrote({}); }
};

class RequestsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(Host.Loaded()) << Host.Error(); }

    // ContentGetValueW with the name in UTF-16.
    TAnswer Ask(const std::string& name, int32_t field, int32_t maxlen = 64, int32_t flags = 0)
    {
        const std::u16string wide = Wide(name);
        return Request(name, [&](void* buffer) {
            return Host.GetValueW(wide.c_str(), field, 0, buffer, maxlen, flags);
        });
    }

    // ContentGetValue with the name as 8-bit text.
    TAnswer AskAnsi(const std::string& name, int32_t field, int32_t maxlen = 64, int32_t flags = 0)
    {
        return Request(name, [&](void* buffer) {
            return Host.GetValue(name.c_str(), field, 0, buffer, maxlen, flags);
        });
    }

    // The Width field, or nothing when the answer is not a 32-bit number.
    std::optional<int32_t> Width(const std::string& name)
    {
        const TAnswer a = Ask(name, 0);
        if (a.Result != 1)
            return std::nullopt;
        int32_t w = 0;
        std::memcpy(&w, a.Buffer.data(), sizeof w);
        return w;
    }

    template <typename F>
    TAnswer Request(const std::string& name, F call)
    {
        TAnswer a;
        a.Buffer.fill(kUntouched);
        const int before = TestSupport::OpenDescriptorCount();
        a.Result = call(a.Buffer.data());
        EXPECT_EQ(TestSupport::OpenDescriptorCount(), before) << "a descriptor stayed open after asking " << name;
        return a;
    }

    TestSupport::TPluginHost& Host = TestSupport::BuiltPlugin();
    TestSupport::TTempDir Dir;
};

// Changes the working folder for the length of a test.
class TWorkingFolder {
public:
    explicit TWorkingFolder(const std::string& path) : Saved(std::filesystem::current_path())
    {
        std::filesystem::current_path(path);
    }
    ~TWorkingFolder() { std::filesystem::current_path(Saved); }
    TWorkingFolder(const TWorkingFolder&) = delete;
    TWorkingFolder& operator=(const TWorkingFolder&) = delete;

private:
    std::filesystem::path Saved;
};

// ---- Deferred requests ----------------------------------------------------

TEST_F(RequestsTest, DelayFlagAnswersAtOnceAndTouchesNothing)
{
    const std::string image = Dir.Write("image.tif", Tiff(640, 480));
    for (const int32_t flags : {1, 3, -1}) {
        for (const int32_t field : {0, 6, 11, 14, 15, 99, -1}) {
            for (const std::string& name : {image, Dir / "missing.tif", Dir.Path(), std::string()}) {
                const TAnswer a = Ask(name, field, 64, flags);
                EXPECT_EQ(a.Result, 0) << name << ", field " << field << ", flags " << flags;
                EXPECT_TRUE(a.Untouched()) << name << ", field " << field;
                const TAnswer b = AskAnsi(name, field, 64, flags);
                EXPECT_EQ(b.Result, 0) << name << ", field " << field << ", flags " << flags;
                EXPECT_TRUE(b.Untouched()) << name << ", field " << field;
            }
        }
    }
    // Not even the name or the buffer is looked at.
    EXPECT_EQ(Host.GetValueW(nullptr, 0, 0, nullptr, 64, 1), 0);
    EXPECT_EQ(Host.GetValue(nullptr, 0, 0, nullptr, 64, 1), 0);
}

TEST_F(RequestsTest, DelayFlagDoesNotAnalyse)
{
    const std::string a = Dir.Write("a.tif", Tiff(100, 10));
    const std::string b = Dir.Write("b.tif", Tiff(200, 10));
    EXPECT_EQ(Width(a), 100);
    Dir.Write("a.tif", Tiff(101, 10));
    // Had the deferred request analysed b, a would be read afresh below.
    EXPECT_EQ(Ask(b, 0, 64, 1).Result, 0);
    EXPECT_EQ(Width(a), 100);
}

TEST_F(RequestsTest, OtherFlagBitsAreIgnored)
{
    const std::string image = Dir.Write("image.tif", Tiff(640, 480));
    for (const int32_t flags : {0, 2, 4, -2}) {
        const TAnswer a = Ask(image, 0, 64, flags);
        EXPECT_EQ(a.Result, 1) << "flags " << flags;
        EXPECT_TRUE(a.Wrote(Le(640, 4))) << "flags " << flags;
    }
}

// ---- Written forms and buffer limits --------------------------------------

TEST_F(RequestsTest, EveryFieldsWrittenForm)
{
    const struct {
        const char* Name;
        bool BigEndian;
        bool BigTiff;
        std::u16string Format;
    } files[] = {{"ii.tif", false, false, u"TIFF"},
                 {"mm.tif", true, false, u"TIFF"},
                 {"ii-big.tif", false, true, u"BIG TIFF"},
                 {"mm-big.tif", true, true, u"BIG TIFF"}};
    for (const auto& f : files) {
        // Two frames: the second directory is a 1 x 1 thumbnail.
        TTiffBuilder b = Image(3000, 2000, f.BigEndian, f.BigTiff);
        const int thumb = b.AddIfd();
        b.Long(thumb, 256, {1});
        b.Long(thumb, 257, {1});
        const std::string path = Dir.Write(f.Name, b.Build());

        const struct {
            int32_t Field;
            int32_t Type;
            TBytes Bytes;
        } fields[] = {
            {0, 1, Le(3000, 4)},
            {1, 1, Le(2000, 4)},
            {2, 1, Le(24, 4)},
            {3, 1, Le(2, 4)},
            {4, 1, Le(300, 4)},
            {5, 1, Le(150, 4)},
            {6, 11, TextW(f.Format)},
            {7, 7, Text("Landscape")},
            {8, 11, TextW(u"RGB")},
            {9, 2, Le(6000000, 8)},
            {10, 3, Le(std::bit_cast<uint64_t>(6.0), 8)},
            {11, 3, Le(std::bit_cast<uint64_t>(1.5), 8)},
            {12, 8, Text("6.00")},
            {13, 8, Text("1.50")},
            {14, 8, Text("LZW")},
        };
        for (const auto& field : fields) {
            const TAnswer a = Ask(path, field.Field);
            EXPECT_EQ(a.Result, field.Type) << f.Name << ", field " << field.Field;
            EXPECT_TRUE(a.Wrote(field.Bytes)) << f.Name << ", field " << field.Field;
        }
    }
}

TEST_F(RequestsTest, BufferLimits)
{
    TTiffBuilder big = Image(3000, 2000, false, true);
    const std::string bigTiff = Dir.Write("big.tif", big.Build());
    const std::string plain = Dir.Write("plain.tif", Tiff(3000, 2000));
    const struct {
        const std::string& Path;
        int32_t Field;
        int32_t Maxlen;
        int32_t Result;
        TBytes Bytes;
    } cases[] = {
        {bigTiff, 6, 10, 11, TextW(u"BIG")},  // 8 bytes of the 10
        {plain, 7, 5, 7, Text("Land")},
        {plain, 13, 4, 8, Text("1.5")},
        {plain, 14, 2, 8, Text("L")},
        {plain, 8, 2, 11, TextW(u"")},
        {plain, 0, 4, 1, Le(3000, 4)},
        {plain, 9, 8, 2, Le(6000000, 8)},
        // Too small for the value: nothing written, and no value.
        {plain, 0, 3, kEmpty, {}},
        {plain, 4, 0, kEmpty, {}},
        {plain, 9, 7, kEmpty, {}},
        {plain, 10, 7, kEmpty, {}},
        {plain, 11, 4, kEmpty, {}},
        {plain, 12, 1, kEmpty, {}},
        {plain, 6, 1, kEmpty, {}},
        {plain, 14, 0, kEmpty, {}},
        {plain, 13, -1, kEmpty, {}},
    };
    for (const auto& c : cases) {
        const TAnswer a = Ask(c.Path, c.Field, c.Maxlen);
        EXPECT_EQ(a.Result, c.Result) << c.Path << ", field " << c.Field << ", maxlen " << c.Maxlen;
        EXPECT_TRUE(a.Wrote(c.Bytes)) << c.Path << ", field " << c.Field << ", maxlen " << c.Maxlen;
    }
}

TEST_F(RequestsTest, ResolutionBelowOneIsEmpty)
{
    const struct {
        const char* Name;
        std::optional<std::pair<uint32_t, uint32_t>> Resolution;
        int32_t Result;
    } cases[] = {{"none.tif", std::nullopt, kEmpty}, {"third.tif", {{1, 3}}, kEmpty}, {"one.tif", {{1, 1}}, 1}};
    for (const auto& c : cases) {
        TTiffBuilder b;
        const int d = b.AddIfd();
        b.Long(d, 256, {10});
        b.Long(d, 257, {10});
        if (c.Resolution)
            b.Rational(d, 282, {*c.Resolution});
        const std::string path = Dir.Write(c.Name, b.Build());
        const TAnswer a = Ask(path, 4);
        EXPECT_EQ(a.Result, c.Result) << c.Name;
        EXPECT_TRUE(a.Wrote(c.Result == 1 ? Le(1, 4) : TBytes{})) << c.Name;
    }
}

TEST_F(RequestsTest, DefaultParamsWithoutAStructure)
{
    const std::string image = Dir.Write("image.tif", Tiff(3000, 2000));
    Host.SetDefaultParams(nullptr);
    EXPECT_TRUE(Ask(image, 12).Wrote(Text("6.00")));
    EXPECT_TRUE(Ask(image, 13).Wrote(Text("1.50")));
    Host.SetDefaultParams(nullptr);
    EXPECT_TRUE(Ask(image, 13).Wrote(Text("1.50")));
}

TEST_F(RequestsTest, ZeroHeightWithTrapsUnmasked)
{
    const std::string wide = Dir.Write("wide.tif", Tiff(640, 0));
    const std::string empty = Dir.Write("empty.tif", Tiff(0, 0));
    std::vector<TAnswer> answers[2];
    int enabledAfter = 0;
    const int enabledBefore = fegetexcept();
    std::feclearexcept(FE_ALL_EXCEPT);
    feenableexcept(FE_DIVBYZERO | FE_INVALID | FE_OVERFLOW);
    for (int32_t field = 0; field < 15; ++field) {
        answers[0].push_back(Ask(wide, field));
        answers[1].push_back(Ask(empty, field));
    }
    enabledAfter = fegetexcept();
    fedisableexcept(FE_ALL_EXCEPT);
    feenableexcept(enabledBefore);

    EXPECT_EQ(enabledAfter, FE_DIVBYZERO | FE_INVALID | FE_OVERFLOW);
    const auto ratio = [](const TAnswer& a) {
        double x = 0;
        std::memcpy(&x, a.Buffer.data(), sizeof x);
        return x;
    };
    EXPECT_EQ(answers[0][11].Result, 3);
    EXPECT_EQ(ratio(answers[0][11]), std::numeric_limits<double>::infinity());
    EXPECT_TRUE(answers[0][13].Wrote(Text("+Inf")));
    EXPECT_TRUE(answers[0][7].Wrote(Text("Landscape")));
    EXPECT_EQ(answers[1][11].Result, 3);
    EXPECT_TRUE(std::isnan(ratio(answers[1][11])));
    EXPECT_TRUE(answers[1][13].Wrote(Text("Nan")));
    EXPECT_TRUE(answers[1][7].Wrote(Text("Square")));
    for (const auto& file : answers) {
        EXPECT_TRUE(file[9].Wrote(Le(0, 8)));
        EXPECT_TRUE(file[10].Wrote(Le(std::bit_cast<uint64_t>(0.0), 8)));
        EXPECT_TRUE(file[12].Wrote(Text("0")));
        for (int32_t field = 0; field < 15; ++field)  // every field has a value
            EXPECT_GT(file[static_cast<size_t>(field)].Result, 0) << "field " << field;
    }
}

// ---- Which names pass ------------------------------------------------------

TEST_F(RequestsTest, MissingFilesAndFolders)
{
    const std::string image = Dir.Write("image.tif", Tiff(640, 480));
    std::filesystem::create_directory(Dir / "folder.tif");
    for (const std::string& name : {Dir / "missing.tif", Dir / "folder.tif", Dir.Path(), Dir.Path() + "/",
                                    image + "/", image + "/inner.tif", std::string(), Dir / "missing/x.tif"}) {
        for (int32_t field = 0; field < 15; ++field) {
            const TAnswer a = Ask(name, field);
            EXPECT_EQ(a.Result, kEmpty) << "\"" << name << "\", field " << field;
            EXPECT_TRUE(a.Untouched()) << "\"" << name << "\", field " << field;
        }
    }
}

TEST_F(RequestsTest, SymbolicLinks)
{
    namespace fs = std::filesystem;
    fs::create_directories(Dir / "data/sub");
    fs::create_directories(Dir / "links");
    Dir.Write("data/a.tif", Tiff(111, 1));
    Dir.Write("links/local.tif", Tiff(222, 1));
    fs::create_symlink(Dir / "data/a.tif", Dir / "links/absolute.tif");
    fs::create_symlink("../data/a.tif", Dir / "links/relative.tif");  // counted from links/, not the working folder
    fs::create_symlink("local.tif", Dir / "links/beside.tif");
    fs::create_symlink("absolute.tif", Dir / "links/chain.tif");     // a link to a link to a file
    fs::create_symlink("../data/sub", Dir / "links/folder.tif");
    fs::create_symlink("gone.tif", Dir / "links/dangling.tif");
    fs::create_symlink("dangling.tif", Dir / "links/to-dangling.tif");
    fs::create_symlink("loop.tif", Dir / "links/loop.tif");

    const struct {
        const char* Name;
        std::optional<int32_t> Width;
    } cases[] = {{"links/absolute.tif", 111}, {"links/relative.tif", 111}, {"links/beside.tif", 222},
                 {"links/chain.tif", 111},    {"links/folder.tif", {}},    {"links/dangling.tif", {}},
                 {"links/to-dangling.tif", {}}, {"links/loop.tif", {}}};
    for (const auto& c : cases)
        EXPECT_EQ(Width(Dir / c.Name), c.Width) << c.Name;

    // Relative names, with the working folder elsewhere than the links.
    const TWorkingFolder cwd(Dir / "data/sub");
    EXPECT_EQ(Width("../../links/relative.tif"), 111);
    EXPECT_EQ(Width("../../links/beside.tif"), 222);
    EXPECT_EQ(Width("../../links/dangling.tif"), std::nullopt);
}

TEST_F(RequestsTest, FifoIsRefusedWithoutWaiting)
{
    const std::string fifo = Dir / "pipe.tif";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto answer = std::async(std::launch::async, [&] { return Ask(fifo, 0); });
    if (answer.wait_for(std::chrono::seconds(10)) == std::future_status::timeout) {
        ADD_FAILURE() << "the request waits for a writer to the FIFO";
        // Give the blocked open its writer so that the test can end.
        const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0)
            ::close(writer);
    }
    const TAnswer a = answer.get();
    EXPECT_EQ(a.Result, kEmpty);
    EXPECT_TRUE(a.Untouched());
}

TEST_F(RequestsTest, UnreadableFile)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "running as root, where file permissions do not refuse reading";
    const std::string image = Dir.Write("locked.tif", Tiff(640, 480));
    ASSERT_EQ(::chmod(image.c_str(), 0), 0);
    const TAnswer a = Ask(image, 0);
    EXPECT_EQ(a.Result, kEmpty);
    EXPECT_TRUE(a.Untouched());
    // The open failure is not remembered: once readable, the file is read.
    ASSERT_EQ(::chmod(image.c_str(), 0600), 0);
    EXPECT_EQ(Width(image), 640);
}

TEST_F(RequestsTest, FileInAFolderWithoutSearchPermission)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "running as root, where folder permissions do not refuse access";
    std::filesystem::create_directory(Dir / "closed");
    const std::string image = Dir.Write("closed/image.tif", Tiff(640, 480));
    ASSERT_EQ(::chmod((Dir / "closed").c_str(), 0600), 0);  // listable, not searchable
    const TAnswer a = Ask(image, 0);
    EXPECT_EQ(a.Result, kEmpty);  // it is there, but cannot be opened
    EXPECT_TRUE(a.Untouched());
    ASSERT_EQ(::chmod((Dir / "closed").c_str(), 0700), 0);
    EXPECT_EQ(Width(image), 640);
}

TEST_F(RequestsTest, FileHeldOpenForWritingIsRead)
{
    const std::string image = Dir.Write("busy.tif", Tiff(640, 480));
    const int writer = ::open(image.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(writer, 0);
    EXPECT_EQ(Width(image), 640);
    ::close(writer);
}

TEST_F(RequestsTest, NamesAsUtf8AndUtf16)
{
    const std::string name = "Bild \xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80.tif";  // a, euro sign, an emoji
    const std::string image = Dir.Write(name, Tiff(640, 480));
    const TAnswer ansi = AskAnsi(image, 0);
    EXPECT_EQ(ansi.Result, 1);
    EXPECT_TRUE(ansi.Wrote(Le(640, 4)));

    // Both exports reach the same cache entry: the file is read once.
    Dir.Write(name, Tiff(641, 480));
    EXPECT_EQ(Width(image), 640);
    EXPECT_TRUE(AskAnsi(image, 1).Wrote(Le(480, 4)));

    // A name that is not valid UTF-8 does not reach the file.
    const std::string mangled = Dir / "Bild \xC3.tif";
    Dir.Write("Bild \xC3.tif", Tiff(10, 10));
    EXPECT_EQ(AskAnsi(mangled, 0).Result, kEmpty);
}

TEST_F(RequestsTest, LongNamesWorkAsTheyAre)
{
    std::string folder = Dir.Path();
    while (folder.size() < 400)
        folder += "/a-rather-long-folder-name-to-pass-two-hundred-and-fifty-six";
    std::filesystem::create_directories(folder);
    const std::string image = Dir.Write(folder.substr(Dir.Path().size() + 1) + "/image.tif", Tiff(640, 480));
    ASSERT_GT(Wide(image).size(), 256u);
    EXPECT_EQ(Width(image), 640);
    EXPECT_TRUE(AskAnsi(image, 1).Wrote(Le(480, 4)));
}

// ---- The last-file cache ----------------------------------------------------

TEST_F(RequestsTest, RewrittenFileKeepsItsSummaryUntilAnotherNameIsAsked)
{
    const std::string a = Dir.Write("a.tif", Tiff(100, 10));
    const std::string b = Dir.Write("b.tif", Tiff(200, 10));
    EXPECT_EQ(Width(a), 100);
    Dir.Write("a.tif", Tiff(101, 20));
    EXPECT_EQ(Width(a), 100);
    EXPECT_TRUE(Ask(a, 1).Wrote(Le(10, 4)));
    // Even a file that is no image any more keeps the summary.
    Dir.Write("a.tif", std::string("not an image"));
    EXPECT_EQ(Width(a), 100);
    Dir.Write("a.tif", Tiff(101, 20));
    EXPECT_EQ(Width(b), 200);
    EXPECT_EQ(Width(a), 101);
}

TEST_F(RequestsTest, AnyOtherSpellingOfTheNameReadsTheFileAgain)
{
    const std::string image = Dir.Write("pic.tif", Tiff(100, 10));
    std::filesystem::create_hard_link(image, Dir / "PIC.TIF");  // the same file under an upper-case name
    const std::string spellings[] = {Dir / "PIC.TIF", Dir / "./pic.tif", Dir.Path() + "//pic.tif"};
    int32_t width = 100;
    EXPECT_EQ(Width(image), width);
    for (const std::string& other : spellings) {
        Dir.Write("pic.tif", Tiff(++width, 10));  // rewritten in place: both names see it
        EXPECT_EQ(Width(other), width) << other;
        EXPECT_EQ(Width(other), width) << other;
    }
}

TEST_F(RequestsTest, FailedOpenKeepsThePreviousFile)
{
    const std::string a = Dir.Write("a.tif", Tiff(100, 10));
    const std::string fifo = Dir / "b.tif";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);  // passes the existence test, cannot be opened as a file
    EXPECT_EQ(Width(a), 100);
    Dir.Write("a.tif", Tiff(101, 10));
    EXPECT_EQ(Width(fifo), std::nullopt);
    EXPECT_EQ(Width(a), 100);  // still the cached summary
    if (::geteuid() != 0) {
        const std::string locked = Dir.Write("c.tif", Tiff(300, 10));
        ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
        EXPECT_EQ(Width(locked), std::nullopt);
        EXPECT_EQ(Width(a), 100);
    }
    // The open is tried again on the next request for the same name.
    std::filesystem::remove(fifo);
    Dir.Write("b.tif", Tiff(200, 10));
    EXPECT_EQ(Width(fifo), 200);
}

TEST_F(RequestsTest, MissingFileKeepsThePreviousFile)
{
    const std::string a = Dir.Write("a.tif", Tiff(100, 10));
    EXPECT_EQ(Width(a), 100);
    Dir.Write("a.tif", Tiff(101, 10));
    EXPECT_EQ(Width(Dir / "missing.tif"), std::nullopt);
    std::filesystem::create_directory(Dir / "folder.tif");
    EXPECT_EQ(Width(Dir / "folder.tif"), std::nullopt);
    EXPECT_EQ(Width(a), 100);
}

TEST_F(RequestsTest, FileWithoutASummaryIsNotReadAgain)
{
    const std::string text = Dir.Write("text.tif", std::string("II*\0 this is no image", 21));
    const std::string other = Dir.Write("other.tif", Tiff(200, 10));
    for (int32_t field = 0; field < 15; ++field) {
        const TAnswer a = Ask(text, field);
        EXPECT_EQ(a.Result, kEmpty) << "field " << field;
        EXPECT_TRUE(a.Untouched()) << "field " << field;
    }
    // Now an image, but the name is still the cached one without a summary.
    Dir.Write("text.tif", Tiff(100, 10));
    EXPECT_EQ(Width(text), std::nullopt);
    EXPECT_EQ(Width(other), 200);
    EXPECT_EQ(Width(text), 100);
}

TEST_F(RequestsTest, IndexOutsideTheCatalogueStillCachesTheFile)
{
    const std::string image = Dir.Write("image.tif", Tiff(100, 10));
    for (const int32_t field : {15, -1}) {
        Dir.Write("image.tif", Tiff(100 - field, 10));
        const std::string other = Dir.Write("other.tif", Tiff(5, 5));
        EXPECT_EQ(Width(other), 5);
        const TAnswer a = Ask(image, field);
        EXPECT_EQ(a.Result, kEmpty) << "field " << field;
        EXPECT_TRUE(a.Untouched()) << "field " << field;
        Dir.Write("image.tif", Tiff(1, 1));
        EXPECT_EQ(Width(image), 100 - field) << "field " << field;  // read by the request for the bad index
    }
}

// Requests from several host threads at once are answered one after the
// other: each sees the summary of the file it named, never another's.
TEST_F(RequestsTest, ConcurrentRequestsEachGetTheirOwnFile)
{
    std::vector<std::string> files;
    for (int k = 0; k < 4; ++k)
        files.push_back(Dir.Write("f" + std::to_string(k) + ".tif", Tiff(1000 + k, 10 + k)));
    std::vector<std::future<int>> threads;
    for (int t = 0; t < 8; ++t) {
        threads.push_back(std::async(std::launch::async, [&, t] {
            int wrong = 0;
            for (int i = 0; i < 300; ++i) {
                const size_t k = static_cast<size_t>(t + i) % files.size();
                const std::u16string name = Wide(files[k]);
                const int32_t field = i % 2;  // width, then height
                int32_t value = 0;
                const int32_t result = Host.GetValueW(name.c_str(), field, 0, &value, sizeof value, 0);
                const int32_t expected = field == 0 ? 1000 + static_cast<int32_t>(k) : 10 + static_cast<int32_t>(k);
                if (result != 1 || value != expected)
                    ++wrong;
            }
            return wrong;
        }));
    }
    for (auto& thread : threads)
        EXPECT_EQ(thread.get(), 0);
}

}  // namespace
