// Value requests through the exports of the built plugin that are about
// POSIX systems: symbolic links, FIFOs, file permissions, and names as bytes,
// UTF-8 or not.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <optional>
#include <string>

#include "platform/utf8.h"
#include "tests/support/requestfixture.h"
#include "tests/support/systemfiles.h"

namespace {

using TestSupport::Le;
using TestSupport::RequestsTest;
using TestSupport::TAnswer;
using TestSupport::Tiff;
using TestSupport::TWorkingFolder;
using TestSupport::kEmpty;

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

// Here the identity also holds the device and the inode, and the time in
// nanoseconds: a file renamed over the cached name is another file even with
// the old one's size and time, and a rewrite that keeps the size shows in
// the time however little that moved.
TEST_F(RequestsTest, ChangeOfSizeOrTimeAlikeIsReadAgain)
{
    namespace fs = std::filesystem;
    const std::string a = Dir.Write("a.tif", Tiff(100, 10));
    struct stat first {};
    ASSERT_EQ(::stat(a.c_str(), &first), 0);
    EXPECT_EQ(Width(a), 100);

    const std::string other = Dir.Write("other.tif", Tiff(101, 10));
    const timespec sameTimes[2] = {first.st_atim, first.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, other.c_str(), sameTimes, 0), 0);
    fs::rename(other, a);
    struct stat renamed {};
    ASSERT_EQ(::stat(a.c_str(), &renamed), 0);
    ASSERT_EQ(renamed.st_size, first.st_size);
    ASSERT_EQ(renamed.st_mtim.tv_sec, first.st_mtim.tv_sec);
    ASSERT_EQ(renamed.st_mtim.tv_nsec, first.st_mtim.tv_nsec);
    EXPECT_EQ(Width(a), 101);

    ASSERT_TRUE(TestSupport::RewriteUnseen(a, Tiff(102, 10)));
    timespec later[2] = {renamed.st_atim, renamed.st_mtim};
    later[1].tv_nsec = (later[1].tv_nsec + 1) % 1'000'000'000;
    ASSERT_EQ(::utimensat(AT_FDCWD, a.c_str(), later, 0), 0);
    EXPECT_EQ(Width(a), 102);
}

// The host's name read in blocks never reaches into memory after the page
// where it ends: a name whose terminator is the last unit before a page that
// may not be read is answered, a miss and a hit, at every place it can begin;
// so is one that is the start of a far longer cached name (a folder asked
// for after a file in it), where a comparison that took blocks ahead of the
// name's end would run into the page.
TEST_F(RequestsTest, NameThatEndsAtAPageEdge)
{
    const auto page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    void* memory = ::mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(memory, MAP_FAILED);
    ASSERT_EQ(::mprotect(static_cast<char*>(memory) + page, page, PROT_NONE), 0);
    const std::u16string name = TestSupport::Wide(Dir.Write("edge.tif", Tiff(321, 1)));
    const std::string other = Dir.Write("other.tif", Tiff(5, 5));
    auto* end = reinterpret_cast<char16_t*>(static_cast<char*>(memory) + page);
    for (size_t before = 0; before < 8; ++before) {
        // The name ends at the page's last unit, or before it by `before` units.
        char16_t* host = end - 1 - before - name.size();
        std::copy(name.begin(), name.end(), host);
        for (char16_t* unit = host + name.size(); unit < end; ++unit)
            *unit = u'\0';
        int32_t width = 0;
        EXPECT_EQ(Host.GetValueW(host, 0, 0, &width, sizeof width, 0), 1) << before;
        EXPECT_EQ(width, 321) << before;
        width = 0;
        EXPECT_EQ(Host.GetValueW(host, 0, 0, &width, sizeof width, 0), 1) << before << ", a hit";
        EXPECT_EQ(width, 321) << before;
        EXPECT_EQ(Width(other), 5);
    }
    const std::string folder = Dir / "";
    const std::string deep = Dir.Write(std::string(120, 'x') + ".tif", Tiff(7, 7));
    for (size_t before = 0; before < 64; ++before) {
        ASSERT_EQ(Width(deep), 7);
        const std::u16string prefix = TestSupport::Wide(folder);
        char16_t* host = end - 1 - before - prefix.size();
        std::copy(prefix.begin(), prefix.end(), host);
        for (char16_t* unit = host + prefix.size(); unit < end; ++unit)
            *unit = u'\0';
        int32_t width = 0;
        EXPECT_NE(Host.GetValueW(host, 0, 0, &width, sizeof width, 0), 1) << before << ": the folder has no values";
    }
    ::munmap(memory, 2 * page);
}

