// The slowest input of a fuzzing run, printed when the process exits:
// libFuzzer's own figure (slowest_unit_time_sec) is in whole seconds.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>

namespace FuzzChecks {

class TSlowest {
public:
    // Times one input; the slowest so far is kept.
    class TTimer {
    public:
        explicit TTimer(size_t size) : Size(size) {}
        ~TTimer()
        {
            const auto elapsed = std::chrono::steady_clock::now() - Start;
            const double ms = std::chrono::duration<double, std::milli>(elapsed).count();
            if (ms > Worst().Ms) {
                Worst().Ms = ms;
                Worst().Size = Size;
            }
        }
        TTimer(const TTimer&) = delete;
        TTimer& operator=(const TTimer&) = delete;

    private:
        size_t Size;
        std::chrono::steady_clock::time_point Start = std::chrono::steady_clock::now();
    };

    static void PrintAtExit(const char* target)
    {
        Target() = target;
        std::atexit([] {
            std::fprintf(stderr, "%s: slowest input %.3f ms (%zu bytes)\n", Target(), Worst().Ms, Worst().Size);
        });
    }

private:
    struct TWorst {
        double Ms = 0.0;
        size_t Size = 0;
    };
    static TWorst& Worst()
    {
        static TWorst worst;
        return worst;
    }
    static const char*& Target()
    {
        static const char* target = "";
        return target;
    }
};

}  // namespace FuzzChecks
