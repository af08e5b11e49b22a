// What only the Windows libraries have: the export table and the version
// resource read back from the built file, names in the ANSI code page, long
// names in local and UNC form, and links.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <cwctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "plugin/requests.h"
#include "tests/support/requestfixture.h"

namespace {

namespace fs = std::filesystem;

using TestSupport::kEmpty;
using TestSupport::Le;
using TestSupport::RequestsTest;
using TestSupport::TAnswer;
using TestSupport::Tiff;
using TestSupport::Wide;

std::wstring WideOf(const std::string& utf8)
{
    const std::u16string wide = Wide(utf8);
    return std::wstring(wide.begin(), wide.end());
}

// ---- The built file: export table and imports ----------------------------

// The parts of a PE file that say what it exports and imports, read with
// the layout of the format, not with the system's loader.
class TPeFile {
public:
    explicit TPeFile(const std::string& path)
    {
        std::ifstream in(TestSupport::PathOf(path), std::ios::binary);
        Bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (Bytes.size() < 0x40 || U16(0) != 0x5A4D)  // "MZ"
            throw std::runtime_error("no DOS header");
        const uint32_t pe = U32(0x3C);
        if (U32(pe) != 0x00004550)  // "PE\0\0"
            throw std::runtime_error("no PE signature");
        Machine = U16(pe + 4);
        const uint16_t sectionCount = U16(pe + 6);
        const uint16_t optionalSize = U16(pe + 20);
        const uint32_t optional = pe + 24;
        Magic = U16(optional);
        // The data directories follow the fixed part of the optional header.
        const uint32_t directories = optional + (Magic == 0x20B ? 112 : 96);
        ExportRva = U32(directories);
        ImportRva = U32(directories + 8);
        for (uint32_t k = 0, at = optional + optionalSize; k < sectionCount; ++k, at += 40)
            Sections.push_back({U32(at + 12), U32(at + 8), U32(at + 20), U32(at + 16)});
    }

    uint16_t Machine = 0;
    uint16_t Magic = 0;

    // Ordinal to name; ordinals without a name map to "".
    std::map<uint32_t, std::string> Exports() const
    {
        std::map<uint32_t, std::string> exports;
        if (ExportRva == 0)
            return exports;
        const uint32_t dir = Offset(ExportRva);
        const uint32_t base = U32(dir + 16);
        const uint32_t functionCount = U32(dir + 20);
        const uint32_t nameCount = U32(dir + 24);
        const uint32_t names = Offset(U32(dir + 32));
        const uint32_t ordinals = Offset(U32(dir + 36));
        for (uint32_t k = 0; k < functionCount; ++k) {
            if (U32(Offset(U32(dir + 28)) + 4 * k) != 0)
                exports[base + k] = "";
        }
        for (uint32_t k = 0; k < nameCount; ++k)
            exports[base + U16(ordinals + 2 * k)] = CString(Offset(U32(names + 4 * k)));
        return exports;
    }

    // The DLLs it imports from.
    std::vector<std::string> Imports() const
    {
        std::vector<std::string> dlls;
        if (ImportRva == 0)
            return dlls;
        for (uint32_t at = Offset(ImportRva);; at += 20) {
            const uint32_t nameRva = U32(at + 12);
            if (nameRva == 0)
                break;
            dlls.push_back(CString(Offset(nameRva)));
        }
        return dlls;
    }

private:
    struct TSection {
        uint32_t Rva, Size, FileOffset, FileSize;
    };

    uint32_t Offset(uint32_t rva) const
    {
        for (const TSection& s : Sections) {
            if (rva >= s.Rva && rva - s.Rva < std::max(s.Size, s.FileSize))
                return s.FileOffset + (rva - s.Rva);
        }
        throw std::runtime_error("address outside every section");
    }
    void Need(uint64_t at, uint64_t size) const
    {
        if (at + size > Bytes.size())
            throw std::runtime_error("truncated PE file");
    }
    uint16_t U16(uint32_t at) const
    {
        Need(at, 2);
        return static_cast<uint16_t>(static_cast<uint8_t>(Bytes[at]) | static_cast<uint8_t>(Bytes[at + 1]) << 8);
    }
    uint32_t U32(uint32_t at) const { return U16(at) | static_cast<uint32_t>(U16(at + 2)) << 16; }
    std::string CString(uint32_t at) const
    {
        std::string s;
        for (; (Need(at, 1), Bytes[at] != '\0'); ++at)
            s += Bytes[at];
        return s;
    }

