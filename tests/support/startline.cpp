// Linked into every program that tests run under Wine (through wine-run.sh):
// before main, the program writes the line wine-run.sh gave it in
// PICMETA_START_LINE on stderr. That line is the program's own word that it
// started; without it wine-run.sh knows that Wine never ran the program,
// whatever Wine printed or returned.
#include <cstdio>
#include <cstdlib>

namespace {

const bool startLineWritten = [] {
    const char* line = std::getenv("PICMETA_START_LINE");
    if (line == nullptr || *line == '\0') {
        return false;
    }
    std::fprintf(stderr, "%s\n", line);
    std::fflush(stderr);
    return true;
}();

}  // namespace
