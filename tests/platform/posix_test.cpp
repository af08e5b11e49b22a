// The POSIX platform layer: the existence test and opening for shared
// reading (positioned reads: file_test.cpp).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/utf8.h"
#include "tests/support/pluginhost.h"

namespace {

namespace fs = std::filesystem;

// A name of the tests in the system's form, as the requests convert it.
Platform::TSystemName Wide(const std::string& utf8) { return Platform::TSystemName(Platform::Utf8ToUtf16(utf8)); }

// Changes the working folder for the length of a test.
class TWorkingFolder {
public:
    explicit TWorkingFolder(const std::string& path) : Saved(fs::current_path()) { fs::current_path(path); }
    ~TWorkingFolder() { fs::current_path(Saved); }
    TWorkingFolder(const TWorkingFolder&) = delete;
    TWorkingFolder& operator=(const TWorkingFolder&) = delete;

private:
    fs::path Saved;
};

std::set<int> OpenDescriptors()
{
    std::set<int> fds;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd"))
        fds.insert(std::stoi(entry.path().filename().string()));
    return fds;
}

class PosixTest : public ::testing::Test {
protected:
    TestSupport::TTempDir Dir;
};

// ---- The existence test ------------------------------------------------------

TEST_F(PosixTest, FileExists)
{
    fs::create_directories(Dir / "data/sub");
    fs::create_directories(Dir / "links");
    Dir.Write("data/a.tif", std::string("a"));
    Dir.Write("data/empty.tif", std::string());
    Dir.Write("links/local.tif", std::string("b"));
    Dir.Write("\xC3\xA4\xF0\x9F\x98\x80.tif", std::string("c"));  // a non-ASCII name
    fs::create_symlink(Dir / "data/a.tif", Dir / "links/absolute");
    fs::create_symlink("../data/a.tif", Dir / "links/relative");  // from the link's folder
    fs::create_symlink("local.tif", Dir / "links/beside");
    fs::create_symlink("../data/sub", Dir / "links/folder");
    fs::create_symlink(Dir / "data", Dir / "links/absolute-folder");
    fs::create_symlink("gone.tif", Dir / "links/dangling");
    fs::create_symlink("beside", Dir / "links/chain");             // link to a link to a file
    fs::create_symlink("folder", Dir / "links/chain-to-folder");    // the second link is not followed
    fs::create_symlink("self", Dir / "links/self");
    ASSERT_EQ(::mkfifo((Dir / "pipe").c_str(), 0600), 0);

    const struct {
        std::string Name;
        bool Exists;
    } cases[] = {
        {Dir / "data/a.tif", true},
        {Dir / "data/empty.tif", true},
        {Dir / "\xC3\xA4\xF0\x9F\x98\x80.tif", true},
        {Dir / "pipe", true},  // not a folder; opening it is another matter
        {Dir / "links/absolute", true},
        {Dir / "links/relative", true},
        {Dir / "links/beside", true},
        {Dir / "links/chain", true},
        {Dir / "links/chain-to-folder", true},
        {Dir / "links/folder", false},
        {Dir / "links/absolute-folder", false},
        {Dir / "links/dangling", false},
        {Dir / "links/self", true},  // resolved once: the target is a link, not a folder
        {Dir / "missing.tif", false},
        {Dir / "missing/a.tif", false},
        {Dir / "data", false},
        {Dir / "data/", false},
        {Dir / "data/a.tif/", false},
        {Dir / "data/a.tif/x", false},
        {Dir / std::string(300, 'x'), false},  // longer than a name can be
        {std::string(), false},
        {"/", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Platform::FileExists(Wide(c.Name)), c.Exists) << c.Name;

    // An unpaired surrogate cannot name the file.
    std::u16string broken = Platform::Utf8ToUtf16(Dir / "data/a");
    broken += char16_t(0xD800);
    EXPECT_FALSE(Platform::FileExists(Platform::TSystemName(broken)));
}

TEST_F(PosixTest, FileExistsWithRelativeNames)
{
    fs::create_directories(Dir / "data/sub");
    fs::create_directories(Dir / "links");
    Dir.Write("data/a.tif", std::string("a"));
    Dir.Write("b.tif", std::string("b"));
    fs::create_symlink("../data/a.tif", Dir / "links/relative");
    fs::create_symlink("b.tif", Dir / "links/decoy");  // links/b.tif does not exist, ./b.tif does

    const TWorkingFolder cwd(Dir.Path());
    EXPECT_TRUE(Platform::FileExists(Platform::TSystemName(u"data/a.tif")));
    EXPECT_TRUE(Platform::FileExists(Platform::TSystemName(u"links/relative")));
    EXPECT_FALSE(Platform::FileExists(Platform::TSystemName(u"links/decoy")));
    EXPECT_TRUE(Platform::FileExists(Platform::TSystemName(u"b.tif")));
    EXPECT_FALSE(Platform::FileExists(Platform::TSystemName(u"data")));
    {
        const TWorkingFolder inner(Dir / "links");
        EXPECT_TRUE(Platform::FileExists(Platform::TSystemName(u"relative")));  // a link in the working folder itself
        EXPECT_FALSE(Platform::FileExists(Platform::TSystemName(u"decoy")));
    }
}

TEST_F(PosixTest, FileExistsInAFolderWithoutSearchPermission)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "running as root, where folder permissions do not refuse access"
                     " (platform_test_unprivileged runs it as nobody)";
    fs::create_directories(Dir / "closed/sub");
    Dir.Write("closed/a.tif", std::string("a"));
    ASSERT_EQ(::chmod((Dir / "closed").c_str(), 0600), 0);  // listable, not searchable
    // The attributes cannot be read; the name is looked for in its folder.
    EXPECT_TRUE(Platform::FileExists(Wide(Dir / "closed/a.tif")));
    EXPECT_FALSE(Platform::FileExists(Wide(Dir / "closed/sub")));
    EXPECT_FALSE(Platform::FileExists(Wide(Dir / "closed/missing.tif")));
    ASSERT_EQ(::chmod((Dir / "closed").c_str(), 0700), 0);
}

// ---- Opening for reading --------------------------------------------------

// The failure carries the system's code; its words are made only where a
// message is shown.
TEST_F(PosixTest, OpenFailureCarriesTheSystemsReason)
{
    Platform::TSystemError error = 0;
    const std::string missing = Dir / "missing.tif";
    Platform::TFile file = Platform::OpenForReading(Wide(missing), error);
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(error, static_cast<Platform::TSystemError>(ENOENT));
    EXPECT_EQ(Platform::OpenFailureMessage(missing, error),
              "Unable to open file \"" + missing + "\": " + std::strerror(ENOENT));
    EXPECT_FALSE(fs::exists(missing)) << "opening created the file";

    // A relative name is made absolute from the working folder.
    const TWorkingFolder cwd(Dir.Path());
    error = 0;
    file = Platform::OpenForReading(Platform::TSystemName(u"sub/missing.tif"), error);
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(error, static_cast<Platform::TSystemError>(ENOENT));
    EXPECT_EQ(Platform::OpenFailureMessage("sub/missing.tif", error),
              "Unable to open file \"" + fs::current_path().string() + "/sub/missing.tif\": " + std::strerror(ENOENT));
}

TEST_F(PosixTest, OnlyRegularFilesAreOpened)
{
    fs::create_directory(Dir / "folder");
    const std::string fifo = Dir / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::set<int> before = OpenDescriptors();
    for (const std::string& name : {Dir / "folder", fifo, std::string("/dev/null")}) {
        auto opened = std::async(std::launch::async, [&] {
            Platform::TSystemError error = 0;
            const Platform::TFile file = Platform::OpenForReading(Wide(name), error);
            return std::make_pair(file.IsOpen(), error);
        });
        if (opened.wait_for(std::chrono::seconds(10)) == std::future_status::timeout) {
            ADD_FAILURE() << "opening " << name << " waits";
            const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);  // let it end
            if (writer >= 0)
                ::close(writer);
        }
        const auto [isOpen, error] = opened.get();
        EXPECT_FALSE(isOpen) << name;
        EXPECT_EQ(error, static_cast<Platform::TSystemError>(EINVAL)) << name << ": " << Platform::SystemErrorText(error);
    }
    EXPECT_EQ(OpenDescriptors(), before);
}

