// Fetches one address with FetchText and prints the byte count: the program side of the
// whole-process comparison with the curl command.
#include <cstdio>

#include "http/threaded_request.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fetch_tool URL\n");
        return 2;
    }
    const torvessa::Text body = torvessa::FetchText(argv[1]);
    std::printf("%zu\n", body.size());
    return 0;
}