// A request opens its file without testing the name first: what the open
// reaches that is no regular file (a folder, a FIFO, a device behind a link,
// named like an image) answers empty for every field, and nothing is read
// from it, whatever the stream would make of its size (0 for all of them);
// links that lead nowhere answer empty too.
TEST_F(RequestsTest, SpecialFilesAnswerEmptyWithoutAnyRead)
{
    namespace fs = std::filesystem;
    fs::create_directory(Dir / "folder.tif");
    ASSERT_EQ(::mkfifo((Dir / "pipe.tif").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", Dir / "zeros.tif");
    fs::create_symlink("folder.tif", Dir / "to-folder.tif");
    fs::create_symlink("gone.tif", Dir / "dangling.tif");
    fs::create_symlink("loop.tif", Dir / "loop.tif");
    const std::string image = Dir.Write("image.tif", Tiff(640, 480));
    for (const char* name : {"folder.tif", "pipe.tif", "zeros.tif", "to-folder.tif", "dangling.tif", "loop.tif"}) {
        EXPECT_EQ(Width(image), 640);
        for (int32_t field = 0; field < 15; ++field) {
            TAnswer a;
            const std::optional<TestSupport::TSystemReads> reads =
                TestSupport::SystemReadsDuring([&] { a = Ask(Dir / name, field); });
            EXPECT_EQ(a.Result, kEmpty) << name << ", field " << field;
            EXPECT_TRUE(a.Untouched()) << name << ", field " << field;
            if (reads) {
                EXPECT_EQ(reads->Calls, 0) << name << ", field " << field;
            }
        }
    }
}

// A hit through a symbolic link is answered from the cache: the existence
// test gives the identity of the link's target, which opening the name
// found too, so nothing is read again.
TEST_F(RequestsTest, AHitThroughALinkReadsNothing)
{
    Dir.Write("target.tif", Tiff(640, 480));
    std::filesystem::create_symlink("target.tif", Dir / "link.tif");
    EXPECT_EQ(Width(Dir / "link.tif"), 640);
    std::optional<int32_t> width;
    const std::optional<TestSupport::TSystemReads> reads =
        TestSupport::SystemReadsDuring([&] { width = Width(Dir / "link.tif"); });
    EXPECT_EQ(width, 640);
    if (!reads)
        GTEST_SKIP() << "this system keeps no count of a process's reads";
    EXPECT_EQ(reads->Calls, 0);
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
        GTEST_SKIP() << "running as root, where file permissions do not refuse reading"
                     " (plugin_test_unprivileged runs it as nobody)";
    const std::string image = Dir.Write("locked.tif", Tiff(640, 480));
    ASSERT_EQ(::chmod(image.c_str(), 0), 0);
    const std::string other = Dir.Write("other.tif", Tiff(100, 10));
    EXPECT_EQ(Width(other), 100);
    ASSERT_TRUE(TestSupport::RewriteUnseen(other, Tiff(101, 10)));
    const TAnswer a = Ask(image, 0);
    EXPECT_EQ(a.Result, kEmpty);
    EXPECT_TRUE(a.Untouched());
    EXPECT_EQ(Width(other), 100);  // still the cached summary
    // The open failure is not remembered: once readable, the file is read.
    ASSERT_EQ(::chmod(image.c_str(), 0600), 0);
    EXPECT_EQ(Width(image), 640);
}

TEST_F(RequestsTest, FileInAFolderWithoutSearchPermission)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "running as root, where folder permissions do not refuse access"
                     " (plugin_test_unprivileged runs it as nobody)";
    std::filesystem::create_directory(Dir / "closed");
    const std::string image = Dir.Write("closed/image.tif", Tiff(640, 480));
    ASSERT_EQ(::chmod((Dir / "closed").c_str(), 0600), 0);  // listable, not searchable
    const TAnswer a = Ask(image, 0);
    EXPECT_EQ(a.Result, kEmpty);  // it is there, but cannot be opened
    EXPECT_TRUE(a.Untouched());
    ASSERT_EQ(::chmod((Dir / "closed").c_str(), 0700), 0);
    EXPECT_EQ(Width(image), 640);
}

TEST_F(RequestsTest, NamesAsUtf8AndUtf16)
{
    const std::string name = "Bild \xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80.tif";  // a, euro sign, an emoji
    const std::string image = Dir.Write(name, Tiff(640, 480));
    const TAnswer ansi = AskAnsi(image, 0);
    EXPECT_EQ(ansi.Result, 1);
    EXPECT_TRUE(ansi.Wrote(Le(640, 4)));

    // Both exports reach the same cache entry: the file is read once.
    ASSERT_TRUE(TestSupport::RewriteUnseen(image, Tiff(641, 480)));
    EXPECT_EQ(Width(image), 640);
    EXPECT_TRUE(AskAnsi(image, 1).Wrote(Le(480, 4)));
}

// Names are bytes here, and need not be UTF-8 (folders from old systems, a
// share mounted with another character set): the 8-bit export reaches the
// file they name, and so does the wide one given the text the 8-bit one
// makes of them, which carries those bytes as lone surrogates.
TEST_F(RequestsTest, NamesThatAreNotUtf8)
{
    const std::string normal = Dir.Write("normal.tif", Tiff(640, 480));
    const std::string bad = Dir.Write("bad\xFF\xFE.tif", Tiff(640, 480));
    for (int32_t field = 0; field < 15; ++field) {
        const TAnswer want = Ask(normal, field);
        const TAnswer got = AskAnsi(bad, field);
        EXPECT_EQ(got.Result, want.Result) << "field " << field;
        EXPECT_EQ(got.Buffer, want.Buffer) << "field " << field;
    }

    const auto askWide = [this](const std::string& name) {
        const std::u16string wide = Platform::FileNameToUtf16(name);
        return Request(name, [&](void* buffer) { return Host.GetValueW(wide.c_str(), 0, 0, buffer, 64, 0); });
    };
    // Names alike but for bytes that U+FFFD would stand for, and the name
    // that holds U+FFFD itself: each its own file, and its own cache entry.
    const std::string names[] = {Dir.Write("one\xFF.tif", Tiff(101, 1)), Dir.Write("one\xFE.tif", Tiff(102, 1)),
                                 Dir.Write("one\xEF\xBF\xBD.tif", Tiff(103, 1)),
                                 Dir.Write("one\xC3.tif", Tiff(104, 1))};
    for (int round = 0; round < 2; ++round) {
        for (size_t i = 0; i < 4; ++i) {
            EXPECT_TRUE(AskAnsi(names[i], 0).Wrote(Le(101 + i, 4))) << ::testing::PrintToString(names[i]);
            EXPECT_TRUE(askWide(names[i]).Wrote(Le(101 + i, 4))) << ::testing::PrintToString(names[i]);
        }
    }
    // Both exports reach the same cache entry: the file is read once.
    EXPECT_TRUE(AskAnsi(bad, 0).Wrote(Le(640, 4)));
    ASSERT_TRUE(TestSupport::RewriteUnseen(bad, Tiff(641, 480)));
    EXPECT_TRUE(askWide(bad).Wrote(Le(640, 4)));
    EXPECT_EQ(AskAnsi(Dir / "bad\xFF.tif", 0).Result, kEmpty);  // no such file
}

}  // namespace
