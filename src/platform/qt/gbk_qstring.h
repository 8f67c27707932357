// The one crossing between the program's GBK texts and Qt's Unicode strings.
#pragma once

#include <QString>

#include "text/text.h"

namespace torvessa {

// GBK bytes to Unicode; bytes that are not GBK read as "?".
QString FromGbk(const Text& text);

// Unicode to GBK; characters that GBK lacks become "?".
Text ToGbk(const QString& text);

}  // namespace torvessa
