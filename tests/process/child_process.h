#pragma once

// Programs the tests start themselves (the broker and its clients, the panel), without a
// shell, so that no path or argument is read as shell syntax.

#include <filesystem>
#include <string>
#include <vector>

#include <sys/types.h>

namespace process {

enum class Opening { Append, Truncate };

// Where a started program's output goes: standard output and standard error both to a
// file, or standard output alone into the write end of a pipe (whose read end the program
// does not keep).
struct Output {
    static Output toFile(std::filesystem::path file, Opening opening)
    {
        return { std::move(file), opening, -1, -1 };
    }
    static Output toPipe(int writeEnd, int readEnd) { return { {}, Opening::Append, writeEnd, readEnd }; }

    std::filesystem::path file;
    Opening opening;
    int writeEnd;
    int readEnd;
};

// Starts `args` (the program looked up in PATH) and gives its process id; -1 when it
// could not be started.
pid_t start(std::vector<std::string> args, const Output& output);

// Waits for a started program to end: its exit status, or -1 when a signal ended it.
int wait(pid_t pid);

}
