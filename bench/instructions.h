// Instructions per file, counted with valgrind's callgrind over the
// companion program picmeta_count: exact and the same on every run, where
// times on a shared machine move by ten per cent.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace Bench {

struct TPatternCount {
    std::string Pattern;  // what the host does, in words
    int Fields = 0;       // requests per file
    double Picmeta = 0;   // instructions per file visit
    double Floor = 0;     // the same for the floor with its further existence tests
    // System calls per file visit, counted the same way with strace; -1
    // where they were not counted (CallsWhy says why).
    double PicmetaCalls = -1;
    double FloorCalls = -1;
};

struct TInstructionCounts {
    bool Counted = false;
    std::string Why;  // when not counted
    int Files = 0;
    std::vector<TPatternCount> Patterns;
    std::string CallsWhy;  // when the system calls were not counted
};

// Counts both host patterns (15 fields per file, 1 field per file) for the
// plugin at pluginPath and for the floor over the files of folder: each is
// run for one pass and for kPasses passes, and the difference is divided by
// the extra file visits. work holds callgrind's output files (kept there
// for callgrind_annotate). The system calls of the same runs are counted
// alike, under strace -f -c, where strace is installed and may trace.
TInstructionCounts CountInstructions(const std::string& pluginPath, const std::filesystem::path& folder,
                                     const std::filesystem::path& work);

void PrintInstructionCounts(const TInstructionCounts& counts);

constexpr int kPasses = 5;

}  // namespace Bench
