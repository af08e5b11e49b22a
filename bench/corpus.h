// The benchmark's corpora, generated deterministically into a temporary
// folder with the crafted-file builder (tools/tiffbuilder).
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
    // Leaves the folder in place (to look at the files or profile with them).
    void Keep() { Kept = true; }

private:
    std::filesystem::path Folder;
    bool Kept = false;
};

// Writes the four corpora below folder: the small files, the many-page TIFF,
// the DNG-like file and the many-page BigTIFF. A corpus of one file holds
// it under two names (hard links), so that asking the names in turn makes
// every first request of a file a cache miss, as a column of files does.
std::vector<TCorpus> MakeCorpora(const std::filesystem::path& folder, const TCorpusSizes& sizes);

// The small files alone, count of them in folder (the first corpus of
// MakeCorpora).
TCorpus SmallFiles(const std::filesystem::path& folder, int count);

// Crafted files that ask the most of the plugin's memory: huge entry
// counts, chains that run backwards, runs of empty directories, a DNG with
// very many SubIFDs. Each corpus holds one file under two names. With
// scale below 1 the files are smaller (for a quick run).
std::vector<TCorpus> MakeHostileFiles(const std::filesystem::path& folder, double scale);

}  // namespace Bench
