/*
 * Reads a bone hierarchy from a binary file and works out each bone's absolute rest pose from its
 * parent's. Load checks the extension and opens the stream, Read parses the bones, CheckHierarchy
 * proves that the parent ids and child lists agree, and CalculateState then walks down from the
 * roots. A bone's id is its index in m_bones, so file order fixes the ids that the links use. The
 * skeleton owns its bones through raw pointers, and a failed Read leaves it with none.
 */
#include "engine/foundation/assets/CoreSkeleton.h"

#include <cstring>
#include <new>

#include "engine/foundation/assets/AnimationFileSupport.h"
#include "engine/foundation/core/Log.h"

namespace VokD3D {

namespace {

constexpr unsigned char kLogSinks = LOGSINK_DEBUGGER | LOGSINK_FILE;
// Name length, 14 floats, parent id and child count: the least one bone takes.
constexpr long kMinBoneBytes = 4 + 14 * 4 + 4 + 4;

Resource* MakeCoreSkeleton(ResourceManager* manager, const char* folder, const char* name, const SResourceArgs&) {
    return new (std::nothrow) CoreSkeleton(manager, folder, name);
}

}  // namespace

SResourceKind CoreSkeletonResourceKind() {
    SResourceKind kind;
    kind.create = MakeCoreSkeleton;
    return kind;
}

// ---- CoreBone -------------------------------------------------------------------

void CoreBone::CalculateOwnState() {
    // A bone counts as a root when its parent id is -1, when it has no skeleton to look the parent
    // up in, or when GetBone finds nothing under that id.
    CoreBone* parent = m_nParentId == -1 || !m_pCoreSkeleton ? nullptr : m_pCoreSkeleton->GetBone(m_nParentId);
    if (!parent) {
        m_absTranslation = m_translation;
        m_absRotation = m_rotation;
        return;
    }
    // The offset is turned by the parent's rotation before the parent's position is added; the
    // other order would rotate that position too. With an unrotated parent at (0, 2, 0), an offset
    // of (1, 0, 0) gives (1, 2, 0).
    m_absTranslation = m_translation;
    m_absTranslation *= parent->m_absRotation;
    m_absTranslation += parent->m_absTranslation;
    // The rest pose composes parent·own, unlike the live bones (own·parent);
    // nothing reads the absolute rest rotation for skinning.
    m_absRotation = parent->m_absRotation;
    m_absRotation *= m_rotation;
}

// ---- CoreSkeleton ---------------------------------------------------------------

CoreSkeleton::CoreSkeleton(ResourceManager* manager, const char* folder, const char* name)
    : Resource(manager, folder, name) {}

CoreSkeleton::~CoreSkeleton() {
    DestroyBones();
    m_strFileName.clear();
}

// Any id outside the array gives null, including the -1 that stands for no parent. A slot filled
// by AddBone(nullptr) gives null as well.
CoreBone* CoreSkeleton::GetBone(int id) const {
    if (id < 0 || id >= static_cast<int>(m_bones.size())) return nullptr;
    return m_bones[static_cast<size_t>(id)];
}

// The parent id must be set before the call, because the root list is filled only here. The back
// pointer is left to the caller too; without it CalculateOwnState would treat the bone as a root.
// A null bone still takes up an id.
int CoreSkeleton::AddBone(CoreBone* bone) {
    int id = static_cast<int>(m_bones.size());
    m_bones.push_back(bone);
    if (bone && bone->m_nParentId == -1) m_rootIds.Append(id);
    return id;
}

void CoreSkeleton::CalculateState() {
    // An explicit stack: a deep chain of bones in a file must not be able to
    // exhaust the call stack. Pre-order, children in list order, as the
    // recursive walk would go; a bone is calculated at most once per pass.
    const int n = static_cast<int>(m_bones.size());
    std::vector<char> done(static_cast<size_t>(n), 0);
    std::vector<int> stack;
    for (int root : m_rootIds) {
        stack.push_back(root);
        while (!stack.empty()) {
            int id = stack.back();
            stack.pop_back();
            CoreBone* bone = GetBone(id);
            // GetBone has to accept the id before it may index `done`, so the order of the two
            // tests matters.
            if (!bone || done[static_cast<size_t>(id)]) continue;
            done[static_cast<size_t>(id)] = 1;
            bone->CalculateOwnState();
            // Pushed in reverse so that the first child is popped first: for children 4 and 7 the
            // stack receives 7, then 4. The parent's own state is already computed by now, as its
            // children need it.
            for (int i = bone->m_childIds.Count() - 1; i >= 0; --i) stack.push_back(bone->m_childIds[i]);
        }
    }
}

// The root ids are indices into m_bones, so both are emptied together. An empty skeleton passes
// through unchanged.
void CoreSkeleton::DestroyBones() {
    for (CoreBone* bone : m_bones) {
        if (!bone) continue;
        bone->m_childIds.Clear();
        bone->m_nParentId = -1;
        bone->m_strName.clear();
        delete bone;
    }
    m_bones.clear();
    m_rootIds.Clear();
}

bool CoreSkeleton::Load(CPack* pack, int /*argument*/) {
    if (m_bLoaded) return true;
    m_strFileName = m_szName;
    std::string ext = LowerExtension(m_szName);
    // Other extensions fail before a file is opened.
    if (ext != "tsk" && ext != "csf") return false;
    if (!OpenResourceFile(*this, *this, pack, m_szName)) return false;
    bool ok = Read();
    // The stream is closed before the result is looked at, so a failed read closes it too.
    Close();
    if (!ok) return false;
    // Counts the bone records alone, without the memory behind their names and child lists.
    m_nSize = static_cast<int>(m_bones.size() * sizeof(CoreBone));
    return MarkLoaded();
}

bool CoreSkeleton::Read() {
    DestroyBones();
    unsigned char header[8];
    // Comparing four bytes of "CSF" includes its terminating zero; the other four header bytes are
    // then ignored. The second tag has to match in all eight.
    if (!ReadBytes(header, 8) || !(std::memcmp(header, "CSF", 4) == 0 || std::memcmp(header, "TSK_0001", 8) == 0)) {
        PLog(0)->Output(kLogSinks, LOG_3D, "Skeleton文件格式不对: %s", m_szName);
        return false;
    }
    int count = 0;
    if (!ReadInt(&count) || count < 1) {
        PLog(0)->Output(kLogSinks, LOG_3D, "Invalid Skeleton bone count,file: %s", m_szName);
        return false;
    }
    long remaining = static_cast<long>(RemainingBytes());
    // Bounds the count before reserve allocates for it. A bone takes at least 68 bytes, so 680
    // remaining bytes admit at most 10. Dividing avoids the overflow that multiplying a huge count
    // could cause.
    if (count > remaining / kMinBoneBytes) {
        PLog(0)->Output(kLogSinks, LOG_3D, "Skeleton file %s: %d bones cannot fit in the %ld bytes left", m_szName,
                        count, remaining);
        return false;
    }
    m_bones.reserve(static_cast<size_t>(count));

    for (int id = 0; id < count; ++id) {
        // The first failed check sets this and the later steps are skipped, so one exit below logs
        // and cleans up. It also keeps a null bone from being dereferenced.
        const char* fault = nullptr;
        CoreBone* bone = new (std::nothrow) CoreBone;
        std::string name;
        float f[14];
        int childCount = 0;
        if (!bone) {
            fault = "cannot be allocated";
        } else if (!ReadString(name)) {
            fault = "has no readable name";
        } else if (name.size() > static_cast<size_t>(kMaxBoneNameBytes)) {
            fault = "has a name longer than 255 bytes";
        } else {
            for (float& v : f)
                if (!fault && !ReadFloat(&v)) fault = "is cut short in its transforms";
        }
        if (!fault && !ReadInt(&bone->m_nParentId)) fault = "has no parent id";
        if (!fault && (!ReadInt(&childCount) || childCount < 0)) fault = "has no valid child count";
        // Children are distinct bones other than the bone itself.
        if (!fault && childCount > count - 1) fault = "lists more children than the skeleton has bones";
        // Each child id takes four bytes, so 40 remaining bytes allow at most 10 children.
        if (!fault && childCount > static_cast<long>(RemainingBytes()) / 4) fault = "lists children past the end";
        // A child may be a bone that has not been read yet, so only its range is tested here.
        // Whether it names this bone as its parent is left to CheckHierarchy.
        for (int c = 0; !fault && c < childCount; ++c) {
            int child = 0;
            if (!ReadInt(&child) || child < 0) fault = "has a bad child id";
            else if (child >= count) fault = "names a child outside the skeleton";
            else if (!bone->m_childIds.Append(child)) fault = "cannot keep its children";
        }
        // The current bone is not in m_bones yet, so DestroyBones would miss it and it is deleted
        // separately.
        if (fault) {
            PLog(0)->Output(kLogSinks, LOG_3D, "Skeleton file %s: bone %d %s", m_szName, id, fault);
            delete bone;
            DestroyBones();
            return false;
        }
        bone->m_strName = name;
        bone->m_translation = Vector3(f[0], f[1], f[2]);
        bone->m_rotation = Quaternion(f[3], f[4], f[5], f[6]);
        bone->m_boneSpaceTranslation = Vector3(f[7], f[8], f[9]);
        bone->m_boneSpaceRotation = Quaternion(f[10], f[11], f[12], f[13]);
        bone->m_pCoreSkeleton = this;
        AddBone(bone);
    }
    // Runs once all bones are present, since links may point forward in the file, and before
    // CalculateState, which follows the child lists.
    if (!CheckHierarchy()) {
        DestroyBones();
        return false;
    }
    CalculateState();
    return true;
}

// Relies on Read having stored no null bones and only child ids within the array, as it indexes by
// them unchecked.
bool CoreSkeleton::CheckHierarchy() {
    const int n = static_cast<int>(m_bones.size());
    for (int id = 0; id < n; ++id) {
        int parent = m_bones[static_cast<size_t>(id)]->m_nParentId;
        if (parent < -1 || parent >= n || parent == id) {
            PLog(0)->Output(kLogSinks, LOG_3D, "Skeleton file %s: bone %d names parent %d, no bone of the skeleton",
                            m_szName, id, parent);
            return false;
        }
    }
    // For each bone, the id of the bone that lists it as a child, or -1 while none has.
    std::vector<int> listedUnder(static_cast<size_t>(n), -1);
    for (int id = 0; id < n; ++id) {
        for (int child : m_bones[static_cast<size_t>(id)]->m_childIds) {
            int parent = m_bones[static_cast<size_t>(child)]->m_nParentId;
            if (parent != id) {
                PLog(0)->Output(kLogSinks, LOG_3D, "Skeleton file %s: bone %d lists child %d whose parent is %d",
                                m_szName, id, child, parent);
                return false;
            }
            // Listings under a different bone were rejected just above, so a second hit means a
            // repeat within the same list.
            if (listedUnder[static_cast<size_t>(child)] != -1) {
                PLog(0)->Output(kLogSinks, LOG_3D, "Skeleton file %s: bone %d lists child %d twice", m_szName, id,
                                child);
                return false;
            }
            listedUnder[static_cast<size_t>(child)] = id;
        }
    }
    // A bone that names a parent but is absent from its list would never be reached from the
    // roots, and its absolute pose would stay uncomputed.
    for (int id = 0; id < n; ++id) {
        int parent = m_bones[static_cast<size_t>(id)]->m_nParentId;
        if (parent != -1 && listedUnder[static_cast<size_t>(id)] == -1) {
            PLog(0)->Output(kLogSinks, LOG_3D, "Skeleton file %s: bone %d is missing from the children of bone %d",
                            m_szName, id, parent);
            return false;
        }
    }
    // Parent links must end at a root: 0 unvisited, 1 on the current path,
    // 2 known to reach a root.
    std::vector<char> mark(static_cast<size_t>(n), 0);
    std::vector<int> path;
    for (int start = 0; start < n; ++start) {
        path.clear();
        int id = start;
        // If the parents run 0 to 1 to 2 and back to 0, the walk marks all three with 1 and meets
        // 0 again, still marked 1: a circle. If bone 2 were a root, the walk would end at -1 and
        // all three would become 2. Later walks stop at a marked bone, so no bone is walked twice.
        while (id != -1 && mark[static_cast<size_t>(id)] == 0) {
            mark[static_cast<size_t>(id)] = 1;
            path.push_back(id);
            id = m_bones[static_cast<size_t>(id)]->m_nParentId;
        }
        if (id != -1 && mark[static_cast<size_t>(id)] == 1) {
            PLog(0)->Output(kLogSinks, LOG_3D, "Skeleton file %s: the parents of bone %d run in a circle", m_szName,
                            start);
            return false;
        }
        for (int p : path) mark[static_cast<size_t>(p)] = 2;
    }
    return true;
}

}  // namespace VokD3D
