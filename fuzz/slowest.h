// The slowest input of a fuzzing run, printed when the process exits:
// libFuzzer's own figure (slowest_unit_time_sec) is in whole seconds. With
// PICMETA_FUZZ_SLOWEST set to a file name, the input itself is written there.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace FuzzChecks {

class TSlowest {
public:
    // Times one input; the slowest so far is kept.
    class TTimer {
    public:
        TTimer(const uint8_t* data, size_t size) : Data(data), Size(size) {}
        ~TTimer()
        {
            const auto elapsed = std::chrono::steady_clock::now() - Start;
            const double ms = std::chrono::duration<double, std::milli>(elapsed).count();
            if (ms > Worst().Ms) {
                Worst().Ms = ms;
                Worst().Size = Size;
                if (std::getenv("PICMETA_FUZZ_SLOWEST") != nullptr)
                    Worst().Bytes.assign(Data, Data + Size);
            }
        }
        TTimer(const TTimer&) = delete;
        TTimer& operator=(const TTimer&) = delete;

    private:
        const uint8_t* Data;
        size_t Size;
        std::chrono::steady_clock::time_point Start = std::chrono::steady_clock::now();
    };

    static void PrintAtExit(const char* target)
    {
        Target() = target;
        std::atexit([] {
            std::fprintf(stderr, "%s: slowest input %.3f ms (%zu bytes)\n", Target(), Worst().Ms, Worst().Size);
            if (const char* path = std::getenv("PICMETA_FUZZ_SLOWEST")) {
                if (FILE* f = std::fopen(path, "wb")) {
                    std::fwrite(Worst().Bytes.data(), 1, Worst().Bytes.size(), f);
                    std::fclose(f);
                }
            }
        });
    }

private:
    struct TWorst {
        double Ms = 0.0;
        size_t Size = 0;
        std::vector<uint8_t> Bytes;
    };
    // Never destroyed: it is read by the exit handler, after the
    // destructors of statics made later than the handler was registered.
    static TWorst& Worst()
    {
        static TWorst* worst = new TWorst;
        return *worst;
    }
    static const char*& Target()
    {
        static const char* target = "";
        return target;
    }
};

}  // namespace FuzzChecks
