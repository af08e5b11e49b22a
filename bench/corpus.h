// The benchmark's corpora, generated deterministically into a temporary
// folder with the tests' TIFF builder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace Bench {

struct TCorpus {
    std::string Name;         // short name used in the benchmark names
    std::string Description;  // one line for the summary table
    std::vector<std::string> Paths;
    std::vector<std::u16string> WideNames;  // the same paths as the host passes them
    bool IsDng = false;
    uint64_t Bytes = 0;  // total size of the distinct files
};

struct TCorpusSizes {
    int SmallFiles = 2000;
    int ManyPages = 10000;
    int BigTiffPages = 1000;
};

// A folder that is removed with everything in it when the object goes.
class TTempFolder {
public:
    TTempFolder();
    ~TTempFolder();
    TTempFolder(const TTempFolder&) = delete;
    TTempFolder& operator=(const TTempFolder&) = delete;
    const std::filesystem::path& Path() const { return Folder; }

private:
    std::filesystem::path Folder;
};

// Writes the four corpora below folder: the small files, the many-page TIFF,
// the DNG-like file and the many-page BigTIFF. A corpus of one file holds
// it under two names (hard links), so that asking the names in turn makes
// every first request of a file a cache miss, as a column of files does.
std::vector<TCorpus> MakeCorpora(const std::filesystem::path& folder, const TCorpusSizes& sizes);

}  // namespace Bench
