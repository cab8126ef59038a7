// Instance save files. The authoring language's save and load events write
// chosen attributes of instances to a file and read them back as instance
// copies. While a story runs the copies collect in up to eight named buffers;
// at the end of its run `Flush` writes every save buffer to its file.
//
// Save file (little-endian):
//   u32 class index of the copies
//   per copy, newest first: for each slot of the class in order whose mask
//   byte is 0, its 4-byte value (0 for texts and instance references), and
//   for a text slot (type 31) a u16 length and that many bytes, no NUL.
// The records carry no class of their own, so one file holds one class.
#pragma once
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "game/data/Instance.h"

namespace VokD3D {

struct SFileBuf {
    static constexpr uint32_t kMaskBytes = 8000;
    uint8_t kind = 0;                               // 0 save buffer, 1 load buffer
    char name[260] = {};                            // as the script gave it
    std::deque<std::unique_ptr<SInstance>> copies;  // newest first
    uint8_t mask[kMaskBytes] = {};                  // non-zero: the slot is left out
};

class CFileBufList {
public:
    static constexpr int kMaxBuffers = 8;
    static constexpr uint8_t kSave = 0;
    static constexpr uint8_t kLoad = 1;
    // A save file larger than this is refused.
    static constexpr uint32_t kMaxFileBytes = 64u << 20;

    CFileBufList();
    ~CFileBufList();
    CFileBufList(const CFileBufList&) = delete;
    CFileBufList& operator=(const CFileBufList&) = delete;

    // The classes the records are read and written by.
    void SetClassTable(const SSubstance* classes, uint32_t count);
    // Save-file names come from scripts: they resolve under this folder
    // (any letter case) and may not leave it. Empty: the current folder.
    void SetSaveFolder(const std::string& folder) { m_saveFolder = folder; }

    // The buffer of that name and kind, or a new one at the end holding a
    // copy of the mask; -1 when all eight are in use or the name is empty
    // or too long.
    int FindOrAddBuffer(const char* name, uint8_t kind, const uint8_t* mask);
    // Copies the instance's unmasked slots into the save buffer of the name.
    // False (nothing kept, logged) for a ninth buffer, a name outside the save
    // folder, an instance of another class than the buffer's copies, or a
    // text longer than 65,535 bytes.
    bool SaveInstance(const char* name, const SInstance* instance, const uint8_t* mask);
    // Opens the load buffer of the name; its file is read the first time the
    // name is used in a run. False only when no buffer can be had.
    bool LoadFile(const char* name, const uint8_t* mask);
    // Writes every save buffer and frees the copies of every buffer. A save
    // buffer whose file cannot be written keeps its copies for the next Flush
    // (the old file stays). Returns the number of buffers handled;
    // `allWritten` says whether every save buffer reached its file.
    int Flush(bool* allWritten = nullptr);

    bool WriteSaveFile(const SFileBuf& buffer) const;
    bool ReadSaveFile(SFileBuf& buffer) const;

    int GetBufferCount() const { return m_count; }
    SFileBuf& GetBuffer(int index) { return *m_buffers[index]; }
    const SFileBuf& GetBuffer(int index) const { return *m_buffers[index]; }

private:
    bool LocalPath(const char* name, std::string& out) const;
    void FreeCopies(SFileBuf& buffer) const;
    const SSubstance* ClassOf(uint32_t index) const { return index < m_classCount ? &m_classes[index] : nullptr; }

    uint8_t m_count = 0;
    std::unique_ptr<SFileBuf> m_buffers[kMaxBuffers];
    const SSubstance* m_classes = nullptr;
    uint32_t m_classCount = 0;
    std::string m_saveFolder;
};

// Frees the text values of an instance's text slots (by its class's types).
void FreeInstanceTexts(SInstance& instance, const SSubstance& cls);

}  // namespace VokD3D
