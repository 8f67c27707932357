// Naming and reserving download files: the numbering, names from hostile pages, and two
// downloads racing for one name.
#include "platform/browser/download_target.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <set>
#include <thread>
#include <vector>

namespace torvessa {
namespace {

// A file that cannot be opened reads as an empty array, so a missing file never matches a nonempty
// expected content.
QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// ASSERT_TRUE in a void helper only returns from this helper when the open fails; the calling test
// keeps running without the write.
void Write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The number goes before the extension: before the last dot, or before ".tar" when the name ends
// in a two-part archive extension, matched case-insensitively. A leading dot alone is not an
// extension, and n = 0 leaves the name unchanged.
TEST(NumberedDownloadName, TheNumberGoesBeforeTheExtension) {
    struct Case {
        const char* name;
        int n;
        const char* expected;
    };
    // ".config.json" keeps ".config" as the stem because only a leading dot is exempt. "trailing."
    // treats the final empty extension as an extension, so the number lands before that last dot.
    const Case cases[] = {
        {"report.pdf", 0, "report.pdf"},
        {"report.pdf", 1, "report (1).pdf"},
        {"report.pdf", 12, "report (12).pdf"},
        {"README", 2, "README (2)"},
        {"archive.tar.gz", 1, "archive (1).tar.gz"},
        {"archive.TAR.xz", 1, "archive (1).TAR.xz"},
        {"my.file.name.zip", 1, "my.file.name (1).zip"},
        {".hidden", 1, ".hidden (1)"},
        {".config.json", 1, ".config (1).json"},
        {"trailing.", 1, "trailing (1)."},
        {"安装包.exe", 1, "安装包 (1).exe"},
    };
    // The name and number are streamed into the failure message so a failing row can be told apart
    // from the others.
    for (const Case& c : cases) {
        EXPECT_EQ(NumberedDownloadName(QString::fromUtf8(c.name), c.n),
                  QString::fromUtf8(c.expected))
            << c.name << " " << c.n;
    }
}

// Only the last path component survives, with either slash or backslash as a separator, and
// surrounding spaces are trimmed. Anything left empty, ".", or ".." becomes "download".
TEST(SafeDownloadName, OnlyAPlainNameInsideTheFolderIsKept) {
    struct Case {
        const char* suggested;
        const char* expected;
    };
    const Case cases[] = {
        {"file.bin", "file.bin"},
        {"../../.bashrc", ".bashrc"},
        {"/etc/passwd", "passwd"},
        {"..\\..\\evil.exe", "evil.exe"},
        {"dir/", "download"},
        {"..", "download"},
        {".", "download"},
        {"", "download"},
        {"  spaced.txt ", "spaced.txt"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SafeDownloadName(QString::fromUtf8(c.suggested)), QString::fromUtf8(c.expected))
            << c.suggested;
    }
}

// Reserving creates the file itself, empty, and returns its absolute path. Numbers already on disk
// are skipped without being touched.
TEST(ReserveDownloadFile, TakesTheFirstFreeNumberAndLeavesExistingFilesAlone) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("Downloads/nested"));

    // The folder is made when missing, and the plain name comes first.
    const QString first = ReserveDownloadFile(folder, QStringLiteral("data.csv"));
    // The nested folder did not exist before this call, so this also checks that missing folders
    // are created.
    EXPECT_EQ(first, QDir(folder).absoluteFilePath(QStringLiteral("data.csv")));
    ASSERT_TRUE(QFileInfo(first).isFile());
    EXPECT_EQ(QFileInfo(first).size(), 0);
    Write(first, "first");

    Write(QDir(folder).filePath(QStringLiteral("data (1).csv")), "mine");
    Write(QDir(folder).filePath(QStringLiteral("data (3).csv")), "also mine");
    // Numbers 1 and 3 are taken, so 2 is the first free one. On the next call 2 is now reserved as
    // well, so 4 comes after the occupied 3.
    EXPECT_EQ(ReserveDownloadFile(folder, QStringLiteral("data.csv")),
              QDir(folder).absoluteFilePath(QStringLiteral("data (2).csv")));
    EXPECT_EQ(ReserveDownloadFile(folder, QStringLiteral("data.csv")),
              QDir(folder).absoluteFilePath(QStringLiteral("data (4).csv")));
    EXPECT_EQ(ReadAll(first), "first");
    EXPECT_EQ(ReadAll(QDir(folder).filePath(QStringLiteral("data (1).csv"))), "mine");
    EXPECT_EQ(ReadAll(QDir(folder).filePath(QStringLiteral("data (3).csv"))), "also mine");

