// The plugin's file stream over a file of a test's, with the open file and
// the pages of its own, whose system reads the test counts itself (apart
// from the stream's own counts) and may have deliver less than asked, as a
// file system that returns little at a time does.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/platform.h"
#include "platform/utf8.h"
#include "plugin/filestream.h"

namespace TestSupport {

class TTestFileStream final : public Plugin::TFileStream {
public:
    // perCall: the most that one system read delivers; 0 for no limit.
    TTestFileStream(const Platform::TFile& file, TBuffer& buffer, int64_t perCall)
        : TFileStream(file, buffer), PerCall(perCall)
    {
    }

    int64_t Calls = 0;
    int64_t Bytes = 0;

protected:
    int64_t SystemRead(int64_t offset, uint8_t* buffer, int64_t count) override
    {
        const int64_t got = TFileStream::SystemRead(offset, buffer, PerCall > 0 ? std::min(count, PerCall) : count);
        ++Calls;
        Bytes += got;
        return got;
    }

private:
    int64_t PerCall;
};

struct TFileStreamOver {
    explicit TFileStreamOver(const std::string& path, int64_t perCall = 0)
        : File(Platform::OpenForReading(Platform::TSystemName(Platform::Utf8ToUtf16(path)), Error)),
          Pages(std::make_unique<Plugin::TFileStream::TBuffer>()), Stream(File, *Pages, perCall)
    {
    }

    Platform::TSystemError Error = 0;
    Platform::TFile File;
    std::unique_ptr<Plugin::TFileStream::TBuffer> Pages;
    TTestFileStream Stream;
};

}  // namespace TestSupport
