// The tests' system services on Windows.
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <fstream>
#include <sstream>

#include "platform/utf8.h"
#include "tests/support/systemfiles.h"

namespace TestSupport {

namespace fs = std::filesystem;

namespace {

struct TStart {
    const std::function<void(int)>* Body;
    std::atomic<int>* Started;
    int Count;
    int Index;
};

DWORD WINAPI RunStarted(void* parameter)
{
    const TStart& own = *static_cast<TStart*>(parameter);
    own.Started->fetch_add(1);
    while (own.Started->load() < own.Count)
        ::SwitchToThread();
    (*own.Body)(own.Index);
    return 0;
}

}  // namespace

void RunConcurrently(int count, const std::function<void(int)>& body)
{
    std::atomic<int> started{0};
    std::vector<TStart> starts;
    for (int t = 0; t < count; ++t)
        starts.push_back({&body, &started, count, t});
    std::vector<HANDLE> threads;
    for (TStart& start : starts) {
        HANDLE thread = ::CreateThread(nullptr, 0, RunStarted, &start, 0, nullptr);
        if (thread == nullptr)
            std::abort();  // the other threads would wait for it for ever
        threads.push_back(thread);
    }
    for (HANDLE thread : threads) {
        ::WaitForSingleObject(thread, INFINITE);
        ::CloseHandle(thread);
    }
}

namespace {

std::wstring WideOf(const std::string& utf8)
{
    const std::u16string wide = Platform::Utf8ToUtf16(utf8);
    return std::wstring(wide.begin(), wide.end());
}

// Handle values are multiples of 4, the lowest free one given out first: a
// run of this many unused values after the last used one ends the handles.
constexpr ULONG_PTR kUnusedRunEnd = 1024;
constexpr ULONG_PTR kMaxHandleValue = ULONG_PTR{1} << 24;

}  // namespace

// GetProcessHandleCount where the system keeps the count. Wine answers 0 to
// it, and its system-wide handle list (SystemExtendedHandleInformation)
// crashes its server when another process starts or ends while it is read,
// taking the tests that run beside down with it; so there each handle value
// is asked for in turn.
int OpenDescriptorCount()
{
    DWORD count = 0;
    if (::GetProcessHandleCount(::GetCurrentProcess(), &count) && count > 0)
        return static_cast<int>(count);
    int n = 0;
    ULONG_PTR unused = 0;
    for (ULONG_PTR value = 4; value < kMaxHandleValue && unused < kUnusedRunEnd; value += 4) {
        DWORD flags = 0;
        if (::GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) {
            ++n;
            unused = 0;
        } else {
            ++unused;
        }
    }
    return n;
}

namespace {

// False only when another handle holds the file (or folder) open.
bool FreeOfOtherHandles(const std::string& name)
{
    if (name.empty())
        return true;
    fs::path path;
    try {
        path = PathOf(name);
    } catch (const std::exception&) {
        return true;  // not UTF-8 (an 8-bit name of the ANSI code page): no name to check
    }
    const HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return GetLastError() != ERROR_SHARING_VIOLATION;
    CloseHandle(h);
    return true;
}

}  // namespace

// A file that something else holds already cannot be checked this way.
TOpenFileCheck::TOpenFileCheck(const std::string& name) : Name(name), Before(FreeOfOtherHandles(name) ? 1 : 0) {}

bool TOpenFileCheck::NothingLeftOpen() const { return Before == 0 || FreeOfOtherHandles(Name); }

TUnopenableFile::TUnopenableFile(const std::string& path) : Path(path)
{
    {
        std::ofstream out(PathOf(path), std::ios::binary | std::ios::trunc);
        out << "held without sharing";
    }
    const HANDLE h = CreateFileW(WideOf(path).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                 nullptr);
    IsReady = h != INVALID_HANDLE_VALUE;
    Handle = IsReady ? reinterpret_cast<intptr_t>(h) : -1;
}

TUnopenableFile::~TUnopenableFile() { Release(); }

void TUnopenableFile::Release()
{
    if (IsReady)
        CloseHandle(reinterpret_cast<HANDLE>(Handle));
    IsReady = false;
    Handle = -1;
}

bool RewriteUnseen(const std::string& path, const std::vector<uint8_t>& bytes)
{
    const HANDLE h = CreateFileW(WideOf(path).c_str(), GENERIC_WRITE | FILE_WRITE_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    LARGE_INTEGER size{};
    FILETIME written{};
    DWORD done = 0;
    const bool ok = GetFileSizeEx(h, &size) && size.QuadPart == static_cast<LONGLONG>(bytes.size()) &&
                    GetFileTime(h, nullptr, nullptr, &written) &&
                    WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr) &&
                    done == bytes.size() && SetFileTime(h, nullptr, nullptr, &written);
    CloseHandle(h);
    return ok;
}

TOtherHandle::TOtherHandle(const std::string& path, TAccess access)
{
    // A writer that lets others read; a deleter that lets others read and write.
    const DWORD desired = access == TAccess::Write ? GENERIC_WRITE : DELETE;
    const DWORD share = access == TAccess::Write ? FILE_SHARE_READ : FILE_SHARE_READ | FILE_SHARE_WRITE;
    const HANDLE h =
        CreateFileW(WideOf(path).c_str(), desired, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    Handle = h == INVALID_HANDLE_VALUE ? -1 : reinterpret_cast<intptr_t>(h);
}

TOtherHandle::~TOtherHandle()
{
    if (Handle != -1)
        CloseHandle(reinterpret_cast<HANDLE>(Handle));
}

namespace {

constexpr const wchar_t* kInternational = L"Control Panel\\International";
constexpr const wchar_t* kDecimal = L"sDecimal";

}  // namespace

// The setting is the user's, shared by every test program of the Wine
// prefix or the session: a named mutex keeps two programs from changing it
// at once, and a child started by the one that holds it (a death test's)
// finds it in force already, told so by the environment.
namespace {
constexpr const wchar_t* kCommaMutex = L"picmeta-tests-comma-regional-settings";
constexpr const wchar_t* kCommaInForce = L"PICMETA_TEST_COMMA_IN_FORCE";
}  // namespace

// The one value is saved as the first entry of Saved, UTF-8.
TCommaRegionalSettings::TCommaRegionalSettings()
{
    if (GetEnvironmentVariableW(kCommaInForce, nullptr, 0) > 0) {
        IsActive = true;  // set up by the program that started this one
        return;
    }
    Handle = reinterpret_cast<intptr_t>(CreateMutexW(nullptr, FALSE, kCommaMutex));
    if (Handle == 0 || WaitForSingleObject(reinterpret_cast<HANDLE>(Handle), 60000) != WAIT_OBJECT_0) {
        Reason = "another test program keeps the regional settings changed";
        return;
    }
    wchar_t old[16] = {};
    DWORD size = sizeof old;
    const bool hadValue =
        RegGetValueW(HKEY_CURRENT_USER, kInternational, kDecimal, RRF_RT_REG_SZ, nullptr, old, &size) == ERROR_SUCCESS;
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, kInternational, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS) {
        Reason = "the user's regional settings cannot be written";
        return;
    }
    const wchar_t comma[] = L",";
    IsActive = RegSetValueExW(key, kDecimal, 0, REG_SZ, reinterpret_cast<const BYTE*>(comma), sizeof comma) ==
               ERROR_SUCCESS;
    RegCloseKey(key);
    if (!IsActive) {
        Reason = "the user's decimal separator cannot be set";
        return;
    }
    Saved.emplace_back("sDecimal", hadValue ? std::optional<std::string>(Utf8Of(fs::path(old))) : std::nullopt);
    SetEnvironmentVariableW(kCommaInForce, L"1");
}

char UserDecimalSeparator()
{
    wchar_t separator[8] = {};
    if (::GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, separator, 8) != 2)  // one character and the zero
        return '.';
    return separator[0] < 0x80 ? static_cast<char>(separator[0]) : '.';
}

