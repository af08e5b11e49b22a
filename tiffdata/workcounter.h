// The work that one reader may do, counted in steps, so that every loop of
// its walks, searches and reads ends on a count of its own, whatever a file
// holds and whatever a callee does (docs/design.md, "Termination").
#pragma once

#include <cstdint>

#include "tiffdata/stream.h"

namespace TiffData {

class TWorkCounter {
public:
    // The steps that one analysis may take, whatever its stream's size:
    // a step is a turn of a loop that reads the stream (a directory of a
    // walk, a successor of a cycle search, a run of 64 entries, a value),
    // a few reads and seeks at most. A file whose walks do not go round
    // takes about two a directory, so a chain of 262,144 directories is
    // counted whole; a crafted file that makes its walks pass the same
    // directories again ends there, within about 100 ms of work.
    static constexpr int64_t kLimit = int64_t{1} << 19;

    // Starts counting with limit steps; a counter that was never started
    // allows nothing.
    void Start(int64_t limit)
    {
        Left = limit;
        Taken = 0;
        Started = true;
    }
    bool IsStarted() const { return Started; }
    // From now on no step is taken once the stream nears its ceiling on
    // reads (TByteStream::NearCeiling), so that the reads left serve the
    // values of what the walks loaded.
    void StopNearCeilingOf(const TByteStream& stream) { Stop = stream.NearCeilingFlag(); }

    // Takes one step: false, and nothing taken, when none is left or the
    // stream watched is near its ceiling.
    bool Take()
    {
        if (Left <= 0 || *Stop)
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
    static constexpr bool kNoStop = false;
    const bool* Stop = &kNoStop;
};

}  // namespace TiffData
