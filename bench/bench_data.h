// Synthetic pages for the benchmarks: HTML-like ASCII with GBK Chinese, and JSON with escapes.
#pragma once

#include <string>

#include "text/gbk_literal.h"

namespace torvessa::bench {

// About `size` bytes of page text; every line holds Chinese characters, tags and backslashes.
inline std::string MakePage(std::size_t size) {
    const std::string line = "<li class=\"file\"><a href=\"\\/s\\/1aBcD\">" +
                             Gbk("分享的文件名称与下载地址") + "</a><span>" + Gbk("大小：") +
                             "12.5 MB</span></li>\n";
    std::string page;
    page.reserve(size + line.size());
    while (page.size() < size) page += line;
    page.resize(size);
    return page;
}

// About `size` bytes of JSON whose names are all \u escapes: `escapes` of them in all.
inline std::string MakeEscapedJson(std::size_t size, std::size_t escapes) {
    std::string page;
    page.reserve(size + 64);
    const std::size_t filler = size / escapes > 6 ? size / escapes - 6 : 0;
    const char* units[] = {"\\u6587", "\\u4ef6", "\\u540d", "\\u0041", "\\u4E2D"};
    for (std::size_t i = 0; i < escapes; ++i) {
        page += units[i % 5];
        page.append(filler, i % 7 == 0 ? ',' : 'x');
    }
    return page;
}

}  // namespace torvessa::bench
