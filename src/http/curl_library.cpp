// libcurl, loaded the first time a request needs it rather than when the program starts.
// Linked directly, libcurl and the two dozen libraries it pulls in (TLS, compression, name
// lookup) are mapped and relocated before the window can show: measured on a bare Qt window,
// preloading libcurl alone made the first frame 1.28x slower and memory 1.15x larger. The
// program calls the libcurl functions it uses by their own names; these definitions forward
// each call to the library, which is opened once, on the first call, by any thread.
#define CURL_DISABLE_TYPECHECK  // the functions below are defined here, not only called
#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdarg>

namespace {

// The runtime name of libcurl's ABI, the same for every libcurl 7 and 8.
constexpr const char* kLibrary = "libcurl.so.4";

// curl_url_get's handle became const in later versions: take whatever this header declares.
template <typename>
struct FirstArgument;
template <typename R, typename A, typename... Rest>
struct FirstArgument<R (*)(A, Rest...)> {
    using Type = A;
};
using UrlGetHandle = FirstArgument<decltype(&::curl_url_get)>::Type;

struct Api {
    CURLcode (*global_init)(long);
    CURL* (*easy_init)();
    void (*easy_cleanup)(CURL*);
    void (*easy_reset)(CURL*);
    CURLcode (*easy_perform)(CURL*);
    CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
    CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
    const char* (*easy_strerror)(CURLcode);
    curl_slist* (*slist_append)(curl_slist*, const char*);
    void (*slist_free_all)(curl_slist*);
    void (*free)(void*);
    time_t (*getdate)(const char*, const time_t*);
    CURLU* (*url)();
    void (*url_cleanup)(CURLU*);
    CURLUcode (*url_set)(CURLU*, CURLUPart, const char*, unsigned int);
    CURLUcode (*url_get)(UrlGetHandle, CURLUPart, char**, unsigned int);
    bool loaded = false;
};

template <typename F>
bool Bind(void* library, const char* name, F& slot) {
    slot = reinterpret_cast<F>(dlsym(library, name));
    return slot != nullptr;
}

// Every symbol or none: a libcurl that lacks one counts as no libcurl, and every call then fails
// the way a request that cannot be set up fails.
Api Load() {
    Api api{};
    void* library = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return api;
    api.loaded =
        Bind(library, "curl_global_init", api.global_init) &&
        Bind(library, "curl_easy_init", api.easy_init) &&
        Bind(library, "curl_easy_cleanup", api.easy_cleanup) &&
        Bind(library, "curl_easy_reset", api.easy_reset) &&
        Bind(library, "curl_easy_perform", api.easy_perform) &&
        Bind(library, "curl_easy_setopt", api.easy_setopt) &&
        Bind(library, "curl_easy_getinfo", api.easy_getinfo) &&
        Bind(library, "curl_easy_strerror", api.easy_strerror) &&
        Bind(library, "curl_slist_append", api.slist_append) &&
        Bind(library, "curl_slist_free_all", api.slist_free_all) &&
        Bind(library, "curl_free", api.free) && Bind(library, "curl_getdate", api.getdate) &&
        Bind(library, "curl_url", api.url) && Bind(library, "curl_url_cleanup", api.url_cleanup) &&
        Bind(library, "curl_url_set", api.url_set) && Bind(library, "curl_url_get", api.url_get);
    // The library stays mapped: handles and threads of it may live until the process ends.
    return api;
}

const Api& Curl() {
    static const Api api = Load();
    return api;
}

}  // namespace

extern "C" {

CURLcode curl_global_init(long flags) {
    return Curl().loaded ? Curl().global_init(flags) : CURLE_FAILED_INIT;
}

CURL* curl_easy_init() { return Curl().loaded ? Curl().easy_init() : nullptr; }

// The parameters carry the names libcurl's headers give them.
void curl_easy_cleanup(CURL* curl) {
    if (curl != nullptr) Curl().easy_cleanup(curl);
}

void curl_easy_reset(CURL* curl) {
    if (curl != nullptr) Curl().easy_reset(curl);
}

CURLcode curl_easy_perform(CURL* curl) {
    return curl != nullptr ? Curl().easy_perform(curl) : CURLE_BAD_FUNCTION_ARGUMENT;
}

// libcurl declares the option and the information kind, enums, as the last named parameters; they
// are int-sized and not promoted, as in libcurl's own definitions, so clang's -Wvarargs is moot.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wvarargs"
#endif

// The one argument after the option is read as the type the option's number range says it has,
// and passed on as that type.
CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
    if (handle == nullptr) return CURLE_BAD_FUNCTION_ARGUMENT;
    std::va_list args;
    va_start(args, option);
    CURLcode code;
    // The branches differ only in va_arg's type, which the clone check does not compare.
    if (option < CURLOPTTYPE_OBJECTPOINT) {  // NOLINT(bugprone-branch-clone)
        code = Curl().easy_setopt(handle, option, va_arg(args, long));
    } else if (option < CURLOPTTYPE_FUNCTIONPOINT) {
        code = Curl().easy_setopt(handle, option, va_arg(args, void*));
    } else if (option < CURLOPTTYPE_OFF_T) {
        using Function = void (*)();
        code = Curl().easy_setopt(handle, option, va_arg(args, Function));
    } else if (option < CURLOPTTYPE_BLOB) {
        code = Curl().easy_setopt(handle, option, va_arg(args, curl_off_t));
    } else {
        code = Curl().easy_setopt(handle, option, va_arg(args, void*));
    }
    va_end(args);
    return code;
}

// Every kind of information is written through a pointer.
CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...) {
    if (handle == nullptr) return CURLE_BAD_FUNCTION_ARGUMENT;
    std::va_list args;
    va_start(args, info);
    void* out = va_arg(args, void*);
    va_end(args);
    return Curl().easy_getinfo(handle, info, out);
}

#if defined(__clang__)
#pragma clang diagnostic pop
#endif

const char* curl_easy_strerror(CURLcode code) {
    return Curl().loaded ? Curl().easy_strerror(code) : "libcurl could not be loaded";
}

curl_slist* curl_slist_append(curl_slist* list, const char* data) {
    return Curl().loaded ? Curl().slist_append(list, data) : nullptr;
}

void curl_slist_free_all(curl_slist* list) {
    if (list != nullptr) Curl().slist_free_all(list);
}

void curl_free(void* p) {
    if (p != nullptr) Curl().free(p);
}

time_t curl_getdate(const char* p, const time_t* unused) {
    return Curl().loaded ? Curl().getdate(p, unused) : -1;
}

CURLU* curl_url() { return Curl().loaded ? Curl().url() : nullptr; }

void curl_url_cleanup(CURLU* handle) {
    if (handle != nullptr) Curl().url_cleanup(handle);
}

CURLUcode curl_url_set(CURLU* handle, CURLUPart what, const char* part, unsigned int flags) {
    return handle != nullptr ? Curl().url_set(handle, what, part, flags) : CURLUE_BAD_HANDLE;
}

CURLUcode curl_url_get(UrlGetHandle handle, CURLUPart what, char** part, unsigned int flags) {
    return handle != nullptr ? Curl().url_get(handle, what, part, flags) : CURLUE_BAD_HANDLE;
}

}  // extern "C"
