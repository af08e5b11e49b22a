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
    // The identity of the file that was analysed, as opening it found it: a
    // hit is a request for FileName whose existence test finds the same.
    Platform::TFileIdentity Identity;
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
        Identity = Platform::TFileIdentity{};
        Info = Summary::TPicmeta{};
    }
};

// The one cache record of the process. Used only with the value lock held.
inline TLastInfo& LastInfo()
{
    static TLastInfo cache;
    return cache;
}

// Opens the file that name denotes and analyses it into the cache, whatever
// the cache held, and returns the summary's Valid flag; false, the cache
// unchanged, when it cannot be opened or is no file to read (a folder, a
// FIFO, a device). The name is converted into the system's form here only.
// Memory that cannot be had for the name passes to the caller as
// std::bad_alloc, the cache then unchanged or reset (the value request turns
// it into an empty field).
bool AnalyseAfresh(std::u16string_view name);

// Makes the cache hold the summary of the file that name denotes now and
// returns its Valid flag; false when name is gone, cannot be opened or
// analysed. A hit, a request for the cached name whose existence test finds
// the identity that the analysis found, costs the name's comparison and
// that one test; a cached name that denotes another file now (rewritten in
// place, replaced by a rename) is analysed afresh; a miss is the open, its
// reads and the close, without a test before the open, which answers it.
inline bool EnsureInfo(std::u16string_view name)
{
    TLastInfo& cache = LastInfo();
    if (!cache.Holds(name))
        return AnalyseAfresh(name);
    Platform::TFileIdentity identity;
    if (!Platform::FileExists(cache.SystemName, identity))
        return false;
    return identity == cache.Identity ? cache.Info.Valid : AnalyseAfresh(name);
}

}  // namespace Plugin
