// One effect-parameter file (a model's effect script: numbered records that
// the model effect loader turns into controllers), or the effect section
// embedded in a "TMS_0002" mesh file, held in a fixed buffer and read with
// one cursor. The resource manager shares a parser between every load of the
// same name, and with it the cursor: a reader that does not rewind goes on
// where the previous one stopped.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/foundation/resource/Resource.h"
#include "engine/foundation/resource/ResourceManager.h"

namespace VokD3D {

class ByteCursor;

class CEffectParamterParser : public Resource {
public:
    static constexpr int kDataSize = 20480;
    // A mesh file larger than this is not searched for its effect section.
    static constexpr long kMaxMeshFileBytes = 256L << 20;

    CEffectParamterParser(ResourceManager* manager, const char* folder, const char* name);
    ~CEffectParamterParser() override;

    // Reads the file (or package entry) of the resource's name; the int is
    // not used. True at once when already loaded.
    bool Load(CPack* pack, int argument) override;

    void Rewind() {
        m_nCursor = 0;
        m_bReadRefusalLogged = false;
    }
    // Each read takes its value at the cursor and moves past it. A read that
    // would pass the end of the buffer stores 0 (or ""), leaves the cursor
    // where it is and answers false. Past the end of the file's bytes but
    // within the buffer the values read are zeros.
    bool ReadInt(int32_t* out);
    bool ReadReal(double* out);
    bool ReadByte(uint8_t* out);
    // int32 byte count, then the text. A text beginning with "\" is put under
    // the pool's folder; any other text holding "." under the folder of this
    // file; others ("NULL", "") stay as read. Refused when the count is
    // negative, passes the buffer, or the result does not fit `size` bytes
    // with its terminator.
    bool ReadPath(char* out, size_t size);
    template <size_t N>
    bool ReadPath(char (&out)[N]) {
        return ReadPath(out, N);
    }

    int GetCursor() const { return m_nCursor; }
    // Bytes the last read put into the buffer.
    int GetDataSize() const { return m_nDataSize; }
    const uint8_t* GetData() const { return m_data; }
    const char* GetFilePath() const { return m_szFilePath; }
    // Folder of the file path, ending in "\".
    const char* GetPathFolder() const { return m_szPathFolder; }

private:
    bool ReadEmbedded(ByteCursor& in);
    bool ReadDisk(bool embedded);
    bool CanRead(int n);
    bool Refuse(const char* format, ...) __attribute__((format(printf, 2, 3)));

    char m_szFilePath[260];
    uint8_t m_data[kDataSize];
    int m_nCursor = 0;
    char m_szPathFolder[260];
    int m_nDataSize = 0;
    // Only the first refused read after a load or rewind is logged.
    bool m_bReadRefusalLogged = false;
};

// The effect-parameter pool's resource type.
SResourceKind EffectParamterParserResourceKind();

}  // namespace VokD3D
