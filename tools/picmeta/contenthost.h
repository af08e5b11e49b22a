// The host's side of the content plugin interface, as a file manager plays
// it: load the library, initialise it, read its detect string and field
// catalogue, then ask every field of a file, first from a thread that must
// not wait and then again from one that may.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/host.h"
#include "plugin/contentplugin.h"

namespace PicmetaTool {

using namespace ContentPlugin;

// The size of every buffer handed to the plugin.
inline constexpr int32_t kBufferSize = 1024;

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
};

// The written form of an answer: the request's result code and the buffer
// the plugin wrote into (size bytes, zero-filled before the request).
TCell CellFromAnswer(int32_t code, const unsigned char* buffer, size_t size);

// The shortest text that reads back as the same double; inf, -inf and nan
// for the values that have no digits.
std::string FloatingText(double value);

class TContentHost {
public:
    // Loads the plugin at path and reads its catalogue. On failure: nullptr
    // and a one-line message saying what is missing.
    static std::unique_ptr<TContentHost> Open(const std::string& path, std::string& errorMessage);

    const std::string& DetectString() const { return Detect; }
    const std::vector<TField>& Fields() const { return Catalogue; }
    // The library's file version from its version resource; empty where none.
    std::string FileVersion() const { return Library->FileVersion(); }

    // The fields of one file at the given catalogue indices, in that order.
    // fileName is UTF-8, or the system's own bytes where names are bytes.
    std::vector<TCell> Ask(const std::string& fileName, const std::vector<size_t>& fields) const;

private:
    TContentHost() = default;

    std::unique_ptr<Platform::TPluginLibrary> Library;
    TContentGetValueW* GetValueW = nullptr;
    TContentGetValue* GetValue = nullptr;
    std::string Detect;
    std::vector<TField> Catalogue;
};

}  // namespace PicmetaTool
