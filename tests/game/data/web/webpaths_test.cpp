/*
 * Checks the path helpers used around downloads: taking the file name from a path, making the
 * folders a file needs, deleting a folder tree and shortening URLs for the log. Each test that
 * touches the disk works in temporary folders. A second folder outside the base shows that neither
 * making nor deleting reaches through a symbolic link.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "game/data/web/WebPaths.h"
#include "tests/support/TestSupport.h"

using namespace VokD3D;
using voktest::TempDir;
namespace fs = std::filesystem;

TEST(WebPaths, FileNameIsTheLastComponent) {
    // Both separators count, and a path that ends in one has an empty file name.
    const char* cases[][2] = {
        {"res\\model\\a.mesh", "a.mesh"}, {"res/model/b", "b"}, {"name.dat", "name.dat"}, {"", ""}, {"dir\\", ""}};
    for (auto& c : cases) EXPECT_EQ(GetFileName(c[0]), c[1]) << c[0];
}

TEST(WebPaths, NecessaryFoldersAreMadeUnderTheBaseOnly) {
    TempDir dir;
    std::string base = dir.path() + "/";
    // The last component is taken as a file name, so only "one" and "two" are made.
    EXPECT_TRUE(CreateNecessaryDir(base, base + "one\\two\\f.dat"));
    EXPECT_TRUE(fs::is_directory(dir.path() + "/one/two"));
    EXPECT_FALSE(fs::exists(dir.path() + "/one/two/f.dat"));
    EXPECT_TRUE(CreateNecessaryDir(base, base + "direct.dat"));
    // "direct.dat" needs no folder, so "one" is still the only entry.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);

    EXPECT_FALSE(CreateNecessaryDir(base, "/elsewhere/x/f.dat")) << "the path must begin with the base";
    // This path does begin with the base as text, so comparing the beginning is not enough: ".."
    // must be refused as well.
    EXPECT_FALSE(CreateNecessaryDir(base, base + "..\\up\\f.dat"));
    EXPECT_FALSE(fs::exists(fs::path(dir.path()).parent_path() / "up"));
    TempDir outside;
    fs::create_directory_symlink(outside.path(), dir.path() + "/link");
    // The name looks harmless, but "link" leads outside, where "inner" would be made.
    EXPECT_FALSE(CreateNecessaryDir(base, base + "link/inner/f.dat"));
    EXPECT_TRUE(fs::is_empty(outside.path()));
}

TEST(WebPaths, DeleteDirectoryRemovesReadOnlyContentAndNeverFollowsLinks) {
    TempDir dir, outside;
    dir.write("game/a/ro.dat", "x");
    dir.write("game/b/c/deep.dat", "y");
    outside.write("keep.dat", "precious");
    chmod((dir.path() + "/game/a/ro.dat").c_str(), 0444);
    // On POSIX systems entries cannot be removed from a folder without write permission, so the
    // deletion has to restore it first.
    chmod((dir.path() + "/game/b/c").c_str(), 0555);
    // The link itself must go with the tree while the file behind it stays.
    fs::create_directory_symlink(outside.path(), dir.path() + "/game/link");
    EXPECT_TRUE(DeleteDirectory(dir.path(), "game"));
    EXPECT_FALSE(fs::exists(dir.path() + "/game"));
    EXPECT_EQ(voktest::ReadWholeFile(outside.path() + "/keep.dat"), "precious");

    // The root itself may go; unexpected roots are refused.
    dir.write("whole/f.dat", "z");
    // An empty name means the root folder itself.
    EXPECT_TRUE(DeleteDirectory(dir.path() + "/whole", ""));
    EXPECT_FALSE(fs::exists(dir.path() + "/whole"));
    EXPECT_FALSE(DeleteDirectory("", ""));
    EXPECT_FALSE(DeleteDirectory("/", ""));
    EXPECT_FALSE(DeleteDirectory(dir.path(), "../x"));
    fs::create_directory_symlink(outside.path(), dir.path() + "/rootlink");
    // A link is refused both as the root and as the name below it.
    EXPECT_FALSE(DeleteDirectory(dir.path() + "/rootlink", ""));
    EXPECT_FALSE(DeleteDirectory(dir.path(), "rootlink"));
    EXPECT_TRUE(fs::exists(outside.path() + "/keep.dat"));
}

TEST(WebPaths, LoggedUrlsLoseQueryAndCredentials) {
    // Everything from the first "?" or "#" on becomes "?...". A user and password before "@" are
    // dropped, while the port stays.
    const char* cases[][2] = {
        {"http://h/entry.asp?UserName=1&PassWord=123&version=0", "http://h/entry.asp?..."},
        {"http://user:pw@h:81/a.zip", "http://h:81/a.zip"},
        {"http://h/a.zip#frag", "http://h/a.zip?..."},
        {"http://h/plain.dat", "http://h/plain.dat"},
    };
    for (auto& c : cases) EXPECT_EQ(RedactUrl(c[0]), c[1]) << c[0];
}