    std::vector<char> Bytes;
    std::vector<TSection> Sections;
    uint32_t ExportRva = 0;
    uint32_t ImportRva = 0;
};

TEST(BuiltLibrary, FiveExportsByNameWithOrdinalsOneToFiveAndNothingElse)
{
    const TPeFile file(PICMETA_PLUGIN_PATH);
    const std::map<uint32_t, std::string> expected = {{1, "ContentSetDefaultParams"},
                                                      {2, "ContentGetValueW"},
                                                      {3, "ContentGetValue"},
                                                      {4, "ContentGetSupportedField"},
                                                      {5, "ContentGetDetectString"}};
    EXPECT_EQ(file.Exports(), expected);
}

TEST(BuiltLibrary, MachineAndNameOfThisBuild)
{
    const TPeFile file(PICMETA_PLUGIN_PATH);
    const std::string suffix = fs::path(PICMETA_PLUGIN_PATH).extension().string();
#if defined(_WIN64)
    EXPECT_EQ(file.Machine, 0x8664);  // x86-64
    EXPECT_EQ(file.Magic, 0x20B);     // PE32+
    EXPECT_EQ(suffix, ".wdx64");
#else
    EXPECT_EQ(file.Machine, 0x14C);  // i386
    EXPECT_EQ(file.Magic, 0x10B);    // PE32
    EXPECT_EQ(suffix, ".wdx");
#endif
}

TEST(BuiltLibrary, ImportsOnlyFromTheSystemsOwnLibraries)
{
    const std::set<std::string> system = {"kernel32.dll", "msvcrt.dll", "user32.dll", "advapi32.dll", "ntdll.dll"};
    const std::vector<std::string> imports = TPeFile(PICMETA_PLUGIN_PATH).Imports();
    EXPECT_FALSE(imports.empty());
    for (std::string dll : imports) {
        for (char& c : dll)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_TRUE(system.count(dll) == 1 || dll.rfind("api-ms-win-", 0) == 0) << dll;
    }
}

// The loader agrees: each ordinal is the export of that name.
TEST(BuiltLibrary, OrdinalsLeadToTheNamedFunctions)
{
    const HMODULE module = LoadLibraryW(TestSupport::PathOf(PICMETA_PLUGIN_PATH).c_str());
    ASSERT_NE(module, nullptr);
    const char* names[] = {"ContentSetDefaultParams", "ContentGetValueW", "ContentGetValue",
                           "ContentGetSupportedField", "ContentGetDetectString"};
    for (WORD ordinal = 1; ordinal <= 5; ++ordinal) {
        const auto byOrdinal = reinterpret_cast<void*>(GetProcAddress(module, MAKEINTRESOURCEA(ordinal)));
        const auto byName = reinterpret_cast<void*>(GetProcAddress(module, names[ordinal - 1]));
        EXPECT_NE(byName, nullptr) << names[ordinal - 1];
        EXPECT_EQ(byOrdinal, byName) << "ordinal " << ordinal;
    }
    EXPECT_EQ(GetProcAddress(module, MAKEINTRESOURCEA(6)), nullptr);
    FreeLibrary(module);
}

TEST(BuiltLibrary, VersionResource)
{
    const std::wstring path = TestSupport::PathOf(PICMETA_PLUGIN_PATH).wstring();
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    ASSERT_GT(size, 0u) << "no version resource";
    std::vector<unsigned char> info(size);
    ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, info.data()));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    ASSERT_GE(length, sizeof(VS_FIXEDFILEINFO));
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);  // 1.0
    EXPECT_EQ(fixed->dwFileVersionLS, 0x00000000u);  // .0.0
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));

    struct TTranslation {
        WORD Language;
        WORD CodePage;
    }* translations = nullptr;
    ASSERT_TRUE(
        VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translations), &length));
    ASSERT_GE(length, sizeof(TTranslation));
    wchar_t block[64];
    swprintf(block, 64, L"\\StringFileInfo\\%04x%04x\\", translations[0].Language, translations[0].CodePage);
    const auto text = [&](const wchar_t* name) -> std::wstring {
        wchar_t* value = nullptr;
        UINT units = 0;
        if (!VerQueryValueW(info.data(), (std::wstring(block) + name).c_str(), reinterpret_cast<void**>(&value),
                            &units) ||
            value == nullptr)
            return L"(absent)";
        return std::wstring(value);
    };
    EXPECT_EQ(text(L"FileDescription"), L"TC plugin to show info for tiff/dng files");
    EXPECT_EQ(text(L"FileVersion"), L"1.0.0.0");
}

