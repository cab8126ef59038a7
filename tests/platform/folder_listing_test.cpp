// Listing a folder under a root for a chooser: nothing listed, and no folder
// listed from, may lead out of the root through a link.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/FileTree.h"
#include "tests/support/TestSupport.h"

using voktest::TempDir;

namespace {

// Checks ListFolderUnder on a temporary tree with real files, folders and links that point into a
// second temporary folder. Names flattens the entries to strings, with a slash after a folder, so
// one comparison covers name, kind and order. The same vector serves call after call, which also
// shows that a listing replaces what was there.
std::vector<std::string> Names(const std::vector<vokplat::FolderEntry>& entries) {
    std::vector<std::string> names;
    for (const auto& e : entries) names.push_back(e.name + (e.isDirectory ? "/" : ""));
    return names;
}

}  // namespace

TEST(FolderListing, FoldersFirstLinksLeftOutNothingReachedThroughALink) {
    TempDir outside, dir;
    outside.write("secret.txt", "x");
    dir.write("b.go", "1");
    dir.write("A.go", "1");
    ASSERT_EQ(mkdir(dir.file("zfolder").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(dir.file("afolder").c_str(), 0700), 0);
    dir.write("afolder/inner.sh", "1");
    ASSERT_EQ(symlink(outside.path().c_str(), dir.file("out").c_str()), 0);
    ASSERT_EQ(symlink(outside.file("secret.txt").c_str(), dir.file("link.go").c_str()), 0);

    std::vector<vokplat::FolderEntry> entries;
    ASSERT_TRUE(vokplat::ListFolderUnder(dir.path(), "", entries));
    // The entries were made as b.go, A.go, zfolder, afolder, so this order comes from the listing
    // and not from creation. Both links, out and link.go, are absent.
    EXPECT_EQ(Names(entries), (std::vector<std::string>{"afolder/", "zfolder/", "A.go", "b.go"}));
    ASSERT_TRUE(vokplat::ListFolderUnder(dir.path(), "afolder/", entries));
    EXPECT_EQ(Names(entries), (std::vector<std::string>{"inner.sh"}));

    struct Case {
        const char* folder;
        const char* why;
    } refused[] = {
        {"out", "a link to a folder outside"},
        {"..", "a climb out"},
        {"afolder/../..", "a climb out past the root"},
        {"/", "an absolute path"},
        {"missing", "no such folder"},
        {"b.go", "a file"},
    };
    for (const Case& c : refused) {
        // Puts an entry in first, so that an empty vector afterwards proves the refused call
        // cleared it.
        entries.push_back({"stale", false});
        EXPECT_FALSE(vokplat::ListFolderUnder(dir.path(), c.folder, entries)) << c.why;
        EXPECT_TRUE(entries.empty()) << c.why;
    }
}
