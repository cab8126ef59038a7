// A texture the multimedia driver made from an image file or package entry,
// living in the resource manager's texture pool.
#pragma once
#include <cstdint>
#include <string>

#include "engine/foundation/render/MultiMediaDriver.h"
#include "engine/foundation/resource/Resource.h"
#include "engine/foundation/resource/ResourceManager.h"

namespace VokD3D {

// ---- colour keys --------------------------------------------------------------
// A texture whose name holds ".CK." (any letter case) is colour-keyed: its
// key colour becomes transparent when it loads.
bool HasColourKey(const char* name);
// The key of such a name, 0xFFRRGGBB: in the upper-cased name, from its
// first ".CK", the six characters up to the next "." are hexadecimal digits
// (others count as 0); when that "." is not exactly six characters on, the
// key is 0xFFFF00FF (magenta).
uint32_t ColourKeyOf(const char* name);

class Texture : public Resource {
public:
    Texture(ResourceManager* manager, const char* folder, const char* name);
    ~Texture() override;

    bool Load(CPack* pack, int argument) override;
    void Unload() override;

    // Asks the driver whether the texel is see-through; only for textures
    // that may have transparent texels, inside the image, once loaded.
    bool CheckHollow(int x, int y);

    bool IsTransparent() const { return m_bTransparent; }
    unsigned GetImageWidth() const { return m_nImageWidth; }
    unsigned GetImageHeight() const { return m_nImageHeight; }
    unsigned GetTextureWidth() const { return m_nTextureWidth; }
    unsigned GetTextureHeight() const { return m_nTextureHeight; }
    E_MATERIAL_TYPE GetKind() const { return m_eKind; }
    int GetLoadArgument() const { return m_nLoadArgument; }
    // Name of the file or package entry the texture came from (the
    // fallbacks may differ from the resource's name).
    const std::string& GetSource() const { return m_source; }

    bool m_bTransparent = false;
    bool m_bSecondFlag = false;
    unsigned m_nImageWidth = 0, m_nImageHeight = 0;
    unsigned m_nTextureWidth = 0, m_nTextureHeight = 0;
    E_MATERIAL_TYPE m_eKind = EMT_ENGINE_SOLID;
    int m_nLoadArgument = 0;
    // Made from a file the program wrote: the package is not asked.
    bool m_bDiskOnly = false;

private:
    bool LoadFromDisk();
    bool LoadFromPack(CPack* pack);
    // Loads a file under the root folder through the driver; false when it
    // does not resolve, open or load.
    bool LoadFile(IMultiMediaDriver* driver, const std::string& name);
    void Finish(IMultiMediaDriver* driver);
    IMultiMediaDriver* Driver() const;

    std::string m_source;
};

// The texture pool's kind: making textures and reporting their sizes.
SResourceKind TextureResourceKind();

}  // namespace VokD3D
