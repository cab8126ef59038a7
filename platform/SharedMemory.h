// Named shared memory blocks between processes (POSIX shm objects under
// /dev/shm). A name without a leading "/" gets one; no other "/" is allowed.
#pragma once
#include <cstddef>

namespace vokplat {

struct SharedBlock {
    void* view = nullptr;
    size_t size = 0;
    int fd = -1;
};

// Error codes are errno values; 0 is success.
//
// Creates the named object (or takes over a stale one of ours) with mode
// 0600, sizes it and maps all of it read-write, zero-filled. A new object
// is zero from its sizing on and never written here afterwards, so what a
// process that opened it at once has written stays; a stale one is cleared.
int CreateSharedBlock(const char* name, size_t size, SharedBlock& out);
// Opens an existing object read-write and maps its whole size. Refused with
// EACCES when another user owns it or others may write it, and with EINVAL
// when it is shorter than minSize bytes.
int OpenSharedBlock(const char* name, size_t minSize, SharedBlock& out);
// Unmaps and closes; the block is empty afterwards.
void CloseSharedBlock(SharedBlock& block);
// Removes the name (mappings already made stay valid).
void RemoveSharedBlockName(const char* name);

}  // namespace vokplat
