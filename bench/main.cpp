// picmeta_bench: fills a column of files the way a file manager does, with
// picmeta through its real exports, with libtiff, and with the least system
// work that answers the same questions; prints time per file and the ratios.
//
//   picmeta_bench [--smoke] [--plugin PATH] [--compare PATH] [--keep-corpora] [--no-count]
//                 [benchmark options]
//
// --smoke (or PICMETA_BENCH_SMOKE=1) runs every benchmark once on small
// corpora, for CI: it checks that everything runs, not how fast.
// --keep-corpora leaves the generated files in their temporary folder, with
// callgrind's output files of the instruction count.
// --compare PATH times another build of the plugin side by side with this
// one and the floor.
// --no-count leaves out the instruction count (valgrind's callgrind over
// picmeta_count), which is also left out, saying so, without valgrind.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/alloccount.h"
#include "bench/corpus.h"
#include "bench/instructions.h"
#include "bench/measuredplugin.h"
#include "bench/readers.h"
#include "plugin/contentplugin.h"

namespace {

using namespace Bench;

constexpr int32_t kFields = 15;
// The small files whose instructions are counted.
constexpr int kCountedFiles = 200;

struct TPlugin {
    std::unique_ptr<Command::TLoadedPlugin> Library;
    TContentGetValueW* GetValueW = nullptr;
};

TPlugin Plugin;

// The largest allocation total of one request, per corpus.
struct TAllocPeak {
    uint64_t Bytes = 0;
    uint64_t Calls = 0;
};
std::map<std::string, TAllocPeak> AllocPeaks;

int32_t Request(const std::u16string& name, int32_t field, TAllocPeak& peak)
{
    alignas(8) char buffer[1024];
    BeginCounting();
    const int32_t rc = Plugin.GetValueW(reinterpret_cast<const TPluginWideChar*>(name.c_str()), field, 0, buffer,
                                        sizeof buffer, 0);
    const TAllocCount count = EndCounting();
    peak.Bytes = std::max(peak.Bytes, count.Bytes);
    peak.Calls = std::max(peak.Calls, count.Calls);
    benchmark::DoNotOptimize(buffer);
    return rc;
}

int32_t Number(const std::u16string& name, int32_t field)
{
    TAllocPeak unused;
    alignas(8) char buffer[64] = {};
    const int32_t rc = Plugin.GetValueW(reinterpret_cast<const TPluginWideChar*>(name.c_str()), field, 0, buffer,
                                        sizeof buffer, 0);
    int32_t v = 0;
    std::memcpy(&v, buffer, sizeof v);
    return rc == 1 ? v : -1;
}

// The host's pattern: all fifteen fields of a file, then the next file.
void PicmetaRun(benchmark::State& state, const TCorpus* corpus)
{
    TAllocPeak& peak = AllocPeaks[corpus->Name];
    for (auto _ : state) {
        for (const std::u16string& name : corpus->WideNames) {
            for (int32_t field = 0; field < kFields; ++field)
                benchmark::DoNotOptimize(Request(name, field, peak));
        }
    }
    state.counters["files"] = static_cast<double>(corpus->Paths.size());
}

void LibtiffRun(benchmark::State& state, const TCorpus* corpus)
{
    for (auto _ : state) {
        for (const std::string& path : corpus->Paths) {
            TFacts facts;
            benchmark::DoNotOptimize(LibtiffFacts(path.c_str(), corpus->IsDng, facts));
            benchmark::DoNotOptimize(facts);
        }
    }
    state.counters["files"] = static_cast<double>(corpus->Paths.size());
}

void FloorRun(benchmark::State& state, const TCorpus* corpus)
{
    for (auto _ : state) {
        for (const std::string& path : corpus->Paths) {
            TFacts facts;
            benchmark::DoNotOptimize(FloorFacts(path.c_str(), facts));
            benchmark::DoNotOptimize(facts);
        }
    }
    state.counters["files"] = static_cast<double>(corpus->Paths.size());
}

// The floor plus the fourteen further existence tests that the host's
// fifteen requests imply (each request tests that the file is still there).
void FloorHostPass(const TCorpus& corpus)
{
    for (const std::string& path : corpus.Paths) {
        TFacts facts;
        benchmark::DoNotOptimize(FloorHostFacts(path.c_str(), kFields, facts));
        benchmark::DoNotOptimize(facts);
    }
}

void FloorHostRun(benchmark::State& state, const TCorpus* corpus)
{
    for (auto _ : state)
        FloorHostPass(*corpus);
    state.counters["files"] = static_cast<double>(corpus->Paths.size());
}

// One pass of the host's pattern over the corpus, without counting.
void PicmetaPass(TContentGetValueW* getValueW, const TCorpus& corpus)
{
    for (const std::u16string& name : corpus.WideNames) {
        for (int32_t field = 0; field < kFields; ++field) {
            alignas(8) char buffer[1024];
            benchmark::DoNotOptimize(getValueW(reinterpret_cast<const TPluginWideChar*>(name.c_str()), field, 0,
                                               buffer, sizeof buffer, 0));
            benchmark::DoNotOptimize(buffer);
        }
    }
}


double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

// picmeta, the floor with the further existence tests (the least that the
// requests' semantics allow) and, with --compare, another build of the
// plugin, timed in turn pass by pass over the same files: a busy machine
// slows all of them alike, where the benchmarks above run seconds apart.
// Each round starts with the next of them, so that none is always first.
// Medians of the passes, and of each round's ratio to the floor's.
void SideBySide(const TCorpus& corpus, const std::vector<std::pair<std::string, TContentGetValueW*>>& plugins,
                int passes)
{
    const auto timed = [](const auto& pass) {
        const auto start = std::chrono::steady_clock::now();
        pass();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    // times[0] is the floor's, times[1 + p] plugin p's.
    const size_t contenders = plugins.size() + 1;
    std::vector<std::vector<double>> times(contenders);
    std::vector<std::vector<double>> ratios(contenders);
    for (int k = 0; k < passes; ++k) {
        std::vector<double> round(contenders);
        for (size_t n = 0; n < contenders; ++n) {
            const size_t c = (static_cast<size_t>(k) + n) % contenders;
            round[c] = c == 0 ? timed([&] { FloorHostPass(corpus); })
                              : timed([&] { PicmetaPass(plugins[c - 1].second, corpus); });
        }
        for (size_t c = 0; c < contenders; ++c) {
            times[c].push_back(round[c]);
            ratios[c].push_back(round[c] / round[0]);
        }
    }
    const double files = static_cast<double>(corpus.Paths.size());
    std::printf("\nSide by side on the %s files, %d passes each in turn (median microseconds per file):\n",
                corpus.Name.c_str(), passes);
    std::printf("  %-44s %8.2f\n", "floor+14stat", Median(times[0]) / files * 1e6);
    for (size_t p = 0; p < plugins.size(); ++p)
        std::printf("  %-44s %8.2f   %.3f x floor+14stat (median of the rounds' ratios)\n", plugins[p].first.c_str(),
                    Median(times[p + 1]) / files * 1e6, Median(ratios[p + 1]));
}

// Keeps each run's time per file for the summary table.
class TSummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.error_occurred || run.iterations == 0 || run.run_type != Run::RT_Iteration)
                continue;
            const auto files = run.counters.find("files");
            if (files == run.counters.end())
                continue;
            const double seconds = run.real_accumulated_time / static_cast<double>(run.iterations) / files->second.value;
            PerFile[run.run_name.function_name] = seconds * 1e6;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> PerFile;  // microseconds, by benchmark name
};

