/*
 * Collects copies of class instances in named buffers and moves them to and from binary save
 * files. SaveInstance adds a copy to a save buffer in memory, and the disk is written only when
 * Flush passes that buffer to WriteSaveFile. LoadFile creates a load buffer and fills it through
 * ReadSaveFile at once. Both directions walk the slots in class order and skip the masked ones, so
 * class table and mask together define the record layout. SetClassTable must come before saving or
 * loading, because an unknown class index is refused.
 */
#include "game/data/SaveFile.h"

#include <string_view>
#include <cstdio>
#include <cstring>

#include "engine/foundation/io/ByteCursor.h"
#include "engine/foundation/io/ByteWriter.h"
#include "engine/foundation/core/Log.h"
#include "platform/PathResolver.h"
#include "platform/WholeFile.h"

namespace VokD3D {

namespace {

constexpr unsigned char kSinks = LOGSINK_DEBUGGER | LOGSINK_FILE;
// The largest length the u16 in front of a text can hold; 65,536 would wrap to 0 and shift
// everything read after it.
constexpr size_t kMaxText = 0xFFFF;

// Slots from 8000 on have no mask byte and count as unmasked. The mask pointer itself must not be
// null.
bool Masked(const uint8_t* mask, uint32_t slot) { return slot < SFileBuf::kMaskBytes && mask[slot] != 0; }

}  // namespace

// The record must be of class cls, since the class's types decide which slots are treated as owned
// text pointers. Zeroing the slot leaves no pointer to freed memory behind.
void FreeInstanceTexts(SInstance& instance, const SSubstance& cls) {
    for (uint32_t i = 0; i < instance.nwSlotCount; ++i) {
        if (cls.TypeOf(i) != EDT_STRING) continue;
        FreeText(instance.uData[i].pcData);
        instance.uData[i].raw = 0;
    }
}

CFileBufList::CFileBufList() = default;

// Frees the copies without writing them: saves not flushed by now are lost.
CFileBufList::~CFileBufList() {
    for (int i = 0; i < m_count; ++i) FreeCopies(*m_buffers[i]);
}

// The table is borrowed, not copied. It must outlive this object, as the destructor still looks up
// slot types in it and the copies point into its type arrays. A null table gets count 0, so
// ClassOf finds nothing.
void CFileBufList::SetClassTable(const SSubstance* classes, uint32_t count) {
    m_classes = classes;
    m_classCount = classes ? count : 0;
}

bool CFileBufList::LocalPath(const char* name, std::string& out) const {
    std::string root = m_saveFolder.empty() ? std::string(".") : vokplat::ResolveCaseInsensitive(m_saveFolder);
    if (name && *name && vokplat::ResolveUnderRoot(root, name, out)) return true;
    PLog(0)->Output(kSinks, LOG_ERROR, "save file %s lies outside the save folder", name ? name : "");
    out.clear();
    return false;
}

int CFileBufList::FindOrAddBuffer(const char* name, uint8_t kind, const uint8_t* mask) {
    if (!name || !*name || std::strlen(name) >= sizeof SFileBuf::name) return -1;
    // The kind is part of the key, so saving and loading one name in the same run uses two
    // buffers, and the load sees the file on disk, not the copies still waiting for Flush.
    for (int i = 0; i < m_count; ++i)
        if (m_buffers[i]->kind == kind && std::strcmp(m_buffers[i]->name, name) == 0) return i;
    if (m_count >= kMaxBuffers) {
        PLog(0)->Output(kSinks, LOG_ERROR, "save file %s: all %d save buffers are in use this run", name, kMaxBuffers);
        return -1;
    }
    auto buffer = std::make_unique<SFileBuf>();
    buffer->kind = kind;
    std::snprintf(buffer->name, sizeof buffer->name, "%s", name);
    // Reads the full 8000 bytes, so a caller's mask must be at least that long. With a null mask
    // the buffer's zeroed mask stays and every slot is included.
    if (mask) std::memcpy(buffer->mask, mask, SFileBuf::kMaskBytes);
    m_buffers[m_count] = std::move(buffer);
    return m_count++;
}

bool CFileBufList::SaveInstance(const char* name, const SInstance* instance, const uint8_t* mask) {
    if (!instance) return false;
    const SSubstance* cls = ClassOf(instance->ndSubID);
    std::string path;
    // The path is only a check here, so a bad name is refused before a buffer is taken;
    // WriteSaveFile resolves it again.
    if (!cls || !LocalPath(name, path)) {
        if (!cls)
            PLog(0)->Output(kSinks, LOG_ERROR, "save file %s: instance of unknown class %u", name ? name : "",
                            instance->ndSubID);
        return false;
    }
    // One file holds one class: its records carry none of their own.
    for (int i = 0; i < m_count; ++i) {
        const SFileBuf& b = *m_buffers[i];
        // Looking at the front copy is enough, because this check keeps all copies of a save
        // buffer in one class.
        if (b.kind == kSave && std::strcmp(b.name, name) == 0 && !b.copies.empty() &&
            b.copies.front()->ndSubID != instance->ndSubID) {
            PLog(0)->Output(kSinks, LOG_ERROR, "save file %s holds class %u; an instance of class %u is refused", name,
                            b.copies.front()->ndSubID, instance->ndSubID);
            return false;
        }
    }
    const uint8_t* use = mask;
    int existing = -1;
    for (int i = 0; i < m_count; ++i)
        if (m_buffers[i]->kind == kSave && std::strcmp(m_buffers[i]->name, name) == 0) existing = i;
    // The first save's mask holds for the buffer's whole life and a later caller's mask is
    // ignored. WriteSaveFile applies one mask to all copies, so a copy made with another would be
    // written with slots it never filled.
    if (existing >= 0) use = m_buffers[existing]->mask;
    static const uint8_t kNoMask[SFileBuf::kMaskBytes] = {};
    if (!use) use = kNoMask;

    std::unique_ptr<SInstance> copy = MakeInstanceRecord(true, cls->nwAttribNum);
    copy->ndSubID = instance->ndSubID;
    copy->nwActKey = instance->nwActKey;
    copy->ucActState = instance->ucActState;
    copy->pndType = cls->pndType.data();
    copy->motion = instance->motion;
    copy->ucSyncKind = instance->ucSyncKind;
    copy->nDefAnimationID = instance->nDefAnimationID;
    uint32_t copied = 0;
    bool ok = true;
    for (uint32_t i = 0; i < cls->nwAttribNum; ++i) {
        if (Masked(use, i)) continue;
        ++copied;
        const UVokData* from = instance->Slot(i);
        if (!from) continue;
        uint32_t type = cls->TypeOf(i);
        if (type == EDT_STRING) {
            if (!from->pcData) continue;
            size_t length = std::strlen(from->pcData);
            if (length > kMaxText) {
                PLog(0)->Output(kSinks, LOG_ERROR,
                                "save file %s: the text of slot %u holds %zu bytes, more than a save file can hold",
                                name, i, length);
                ok = false;
                break;
            }
            copy->uData[i].pcData = DupText(from->pcData, length);
        } else if (type == EDT_INSTANCE) {
            // The referenced instance is not saved, so the copy holds no pointer to it.
            copy->uData[i].raw = 0;
        } else {
            copy->uData[i] = *from;
        }
    }
    if (!ok) {
        FreeInstanceTexts(*copy, *cls);
        return false;
    }
    int index = existing >= 0 ? existing : FindOrAddBuffer(name, kSave, use);
    if (index < 0) {
        FreeInstanceTexts(*copy, *cls);
        return false;
    }
    // With every slot masked there is nothing to store: the buffer exists, no copy is added, and
    // the call still succeeds.
    if (copied > 0) m_buffers[index]->copies.push_front(std::move(copy));
    return true;
}

bool CFileBufList::LoadFile(const char* name, const uint8_t* mask) {
    int before = m_count;
    int index = FindOrAddBuffer(name, kLoad, mask);
    if (index < 0) return false;
    // An index equal to the old count means the buffer is new: with 2 buffers before, index 2 is
    // read from disk and index 1 is reused as it is. The read result is ignored, so a missing file
    // gives an empty buffer and true.
    if (index >= before) ReadSaveFile(*m_buffers[index]);
    return true;
}

bool CFileBufList::ReadSaveFile(SFileBuf& buffer) const {
    std::string path;
    if (!LocalPath(buffer.name, path)) return false;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    long length = -1;
    // The length stays -1 if seeking fails, which the range check below refuses.
    if (std::fseek(f, 0, SEEK_END) == 0) length = std::ftell(f);
    std::rewind(f);
    if (length < 0 || length > long(kMaxFileBytes)) {
        std::fclose(f);
        PLog(0)->Output(kSinks, LOG_ERROR, "save file %s cannot be read or is too large", buffer.name);
        return false;
    }
    std::string data(size_t(length), '\0');
    size_t got = length ? std::fread(data.data(), 1, data.size(), f) : 0;
    bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) {
        PLog(0)->Output(kSinks, LOG_ERROR, "save file %s cannot be read or is too large", buffer.name);
        return false;
    }
    data.resize(got);
    ByteCursor in(data.data(), data.size());
    uint32_t classIndex = 0;
    if (!in.ReadU32(classIndex)) return false;
    const SSubstance* cls = ClassOf(classIndex);
    if (!cls) {
        PLog(0)->Output(kSinks, LOG_ERROR, "save file %s names class %u, which the game does not have", buffer.name,
                        classIndex);
        return false;
    }
    while (true) {
        std::unique_ptr<SInstance> record = MakeInstanceRecord(true, cls->nwAttribNum);
        record->ndSubID = classIndex;
        record->pndType = cls->pndType.data();
        uint32_t read = 0;
        bool complete = true;
        for (uint32_t i = 0; i < cls->nwAttribNum && complete; ++i) {
            // The file does not record its mask, so the load needs the one used for saving. Three
            // number slots with one masked take 8 bytes a record; read unmasked, each record would
            // swallow 12 and mix neighbours.
            if (Masked(buffer.mask, i)) continue;
            uint32_t value = 0;
            if (!in.ReadU32(value)) {
                complete = false;
                break;
            }
            uint32_t type = cls->TypeOf(i);
            if (type == EDT_STRING) {
                uint8_t lb[2];
                if (!in.ReadBytes(lb, 2)) {
                    complete = false;
                    break;
                }
                // Low byte first: 0x2C, 0x01 gives 300.
                size_t length = size_t(lb[0] | lb[1] << 8);
                if (length > in.Remaining()) {
                    complete = false;
                    break;
                }
                const char* bytes = reinterpret_cast<const char*>(in.Here());
                // The copy stops at a NUL inside the text, while the skip below still passes the
                // full stored length, keeping the next slot aligned.
                record->uData[i].pcData = DupText(bytes, strnlen(bytes, length));
                in.Skip(length);
            } else if (type == EDT_INSTANCE) {
                // A reference has no meaning in a file; never take one from it.
                record->uData[i].raw = 0;
            } else {
                record->uData[i].ndData = value;
            }
            ++read;
        }
        // The normal end of the file also shows up here, as a record that fails on its first slot.
        // A cut-off record is dropped and the earlier ones stay. The zero test ends the loop when
        // all slots are masked, since such a record consumes no bytes and would repeat forever.
        if (!complete || read == 0) {
            FreeInstanceTexts(*record, *cls);
            break;
        }
        buffer.copies.push_front(std::move(record));
    }
    return true;
}

