// Programs started through posix_spawn, which is safe in a process with many threads.
#include "support/child_process.h"

#include <fcntl.h>
#include <spawn.h>

#include <cerrno>

// The current environment, handed to the child unchanged.
extern char** environ;

namespace torvessa::test_support {

pid_t StartProcess(const std::vector<std::string>& args, const StartOptions& options) {
    // A copy, because posix_spawnp takes non-const char pointers. words must outlive the spawn
    // call, since argv points into it.
    std::vector<std::string> words = args;
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input always comes from /dev/null.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (options.outFd >= 0) {
        // Duplicated onto the child's fd 1. The descriptor stays open in the parent, and the
        // caller still owns it.
        posix_spawn_file_actions_adddup2(&actions, options.outFd, 1);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    }
    if (options.quietErrors)
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (options.newGroup) {
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        // Group 0 makes the child's own process id its group id.
        posix_spawnattr_setpgroup(&attributes, 0);
    }
    pid_t pid = -1;
    // An empty args list answers EINVAL instead of calling spawn. posix_spawnp returns its error
    // code rather than setting errno, so the code is copied into errno below.
    const int failed = argv[0] == nullptr ? EINVAL
                                          : posix_spawnp(&pid, argv[0], &actions, &attributes,
                                                         argv.data(), environ);
    // Both objects are destroyed whether or not the spawn succeeded.
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
        errno = failed;
        return -1;
    }
    return pid;
}

}  // namespace torvessa::test_support
