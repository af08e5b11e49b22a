// The host's side: loading a plugin library and finding its exports. Used
// by the picmeta command and the tests, never by the plugin itself.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace Platform {

class TPluginLibrary {
public:
    // Loads the library at path; nullptr with a message when it cannot.
    static std::unique_ptr<TPluginLibrary> Load(const std::string& path, std::string& errorMessage);
    ~TPluginLibrary();
    TPluginLibrary(const TPluginLibrary&) = delete;
    TPluginLibrary& operator=(const TPluginLibrary&) = delete;

    // The exported symbol, or nullptr.
    void* Symbol(const char* name) const;

    // The file version from the library's version resource ("1.0.0.0"), or
    // empty where libraries carry none.
    std::string FileVersion() const;

private:
    explicit TPluginLibrary(void* handle) : Handle(handle) {}
    void* Handle;
};

// The folder of the running program, as UTF-8.
std::string ExecutableDirectory();

// Why a name cannot be used, in the system's words ("No such file or
// directory"); empty when the name exists.
std::string NameProblem(const std::string& utf8Name);

// Why a file that exists cannot be opened for reading ("Permission
// denied"), in the system's words; empty when it can.
std::string ReadProblem(const std::string& utf8Name);

// Why a folder cannot be listed, in the system's words; empty when it can.
std::string FolderProblem(const std::string& utf8Folder);

// The system's words for a code that the platform layer carried
// (OpenForReading's): "No such file or directory".
std::string SystemErrorText(TSystemError error);

// A failed open told in words, "Unable to open file "NAME": REASON": the
// name made absolute as the system would resolve it (on Windows with
// backslashes for forward slashes), the reason in the system's words.
std::string OpenFailureMessage(const std::string& utf8Name, TSystemError error);

// The width of the terminal that standard output goes to, in columns: -1
// when standard output is no terminal (a file, a pipe), 0 when the terminal
// does not tell.
int TerminalColumns();

// The program's arguments after its own name, as UTF-8, whatever the
// system's 8-bit code page: argc and argv as main received them.
std::vector<std::string> CommandLineArguments(int argc, char** argv);

// The folder where a program of the account keeps its settings in a folder
// of its own: on POSIX systems .config in the account's home folder as the
// password database gives it (not HOME, which a program such as Double
// Commander does not read); on Windows the roaming application data folder
// (%APPDATA%). Empty when the system does not tell.
std::string AccountSettingsDirectory();

// A program running on this machine, as far as the system lets this
// process see it: its executable, its arguments (without its own name), its
// working folder and the settings folder of the account it runs for
// (AccountSettingsDirectory's, for that account).
struct TRunningProgram {
    std::string Executable;
    std::vector<std::string> Arguments;
    std::string WorkingDirectory;
    std::string AccountSettings;
};

// The running programs whose executable's file name is name (without a
// suffix such as .exe); none where the system gives no list.
std::vector<TRunningProgram> RunningPrograms(const std::string& name);

}  // namespace Platform