bool CFileBufList::WriteSaveFile(const SFileBuf& buffer) const {
    std::string path;
    if (!LocalPath(buffer.name, path)) return false;
    ByteWriter out;
    // A buffer without copies produces an empty file, without even a class index.
    if (!buffer.copies.empty()) {
        uint32_t classIndex = buffer.copies.front()->ndSubID;
        const SSubstance* cls = ClassOf(classIndex);
        if (!cls) return false;
        out.U32(classIndex);
        for (const std::unique_ptr<SInstance>& copy : buffer.copies) {
            if (copy->ndSubID != classIndex) return false;
            for (uint32_t i = 0; i < cls->nwAttribNum; ++i) {
                if (Masked(buffer.mask, i)) continue;
                const UVokData* v = copy->Slot(i);
                uint32_t type = cls->TypeOf(i);
                // A slot the copy lacks is still written, as 0 and for a text also a zero length,
                // because the reader expects every unmasked slot.
                out.U32(v ? SlotBits(*v, type) : 0);
                if (type == EDT_STRING) {
                    const char* text = v && v->pcData ? v->pcData : "";
                    size_t length = std::strlen(text);
                    if (length > kMaxText) return false;
                    out.U16(uint16_t(length));
                    out.Bytes(text, length);
                }
            }
        }
    }
    // Written beside the file and renamed over it, so a write that fails
    // midway leaves the previous save as it was.
    std::string error;
    bool ok = vokplat::WriteFileWhole(
        path, std::string_view(reinterpret_cast<const char*>(out.Data().data()), out.Size()), &error);
    if (!ok)
        PLog(0)->Output(kSinks, LOG_ERROR, "save file %s cannot be written; the previous one is kept: %s",
                        buffer.name, error.c_str());
    return ok;
}

void CFileBufList::FreeCopies(SFileBuf& buffer) const {
    for (std::unique_ptr<SInstance>& copy : buffer.copies) {
        const SSubstance* cls = ClassOf(copy->ndSubID);
        if (cls) FreeInstanceTexts(*copy, *cls);
    }
    buffer.copies.clear();
}

int CFileBufList::Flush(bool* allWritten) {
    bool all = true;
    int handled = 0;
    int kept = 0;
    for (int i = 0; i < m_count; ++i) {
        std::unique_ptr<SFileBuf> buffer = std::move(m_buffers[i]);
        if (buffer->kind == kSave && !WriteSaveFile(*buffer)) {
            // The copies are the only record of the save: keep them.
            all = false;
            // Failed buffers close up to the front: if 0 and 2 fail out of three, they become 0
            // and 1 and the count 2. The target is free because kept never passes i and that entry
            // was already moved out. Buffer indices from before a Flush are therefore no longer
            // valid.
            m_buffers[kept++] = std::move(buffer);
            continue;
        }
        FreeCopies(*buffer);
        ++handled;
    }
    m_count = uint8_t(kept);
    if (allWritten) *allWritten = all;
    return handled;
}

}  // namespace VokD3D
