// Fetches one address and prints the byte count: the program side of the whole-process comparison
// with the curl command. With --bare it fetches with a plain libcurl GET into a string instead.
// With --floor it does what no program that hands back the body can do without: a libcurl GET
// that keeps nothing, as the curl command's, and then as many fresh bytes of memory touched.
#include <curl/curl.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "http/threaded_request.h"

namespace {

size_t Append(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

// A plain libcurl GET, the body handed to `write` block by block.
void PlainGet(const char* url, curl_write_callback write, void* data) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url);
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, write);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, data);
    curl_easy_perform(curl);
    curl_easy_cleanup(curl);
}

std::string BareGet(const char* url) {
    std::string body;
    PlainGet(url, Append, &body);
    return body;
}

size_t Count(char*, size_t size, size_t count, void* user) {
    *static_cast<std::size_t*>(user) += size * count;
    return size * count;
}

std::size_t Floor(const char* url) {
    std::size_t received = 0;
    PlainGet(url, Count, &received);
    // Fresh memory for that many bytes, in huge pages where the kernel grants them, one write a
    // page: the kernel's clearing of the pages is the cost.
    constexpr std::size_t kHuge = std::size_t{2} << 20;
    const std::size_t size = (received + kHuge - 1) / kHuge * kHuge;
    if (size == 0) return 0;
    void* block =
        mmap(nullptr, size + kHuge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) return 0;
    auto* start = reinterpret_cast<char*>((reinterpret_cast<std::uintptr_t>(block) + kHuge - 1) &
                                          ~(std::uintptr_t{kHuge} - 1));
    madvise(start, size, MADV_HUGEPAGE);
    for (std::size_t i = 0; i < received; i += 4096) start[i] = 1;
    return received;
}

}  // namespace

int main(int argc, char** argv) {
    const bool bare = argc == 3 && std::strcmp(argv[1], "--bare") == 0;
    const bool floor = argc == 3 && std::strcmp(argv[1], "--floor") == 0;
    if (argc != 2 && !bare && !floor) {
        std::fprintf(stderr, "usage: fetch_tool [--bare | --floor] URL\n");
        return 2;
    }
    const std::size_t size = bare    ? BareGet(argv[2]).size()
                             : floor ? Floor(argv[2])
                                     : torvessa::FetchText(argv[1]).size();
    std::printf("%zu\n", size);
    return 0;
}