TCommaRegionalSettings::~TCommaRegionalSettings()
{
    if (Handle != 0) {
        Restore();
        SetEnvironmentVariableW(kCommaInForce, nullptr);
        ReleaseMutex(reinterpret_cast<HANDLE>(Handle));
        CloseHandle(reinterpret_cast<HANDLE>(Handle));
    }
}

void TCommaRegionalSettings::Restore()
{
    if (!IsActive || Saved.empty())
        return;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kInternational, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS)
        return;
    if (Saved.front().second) {
        const std::wstring old = PathOf(*Saved.front().second).wstring();
        RegSetValueExW(key, kDecimal, 0, REG_SZ, reinterpret_cast<const BYTE*>(old.c_str()),
                       static_cast<DWORD>((old.size() + 1) * sizeof(wchar_t)));
    } else {
        RegDeleteValueW(key, kDecimal);
    }
    RegCloseKey(key);
}

namespace {

// One argument as the C run-time's command-line parser splits it again.
std::wstring QuotedArgument(const std::wstring& text)
{
    std::wstring out = L"\"";
    size_t backslashes = 0;
    for (const wchar_t c : text) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        out.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(2 * backslashes, L'\\');
    return out + L"\"";
}

HANDLE InheritableFile(const fs::path& path)
{
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    return CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
}

// A program's text output, with the system's CR LF line ends read as LF.
std::string ReadAndRemove(const fs::path& path)
{
    std::string text;
    {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream all;
        all << in.rdbuf();
        for (const char c : all.str()) {
            if (c == '\n' && !text.empty() && text.back() == '\r')
                text.back() = '\n';
            else
                text += c;
        }
    }
    std::error_code ec;
    fs::remove(path, ec);
    return text;
}

}  // namespace

