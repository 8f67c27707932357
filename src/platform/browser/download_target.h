// Choosing where a download that a page delivers is saved: in the download folder, under the name
// the page suggests, and never over a file that is already there.
#pragma once

#include <QString>

namespace torvessa {

// A file name that is safe to put inside a folder: the last path component of suggested, or
// "download" when nothing usable is left (empty, ".", "..").
QString SafeDownloadName(const QString& suggested);

// The name for the n-th clash: "name.ext", "name (1).ext", "name (2).ext"... The number goes
// before the extension; ".tar.xx" counts as one extension and a leading dot does not start one.
QString NumberedDownloadName(const QString& name, int n);

// Creates an empty file in folder (made if missing) under the first free numbered name and
// returns its absolute path, or "" when none could be made. A name is free when neither it nor
// "<name>.download", where the engine keeps a download in progress, exists. The file is created
// exclusively, so two downloads of the same name at the same moment never get the same path, and an
// existing file is never opened.
QString ReserveDownloadFile(const QString& folder, const QString& suggested);

}  // namespace torvessa
