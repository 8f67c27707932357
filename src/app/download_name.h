// The name a downloaded file gets: from the file server's Content-Disposition, else from the last
// segment of its address; in UTF-8 as the server meant it and in GBK for the window's caption,
// and never a name that could leave the download folder or hide control bytes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "text/text.h"

namespace torvessa {

struct DownloadName {
    std::string utf8;  // empty when neither the header nor the address gives a usable name
    Text gbk;          // the caption; characters GBK lacks are "?"
};

// The value of the first header line of that name (any case) in a raw header block; the blanks
// around it are dropped.
std::optional<std::string> HeaderValue(std::string_view rawHeaders, std::string_view name);

// The file name that a Content-Disposition value gives (RFC 6266): filename* (RFC 8187, in UTF-8,
// ISO-8859-1 or GBK) before filename; quotes, backslash escapes and %XX decoded. As UTF-8; a name
// whose bytes are not UTF-8 is read as GBK, which servers in this program's part of the world
// send. Nothing when the value names no file.
std::optional<std::string> ContentDispositionFileName(std::string_view value);

// The last segment of the address's path, %XX decoded, as UTF-8 (bytes that are not read as GBK).
std::string NameFromAddress(std::string_view address);

// The name made harmless: "/" and "\" become "_"; control characters (C0, DEL, C1) and the
// invisible marks that reverse text direction are dropped, so are bytes that are not UTF-8; blanks
// around it are trimmed; "." and ".." become "". The input is UTF-8.
std::string HarmlessName(std::string_view name);

// The name for a file at `address` whose server answered with these raw headers.
DownloadName DownloadNameFor(std::string_view rawHeaders, std::string_view address);

}  // namespace torvessa
