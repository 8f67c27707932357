// Starting another program from a test or a benchmark, with its input and output where asked.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace torvessa::test_support {

struct StartOptions {
    int outFd = -1;            // its standard output; -1: /dev/null
    bool quietErrors = false;  // its standard error to /dev/null instead of ours
    bool newGroup = false;     // it leads a process group of its own
};

// Starts args[0] (looked up in PATH unless it holds a "/") with the rest as its arguments and its
// standard input from /dev/null. Answers its process id, or -1 with errno set.
pid_t StartProcess(const std::vector<std::string>& args, const StartOptions& options = {});

}  // namespace torvessa::test_support