// The three ways must agree on what they found, or the figures mean nothing.
bool CheckAgreement(const TCorpus& corpus)
{
    const size_t step = std::max<size_t>(1, corpus.Paths.size() / 50);
    for (size_t i = 0; i < corpus.Paths.size(); i += step) {
        TFacts floor;
        TFacts libtiff;
        const bool floorOk = FloorFacts(corpus.Paths[i].c_str(), floor);
        const bool libtiffOk = LibtiffFacts(corpus.Paths[i].c_str(), corpus.IsDng, libtiff);
        const std::u16string& name = corpus.WideNames[i];
        const auto width = static_cast<uint32_t>(Number(name, 0));
        const auto height = static_cast<uint32_t>(Number(name, 1));
        const auto frames = static_cast<uint32_t>(Number(name, 3));
        const auto dpiX = static_cast<uint32_t>(Number(name, 4));
        if (!floorOk || !libtiffOk || width != floor.Width || width != libtiff.Width || height != floor.Height ||
            height != libtiff.Height || frames != floor.Frames || frames != libtiff.Frames ||
            dpiX != static_cast<uint32_t>(floor.DpiX) || dpiX != static_cast<uint32_t>(libtiff.DpiX)) {
            std::fprintf(stderr,
                         "%s: the readers disagree (floor %s %ux%u %u frames %g dpi, libtiff %s %ux%u %u frames %g "
                         "dpi, picmeta %ux%u %u frames %u dpi)\n",
                         corpus.Paths[i].c_str(), floorOk ? "ok" : "failed", floor.Width, floor.Height, floor.Frames,
                         floor.DpiX, libtiffOk ? "ok" : "failed", libtiff.Width, libtiff.Height, libtiff.Frames,
                         libtiff.DpiX, width, height, frames, dpiX);
            return false;
        }
    }
    return true;
}

