// UTF-8 literal to GBK, through ICU, and the process's store of converted constants.
#include "text/gbk_literal.h"

#include <unicode/ucnv.h>

#include <map>
#include <mutex>
#include <string>

namespace torvessa {

Text Gbk(std::string_view utf8) {
    if (utf8.empty()) return {};
    Text out(utf8.size() * 2 + 8, '\0');
    UErrorCode status = U_ZERO_ERROR;
    const int32_t n =
        ucnv_convert("windows-936-2000", "UTF-8", out.data(), static_cast<int32_t>(out.size()),
                     utf8.data(), static_cast<int32_t>(utf8.size()), &status);
    if (U_FAILURE(status)) return {};
    out.resize(static_cast<size_t>(n));
    return out;
}

const Text& GbkConstant(std::string_view utf8) {
    struct Store {
        std::mutex mutex;
        // A map's values keep their addresses as it grows, so handed-out references stay valid.
        std::map<std::string, Text, std::less<>> texts;
    };
    // Never destroyed: the process ends without waiting for its workers, and one of them may still
    // read a constant while static destructors run.
    static Store& store = *new Store;
    const std::lock_guard lock(store.mutex);
    auto found = store.texts.find(utf8);
    if (found == store.texts.end()) found = store.texts.emplace(utf8, Gbk(utf8)).first;
    return found->second;
}

}  // namespace torvessa
