// The work that one reader may do, counted in steps, so that every loop of
// its walks, searches and reads ends on a count of its own, whatever a file
// holds and whatever a callee does (docs/design.md, "Termination").
#pragma once

#include <cstdint>
#include <limits>

namespace TiffData {

class TWorkCounter {
public:
    // Steps allowed over a stream of size bytes: kPerByte for each byte and
    // kBase besides. A file whose walks do not go round takes a few steps a
    // directory, and a directory takes 6 bytes at the least; crafted files
    // that make walks pass the same bytes again are held to this.
    static constexpr int64_t kPerByte = 8;
    static constexpr int64_t kBase = int64_t{1} << 20;
    static constexpr int64_t LimitFor(int64_t size)
    {
        constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
        if (size <= 0)
            return kBase;
        if (size > (kMax - kBase) / kPerByte)
            return kMax;
        return kPerByte * size + kBase;
    }

    // Starts counting with limit steps; a counter that was never started
    // allows nothing.
    void Start(int64_t limit)
    {
        Left = limit;
        Taken = 0;
        Started = true;
    }
    bool IsStarted() const { return Started; }

    // Takes one step: false, and nothing taken, when none is left.
    bool Take()
    {
        if (Left <= 0)
            return false;
        --Left;
        ++Taken;
        return true;
    }
    bool Spent() const { return Left <= 0; }
    int64_t StepsTaken() const { return Taken; }

private:
    int64_t Left = 0;
    int64_t Taken = 0;
    bool Started = false;
};

}  // namespace TiffData