// A miss on a long name certainly allocates (the name's copy, the entries):
// if nothing is counted, the plugin does not bind to this program's
// allocator and the allocation figures would be zeros.
bool CheckCounting(const TCorpus& corpus)
{
    TAllocPeak seen;
    Request(corpus.WideNames.front(), 0, seen);  // make the next a miss
    seen = {};
    Request(corpus.WideNames.back(), 0, seen);
    if (seen.Calls == 0) {
        std::fprintf(stderr, "the counting allocator saw no allocation in a cache miss of %s\n",
                     corpus.Paths.back().c_str());
        return false;
    }
    std::printf("allocation counter check: a cache miss of %s made %llu allocations, %llu bytes\n",
                corpus.Paths.back().c_str(), static_cast<unsigned long long>(seen.Calls),
                static_cast<unsigned long long>(seen.Bytes));
    return true;
}

// The most that one request allocates on files crafted to ask for much:
// within 1 MiB, the header index's table (at most 512 KiB, while it grows
// its old one too) and the loop check's keys besides.
bool CheckHostileFiles(const std::vector<TCorpus>& files)
{
    constexpr uint64_t kBudget = 1024 * 1024;
    bool ok = true;
    std::printf("\nCrafted files (one pass of 15 requests per name; peak allocation of one request):\n");
    for (const TCorpus& c : files) {
        TAllocPeak peak;
        const auto start = std::chrono::steady_clock::now();
        for (const std::u16string& name : c.WideNames) {
            for (int32_t field = 0; field < kFields; ++field)
                Request(name, field, peak);
        }
        const std::chrono::duration<double, std::micro> spent = std::chrono::steady_clock::now() - start;
        std::printf("  %-12s %8llu B in %4llu allocations, %10.1f us per file  %s, %.1f KiB%s\n", c.Name.c_str(),
                    static_cast<unsigned long long>(peak.Bytes), static_cast<unsigned long long>(peak.Calls),
                    spent.count() / static_cast<double>(c.WideNames.size()), c.Description.c_str(),
                    static_cast<double>(c.Bytes) / 1024, peak.Bytes > kBudget ? "  OVER 1 MiB" : "");
        ok = ok && peak.Bytes <= kBudget;
    }
    return ok;
}

void PrintSummary(const std::vector<TCorpus>& corpora, const TSummaryReporter& reporter)
{
    const auto perFile = [&](const std::string& name) {
        const auto it = reporter.PerFile.find(name);
        return it == reporter.PerFile.end() ? 0.0 : it->second;
    };
    std::printf("\nTime per file (microseconds; picmeta: 15 ContentGetValueW calls) on %ld cores\n",
                ::sysconf(_SC_NPROCESSORS_ONLN));
    std::printf("%-14s %10s %10s %10s %12s %13s %15s %14s %11s\n", "corpus", "picmeta", "libtiff", "floor",
                "floor+14stat", "picmeta/floor", "picmeta/libtiff", "pm/floor+14st", "peak alloc");
    for (const TCorpus& c : corpora) {
        const double p = perFile("picmeta/" + c.Name);
        const double l = perFile("libtiff/" + c.Name);
        const double f = perFile("floor/" + c.Name);
        const double fh = perFile("floor+14stat/" + c.Name);
        const TAllocPeak peak = AllocPeaks[c.Name];
        char alloc[48];
        std::snprintf(alloc, sizeof alloc, "%llu B/%llu", static_cast<unsigned long long>(peak.Bytes),
                      static_cast<unsigned long long>(peak.Calls));
        std::printf("%-14s %10.2f %10.2f %10.2f %12.2f %13.2f %15.2f %14.2f %11s\n", c.Name.c_str(), p, l, f, fh,
                    f > 0 ? p / f : 0.0, l > 0 ? p / l : 0.0, fh > 0 ? p / fh : 0.0, alloc);
    }
    std::printf("peak alloc: the most bytes (and allocation calls) that one request allocated in total\n");
    for (const TCorpus& c : corpora)
        std::printf("  %-14s %s, %.1f KiB\n", c.Name.c_str(), c.Description.c_str(), static_cast<double>(c.Bytes) / 1024);
}

}  // namespace