// ---- Requests ---------------------------------------------------------------

class WindowsRequestsTest : public RequestsTest {};

// The name in the ANSI code page, or nothing when one of its characters has
// no form there.
std::optional<std::string> InAnsiCodePage(const std::wstring& name)
{
    BOOL usedDefault = FALSE;
    const UINT codePage = GetACP();
    BOOL* check = codePage == CP_UTF8 ? nullptr : &usedDefault;
    const DWORD flags = codePage == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
    char ansi[MAX_PATH * 4] = {};
    const int n = WideCharToMultiByte(codePage, flags, name.c_str(), -1, ansi, sizeof ansi, nullptr, check);
    if (n <= 0 || usedDefault)
        return std::nullopt;
    return std::string(ansi);
}

// Names through ContentGetValue are text in the system's ANSI code page
// (1252 under Wine's default settings), not UTF-8.
TEST_F(WindowsRequestsTest, AnsiNamesInTheSystemsCodePage)
{
    const std::wstring folder = WideOf(Dir.Path());
    // Non-ASCII letters that most ANSI code pages have, and a euro sign.
    std::optional<std::string> ansi;
    std::wstring leaf;
    for (const wchar_t* candidate : {L"Bild \u00E4\u00F6\u00FC\u00DF \u20AC.tif", L"Bild \u00E4\u00F6\u00FC.tif",
                                     L"\u0411\u0438\u043B\u0434.tif", L"\u00E9t\u00E9.tif"}) {
        ansi = InAnsiCodePage(folder + L"\\" + candidate);
        if (ansi) {
            leaf = candidate;
            break;
        }
    }
    ASSERT_TRUE(ansi) << "no non-ASCII name in code page " << GetACP();
    ASSERT_TRUE(std::any_of(ansi->begin(), ansi->end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
        << "the 8-bit name is plain ASCII";
    const std::string image = Dir.Write(TestSupport::Utf8Of(fs::path(leaf)), Tiff(640, 480));

    const TAnswer a = AskAnsi(*ansi, 0);
    EXPECT_EQ(a.Result, 1) << "code page " << GetACP();
    EXPECT_TRUE(a.Wrote(Le(640, 4)));
    // The same name through both exports is one cache entry: read once.
    ASSERT_TRUE(TestSupport::RewriteUnseen(image, Tiff(641, 480)));
    EXPECT_EQ(Width(image), 640);
    EXPECT_TRUE(AskAnsi(*ansi, 1).Wrote(Le(480, 4)));

    // The UTF-8 bytes of the name are other characters in this code page.
    if (GetACP() != CP_UTF8) {
        EXPECT_EQ(AskAnsi(image, 0).Result, kEmpty);
    }
}

// A byte without a character in the code page becomes what the system's own
// conversion makes of it; the file of that name is found.
TEST_F(WindowsRequestsTest, AnsiBytesWithoutACharacter)
{
    const UINT codePage = GetACP();
    if (codePage == CP_UTF8)
        GTEST_SKIP() << "the ANSI code page is UTF-8";
    for (const char byte : {'\x81', '\x8D', '\x8F', '\x90', '\x9D'}) {
        const std::string ansi = Dir.Path() + "\\odd" + byte + ".tif";
        wchar_t wide[MAX_PATH] = {};
        if (MultiByteToWideChar(codePage, MB_PRECOMPOSED, ansi.c_str(), -1, wide, MAX_PATH) <= 0)
            continue;
        const HANDLE h = CreateFileW(wide, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE)
            continue;  // the system's replacement is no character a name may have
        const TiffBuilder::TBytes bytes = Tiff(300 + static_cast<uint8_t>(byte), 1);
        DWORD written = 0;
        WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
        CloseHandle(h);
        const TAnswer a = AskAnsi(ansi, 0);
        EXPECT_EQ(a.Result, 1) << "byte " << int{static_cast<uint8_t>(byte)};
        EXPECT_TRUE(a.Wrote(Le(300u + static_cast<uint8_t>(byte), 4)));
        DeleteFileW(wide);
    }
}

// The temporary folder's name through the administrative share of its
// drive, \\localhost\c$\...; empty when the share cannot be reached (under
// Wine it is a link in the prefix: dosdevices/unc/localhost/c$ -> ../../c:).
std::string UncNameOf(const std::string& local)
{
    if (local.size() < 3 || local[1] != ':' || local[2] != '\\')
        return std::string();
    const char drive = static_cast<char>(std::tolower(static_cast<unsigned char>(local[0])));
    const std::string unc = std::string("\\\\localhost\\") + drive + "$" + local.substr(2);
    const DWORD attributes = GetFileAttributesW(WideOf(unc).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? unc
                                                                                                    : std::string();
}

// A folder below Dir whose image's full name is longer than 256 units.
std::string LongFolder(const TestSupport::TTempDir& dir)
{
    std::string folder = dir.Path();
    while (folder.size() < 300)
        folder += "\\a-long-folder-name-to-make-the-whole-name-pass-two-hundred-and-fifty-six";
    std::error_code ec;
    fs::create_directories(TestSupport::PathOf(folder), ec);
    return folder;
}

TEST_F(WindowsRequestsTest, LongLocalNamesReachTheFile)
{
    const std::string folder = LongFolder(Dir);
    const std::string image = Dir.Write(folder.substr(Dir.Path().size() + 1) + "\\image.tif", Tiff(640, 480));
    ASSERT_GT(Wide(image).size(), 256u);
    EXPECT_EQ(Width(image), 640);
    EXPECT_TRUE(AskAnsi(image, 1).Wrote(Le(480, 4)));
}

TEST_F(WindowsRequestsTest, UncNamesShortAndLongReachTheFile)
{
    const std::string root = UncNameOf(Dir.Path());
    if (root.empty())
        GTEST_SKIP() << "\\\\localhost\\c$ does not reach " << Dir.Path()
                     << " (under Wine: ln -s ../../c: $WINEPREFIX/dosdevices/unc/localhost/c$)";
    const std::string shortImage = Dir.Write("short.tif", Tiff(320, 200));
    EXPECT_EQ(Width(root + "\\short.tif"), 320) << shortImage;

    const std::string folder = LongFolder(Dir);
    Dir.Write(folder.substr(Dir.Path().size() + 1) + "\\image.tif", Tiff(640, 480));
    const std::string unc = root + folder.substr(Dir.Path().size()) + "\\image.tif";
    ASSERT_GT(Wide(unc).size(), 256u);
    ASSERT_EQ(unc.rfind("\\\\localhost\\", 0), 0u);
    EXPECT_EQ(Width(unc), 640) << unc;
    EXPECT_TRUE(AskAnsi(unc, 1).Wrote(Le(480, 4))) << unc;
    EXPECT_EQ(Width(Dir / "short.tif"), 320);
}

// A file that another handle holds without any sharing passes the existence
// test but cannot be opened: an empty field, the previous file stays cached,
// and once the other handle is gone the file is read.
TEST_F(WindowsRequestsTest, FileHeldWithoutSharing)
{
    const std::string other = Dir.Write("other.tif", Tiff(100, 10));
    EXPECT_EQ(Width(other), 100);
    ASSERT_TRUE(TestSupport::RewriteUnseen(other, Tiff(101, 10)));
    const std::string held = Dir / "held.tif";
    TestSupport::TUnopenableFile unopenable(held);
    ASSERT_TRUE(unopenable.Ready());
    const TAnswer a = Ask(held, 0);
    EXPECT_EQ(a.Result, kEmpty);
    EXPECT_TRUE(a.Untouched());
    EXPECT_EQ(Width(other), 100);
    unopenable.Release();
    Dir.Write("held.tif", Tiff(200, 10));
    EXPECT_EQ(Width(held), 200);
}

// Another program deletes the file while it is being read and asked about:
// the file held open for deletion is still analysed; once gone, the name is
// empty.
TEST_F(WindowsRequestsTest, FileDeletedWhileOpenElsewhere)
{
    const std::string image = Dir.Write("doomed.tif", Tiff(640, 480));
    const HANDLE h = CreateFileW(WideOf(image).c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(Width(image), 640);
    CloseHandle(h);
    EXPECT_FALSE(fs::exists(TestSupport::PathOf(image)));
    const std::string other = Dir.Write("other.tif", Tiff(5, 5));
    EXPECT_EQ(Width(other), 5);
    EXPECT_EQ(Width(image), std::nullopt);
}

// Links made with the system's own calls. Wine (8) answers success to
// CreateSymbolicLinkW without making a link, and refuses junctions; there
// these cases skip.
class LinksTest : public RequestsTest {
protected:
    // True when the link was made and is a reparse point.
    bool SymbolicLink(const std::string& link, const std::string& target, bool folder)
    {
        const DWORD flags = (folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
        if (!CreateSymbolicLinkW(WideOf(link).c_str(), WideOf(target).c_str(), flags))
            return false;
        const DWORD attributes = GetFileAttributesW(WideOf(link).c_str());
        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    }
};

TEST_F(LinksTest, LinkToAFolderIsEmptyAndLinkToAFileIsTheFile)
{
    fs::create_directories(TestSupport::PathOf(Dir / "data\\sub"));
    Dir.Write("data\\a.tif", Tiff(111, 1));
    if (!SymbolicLink(Dir / "folder.tif", Dir / "data\\sub", true))
        GTEST_SKIP() << "this system makes no symbolic links here (Wine 8 does not)";
    ASSERT_TRUE(SymbolicLink(Dir / "absolute.tif", Dir / "data\\a.tif", false));
    ASSERT_TRUE(SymbolicLink(Dir / "relative.tif", "data\\a.tif", false));  // from the link's folder
    ASSERT_TRUE(SymbolicLink(Dir / "dangling.tif", Dir / "data\\gone.tif", false));
    const struct {
        const char* Name;
        std::optional<int32_t> Width;
    } cases[] = {{"folder.tif", {}}, {"absolute.tif", 111}, {"relative.tif", 111}, {"dangling.tif", {}}};
    for (const auto& c : cases) {
        for (int32_t field = 0; field < 15 && !c.Width; ++field) {
            const TAnswer a = Ask(Dir / c.Name, field);
            EXPECT_EQ(a.Result, kEmpty) << c.Name << ", field " << field;
            EXPECT_TRUE(a.Untouched()) << c.Name << ", field " << field;
        }
        if (c.Width) {
            EXPECT_EQ(Width(Dir / c.Name), c.Width) << c.Name;
        }
    }
}

TEST_F(LinksTest, JunctionToAFolderIsEmpty)
{
    fs::create_directories(TestSupport::PathOf(Dir / "target"));
    fs::create_directories(TestSupport::PathOf(Dir / "junction.tif"));
    const HANDLE h = CreateFileW(WideOf(Dir / "junction.tif").c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // A mount-point reparse buffer: tag, sizes, then the target's NT name
    // and its printed name, each with a zero unit.
    const std::wstring substitute = L"\\??\\" + WideOf(Dir / "target");
    const std::wstring print = WideOf(Dir / "target");
    const size_t pathBytes = (substitute.size() + 1 + print.size() + 1) * sizeof(wchar_t);
    std::vector<unsigned char> buffer(16 + pathBytes);
    const auto put16 = [&](size_t at, size_t v) {
        buffer[at] = static_cast<unsigned char>(v);
        buffer[at + 1] = static_cast<unsigned char>(v >> 8);
    };
    const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
    std::memcpy(buffer.data(), &tag, 4);
    put16(4, 8 + pathBytes);
    put16(8, 0);
    put16(10, substitute.size() * sizeof(wchar_t));
    put16(12, (substitute.size() + 1) * sizeof(wchar_t));
    put16(14, print.size() * sizeof(wchar_t));
    std::memcpy(buffer.data() + 16, substitute.c_str(), (substitute.size() + 1) * sizeof(wchar_t));
    std::memcpy(buffer.data() + 16 + (substitute.size() + 1) * sizeof(wchar_t), print.c_str(),
                (print.size() + 1) * sizeof(wchar_t));
    DWORD returned = 0;
    const BOOL made = DeviceIoControl(h, FSCTL_SET_REPARSE_POINT, buffer.data(), static_cast<DWORD>(buffer.size()),
                                      nullptr, 0, &returned, nullptr);
    const DWORD error = GetLastError();
    CloseHandle(h);
    if (!made)
        GTEST_SKIP() << "this system makes no junctions here (error " << error << "; Wine 8 answers 50)";
    for (int32_t field = 0; field < 15; ++field)
        EXPECT_EQ(Ask(Dir / "junction.tif", field).Result, kEmpty) << "field " << field;
}

// A handle count over every outcome of a request: nothing stays open. The
// first round lets the system set up what it keeps for the process (the
// first open failure's message text, for one); rounds after it must leave
// the count as it was.
TEST_F(WindowsRequestsTest, NoHandleRemainsWhateverTheOutcome)
{
    const std::string image = Dir.Write("image.tif", Tiff(640, 480));
    const std::string text = Dir.Write("text.tif", std::string("not an image"));
    fs::create_directory(TestSupport::PathOf(Dir / "folder.tif"));
    const std::string held = Dir / "held.tif";
    const TestSupport::TUnopenableFile unopenable(held);
    const std::string names[] = {image, text, Dir / "folder.tif", Dir / "missing.tif", held, image};
    const auto round = [&] {
        for (const std::string& name : names) {
            for (const int32_t field : {0, 13, 15})
                Ask(name, field);
        }
    };
    round();
    const int before = TestSupport::OpenDescriptorCount();
    ASSERT_GT(before, 0) << "the system's handle list cannot be read";
    for (int k = 0; k < 3; ++k) {
        round();
        EXPECT_EQ(TestSupport::OpenDescriptorCount(), before) << "round " << k + 2;
    }
}

// Where the value lock does not exist (the system could not create it when
// the library was loaded), every request answers empty and writes nothing;
// once it exists, the same request answers. This program's own copy of the
// front, whose lock only this test creates.
TEST_F(WindowsRequestsTest, RequestsWithoutAValueLockAnswerEmpty)
{
    const std::u16string name = Wide(Dir.Write("image.tif", Tiff(640, 480)));
    for (int32_t field = 0; field < 15; ++field) {
        std::array<uint8_t, 64> buffer;
        buffer.fill(TestSupport::kUntouched);
        EXPECT_EQ(Plugin::GetValue(name.c_str(), field, buffer.data(), 64), kEmpty) << "field " << field;
        EXPECT_EQ(buffer[0], TestSupport::kUntouched) << "field " << field;
    }
    ASSERT_TRUE(Platform::CreateValueLock());
    int32_t width = 0;
    EXPECT_EQ(Plugin::GetValue(name.c_str(), 0, &width, sizeof width), 1);
    EXPECT_EQ(width, 640);
    Platform::DeleteValueLock();
    EXPECT_EQ(Plugin::GetValue(name.c_str(), 0, &width, sizeof width), kEmpty);
}

}  // namespace
