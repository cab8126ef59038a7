// A font face (and, after '^', a face file under the resource root) the
// multimedia driver draws text with.
#pragma once
#include <cstdint>
#include <string>

#include "engine/foundation/resource/Resource.h"
#include "engine/foundation/resource/ResourceManager.h"

namespace VokD3D {

class CVokFont : public Resource {
public:
    CVokFont(ResourceManager* manager, const char* folder, const char* name, unsigned long size = 12,
             unsigned long exponent = 0, unsigned long style = 0);
    ~CVokFont() override;

    bool Load(CPack* pack, int argument) override;
    void Unload() override;

    unsigned long m_nSize;
    unsigned long m_nExponent;
    unsigned long m_nStyle;
    // What the last load asked the driver for.
    std::string m_face, m_file;
};

// The font pool's kind.
SResourceKind VokFontResourceKind();

}  // namespace VokD3D
