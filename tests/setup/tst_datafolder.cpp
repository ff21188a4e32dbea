// The per-user data folder: which folder holds the data, and how a new data
// folder starts from the empty databases installed with the program.
#include "ProgramFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <unistd.h>

namespace {

void writeFile(const QString& path, const QByteArray& content)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << qPrintable(path);
    f.write(content);
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST(DataFolder, StartsFromTheShippedFilesAndNeverReplacesThem)
{
    QTemporaryDir tmp;
    const QString install = tmp.path() + "/usr/lib/varkul/";
    const QString data = tmp.path() + "/home/.local/share/varkul/";
    QDir().mkpath(install);
    for (const char* name : varkul::kShippedDataFiles)
        writeFile(install + name, QByteArray("shipped ") + name);
    writeFile(install + "varkul", "program");

    ASSERT_TRUE(varkul::prepareDataFolder(install, data));
    for (const char* name : varkul::kShippedDataFiles) {
        EXPECT_EQ(readFile(data + name), QByteArray("shipped ") + name);
        EXPECT_TRUE(QFileInfo(data + name).permissions() & QFile::WriteOwner);
    }
    EXPECT_FALSE(QFileInfo::exists(data + "varkul"));
    EXPECT_EQ(QDir(data).entryList(QDir::Files | QDir::Hidden).size(), 3);

    // The user's data stays; only a missing file comes back.
    writeFile(data + "varks.dll", "my groups");
    QFile::remove(data + "sere.dll");
    ASSERT_TRUE(varkul::prepareDataFolder(install, data));
    EXPECT_EQ(readFile(data + "varks.dll"), "my groups");
    EXPECT_EQ(readFile(data + "sere.dll"), "shipped sere.dll");

    // A program folder that is its own data folder is left as it is.
    EXPECT_TRUE(varkul::prepareDataFolder(install, install));
    EXPECT_EQ(QDir(install).entryList(QDir::Files).size(), 4);

    // A data folder that cannot be made is reported.
    writeFile(tmp.path() + "/file", "x");
    EXPECT_FALSE(varkul::prepareDataFolder(install, tmp.path() + "/file/varkul"));
}

TEST(DataFolder, WritableProgramFolderKeepsTheData)
{
    QTemporaryDir tmp;
    qputenv("XDG_DATA_HOME", QFile::encodeName(tmp.path() + "/xdg"));
    EXPECT_EQ(varkul::userDataFolder(), tmp.path() + "/xdg/varkul/");
    EXPECT_EQ(varkul::dataFolderFor(tmp.path()), tmp.path() + "/");
    EXPECT_EQ(varkul::dataFolderFor(tmp.path() + "/missing"), tmp.path() + "/xdg/varkul/");

    varkul::setProgramFolder(QString());
    EXPECT_EQ(varkul::programFolder(), varkul::executableFolder());  // the build folder is writable
    varkul::setProgramFolder(tmp.path());
    EXPECT_EQ(varkul::programFile("varks.dll"), tmp.path() + "/varks.dll");
    varkul::setProgramFolder(QString());

    if (::geteuid() == 0)
        GTEST_SKIP() << "root may write every folder";
    QDir().mkpath(tmp.path() + "/ro");
    QFile::setPermissions(tmp.path() + "/ro", QFile::ReadOwner | QFile::ExeOwner);
    EXPECT_EQ(varkul::dataFolderFor(tmp.path() + "/ro"), tmp.path() + "/xdg/varkul/");
    QFile::setPermissions(tmp.path() + "/ro", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// The system's shared tree and folders of other users are never data folders,
// root's included: root gets a data folder of its own, made with the shipped files.
TEST(DataFolder, SharedAndForeignFoldersAreNeverDataFolders)
{
    QTemporaryDir tmp;
    qputenv("XDG_DATA_HOME", QFile::encodeName(tmp.path() + "/xdg"));
    EXPECT_TRUE(varkul::sharedSystemFolder(QStringLiteral("/usr/lib")));
    EXPECT_FALSE(varkul::sharedSystemFolder(tmp.path()));
    EXPECT_EQ(varkul::dataFolderFor(QStringLiteral("/usr/lib")), tmp.path() + "/xdg/varkul/");

    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can hand a folder to another user";
    const QString install = tmp.path() + "/install";
    QDir().mkpath(install);
    writeFile(install + "/varks.dll", "groups");
    writeFile(install + "/sere.dll", "messages");
    writeFile(install + "/bmin.cnt", "");
    ASSERT_EQ(::chown(QFile::encodeName(install).constData(), 65534, 65534), 0);
    EXPECT_EQ(varkul::dataFolderFor(install), tmp.path() + "/xdg/varkul/");  // root may write it, but does not own it
    EXPECT_EQ(varkul::preparedDataFolder(install), tmp.path() + "/xdg/varkul/");
    EXPECT_TRUE(QFileInfo::exists(tmp.path() + "/xdg/varkul/varks.dll"));
    EXPECT_TRUE(QFileInfo::exists(tmp.path() + "/xdg/varkul/sere.dll"));
    ASSERT_EQ(::chown(QFile::encodeName(install).constData(), 0, 0), 0);
    EXPECT_EQ(varkul::preparedDataFolder(install), install + "/");
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
