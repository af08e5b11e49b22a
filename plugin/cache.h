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
    // Zero units kept before and after the name, for HoldsHostName, which
    // compares eight units at a time from a 16-byte boundary of the host's
    // name and so reads up to seven before the name and after its end.
    static constexpr size_t kNamePadding = 8;

    TLastInfo() { PaddedName.assign(2 * kNamePadding, u'\0'); }

    // The name for which Info was made, exactly as the request passed it.
    std::u16string_view FileName() const
    {
        return {PaddedName.data() + kNamePadding, PaddedName.size() - 2 * kNamePadding};
    }
    // Stores name, and its padding, in one allocation at most.
    void SetFileName(std::u16string_view name)
    {
        PaddedName.resize(name.size() + 2 * kNamePadding);
        char16_t* units = PaddedName.data();
        std::char_traits<char16_t>::assign(units, kNamePadding, u'\0');
        std::char_traits<char16_t>::copy(units + kNamePadding, name.data(), name.size());
        std::char_traits<char16_t>::assign(units + kNamePadding + name.size(), kNamePadding, u'\0');
    }

    // FileName in the system's form, converted when the file was analysed,
    // for the existence tests of the requests that follow.
    Platform::TSystemName SystemName;
    // The identity of the file that was analysed, as opening it found it: a
    // hit is a request for FileName whose existence test finds the same
    // (docs/design.md, "The cache's key").
    Platform::TFileIdentity Identity;
    Summary::TPicmeta Info;
    // The file streams' read buffer, made on the first miss and kept for
    // the next ones, so that opening a file allocates nothing.
    std::unique_ptr<TFileStream::TBuffer> ReadBuffer;

    // Whether name is the cached one: the same UTF-16 units, compared as
    // they are.
    bool Holds(std::u16string_view name) const
    {
        const std::u16string_view cached = FileName();
        return name.size() == cached.size() &&
               std::memcmp(name.data(), cached.data(), name.size() * sizeof(char16_t)) == 0;
    }

    // Holds for the host's zero-terminated name as it came, found in one
    // pass over it that also finds its end: a hit, the usual request, need
    // not measure the name first (docs/design.md, "Blocks of the host's
    // name").
    bool HoldsHostName(const char16_t* name) const;

    // Empty again, member by member: the strings keep their storage, so
    // that a miss allocates no more than it must, and no whole record is
    // made to be copied over this one.
    void Reset()
    {
        PaddedName.assign(2 * kNamePadding, u'\0');
        SystemName.Assign(std::u16string_view());
        Identity = Platform::TFileIdentity{};
        Info = Summary::TPicmeta{};
    }

private:
    // FileName with its padding.
    std::u16string PaddedName;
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
// AnalyseAfresh for the cached name, whose file has changed.
bool AnalyseCachedAfresh();

// EnsureInfo for a request that names the cached file; cache is LastInfo(),
// which each request looks up once.
inline bool EnsureCachedInfo(TLastInfo& cache)
{
    Platform::TFileIdentity identity;
    if (!Platform::FileExists(cache.SystemName, identity))
        return false;
    return identity == cache.Identity ? cache.Info.Valid : AnalyseCachedAfresh();
}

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
    return cache.Holds(name) ? EnsureCachedInfo(cache) : AnalyseAfresh(name);
}

}  // namespace Plugin
