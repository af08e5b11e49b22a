// The host's side of the content plugin interface, as a file manager plays
// it: load the library and find its exports, initialise it, read its detect
// string and field catalogue, then ask every field of a file, first from a
// thread that must not wait and then again from one that may. The picmeta
// command and the tests host plugins with these same parts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/host.h"
#include "plugin/contentplugin.h"

namespace Command {

using namespace ContentPlugin;

// The size of every buffer handed to the plugin.
inline constexpr int32_t kBufferSize = 1024;

// The interface sets no limit on a catalogue, whose fields a user picks
// columns from: real plugins list tens. A plugin that never answers
// ft_nomorefields is cut off here, after a few milliseconds of listing,
// with far more fields than a list of columns can show.
inline constexpr int32_t kMaxFields = 4096;

struct TField {
    std::string Name;
    std::string Units;
    int32_t Type = 0;
};

enum class TCellKind { Empty, Integer, Floating, Boolean, Text };

// One answer in written form: integers in decimal, doubles in shortest
// round-trip form (inf, -inf, nan), texts as UTF-8; empty for no value.
struct TCell {
    TCellKind Kind = TCellKind::Empty;
    std::string Text;
    // A text that filled the buffer without its terminating zero, shown up to
    // the buffer's end.
    bool Unterminated = false;
};

// The written form of an answer: the request's result code and the buffer
// the plugin wrote into (size bytes, zero-filled before the request).
TCell CellFromAnswer(int32_t code, const unsigned char* buffer, size_t size);

// The shortest text that reads back as the same double; inf, -inf and nan
// for the values that have no digits.
std::string FloatingText(double value);

// The five functions of the interface as one library exports them; null
// where it does not.
struct TExports {
    TContentSetDefaultParams* SetDefaultParams = nullptr;
    TContentGetValueW* GetValueW = nullptr;
    TContentGetValue* GetValue = nullptr;
    TContentGetSupportedField* GetSupportedField = nullptr;
    TContentGetDetectString* GetDetectString = nullptr;
};

// A plugin library, loaded and its exports found; it stays loaded while this
// lives.
class TLoadedPlugin {
public:
    // nullptr and "cannot load the plugin PATH: REASON" when the library
    // cannot be loaded.
    static std::unique_ptr<TLoadedPlugin> Load(const std::string& path, std::string& errorMessage);

    const TExports& Exports() const { return Functions; }
    // The first of the exports no host can do without (the catalogue and both
    // value requests) that the library lacks; nullptr when it has them all.
    const char* MissingRequired() const;
    // Every export the library lacks, the two the interface lets a plugin
    // leave out (ContentSetDefaultParams, ContentGetDetectString) included.
    std::vector<std::string> Missing() const;
    // The library's file version from its version resource; empty where none.
    std::string FileVersion() const { return Library->FileVersion(); }

private:
    explicit TLoadedPlugin(std::unique_ptr<Platform::TPluginLibrary> library);

    std::unique_ptr<Platform::TPluginLibrary> Library;
    TExports Functions;
};

// The catalogue: the fields from index 0 until ft_nomorefields, at most
// kMaxFields of them.
std::vector<TField> ReadCatalogue(TContentGetSupportedField* getSupportedField);

std::string ReadDetectString(TContentGetDetectString* getDetectString);

class TContentHost {
public:
    // Loads the plugin at path, initialises it and reads its catalogue. On
    // failure: nullptr and a one-line message saying what is missing.
    static std::unique_ptr<TContentHost> Open(const std::string& path, std::string& errorMessage);

    const std::string& DetectString() const { return Detect; }
    const std::vector<TField>& Fields() const { return Catalogue; }
    std::string FileVersion() const { return Plugin->FileVersion(); }

    // The fields of one file at the given catalogue indices, in that order.
    // fileName is UTF-8, or the system's own bytes where names are bytes.
    std::vector<TCell> Ask(const std::string& fileName, const std::vector<size_t>& fields) const;

private:
    TContentHost() = default;

    std::unique_ptr<TLoadedPlugin> Plugin;
    std::string Detect;
    std::vector<TField> Catalogue;
};

}  // namespace Command
