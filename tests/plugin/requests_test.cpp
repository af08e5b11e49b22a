// Value requests through the exports of the built plugin, as a host makes
// them: deferral, the existence test, the last-file cache, names, written
// forms and buffer limits. Every request also checks that it left no file
// descriptor or handle open behind it. What only POSIX systems or only
// Windows do is in requests_posix_test.cpp and windows_test.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/requestfixture.h"
#include "tests/support/systemfiles.h"
#include "tiffdata/tags.h"

namespace Tag = TiffData::Tag;

namespace {

using TestSupport::Le;
using TestSupport::RequestsTest;
using TestSupport::TAnswer;
using TiffBuilder::TBytes;
using TestSupport::Text;
using TestSupport::TextW;
using TestSupport::Tiff;
using TiffBuilder::TTiffBuilder;
using TestSupport::Image;
using TestSupport::Wide;
using TestSupport::kEmpty;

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
    ASSERT_TRUE(TestSupport::RewriteUnseen(a, Tiff(101, 10)));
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
        b.Long(thumb, Tag::ImageWidth, {1});
        b.Long(thumb, Tag::ImageLength, {1});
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
        b.Long(d, Tag::ImageWidth, {10});
        b.Long(d, Tag::ImageLength, {10});
        if (c.Resolution)
            b.Rational(d, Tag::XResolution, {*c.Resolution});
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

TEST_F(RequestsTest, FileHeldOpenForWritingOrDeletionIsRead)
{
    using TAccess = TestSupport::TOtherHandle::TAccess;
    for (const TAccess access : {TAccess::Write, TAccess::Delete}) {
        const std::string image = Dir.Write(access == TAccess::Write ? "writing.tif" : "deleting.tif", Tiff(640, 480));
        const TestSupport::TOtherHandle other(image, access);
        ASSERT_TRUE(other.IsOpen()) << image;
        EXPECT_EQ(Width(image), 640) << image;
    }
}

TEST_F(RequestsTest, LongNamesWorkAsTheyAre)
{
    std::string folder = Dir.Path();
    while (folder.size() < 400)
        folder += TestSupport::kSeparator + std::string("a-rather-long-folder-name-to-pass-two-hundred-and-fifty-six");
    std::filesystem::create_directories(TestSupport::PathOf(folder));
    const std::string image = Dir.Write(folder.substr(Dir.Path().size() + 1) + "/image.tif", Tiff(640, 480));
    ASSERT_GT(Wide(image).size(), 256u);
    EXPECT_EQ(Width(image), 640);
    EXPECT_TRUE(AskAnsi(image, 1).Wrote(Le(480, 4)));
}

// ---- The last-file cache ----------------------------------------------------

// The cache knows its file by name and by identity: a file that changes
// under the cached name is read again by the next request for it, whatever
// changed it, and every field after it comes from the new file. Each change
// gives the file another size, which every system's identity holds.
TEST_F(RequestsTest, ChangedFileIsReadAgain)
{
    namespace fs = std::filesystem;
    const std::string a = Dir.Write("a.tif", Tiff(100, 10));
    const auto replaceByRename = [&](const TBytes& bytes) {
        const std::string other = Dir.Write("other.tif", bytes);
        fs::rename(TestSupport::PathOf(other), TestSupport::PathOf(a));
    };
    const struct {
        const char* Change;
        std::function<void()> Make;
        std::optional<int32_t> Width;
        uint32_t Height;
    } changes[] = {
        {"rewritten in place", [&] { Dir.Write("a.tif", Image(101, 20, false, true).Build()); }, 101, 20},
        {"no image any more", [&] { Dir.Write("a.tif", std::string("not an image")); }, std::nullopt, 0},
        {"an image again", [&] { Dir.Write("a.tif", Tiff(102, 30)); }, 102, 30},
        {"replaced by a rename", [&] { replaceByRename(Image(103, 40, true, true).Build()); }, 103, 40},
        {"replaced by a rename, no image", [&] { replaceByRename(TBytes(300, 0x49)); }, std::nullopt, 0},
        {"replaced by a rename, an image", [&] { replaceByRename(Tiff(104, 50)); }, 104, 50},
    };
    EXPECT_EQ(Width(a), 100);
    for (const auto& c : changes) {
        c.Make();
        EXPECT_EQ(Width(a), c.Width) << c.Change;
        const TAnswer height = Ask(a, 1);
        if (c.Width)
            EXPECT_TRUE(height.Wrote(Le(c.Height, 4))) << c.Change;
        else
            EXPECT_EQ(height.Result, kEmpty) << c.Change;
    }
}

// A change that leaves the size and the last write time as they were is no
// change to the cache (on Windows, where these are the identity; the test
// of the identity's other parts is in requests_posix_test.cpp): the summary
// read first stays until the file changes visibly or another is asked for.
TEST_F(RequestsTest, UnseenRewriteKeepsTheSummary)
{
    const std::string a = Dir.Write("a.tif", Tiff(100, 10));
    const std::string b = Dir.Write("b.tif", Tiff(200, 10));
    EXPECT_EQ(Width(a), 100);
    ASSERT_TRUE(TestSupport::RewriteUnseen(a, Tiff(101, 20)));
    EXPECT_EQ(Width(a), 100);
    EXPECT_TRUE(Ask(a, 1).Wrote(Le(10, 4)));
    EXPECT_EQ(Width(b), 200);
    EXPECT_EQ(Width(a), 101);
}

// A request compares the host's name with the cached one eight units at a
// time from a 16-byte boundary of the host's text, and measures it so where
// it is no hit: names of every length over a few blocks, beginning at every
// unit of a block and followed by other units after their terminator, name
// exactly their own file, asked once (a miss) and again (a hit), and so does
// the same text ended one unit sooner.
TEST_F(RequestsTest, HostNamesOfEveryLengthAndPlace)
{
    const std::string stem = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMN";
    std::vector<std::u16string> names;
    for (size_t k = 1; k <= stem.size(); ++k)
        names.push_back(Wide(Dir.Write(stem.substr(0, k), Tiff(100 + static_cast<int32_t>(k), 1))));
    const auto width = [&](const char16_t* name) {
        int32_t w = -1;
        const int32_t result = Host.GetValueW(name, 0, 0, &w, sizeof w, 0);
        return result == 1 ? w : -1;
    };
    alignas(16) std::array<char16_t, 512> text;
    for (size_t k = 1; k <= names.size(); ++k) {
        const std::u16string& name = names[k - 1];
        ASSERT_LT(name.size() + 16, text.size());
        for (size_t shift = 0; shift < 8; ++shift) {
            text.fill(u'x');
            std::copy(name.begin(), name.end(), text.begin() + static_cast<ptrdiff_t>(shift));
            text[shift + name.size()] = u'\0';
            const char16_t* host = text.data() + shift;
            const int32_t expected = 100 + static_cast<int32_t>(k);
            EXPECT_EQ(width(host), expected) << "length " << name.size() << ", unit " << shift;
            EXPECT_EQ(width(host), expected) << "length " << name.size() << ", unit " << shift << ", a hit";
            text[shift + name.size() - 1] = u'\0';  // the name of the file before, or the folder
            EXPECT_EQ(width(host), k > 1 ? expected - 1 : -1) << "length " << name.size() - 1 << ", unit " << shift;
        }
    }
}

// Every request tests that its file is still there, a hit too, and tests the
// file it names: the cached file that has gone answers empty, and keeps its
// summary for when it is back, while the file cached before it still exists.
TEST_F(RequestsTest, CachedFileThatHasGoneAnswersEmpty)
{
    namespace fs = std::filesystem;
    const std::string a = Dir.Write("a.tif", Tiff(100, 10));
    const std::string b = Dir.Write("b.tif", Tiff(200, 10));
    EXPECT_EQ(Width(a), 100);
    EXPECT_EQ(Width(b), 200);
    fs::remove(TestSupport::PathOf(b));
    EXPECT_EQ(Width(b), std::nullopt);
    const TAnswer gone = Ask(b, 1);
    EXPECT_EQ(gone.Result, kEmpty);
    EXPECT_TRUE(gone.Untouched());
    fs::create_directory(TestSupport::PathOf(b));  // a folder by that name
    EXPECT_EQ(Width(b), std::nullopt);
    fs::remove(TestSupport::PathOf(b));
    Dir.Write("b.tif", Image(201, 10, false, true).Build());
    EXPECT_EQ(Width(b), 201);  // back, but another file: read afresh
    EXPECT_EQ(Width(a), 100);
}

// Names that begin one another, of every length modulo four (the name's end
// is looked for four units a step), are different files, asked for in
// either order. (No dots: Windows takes "image." for "image".)
TEST_F(RequestsTest, NamesThatBeginOneAnotherAreDifferentFiles)
{
    const std::string stem = "image_tiff_tiff";
    std::vector<std::string> names;
    for (size_t k = 1; k <= stem.size(); ++k)
        names.push_back(Dir.Write(stem.substr(0, k), Tiff(100 + static_cast<int32_t>(k), 10)));
    for (int round = 0; round < 2; ++round) {
        for (size_t k = 0; k < names.size(); ++k) {
            const size_t i = round == 0 ? k : names.size() - 1 - k;
            EXPECT_EQ(Width(names[i]), 101 + static_cast<int32_t>(i)) << names[i];
            EXPECT_EQ(Width(names[i]), 101 + static_cast<int32_t>(i)) << names[i];
        }
    }
}

TEST_F(RequestsTest, AnyOtherSpellingOfTheNameReadsTheFileAgain)
{
    const std::string image = Dir.Write("pic.tif", Tiff(100, 10));
    // The same file under an upper-case name: a second link where names
    // differ by case, the name itself where they do not (Windows).
    if (!std::filesystem::exists(TestSupport::PathOf(Dir / "PIC.TIF")))
        std::filesystem::create_hard_link(TestSupport::PathOf(image), TestSupport::PathOf(Dir / "PIC.TIF"));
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
    const std::string b = Dir / "b.tif";
    TestSupport::TUnopenableFile unopenable(b);  // passes the existence test, cannot be opened
    ASSERT_TRUE(unopenable.Ready());
    EXPECT_EQ(Width(a), 100);
    ASSERT_TRUE(TestSupport::RewriteUnseen(a, Tiff(101, 10)));
    EXPECT_EQ(Width(b), std::nullopt);
    EXPECT_EQ(Width(a), 100);  // still the cached summary
    // The open is tried again on the next request for the same name.
    unopenable.Release();
    Dir.Write("b.tif", Tiff(200, 10));
    EXPECT_EQ(Width(b), 200);
}

TEST_F(RequestsTest, MissingFileKeepsThePreviousFile)
{
    const std::string a = Dir.Write("a.tif", Tiff(100, 10));
    EXPECT_EQ(Width(a), 100);
    ASSERT_TRUE(TestSupport::RewriteUnseen(a, Tiff(101, 10)));
    EXPECT_EQ(Width(Dir / "missing.tif"), std::nullopt);
    std::filesystem::create_directory(Dir / "folder.tif");
    EXPECT_EQ(Width(Dir / "folder.tif"), std::nullopt);
    EXPECT_EQ(Width(a), 100);
}

TEST_F(RequestsTest, FileWithoutASummaryIsNotReadAgain)
{
    // As long as the image below, so that writing it over the text changes
    // neither the size nor the time.
    std::string words("II*\0 this is no image", 21);
    words.resize(Tiff(100, 10).size(), ' ');
    const std::string text = Dir.Write("text.tif", words);
    const std::string other = Dir.Write("other.tif", Tiff(200, 10));
    for (int32_t field = 0; field < 15; ++field) {
        const TAnswer a = Ask(text, field);
        EXPECT_EQ(a.Result, kEmpty) << "field " << field;
        EXPECT_TRUE(a.Untouched()) << "field " << field;
    }
    // Now an image, but the name is still the cached one without a summary.
    ASSERT_TRUE(TestSupport::RewriteUnseen(text, Tiff(100, 10)));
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
        ASSERT_TRUE(TestSupport::RewriteUnseen(image, Tiff(1, 1)));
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
    std::array<int, 8> wrong{};
    TestSupport::RunConcurrently(static_cast<int>(wrong.size()), [&](int t) {
        for (int i = 0; i < 300; ++i) {
            const size_t k = static_cast<size_t>(t + i) % files.size();
            const std::u16string name = Wide(files[k]);
            const int32_t field = i % 2;  // width, then height
            int32_t value = 0;
            const int32_t result = Host.GetValueW(name.c_str(), field, 0, &value, sizeof value, 0);
            const int32_t expected = field == 0 ? 1000 + static_cast<int32_t>(k) : 10 + static_cast<int32_t>(k);
            if (result != 1 || value != expected)
                ++wrong[static_cast<size_t>(t)];
        }
    });
    for (size_t t = 0; t < wrong.size(); ++t)
        EXPECT_EQ(wrong[t], 0) << "thread " << t;
}

}  // namespace
