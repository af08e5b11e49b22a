/*
 * Runs the companion program as a child process under valgrind and strace and turns the tools'
 * output files into costs per file visit. CountInstructions finds each tool on PATH, runs the
 * plugin and then the floor for each pattern, and reads the totals from files left in the work
 * folder. A failed step passes -1 up through the lambdas, while the reason is kept in the result's
 * text fields. System calls are tried only after a pattern's instruction counts succeeded, and
 * their failure leaves those counts valid. PrintInstructionCounts then shows the result.
 */
#include "bench/instructions.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

// POSIX leaves this declaration to the program; posix_spawn needs it to hand our environment to
// the child.
extern char** environ;

namespace fs = std::filesystem;

namespace Bench {

namespace {

// The program's place on PATH, or empty.
fs::path OnPath(const std::string& program)
{
    const char* path = std::getenv("PATH");
    // An unset PATH becomes an empty stream, so the loop never runs and the result is the empty
    // path.
    std::stringstream folders(path != nullptr ? path : "");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        // An empty entry means the current folder: ":/usr/bin" tries "./valgrind" first.
        const fs::path candidate = fs::path(folder.empty() ? "." : folder) / program;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

// Runs the command with its output in log; true when it exits with 0.
bool Run(const std::vector<std::string>& command, const fs::path& log)
{
    // The pointers refer to command's own strings, so command must stay unchanged until the spawn
    // is done.
    std::vector<char*> argv;
    for (const std::string& word : command)
        argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The log is opened as stdout first and then duplicated to stderr: both share one file offset,
    // so neither stream overwrites the other.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t child = 0;
    // posix_spawn does not search PATH, so the first word must already be a usable path, as OnPath
    // returns.
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return false;
    int status = 0;
    // A signal can interrupt the wait, which must then be repeated or the child's status would be
    // lost.
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The instruction total of a callgrind output file ("summary: N"), or -1.
double Summary(const fs::path& file)
{
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        // Searching backwards from position 0 matches only at the start of the line; 9 is the
        // length of "summary: ".
        if (line.rfind("summary: ", 0) == 0)
            return std::strtod(line.c_str() + 9, nullptr);
    }
    return -1;
}

// The system calls that a summary of strace -c counts in all (the "total"
// line: percentage, seconds, microseconds a call, calls, errors), or -1.
double StraceTotal(const fs::path& file)
{
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string word; words >> word;)
            w.push_back(word);
        // The errors column may be blank: "100.00 0.001 5 240 total" has five words, with errors
        // there are six, and the calls are w[3] in both.
        if (w.size() >= 5 && w.back() == "total")
            return std::strtod(w[3].c_str(), nullptr);
    }
    return -1;
}

}  // namespace

