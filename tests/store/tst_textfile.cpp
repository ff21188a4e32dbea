// Text side files: encodings, line breaks, single values, atomic rewrite, and
// files that are not regular or too large, and a full disk.
#include "FileLimits.h"
#include "SmallDisk.h"
#include "TextFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using varkul::TextFile;

namespace {

QByteArray readBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

const QString kSalam = QStringLiteral("سلام");

TEST(TextFile, DecodesByMarkThenUtf8ThenWindows1256)
{
    struct Case {
        const char* what;
        QByteArray bytes;
        QString text;
    };
    QByteArray utf16le("\xFF\xFE", 2), utf16be("\xFE\xFF", 2);
    for (QChar c : kSalam + u'\n' + u'A') {
        const char16_t u = c.unicode();
        utf16le += char(u & 0xff);
        utf16le += char(u >> 8);
        utf16be += char(u >> 8);
        utf16be += char(u & 0xff);
    }
    const Case cases[] = {
        {"utf-8 with mark", QByteArray("\xEF\xBB\xBF") + kSalam.toUtf8(), kSalam},
        {"utf-16 le with mark", utf16le, kSalam + QStringLiteral("\r\nA")},
        {"utf-16 be with mark", utf16be, kSalam + QStringLiteral("\r\nA")},
        {"utf-8 without mark", kSalam.toUtf8() + " COM3", kSalam + QStringLiteral(" COM3")},
        // "سلام پیام" and the Persian letters of the code page's upper half (پ چ ژ گ ک);
        // the code page's yeh is the Arabic one, U+064A.
        {"windows-1256", QByteArray("\xD3\xE1\xC7\xE3 \x81\xED\xC7\xE3 \x8D\x8E\x90\x98\xED"),
         QStringLiteral("سلام پ\u064Aام چژگک\u064A")},
        {"ascii", QByteArray("COM4, 9600"), QStringLiteral("COM4, 9600")},
        {"empty", QByteArray(), QString()},
        {"mark only", QByteArray("\xEF\xBB\xBF"), QString()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TextFile::decode(c.bytes), c.text) << c.what;
}

TEST(TextFile, LoneCrAndLfBecomeCrLf)
{
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"a\nb", "a\r\nb"},     {"a\rb", "a\r\nb"},         {"a\r\nb", "a\r\nb"},
        {"a\n\rb", "a\r\n\r\nb"}, {"a\r\r\nb\n", "a\r\n\r\nb\r\n"}, {"\n", "\r\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TextFile::toCrLf(QString::fromLatin1(c.in)), QString::fromLatin1(c.out)) << c.in;
        EXPECT_EQ(TextFile::decode(QByteArray(c.in)), QString::fromLatin1(c.out)) << c.in;
    }
    EXPECT_EQ(TextFile::toLf(QStringLiteral("a\r\nb\rc\n")), QStringLiteral("a\nb\nc\n"));
}

TEST(TextFile, SingleValueIsTrimmedOfBlanksAndControls)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cnn.vkl"));
    writeBytes(path, QByteArray("  \t COM4, 9600 \x01\r\n\r\n"));
    QString value;
    ASSERT_EQ(TextFile::readValue(path, value), TextFile::Status::Ok);
    EXPECT_EQ(value, QStringLiteral("COM4, 9600"));
    EXPECT_EQ(TextFile::trimValue(QStringLiteral("\x7f\u00a0 پیام \r\n")), QStringLiteral("پیام"));
}

TEST(TextFile, MissingFileLeavesTargetUnchanged)
{
    QTemporaryDir dir;
    QString target = QStringLiteral("kept");
    QString error;
    EXPECT_EQ(TextFile::read(dir.filePath(QStringLiteral("pos.dat")), target, &error), TextFile::Status::Missing);
    EXPECT_EQ(TextFile::readValue(dir.filePath(QStringLiteral("cnn.vkl")), target, &error), TextFile::Status::Missing);
    EXPECT_EQ(target, QStringLiteral("kept"));
    EXPECT_TRUE(error.isEmpty());
}

TEST(TextFile, WritesUtf8WithMarkAndCrLfNothingAdded)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("lsn.dat"));
    // Characters no 8-bit code page holds survive a round trip.
    const QString text = QStringLiteral("سلام **\nپیام ✓ 😀\rend");
    ASSERT_EQ(TextFile::write(path, text), TextFile::Status::Ok);
    EXPECT_EQ(readBytes(path), QByteArray("\xEF\xBB\xBF") + QStringLiteral("سلام **\r\nپیام ✓ 😀\r\nend").toUtf8());
    QString back;
    ASSERT_EQ(TextFile::read(path, back), TextFile::Status::Ok);
    EXPECT_EQ(back, TextFile::toCrLf(text));

    // Lines built line by line keep their final CR LF; nothing more is added.
    ASSERT_EQ(TextFile::write(path, QStringLiteral("a\r\nb\r\n")), TextFile::Status::Ok);
    EXPECT_EQ(readBytes(path), QByteArray("\xEF\xBB\xBF" "a\r\nb\r\n"));
}

TEST(TextFile, RewriteReplacesTheFileWholeNeverInPlace)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("deliver.txt"));
    ASSERT_EQ(TextFile::write(path, QStringLiteral("old line\r\n")), TextFile::Status::Ok);
    QFile reader(path);
    ASSERT_TRUE(reader.open(QIODevice::ReadOnly));
    ASSERT_EQ(TextFile::write(path, QStringLiteral("new")), TextFile::Status::Ok);
    // A reader of the old file still sees it whole: the new text went to another file
    // that was renamed over the name, so no moment shows half a file.
    EXPECT_EQ(reader.readAll(), QByteArray("\xEF\xBB\xBF" "old line\r\n"));
    EXPECT_EQ(readBytes(path), QByteArray("\xEF\xBB\xBF" "new"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("deliver.txt")});
}