TRun RunProgram(const fs::path& program, const std::vector<std::string>& arguments)
{
    static int runs = 0;
    const fs::path base = fs::temp_directory_path() /
                          ("picmeta_run_" + std::to_string(GetCurrentProcessId()) + "_" + std::to_string(++runs));
    const fs::path outName = base.wstring() + L".out";
    const fs::path errName = base.wstring() + L".err";
    std::wstring commandLine = QuotedArgument(program.wstring());
    for (const std::string& argument : arguments)
        commandLine += L" " + QuotedArgument(WideOf(argument));

    TRun run;
    const HANDLE out = InheritableFile(outName);
    const HANDLE err = InheritableFile(errName);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process{};
    if (out != INVALID_HANDLE_VALUE && err != INVALID_HANDLE_VALUE &&
        CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                       &process)) {
        WaitForSingleObject(process.hProcess, INFINITE);
        DWORD code = 0;
        if (GetExitCodeProcess(process.hProcess, &code))
            run.Status = static_cast<int>(code);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    if (out != INVALID_HANDLE_VALUE)
        CloseHandle(out);
    if (err != INVALID_HANDLE_VALUE)
        CloseHandle(err);
    run.Out = ReadAndRemove(outName);
    run.Err = ReadAndRemove(errName);
    return run;
}

fs::path ProgramFile(const fs::path& withoutSuffix)
{
    fs::path name = withoutSuffix;
    name += L".exe";
    return name;
}

std::string SystemLibraryPath()
{
    wchar_t path[MAX_PATH] = {};
    const DWORD n = GetModuleFileNameW(GetModuleHandleW(L"kernel32.dll"), path, MAX_PATH);
    return n == 0 || n >= MAX_PATH ? std::string() : Utf8Of(fs::path(path));
}

std::optional<TSystemReads> SystemReadsSoFar()
{
    IO_COUNTERS counters{};
    if (!GetProcessIoCounters(GetCurrentProcess(), &counters))
        return std::nullopt;
    return TSystemReads{static_cast<int64_t>(counters.ReadOperationCount),
                        static_cast<int64_t>(counters.ReadTransferCount)};
}

}  // namespace TestSupport