int main(int argc, char** argv)
{
    bool smoke = std::getenv("PICMETA_BENCH_SMOKE") != nullptr && std::strcmp(std::getenv("PICMETA_BENCH_SMOKE"), "0") != 0;
    bool keep = false;
    bool count = true;
    std::string pluginPath = PICMETA_PLUGIN_PATH;
    std::string comparePath;
    std::vector<char*> args{argv[0]};
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--smoke") == 0)
            smoke = true;
        else if (std::strcmp(argv[i], "--keep-corpora") == 0)
            keep = true;
        else if (std::strcmp(argv[i], "--no-count") == 0)
            count = false;
        else if (std::strcmp(argv[i], "--plugin") == 0 && i + 1 < argc)
            pluginPath = argv[++i];
        else if (std::strcmp(argv[i], "--compare") == 0 && i + 1 < argc)
            comparePath = argv[++i];
        else
            args.push_back(argv[i]);
    }
    int benchArgc = static_cast<int>(args.size());
    benchmark::Initialize(&benchArgc, args.data());
    if (benchmark::ReportUnrecognizedArguments(benchArgc, args.data()))
        return 2;

    std::string error;
    Plugin.Library = LoadMeasuredPlugin(pluginPath, error);
    if (!Plugin.Library) {
        std::fprintf(stderr, "picmeta_bench: %s\n", error.c_str());
        return 1;
    }
    Plugin.GetValueW = Plugin.Library->Exports().GetValueW;
    std::vector<std::pair<std::string, TContentGetValueW*>> sideBySide{{"picmeta", Plugin.GetValueW}};
    std::unique_ptr<Command::TLoadedPlugin> compared;
    if (!comparePath.empty()) {
        compared = LoadMeasuredPlugin(comparePath, error);
        if (!compared) {
            std::fprintf(stderr, "picmeta_bench: %s\n", error.c_str());
            return 1;
        }
        sideBySide.emplace_back("picmeta " + comparePath, compared->Exports().GetValueW);
    }
    QuietLibtiff();

    TCorpusSizes sizes;
    if (smoke)
        sizes = {50, 200, 50};
    TTempFolder folder;
    if (keep)
        folder.Keep();
    const std::vector<TCorpus> corpora = MakeCorpora(folder.Path(), sizes);
    std::printf("corpora in %s\n", folder.Path().c_str());

    if (!CheckCounting(corpora.front()))
        return 1;
    for (const TCorpus& c : corpora) {
        if (!CheckAgreement(c))
            return 1;
    }
    const std::vector<TCorpus> hostile = MakeHostileFiles(folder.Path() / "crafted", smoke ? 0.1 : 1.0);

    for (const TCorpus& c : corpora) {
        const TCorpus* corpus = &c;
        for (auto* b : {benchmark::RegisterBenchmark(("picmeta/" + c.Name).c_str(), PicmetaRun, corpus),
                        benchmark::RegisterBenchmark(("libtiff/" + c.Name).c_str(), LibtiffRun, corpus),
                        benchmark::RegisterBenchmark(("floor/" + c.Name).c_str(), FloorRun, corpus),
                        benchmark::RegisterBenchmark(("floor+14stat/" + c.Name).c_str(), FloorHostRun, corpus)}) {
            b->Unit(benchmark::kMicrosecond);
            if (smoke)
                b->Iterations(1);
        }
    }
    TSummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintSummary(corpora, reporter);
    SideBySide(corpora.front(), sideBySide, smoke ? 3 : 21);
    if (count) {
        SmallFiles(folder.Path() / "counted", kCountedFiles);
        PrintInstructionCounts(CountInstructions(pluginPath, folder.Path() / "counted", folder.Path() / "callgrind"));
    }
    const bool withinBudget = CheckHostileFiles(hostile);
    benchmark::Shutdown();
    return withinBudget ? 0 : 1;
}