TEST(TextFile, WriteFailureIsReportedAndKeepsTheOldFile)
{
    QTemporaryDir dir;
    // A folder that cannot hold the file: its "folder" is a plain file.
    const QString blocker = dir.filePath(QStringLiteral("notafolder"));
    writeBytes(blocker, "x");
    QString error;
    EXPECT_EQ(TextFile::write(blocker + QStringLiteral("/ls.txt"), QStringLiteral("t"), &error),
              TextFile::Status::Failed);
    EXPECT_TRUE(error.contains(QStringLiteral("ls.txt"))) << error.toStdString();

    // An existing file whose new text cannot be written beside it: a name of 252
    // characters leaves no room for the temporary name next to it (255 at most), which
    // stops root as well. The old file stays as it was.
    const QString path = dir.filePath(QString(248, u'p') + QStringLiteral(".dat"));
    writeBytes(path, "old");
    ASSERT_EQ(readBytes(path), QByteArray("old"));
    error.clear();
    EXPECT_EQ(TextFile::write(path, QStringLiteral("new"), &error), TextFile::Status::Failed);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(readBytes(path), QByteArray("old"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2);
}

long peakKiB()
{
    struct rusage u;
    ::getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

TEST(TextFile, HostileSideFilesAreRefusedQuicklyNamingTheFileAndTheReason)
{
    QTemporaryDir dir;
    const QString limit = varkul::files::sizeText(varkul::files::kTextFileLimit);
    ASSERT_EQ(limit, QStringLiteral("16 مگابایت"));
    struct Case {
        const char* name;     // a side file
        const char* kind;
        QString expected;     // a piece of the message
    };
    const Case cases[] = {
        {"cnn.vkl", "fifo", QStringLiteral("یک فایل معمولی نیست")},
        {"pos.dat", "dev-zero", QStringLiteral("یک فایل معمولی نیست")},
        {"lsn.dat", "huge", QStringLiteral("بزرگ‌تر از ") + limit},
        {"ls.txt", "folder", QStringLiteral("یک فایل معمولی نیست")},
        {"deliver.txt", "just-over", QStringLiteral("بزرگ‌تر از ") + limit},
        {"ams32.dll", "dev-zero", QStringLiteral("یک فایل معمولی نیست")},
        {"message.txt", "fifo", QStringLiteral("یک فایل معمولی نیست")},
    };
    const long peakBefore = peakKiB();
    for (const Case& c : cases) {
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        const QByteArray name = QFile::encodeName(path);
        const std::string kind = c.kind;
        if (kind == "fifo")
            ASSERT_EQ(::mkfifo(name.constData(), 0644), 0);  // nobody ever writes into it
        else if (kind == "dev-zero")
            ASSERT_EQ(::symlink("/dev/zero", name.constData()), 0);
        else if (kind == "folder")
            ASSERT_TRUE(QDir(dir.path()).mkdir(QString::fromLatin1(c.name)));
        else {
            // Sparse: a gibibyte, or one byte over the limit, without using the disk.
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            ASSERT_TRUE(f.resize(kind == "huge" ? (qint64(1) << 30) : varkul::files::kTextFileLimit + 1));
        }
        QString target = QStringLiteral("unchanged"), error;
        QElapsedTimer t;
        t.start();
        EXPECT_EQ(TextFile::read(path, target, &error), TextFile::Status::Failed) << c.name;
        EXPECT_EQ(TextFile::readValue(path, target), TextFile::Status::Failed) << c.name;
        EXPECT_LT(t.elapsed(), 5000) << c.name << " hung";
        EXPECT_EQ(target, QStringLiteral("unchanged")) << c.name;
        EXPECT_TRUE(error.contains(QString::fromLatin1(c.name))) << c.name << ": " << error.toStdString();
        EXPECT_TRUE(error.contains(c.expected)) << c.name << ": " << error.toStdString();
    }
    // Nothing was read into memory beyond the limit.
    EXPECT_LT(peakKiB() - peakBefore, 64 * 1024);

    // A file of exactly the limit still reads.
    const QString full = dir.filePath(QStringLiteral("big.txt"));
    {
        QFile f(full);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(varkul::files::kTextFileLimit, 'a'));
    }
    QString text;
    EXPECT_EQ(TextFile::read(full, text), TextFile::Status::Ok);
    EXPECT_EQ(text.size(), varkul::files::kTextFileLimit);
}

TEST(TextFile, AWriteOnAFullDiskSaysTheDiskIsFullAndKeepsTheOldFile)
{
    SmallDisk disk(256 * 1024);
    if (!disk.mounted())
        GTEST_SKIP() << disk.why().toStdString();
    const QString path = disk.path() + QStringLiteral("/deliver.txt");
    ASSERT_EQ(TextFile::write(path, QStringLiteral("old")), TextFile::Status::Ok);
    disk.fill();
    QString error;
    EXPECT_EQ(TextFile::write(path, QString(100000, u'x'), &error), TextFile::Status::Failed);
    EXPECT_EQ(error, QStringLiteral("دیسک پر است: فایل «%1» نوشته نشد").arg(path));
    QString text;
    EXPECT_EQ(TextFile::read(path, text), TextFile::Status::Ok);
    EXPECT_EQ(text, QStringLiteral("old"));
    disk.release();
    EXPECT_EQ(TextFile::write(path, QStringLiteral("new")), TextFile::Status::Ok);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
