// The Windows platform layer: the existence test, opening for shared
// reading and its failure message, 8-bit names in the ANSI code page and the
// user's decimal separator.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/utf8.h"
#include "tests/support/pluginhost.h"

namespace {

namespace fs = std::filesystem;

// A name of the tests in the system's form, as the requests convert it.
Platform::TSystemName Wide(const std::string& utf8) { return Platform::TSystemName(Platform::Utf8ToUtf16(utf8)); }

// The system's own text for an error code, as the open-failure message
// carries it: without the closing line break.
std::string SystemText(DWORD error)
{
    wchar_t buffer[256] = {};
    DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
                                  MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL), buffer, 256, nullptr);
    while (length > 0 && (buffer[length - 1] == L'\n' || buffer[length - 1] == L'\r'))
        --length;
    return TestSupport::Utf8Of(fs::path(std::wstring(buffer, length)));
}

class WindowsPlatformTest : public ::testing::Test {
protected:
    TestSupport::TTempDir Dir;
};

// ---- The existence test ------------------------------------------------------

TEST_F(WindowsPlatformTest, FileExists)
{
    fs::create_directories(TestSupport::PathOf(Dir / "data/sub"));
    Dir.Write("data/a.tif", std::string("a"));
    Dir.Write("data/empty.tif", std::string());
    Dir.Write("\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80.tif", std::string("c"));  // a, euro sign, an emoji
    std::string longFolder = Dir.Path();
    while (longFolder.size() < 300)
        longFolder += "\\a-folder-name-that-makes-the-whole-name-long";
    fs::create_directories(TestSupport::PathOf(longFolder));
    const std::string longFile = Dir.Write(longFolder.substr(Dir.Path().size() + 1) + "\\a.tif", std::string("d"));

    const struct {
        std::string Name;
        bool Exists;
    } cases[] = {
        {Dir / "data/a.tif", true},
        {Dir / "data/empty.tif", true},
        {Dir.Path() + "/data/a.tif", true},  // forward slashes in a short name
        {Dir / "\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80.tif", true},
        {"\\\\?\\" + longFile, true},  // a long name as it reaches the test: prefixed
        {Dir / "DATA/A.TIF", true},    // names are not case-sensitive here
        {Dir / "missing.tif", false},
        {Dir / "missing/a.tif", false},
        {Dir / "data", false},
        {Dir / "data\\", false},
        {Dir / "data/sub", false},
        {Dir / "data/a.tif\\", false},
        {Dir / "data/a.tif\\x", false},
        // Wildcards do not name files, even where the search would find one.
        {Dir / "data/*.tif", false},
        {Dir / "data/a?tif", false},
        {Dir / "data/a<.tif", false},
        {"Q:\\no-such-drive\\a.tif", false},
        {"\\\\no-such-host\\share\\a.tif", false},  // whatever the error, the search finds nothing either
        {std::string(), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Platform::FileExists(Wide(c.Name)), c.Exists) << c.Name;
}

// A file that is being deleted is there until its last handle closes.
TEST_F(WindowsPlatformTest, FileBeingDeletedStillExists)
{
    const std::string path = Dir.Write("doomed.tif", std::string("x"));
    const HANDLE h = CreateFileW(TestSupport::PathOf(path).c_str(), DELETE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    FILE_DISPOSITION_INFO disposition{TRUE};
    ASSERT_TRUE(SetFileInformationByHandle(h, FileDispositionInfo, &disposition, sizeof disposition));
    EXPECT_TRUE(Platform::FileExists(Wide(path)));
    CloseHandle(h);
    EXPECT_FALSE(Platform::FileExists(Wide(path)));
}

// ---- Opening for reading --------------------------------------------------

// The failure carries the system's code; its words are made only where a
// message is shown.
TEST_F(WindowsPlatformTest, OpenFailureCarriesTheSystemsReason)
{
    Platform::TSystemError error = 0;
    const std::string missing = Dir / "missing.tif";
    Platform::TFile file = Platform::OpenForReading(Wide(missing), error);
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(error, static_cast<Platform::TSystemError>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(Platform::OpenFailureMessage(missing, error),
              "Unable to open file \"" + missing + "\": " + SystemText(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(fs::exists(TestSupport::PathOf(missing))) << "opening created the file";

    // A relative name with forward slashes: made full from the working
    // folder, with backslashes.
    const fs::path saved = fs::current_path();
    fs::current_path(TestSupport::PathOf(Dir.Path()));
    error = 0;
    file = Platform::OpenForReading(Platform::TSystemName(u"sub/missing.tif"), error);
    const std::string message = Platform::OpenFailureMessage("sub/missing.tif", error);
    fs::current_path(saved);
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(error, static_cast<Platform::TSystemError>(ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(message, "Unable to open file \"" + (Dir / "sub\\missing.tif") + "\": " + SystemText(ERROR_PATH_NOT_FOUND));
}

TEST_F(WindowsPlatformTest, FileHeldWithoutSharingIsRefused)
{
    const std::string held = Dir / "held.tif";
    TestSupport::TUnopenableFile unopenable(held);
    ASSERT_TRUE(unopenable.Ready());
    Platform::TSystemError error = 0;
    EXPECT_FALSE(Platform::OpenForReading(Wide(held), error).IsOpen());
    EXPECT_EQ(error, static_cast<Platform::TSystemError>(ERROR_SHARING_VIOLATION));
    EXPECT_EQ(Platform::OpenFailureMessage(held, error),
              "Unable to open file \"" + held + "\": " + SystemText(ERROR_SHARING_VIOLATION));
    unopenable.Release();
    EXPECT_TRUE(Platform::OpenForReading(Wide(held), error).IsOpen()) << Platform::SystemErrorText(error);
}

// Only files on disk are read: a device or a folder is refused at once.
TEST_F(WindowsPlatformTest, OnlyFilesOnDiskAreOpened)
{
    fs::create_directory(TestSupport::PathOf(Dir / "folder"));
    for (const std::string& name : {Dir / "folder", std::string("NUL"), std::string("CON")}) {
        Platform::TSystemError error = 0;
        const Platform::TFile file = Platform::OpenForReading(Wide(name), error);
        EXPECT_FALSE(file.IsOpen()) << name;
        EXPECT_NE(error, 0u) << name << ": refused without a reason";
    }
}

// Other programs may write the file, and delete it, while it is open for
// reading.
TEST_F(WindowsPlatformTest, OpenFileSharesWritingAndDeletion)
{
    const std::string path = Dir.Write("shared.tif", std::string("0123456789"));
    Platform::TSystemError error = 0;
    Platform::TFile file = Platform::OpenForReading(Wide(path), error);
    ASSERT_TRUE(file.IsOpen()) << Platform::SystemErrorText(error);
    const HANDLE writer = CreateFileW(TestSupport::PathOf(path).c_str(), GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(writer, INVALID_HANDLE_VALUE) << "writing refused: " << GetLastError();
    if (writer != INVALID_HANDLE_VALUE)
        CloseHandle(writer);
    EXPECT_TRUE(DeleteFileW(TestSupport::PathOf(path).c_str())) << "deleting refused: " << GetLastError();
    char byte = 0;
    EXPECT_EQ(file.ReadAt(0, &byte, 1), 1);
    EXPECT_EQ(byte, '0');
    file.Close();
    EXPECT_FALSE(fs::exists(TestSupport::PathOf(path)));
}

// ---- 8-bit names -------------------------------------------------------------

// 8-bit text is in the ANSI code page: every byte converts as the system
// converts it (bytes without a character there included), the text ends at
// its zero byte.
TEST(AnsiToUtf16, EveryByteAsTheSystemConvertsIt)
{
    const UINT codePage = GetACP();
    for (int byte = 1; byte < 256; ++byte) {
        const char text[] = {'a', static_cast<char>(byte), 'z', '\0'};
        wchar_t expected[8] = {};
        const int n = MultiByteToWideChar(codePage, MB_PRECOMPOSED, text, -1, expected, 8);
        ASSERT_GT(n, 0) << "byte " << byte;
        const std::u16string want(expected, expected + n - 1);
        EXPECT_EQ(Platform::AnsiToUtf16(text), want) << "byte " << byte << ", code page " << codePage;
    }
    EXPECT_EQ(Platform::AnsiToUtf16(""), u"");
    if (codePage == 1252) {
        EXPECT_EQ(Platform::AnsiToUtf16("Bild \xE4\x80.tif"), u"Bild \u00E4\u20AC.tif");
        EXPECT_EQ(Platform::AnsiToUtf16("\xC3\xA4"), u"\u00C3\u00A4");  // UTF-8 bytes are two characters here
    }
}

// ---- Names in the system's form -------------------------------------------

// The name's UTF-16 units, unpaired surrogates included, whether kept in the
// object or, from 1,024 units on, on the heap.
TEST(SystemName, IsTheNamesUnits)
{
    const std::u16string names[] = {u"",
                                    u"a.tif",
                                    u"Bild \u00E4\u20AC\U0001F600.tif",
                                    u"broken \xD800.tif",
                                    std::u16string(1023, u'x'),
                                    std::u16string(1024, u'x'),
                                    std::u16string(3000, u'y')};
    for (const std::u16string& name : names) {
        const Platform::TSystemName system(name);
        EXPECT_EQ(std::wstring(system.c_str()), std::wstring(name.begin(), name.end())) << name.size() << " units";
        EXPECT_EQ(system.size(), name.size());
    }
}

// ---- The value lock ---------------------------------------------------------

// The critical section is entered only once it has been created and until it
// is deleted: a lock that the system could not create (or that this program
// never created) is declined at once, never entered uninitialised.
TEST(ValueLock, IsEnteredOnlyWhileItExists)
{
    EXPECT_FALSE(Platform::EnterValueLock()) << "entered a lock that was never created";
    ASSERT_TRUE(Platform::CreateValueLock());
    EXPECT_TRUE(Platform::CreateValueLock()) << "a second creation";
    ASSERT_TRUE(Platform::EnterValueLock());
    EXPECT_TRUE(Platform::EnterValueLock()) << "a critical section is entered again by its owner";
    Platform::LeaveValueLock();
    Platform::LeaveValueLock();
    Platform::DeleteValueLock();
    EXPECT_FALSE(Platform::EnterValueLock()) << "entered a deleted lock";
    Platform::DeleteValueLock();  // a second deletion deletes nothing
    EXPECT_FALSE(Platform::EnterValueLock());
}

}  // namespace
