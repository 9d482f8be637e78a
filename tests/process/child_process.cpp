/*
 * Starts programs with posix_spawnp, their output redirected by file actions that run in the child
 * in the order they were added, and collects their exit status.
 */
#include "child_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace process {

pid_t start(std::vector<std::string> args, const Output& output)
{
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    // The argument list must end in a null pointer; the others point into args, which stays
    // unchanged until the spawn.
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (output.writeEnd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, output.writeEnd, 1);
        posix_spawn_file_actions_addclose(&actions, output.readEnd);
    } else {
        int flags = O_WRONLY | O_CREAT | (output.opening == Opening::Append ? O_APPEND : O_TRUNC);
        posix_spawn_file_actions_addopen(&actions, 1, output.file.c_str(), flags, 0644);
        // Standard error copies descriptor 1, so the file must be opened on it first.
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    }
    pid_t pid = -1;
    int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return failed == 0 ? pid : -1;
}

int wait(pid_t pid)
{
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}
