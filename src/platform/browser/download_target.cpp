// Naming and reserving the file that a download is written to.
#include "platform/browser/download_target.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <algorithm>
#include <cerrno>

namespace torvessa {
namespace {

// Enough for any real folder; a bound keeps a folder full of clashes from spinning forever.
constexpr int kMaxClashes = 10000;

// Where the number goes: before the last extension, or before ".tar.xx" as a whole.
qsizetype ExtensionStart(const QString& name) {
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot <= 0) return name.size();
    const qsizetype tar = dot - 4;
    if (tar > 0 && name.mid(tar, 4).compare(u".tar", Qt::CaseInsensitive) == 0) return tar;
    return dot;
}

}  // namespace

QString SafeDownloadName(const QString& suggested) {
    QString name = suggested;
    // Both separators: a name made on another system can carry either.
    const qsizetype cut = std::max(name.lastIndexOf(u'/'), name.lastIndexOf(u'\\'));
    if (cut >= 0) name = name.mid(cut + 1);
    name.remove(QChar(u'\0'));
    name = name.trimmed();
    if (name.isEmpty() || name == u"." || name == u"..") return QStringLiteral("download");
    return name;
}

QString NumberedDownloadName(const QString& name, int n) {
    if (n <= 0) return name;
    const qsizetype at = ExtensionStart(name);
    return name.left(at) + QStringLiteral(" (%1)").arg(n) + name.mid(at);
}

QString ReserveDownloadFile(const QString& folder, const QString& suggested) {
    if (!QDir().mkpath(folder)) return {};
    const QDir dir(folder);
    const QString name = SafeDownloadName(suggested);
    for (int n = 0; n < kMaxClashes; ++n) {
        QString path = dir.absoluteFilePath(NumberedDownloadName(name, n));
        // The engine writes to "<name>.download" first and replaces whatever is there; a file of
        // that name is someone's, so the name is passed over.
        struct stat partial;
        if (::lstat(QFile::encodeName(path + QStringLiteral(".download")).constData(), &partial) ==
            0) {
            continue;
        }
        const QByteArray native = QFile::encodeName(path);
        // O_EXCL makes the check and the creation one step, so no other writer can slip in
        // between; O_NOFOLLOW keeps a planted link from redirecting the write.
        const int fd =
            ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            return path;
        }
        if (errno != EEXIST) return {};
    }
    return {};
}

}  // namespace torvessa
