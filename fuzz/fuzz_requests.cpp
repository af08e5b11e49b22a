// Arbitrary bytes through the whole request path, as a host sees it: the
// bytes are written to a temporary file and every field of the catalogue
// (and one index on either side of it) is asked through ContentGetValueW,
// with the buffer size the host passes and then with a small one chosen by
// the input. Two file names take turns, so every input is a cache miss that
// opens, reads and analyses the file. Every answer must be a code the field
// can give, agree with the analysis of the same bytes in memory (itself
// held to the bound on its work, fuzz/boundedanalysis.h), and keep its text
// within the limit (fuzz/requestchecks.h). The analysis through the plugin's
// file stream over the written file keeps to the stream's ceiling on system
// reads and, short of it, gives the record of the bytes in memory. Inputs come from libFuzzer's
// mutations and, now and then, a DNG into a looping chain
// (fuzz/loopingchains.h).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "fuzz/boundedanalysis.h"
#include "fuzz/invariants.h"
#include "fuzz/loopingchains.h"
#include "fuzz/requestchecks.h"
#include "fuzz/slowest.h"
#include "platform/platform.h"
#include "plugin/contentplugin.h"
#include "plugin/filestream.h"
#include "summary/analysis.h"

extern "C" {
TContentSetDefaultParams ContentSetDefaultParams;
TContentGetValueW ContentGetValueW;
}

namespace {

namespace fs = std::filesystem;

// The buffer size the picmeta command passes, as hosts do: room for any value.
constexpr int32_t kHostMaxLen = 1024;

fs::path ScratchFolder;
std::u16string Names[2];
std::string NarrowNames[2];
int Turn = 0;

void RemoveScratch()
{
    std::error_code ignored;
    fs::remove_all(ScratchFolder, ignored);
}

[[noreturn]] void Fail(const std::string& what)
{
    std::fprintf(stderr, "fuzz_requests: %s\n", what.c_str());
    std::abort();
}

bool WriteFile(const std::string& name, std::span<const uint8_t> bytes)
{
    FILE* f = std::fopen(name.c_str(), "wb");
    if (f == nullptr)
        return false;
    const bool written = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && written;
}

// One request into a buffer of exactly maxlen bytes (so that the address
// sanitizer sees any write past it), filled beforehand.
void Ask(const Summary::TPicmeta& expected, int32_t field, int32_t maxlen, int32_t flags = 0)
{
    const size_t size = maxlen > 0 ? static_cast<size_t>(maxlen) : 0;
    const auto buffer = std::make_unique<uint8_t[]>(size);
    std::fill_n(buffer.get(), size, FuzzChecks::kFill);
    const int32_t code = ContentGetValueW(reinterpret_cast<const TPluginWideChar*>(Names[Turn].c_str()), field, 0,
                                          buffer.get(), maxlen, flags);
    const std::span<const uint8_t> written(buffer.get(), size);
    if (flags & ContentPlugin::CONTENT_DELAYIFSLOW) {
        if (code != ContentPlugin::ft_delayed || !FuzzChecks::Untouched(written))
            Fail("a delayed request was not answered ft_delayed with the buffer untouched");
        return;
    }
    if (const std::string broken = FuzzChecks::CheckAnswer(expected, field, maxlen, code, written); !broken.empty())
        Fail(broken);
}

}  // namespace

// Freed memory is held back for use-after-free checks; the default 256 MiB
// of it alone would pass the 256 MiB limit that the runs set on the whole
// process, so the fuzzer would report plain churn as running out of memory.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=16"; }

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/)
{
    FuzzChecks::TSlowest::PrintAtExit("fuzz_requests");
    // As a host calls it first; the exports are linked in, and a shared
    // object needs nothing done at its load on POSIX systems.
    ContentSetDefaultParams(nullptr);

    std::string folder = (fs::temp_directory_path() / "picmeta-fuzz-XXXXXX").string();
    if (mkdtemp(folder.data()) == nullptr)
        Fail("cannot create a scratch folder");
    ScratchFolder = folder;
    std::atexit(RemoveScratch);
    for (int k = 0; k < 2; ++k) {
        NarrowNames[k] = (ScratchFolder / (k == 0 ? "a.tif" : "b.tif")).string();
        Names[k].assign(NarrowNames[k].begin(), NarrowNames[k].end());  // the folder's name is ASCII
    }
    return 0;
}

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned int seed)
{
    return FuzzChecks::MutateWithLoopingChains(data, size, maxSize, seed);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const FuzzChecks::TSlowest::TTimer timer(data, size);
    const std::span<const uint8_t> bytes(data, size);
    Turn ^= 1;  // the other name: the cache holds the previous input's
    if (!WriteFile(NarrowNames[Turn], bytes))
        Fail("cannot write the scratch file " + NarrowNames[Turn]);

    Summary::TPicmeta expected;
    bool result = false;
    if (const std::string broken = FuzzChecks::AnalyzeWithinBound(bytes, expected, result); !broken.empty())
        Fail(broken);
    // The same analysis through the plugin's file stream over the file:
    // within its ceiling on system reads, and, short of that ceiling, the
    // record that the bytes in memory give.
    {
        Platform::TSystemError error = 0;
        const Platform::TFile file = Platform::OpenForReading(Platform::TSystemName(Names[Turn]), error);
        if (!file.IsOpen())
            Fail("cannot open the scratch file " + NarrowNames[Turn]);
        static Plugin::TFileStream::TBuffer pages;
        Plugin::TFileStream stream(file, pages);
        Summary::TPicmeta read;
        Summary::AnalyzeImage(stream, read);
        if (stream.SystemReads() > Plugin::TFileStream::kMaxSystemReads ||
            stream.SystemBytes() > Plugin::TFileStream::kMaxSystemBytes)
            Fail("the file stream made " + std::to_string(stream.SystemReads()) + " system reads of " +
                 std::to_string(stream.SystemBytes()) + " bytes, past its ceiling");
        if (stream.NearCeiling())
            expected = read;
        else if (!(read == expected))
            Fail("the file stream gave another record than the bytes in memory");
    }

    Ask(expected, 0, kHostMaxLen, ContentPlugin::CONTENT_DELAYIFSLOW);
    for (int32_t field = -1; field <= Plugin::kFieldCount; ++field)
        Ask(expected, field, kHostMaxLen);
    // The same file again (cache hits) with a buffer from nothing to a few
    // bytes more than the longest value, chosen by the input.
    uint32_t hash = 2166136261u;
    for (const uint8_t b : bytes.first(std::min<size_t>(size, 64)))
        hash = (hash ^ b) * 16777619u;
    const auto small = static_cast<int32_t>(hash % 30) - 1;
    for (int32_t field = 0; field < Plugin::kFieldCount; ++field)
        Ask(expected, field, small);
    return 0;
}
