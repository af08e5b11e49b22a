// A mutation that knows one shape the byte-level mutations hardly reach: a
// DNG whose SubIFDs values all lead into one chain of directories at
// falling offsets that loops back into itself. Its walks spend the
// sub-directory walks' allowance of steps, and the SubIFDs count, the chain
// length, the loop target and the padding, drawn at random, make it run out
// at ever other points of a walk and of its cycle search. Now and then it
// replaces an input; otherwise libFuzzer's own mutations run.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>

#include "tests/support/hostilefiles.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

namespace FuzzChecks {

inline size_t MutateWithLoopingChains(uint8_t* data, size_t size, size_t maxSize, unsigned int seed)
{
    std::minstd_rand random(seed);
    constexpr size_t kHeadAndFirst = 16 + 8 + 5 * 20 + 8;
    constexpr size_t kDirSize = 8 + 20 + 8;
    const auto draw = [&](uint32_t below) { return static_cast<uint32_t>(random() % below); };
    // One input in 1,024: each such input makes its walks spend their whole
    // allowance (65,536 steps and more), which takes the instrumented target
    // a tenth of a second, as long as hundreds of ordinary inputs.
    if (draw(1024) != 0 || maxSize < kHeadAndFirst + 256 * 8 + 64 * kDirSize)
        return LLVMFuzzerMutate(data, size, maxSize);
    const uint32_t count = 1 + draw(255);
    const size_t room = maxSize - kHeadAndFirst - 8 * size_t{count};
    const uint32_t length = 16 + draw(static_cast<uint32_t>(std::min<size_t>(1000, room / kDirSize - 16)));
    const uint32_t loopTo = draw(length);
    const size_t spare = room - length * kDirSize;
    const uint32_t padding = spare == 0 ? 0 : draw(static_cast<uint32_t>(std::min<size_t>(16384, spare)));
    const TiffBuilder::TBytes bytes = TestSupport::DngSubIfdsIntoLoopingChain(count, length, loopTo, padding).Bytes;
    std::memcpy(data, bytes.data(), bytes.size());
    return bytes.size();
}

}  // namespace FuzzChecks
