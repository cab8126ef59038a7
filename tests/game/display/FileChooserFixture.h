// A data folder for the file chooser's tests: files of each kind a chooser
// filters by, a sub-folder, and links that lead out of it (to a folder and
// to a file outside).
#pragma once
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "tests/support/TestSupport.h"

namespace voktest {

struct ChooserTree {
    ChooserTree() {
        outside.write("secret.sh", "x");
        root = dir.file("data");
        made = mkdir(root.c_str(), 0700) == 0 && mkdir((root + "/sub").c_str(), 0700) == 0;
        dir.write("data/a.sh", "1");
        dir.write("data/b.go", "1");
        dir.write("data/pic.jpg", "1");
        dir.write("data/sub/c.sh", "1");
        made = made && symlink(outside.path().c_str(), (root + "/out").c_str()) == 0 &&
               symlink(outside.file("secret.sh").c_str(), (root + "/ln.sh").c_str()) == 0;
    }
    TempDir outside, dir;
    std::string root;
    bool made = false;
};

}  // namespace voktest