TEST_F(PosixTest, UnreadableFileIsRefused)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "running as root, where file permissions do not refuse reading"
                     " (platform_test_unprivileged runs it as nobody)";
    const std::string locked = Dir.Write("locked.tif", std::string("data"));
    ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
    Platform::TSystemError error = 0;
    EXPECT_FALSE(Platform::OpenForReading(Wide(locked), error).IsOpen());
    EXPECT_EQ(error, static_cast<Platform::TSystemError>(EACCES));
    EXPECT_EQ(Platform::OpenFailureMessage(locked, error),
              "Unable to open file \"" + locked + "\": " + std::strerror(EACCES));
}

TEST_F(PosixTest, OpenedReadOnlyAndClosedOnExec)
{
    const std::string path = Dir.Write("data.bin", std::string("0123456789"));
    const std::set<int> before = OpenDescriptors();
    {
        Platform::TSystemError error = 0;
        const Platform::TFile file = Platform::OpenForReading(Wide(path), error);
        ASSERT_TRUE(file.IsOpen()) << Platform::SystemErrorText(error);
        // The descriptors that lead to the file: exactly the one just opened.
        std::vector<int> added;
        for (const int fd : OpenDescriptors()) {
            std::error_code ec;
            if (fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ec) == fs::canonical(path))
                added.push_back(fd);
        }
        ASSERT_EQ(added.size(), 1u);
        const int flags = ::fcntl(added[0], F_GETFL);
        EXPECT_EQ(flags & O_ACCMODE, O_RDONLY);
        EXPECT_NE(::fcntl(added[0], F_GETFD) & FD_CLOEXEC, 0);
    }
    EXPECT_EQ(OpenDescriptors(), before);  // closed with the TFile
}

