// Copying what a folder holds into another folder, for trees handed out
// whole (a published player of a record). No symbolic link is followed or
// copied: the tree is checked first and a link anywhere in it refuses the
// copy before anything is written, so a planted link can neither pull
// outside files into the copy nor go out with it. A destination inside the
// source is refused (the copy would take in its own output and never end),
// and so is a source inside the destination (its files would be written
// over while it is read). Entries the destination already holds are
// replaced, never written through: a link there is removed, not followed.
#pragma once
#include <cstddef>
#include <string>

namespace vokplat {

struct TreeCopyResult {
    // 0, or the errno value of the first failure: ELOOP for a link or a
    // tree deeper than kMaxCopyDepth, EINVAL for overlapping folders,
    // ENOTSUP for an entry that is neither a file nor a folder.
    int code = 0;
    // What failed, with the path below the source it failed at.
    std::string why;
    size_t files = 0;
    size_t folders = 0;
};

constexpr int kMaxCopyDepth = 128;

// Copies every file and folder of `source` into the existing folder
// `destination`, keeping permission bits and modification times.
TreeCopyResult CopyTreeContents(const std::string& source, const std::string& destination);

// True when one folder lies inside the other or both are one, by their real
// locations; a folder not made yet is placed through its nearest existing
// ancestor, so a copy can be refused before its destination is made.
bool FoldersOverlap(const std::string& a, const std::string& b);

}  // namespace vokplat