TInstructionCounts CountInstructions(const std::string& pluginPath, const fs::path& folder, const fs::path& work)
{
    TInstructionCounts counts;
    const fs::path valgrind = OnPath("valgrind");
    if (valgrind.empty()) {
        counts.Why = "valgrind is not installed (apt-get install valgrind)";
        return counts;
    }
    std::error_code ec;
    // If no file is found Files stays 0, but the companion then exits with 1, so perFile returns
    // -1 before it would divide by zero.
    for (const auto& entry : fs::directory_iterator(folder, ec))
        counts.Files += entry.is_regular_file(ec);
    // The logs and outputs are opened in this folder, so it must exist before the first run. It
    // must not be the measured folder, where they would be visited as files.
    fs::create_directories(work);
    // The instructions of one run of the companion, or -1 when it failed.
    const auto count = [&](const std::string& mode, int fields, int passes) {
        // Mode, fields and passes make a distinct name such as "picmeta_15f_5p", so no run
        // overwrites another's output.
        const std::string stem = mode + "_" + std::to_string(fields) + "f_" + std::to_string(passes) + "p";
        const fs::path out = work / ("callgrind." + stem + ".out");
        const fs::path log = work / (stem + ".log");
        const bool ran = Run({valgrind.string(), "--tool=callgrind", "--callgrind-out-file=" + out.string(),
                              PICMETA_COUNT_PATH, mode, pluginPath, folder.string(), std::to_string(passes),
                              std::to_string(fields)},
                             log);
        const double total = ran ? Summary(out) : -1;
        if (total < 0)
            counts.Why = "the count failed; see " + log.string();
        return total;
    };
    // Per extra file visit: loading, set-up and the listing cancel out.
    const auto perFile = [&](const std::string& mode, int fields) {
        const double one = count(mode, fields, 1);
        const double many = one < 0 ? -1 : count(mode, fields, kPasses);
        // With 200 files and 5 passes there are 4 * 200 = 800 extra visits: totals of 10 and 50
        // million give 50000 instructions per visit.
        return many < 0 ? -1 : (many - one) / (static_cast<double>(kPasses - 1) * counts.Files);
    };
    // The system calls of one run, or -1 when strace failed.
    const fs::path strace = OnPath("strace");
    const auto calls = [&](const std::string& mode, int fields, int passes) {
        const std::string stem = mode + "_" + std::to_string(fields) + "f_" + std::to_string(passes) + "p";
        const fs::path out = work / ("strace." + stem + ".out");
        const fs::path log = work / ("strace." + stem + ".log");
        // The -o option keeps strace's table out of the log, which is left with the messages.
        const bool ran = Run({strace.string(), "-f", "-c", "-o", out.string(), PICMETA_COUNT_PATH, mode, pluginPath,
                              folder.string(), std::to_string(passes), std::to_string(fields)},
                             log);
        const double total = ran ? StraceTotal(out) : -1;
        if (total < 0)
            counts.CallsWhy = "strace failed (see " + log.string() + "); it may not trace here";
        return total;
    };
    const auto callsPerFile = [&](const std::string& mode, int fields) {
        const double one = calls(mode, fields, 1);
        const double many = one < 0 ? -1 : calls(mode, fields, kPasses);
        return many < 0 ? -1 : (many - one) / (static_cast<double>(kPasses - 1) * counts.Files);
    };
    // A text in CallsWhy also switches off the strace runs below, so after one failure the next
    // pattern does not try again.
    if (strace.empty())
        counts.CallsWhy = "strace is not installed (apt-get install strace)";
    counts.Patterns = {{"15 fields per file (columns)", 15, 0, 0}, {"1 field per file (a search)", 1, 0, 0}};
    for (TPatternCount& pattern : counts.Patterns) {
        pattern.Picmeta = perFile("picmeta", pattern.Fields);
        pattern.Floor = pattern.Picmeta < 0 ? -1 : perFile("floor", pattern.Fields);
        // Counted is still false here, so the caller sees Why even if an earlier pattern was
        // complete.
        if (pattern.Floor < 0)
            return counts;
        if (counts.CallsWhy.empty()) {
            pattern.PicmetaCalls = callsPerFile("picmeta", pattern.Fields);
            pattern.FloorCalls = pattern.PicmetaCalls < 0 ? -1 : callsPerFile("floor", pattern.Fields);
        }
    }
    counts.Counted = true;
    return counts;
}

void PrintInstructionCounts(const TInstructionCounts& counts)
{
    if (!counts.Counted) {
        std::printf("\nInstructions per file: not counted, %s\n", counts.Why.c_str());
        return;
    }
    std::printf("\nInstructions per small file (callgrind; %d files, (%d passes - 1 pass) / %d file visits)\n",
                counts.Files, kPasses, (kPasses - 1) * counts.Files);
    std::printf("%-30s %10s %12s %14s %14s %12s\n", "pattern", "picmeta", "floor", "picmeta/floor", "picmeta calls",
                "floor calls");
    for (const TPatternCount& p : counts.Patterns) {
        // The row is left open for the two call columns; a floor of 0 prints a ratio of 0.00
        // instead of dividing by it.
        std::printf("%-30s %10.0f %12.0f %14.2f", p.Pattern.c_str(), p.Picmeta, p.Floor,
                    p.Floor > 0 ? p.Picmeta / p.Floor : 0.0);
        if (p.PicmetaCalls >= 0 && p.FloorCalls >= 0)
            std::printf(" %14.2f %12.2f\n", p.PicmetaCalls, p.FloorCalls);
        else
            std::printf(" %14s %12s\n", "-", "-");
    }
    std::printf("floor: the floor's system calls with the further existence tests of the pattern\n");
    std::printf("calls: system calls per file (strace -f -c, counted as the instructions are)%s%s\n",
                counts.CallsWhy.empty() ? "" : "; not counted: ", counts.CallsWhy.c_str());
}

}  // namespace Bench