    // The engine's file for a download in progress would replace one of this name.
    Write(QDir(folder).filePath(QStringLiteral("data (5).csv.download")), "partial of mine");
    // An existing "data (5).csv.download" counts as taking number 5, so 6 is returned and no "data
    // (5).csv" is created beside the partial file.
    EXPECT_EQ(ReserveDownloadFile(folder, QStringLiteral("data.csv")),
              QDir(folder).absoluteFilePath(QStringLiteral("data (6).csv")));
    EXPECT_FALSE(QFile::exists(QDir(folder).filePath(QStringLiteral("data (5).csv"))));

    // A path in the suggestion never reaches outside the folder.
    const QString escaped = ReserveDownloadFile(folder, QStringLiteral("../../escape.txt"));
    EXPECT_EQ(escaped, QDir(folder).absoluteFilePath(QStringLiteral("escape.txt")));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("escape.txt"))));
}

// A dangling symlink already sits at dl/file.txt. The plain name is treated as taken, so the
// reservation moves on to "file (1).txt", and the link's target is never created.
TEST(ReserveDownloadFile, ALinkPlantedUnderTheNameIsNotFollowed) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString outside = dir.filePath(QStringLiteral("outside.txt"));
    Write(outside, "keep");
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("dl"))));
    // A dangling link would let a plain create write through it to wherever it points.
    const QString target = dir.filePath(QStringLiteral("nowhere.txt"));
    // symlink returns 0 on success; the link points at a path that does not exist yet.
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(),
                        QFile::encodeName(dir.filePath(QStringLiteral("dl/file.txt"))).constData()),
              0);
    const QString path =
        ReserveDownloadFile(dir.filePath(QStringLiteral("dl")), QStringLiteral("file.txt"));
    EXPECT_EQ(path, QDir(dir.filePath(QStringLiteral("dl"))).absoluteFilePath("file (1).txt"));
    EXPECT_FALSE(QFile::exists(target));
    EXPECT_EQ(ReadAll(outside), "keep");
}

// When the folder path is a regular file, or lies beneath one, the result is an empty string and
// the blocking file keeps its content.
TEST(ReserveDownloadFile, FailsWithoutAFolderItCanWriteTo) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A file where the folder should be.
    const QString blocked = dir.filePath(QStringLiteral("blocked"));
    Write(blocked, "x");
    EXPECT_EQ(ReserveDownloadFile(blocked, QStringLiteral("a.txt")), QString());
    EXPECT_EQ(ReserveDownloadFile(blocked + QStringLiteral("/sub"), QStringLiteral("a.txt")),
              QString());
    EXPECT_EQ(ReadAll(blocked), "x");
}

// Sixteen threads reserve the same name at once. Every result must be nonempty and distinct, and
// the folder must end up holding exactly sixteen files, so no reservation is lost or duplicated.
TEST(ReserveDownloadFile, DownloadsRacingForOneNameEachGetTheirOwnFile) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    constexpr int kRacers = 16;
    // The vector is sized before any thread starts, so no slot moves while threads write into it.
    std::vector<QString> paths(kRacers);
    std::vector<std::thread> threads;
    for (int i = 0; i < kRacers; ++i) {
        threads.emplace_back(
            [&, i] { paths[i] = ReserveDownloadFile(dir.path(), QStringLiteral("same.bin")); });
    }
    for (std::thread& thread : threads) thread.join();
    std::set<QString> distinct(paths.begin(), paths.end());
    EXPECT_EQ(distinct.size(), static_cast<size_t>(kRacers));
    EXPECT_EQ(distinct.count(QString()), 0u);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), kRacers);
}

}  // namespace
}  // namespace torvessa