// ---- 8-bit names -------------------------------------------------------------

TEST(AnsiToUtf16, EightBitTextIsUtf8HereAndOtherBytesAreKept)
{
    EXPECT_EQ(Platform::AnsiToUtf16("Bild \xC3\xA4.tif"), u"Bild \u00E4.tif");
    EXPECT_EQ(Platform::AnsiToUtf16("a\xFFz"), u"a\xDCFFz");
    EXPECT_EQ(Platform::AnsiToUtf16(""), u"");
}

// Names that are not UTF-8, in a folder whose name is not either: each
// reaches its own file, by its 8-bit form and by the same text in UTF-16.
// The replacement character would make one name of the first three.
TEST_F(PosixTest, NamesThatAreNotUtf8ReachExactlyTheirFiles)
{
    fs::create_directory(Dir / "folder\xE4");
    const std::string names[] = {"bad\xFF\xFE.tif", "bad\xFE\xFF.tif", "bad\xEF\xBF\xBD\xEF\xBF\xBD.tif",
                                 "cut\xE2\x82.tif", "surrogate\xED\xA0\x80.tif", "folder\xE4/overlong\xC0\xAF.tif"};
    for (const std::string& name : names)
        Dir.Write(name, name);
    for (const std::string& name : names) {
        const std::string path = Dir / name;
        for (const std::u16string& wide : {Platform::AnsiToUtf16(path.c_str()), Platform::FileNameToUtf16(path)}) {
            EXPECT_TRUE(Platform::FileExists(Platform::TSystemName(wide))) << ::testing::PrintToString(name);
            Platform::TSystemError error = 0;
            const Platform::TFile file = Platform::OpenForReading(Platform::TSystemName(wide), error);
            ASSERT_TRUE(file.IsOpen()) << error;
            std::string content(name.size() + 1, '\0');
            content.resize(static_cast<size_t>(file.ReadAt(0, content.data(), static_cast<int64_t>(content.size()))));
            EXPECT_EQ(content, name);
        }
    }
    const auto system = [](const std::string& path) { return Platform::TSystemName(Platform::AnsiToUtf16(path.c_str())); };
    EXPECT_FALSE(Platform::FileExists(system(Dir / "bad\xFF.tif")));
    EXPECT_FALSE(Platform::FileExists(system(Dir / "folder\xE4")));
    Platform::TSystemError error = 0;
    EXPECT_FALSE(Platform::OpenForReading(system(Dir / "bad\xFE.tif"), error).IsOpen());
}

// ---- Names in the system's form -------------------------------------------

// The name's bytes, as Utf16ToFileName makes them (UTF-8, and the escapes of
// bytes that are not UTF-8 as those bytes), whether the name is kept in the
// object or, past 1,023 bytes, on the heap.
TEST(SystemName, IsTheNamesBytes)
{
    const std::u16string names[] = {u"",
                                    u"a.tif",
                                    u"Bild \u00E4\u20AC\U0001F600.tif",
                                    u"broken \xD800.tif",
                                    u"bad \xDCFF\xDCFE.tif",
                                    std::u16string(1020, u'x') + u"\xDCFF",
                                    std::u16string(1023, u'x'),
                                    std::u16string(1024, u'x'),
                                    std::u16string(511, u'\u00E4') + u"x",  // 1,023 bytes
                                    std::u16string(512, u'\u00E4'),         // 1,024 bytes
                                    std::u16string(3000, u'y')};
    for (const std::u16string& name : names) {
        const Platform::TSystemName system(name);
        EXPECT_EQ(std::string(system.c_str()), Platform::Utf16ToFileName(name)) << name.size() << " units";
        EXPECT_EQ(system.size(), Platform::Utf16ToFileName(name).size()) << name.size() << " units";
    }
}

}  // namespace
