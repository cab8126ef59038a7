// The engine resources that wrap what the multimedia driver or the operating
// system hands out: textures, dynamic libraries, sounds and fonts. They live
// in the resource manager's reference-counted pools, which construct them,
// load, unload and delete them.
#pragma once
#include <cstdint>
#include <string>

#include "engine/foundation/render/MultiMediaDriver.h"
#include "engine/foundation/resource/Resource.h"
#include "engine/foundation/resource/ResourceManager.h"

namespace VokD3D {

class IMultiMediaDriver;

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

// A loaded module. Game data names it, so it is only ever loaded from the
// one plugin folder set below (none by default: nothing loads); names that
// would leave that folder are refused.
class DynamicLib : public Resource {
public:
    DynamicLib(ResourceManager* manager, const char* folder, const char* name);
    ~DynamicLib() override;

    bool Load(CPack* pack, int argument) override;
    void Unload() override;
    void* GetSymbol(const char* name) const;

    // The folder modules are loaded from; empty switches loading off.
    static void SetPluginFolder(const char* folder);
    static const std::string& GetPluginFolder();
};

class CoreSound : public Resource {
public:
    CoreSound(ResourceManager* manager, const char* folder, const char* name, bool flag = false, int value = 0);
    ~CoreSound() override;

    bool Load(CPack* pack, int argument) override;
    void Unload() override;

    IMultiMediaDriver* m_pDriver;
    int m_nValue;
    bool m_bFlag;  // a sound placed in 3-D
    float m_position[3] = {0.0f, 0.0f, 0.0f};
};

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

// The pool kinds of these four resource types (texture, dynamic library,
// sound, font); an empty kind for any other pool.
SResourceKind MediaResourceKind(EResourcePool pool);
// Gives the manager's four pools their kinds.
void InstallMediaResourceKinds(ResourceManager& manager);

}  // namespace VokD3D
