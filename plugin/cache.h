// The last-file cache and the opening of files.
#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "plugin/filestream.h"
#include "summary/picmeta.h"

namespace Plugin {

struct TLastInfo {
    std::u16string FileName;
    // FileName in the system's form, converted when the file was analysed,
    // for the existence tests of the requests that follow.
    Platform::TSystemName SystemName;
    Summary::TPicmeta Info;
    // The file streams' read buffer, made on the first miss and kept for
    // the next ones, so that opening a file allocates nothing.
    std::unique_ptr<TFileStream::TBuffer> ReadBuffer;

    // Whether name is the cached one: the same UTF-16 units, compared as
    // they are. A hit, the usual case, costs this one comparison.
    bool Holds(std::u16string_view name) const
    {
        return name.size() == FileName.size() &&
               std::memcmp(name.data(), FileName.data(), name.size() * sizeof(char16_t)) == 0;
    }

    // Empty again, member by member: the strings keep their storage, so
    // that a miss allocates no more than it must, and no whole record is
    // made to be copied over this one.
    void Reset()
    {
        FileName.clear();
        SystemName.Assign(std::u16string_view());
        Info = Summary::TPicmeta{};
    }
};

// The one cache record of the process. Used only with the value lock held.
inline TLastInfo& LastInfo()
{
    static TLastInfo cache;
    return cache;
}

// Makes the cache hold the summary of name and returns its Valid flag; false
// when name cannot be opened or analysed. systemName is name in the system's
// form. Memory that cannot be had for the stream or the name passes to the
// caller as std::bad_alloc, the cache then unchanged or reset (the value
// request turns it into an empty field).
bool EnsureInfo(std::u16string_view name, const Platform::TSystemName& systemName);

}  // namespace Plugin
