/*
 * Fills a texture from a package entry or a disk file and keeps the multimedia driver's handle to
 * it. Load picks the source; a name found nowhere in the package falls through to the disk path.
 * Both paths try substitute names, record the image size and the name that worked, then meet in
 * Finish, which reads the surface size and marks the resource loaded. Unload and CheckHollow rely
 * on that mark before they use the handle. The functions at the end let the resource manager's
 * pool create textures and read their sizes.
 */
#include "engine/foundation/assets/Texture.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>

#include "engine/foundation/core/Log.h"
#include "engine/foundation/io/Pack.h"
#include "engine/foundation/io/ResourcePaths.h"
#include "engine/foundation/render/MultiMediaDriverBase.h"
#include "platform/Platform.h"

namespace VokD3D {

namespace {

constexpr unsigned char kSinks = LOGSINK_DEBUGGER | LOGSINK_FILE;

// A null name becomes "". The cast to unsigned char is needed because toupper is undefined for
// negative values, which the bytes of non-ASCII names can have.
std::string Upper(const char* s) {
    std::string out = s ? s : "";
    for (char& c : out) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return out;
}

std::string Lower(const std::string& s) {
    std::string out = s;
    for (char& c : out) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return out;
}

// The name's last extension, lower-cased ("" without a dot after the last
// separator).
std::string LastExtension(const char* name) {
    std::string s = name ? name : "";
    size_t dot = s.find_last_of('.');
    size_t sep = s.find_last_of("\\/");
    // A dot in a folder name does not count: "ui.v2\icon" has its last dot before the separator
    // and gives "", not "v2\icon".
    if (dot == std::string::npos || (sep != std::string::npos && sep > dot)) return "";
    return Lower(s.substr(dot + 1));
}

// Opening the file as well as finding it makes an unreadable file count as missing, so the driver
// is not called for it and the fallbacks get their turn.
bool CanOpen(const std::string& path) {
    if (!vokplat::FileExists(path.c_str())) return false;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return false;
    fclose(f);
    return true;
}

bool IsFailedHandle(void* handle) { return handle == CMultiMediaDriverBase::kFailedTexture; }

}  // namespace

bool HasColourKey(const char* name) { return Upper(name).find(".CK.") != std::string::npos; }

// "leaf.ck00ff80.bmp" gives 0xFF00FF80. In "leaf.ck.bmp" the next dot follows at once, at distance
// 0 instead of 6, so the key is magenta.
uint32_t ColourKeyOf(const char* name) {
    const std::string s = Upper(name);
    size_t ck = s.find(".CK");
    if (ck == std::string::npos) return 0xFFFF00FFu;
    size_t digits = ck + 3;
    size_t next = s.find('.', digits);
    if (next == std::string::npos || next - digits != 6) return 0xFFFF00FFu;
    uint32_t key = 0;
    for (size_t i = digits; i < next; ++i) {
        char c = s[i];
        uint32_t d = (c >= '0' && c <= '9')   ? static_cast<uint32_t>(c - '0')
                     : (c >= 'A' && c <= 'F') ? static_cast<uint32_t>(c - 'A' + 10)
                                              : 0u;
        // Each digit pushes the earlier ones up four bits, so six digits fill exactly the low 24
        // bits, red first; the top byte is set to opaque afterwards.
        key = key << 4 | d;
    }
    return 0xFF000000u | key;
}

Texture::Texture(ResourceManager* manager, const char* folder, const char* name) : Resource(manager, folder, name) {}

Texture::~Texture() { Texture::Unload(); }

IMultiMediaDriver* Texture::Driver() const { return m_pManager ? m_pManager->GetMultiMediaDriver() : nullptr; }

bool Texture::Load(CPack* pack, int argument) {
    // The argument is stored even when the texture is already loaded, but the existing handle is
    // not remade with it. 0 means "keep the earlier argument".
    if (argument != 0) m_nLoadArgument = argument;
    if (m_bLoaded) return true;
    // Names marked ".0" / ".1", and the files the program wrote, are never
    // packaged.
    const bool fromDisk = !pack || m_bDiskOnly || strstr(m_szName, ".0") || strstr(m_szName, ".1");
    // The markers match anywhere in the name, so "wall.01.dds" also goes to disk.
    return fromDisk ? LoadFromDisk() : LoadFromPack(pack);
}

bool Texture::LoadFile(IMultiMediaDriver* driver, const std::string& name) {
    std::string path;
    if (!ResolveResourcePath(GetRootFolder().c_str(), name.c_str(), path) || !CanOpen(path)) return false;
    unsigned long w = 0, h = 0;
    void* handle = driver->CreateTextureFromFile(path.c_str(), w, h, m_eKind, static_cast<unsigned>(m_nLoadArgument));
    m_pHandle = handle;
    if (!handle || IsFailedHandle(handle)) {
        // A null result is turned into the failed marker too, so a failed attempt leaves one value
        // in the handle whichever way the driver reported it. Sizes and source are written only on
        // success, which lets the callers try one name after another.
        m_pHandle = CMultiMediaDriverBase::kFailedTexture;
        return false;
    }
    m_nImageWidth = static_cast<unsigned>(w);
    m_nImageHeight = static_cast<unsigned>(h);
    m_source = name;
    return true;
}

// Needs a valid handle in m_pHandle. The surface size is asked for separately because a driver may
// create a surface larger or smaller than the image.
void Texture::Finish(IMultiMediaDriver* driver) {
    unsigned long w = 0, h = 0;
    driver->GetTextureInfo(m_pHandle, &w, &h);
    m_nTextureWidth = static_cast<unsigned>(w);
    m_nTextureHeight = static_cast<unsigned>(h);
    MarkLoaded();
}

bool Texture::LoadFromDisk() {
    IMultiMediaDriver* driver = Driver();
    if (!driver) return false;
    // The pool's key is lower-cased; on disk the name as asked is opened.
    const std::string name = m_szSource;
    const std::string ext = LastExtension(m_szName);
    // Decided from the resource's own name, before any fallback is tried, so the extension of a
    // substitute file has no influence on it.
    m_bTransparent = HasColourKey(m_szName) || ext == "tga" || ext == "png";
    // Set before the early return below, so a refused name also ends with the failed marker.
    m_pHandle = CMultiMediaDriverBase::kFailedTexture;

    std::string refused;
    if (!ResolveResourcePath(GetRootFolder().c_str(), name.c_str(), refused)) {
        // Outside the root: logged once, no fallback tried.
        std::string unused;
        ResolveDiskPath(name.c_str(), unused);
        return false;
    }
    bool loaded = LoadFile(driver, name);
    // A compressed surface missing from disk may have been shipped as JPEG
    // or PNG beside it.
    const std::string lower = Lower(name);
    const size_t dds = lower.find(".dds");
    if (!loaded && dds != std::string::npos) {
        const std::string stem = lower.substr(0, dds);
        // "Wall.DDS" is tried as "wall.jpg" and then "wall.png"; the first that loads ends the
        // search.
        loaded = LoadFile(driver, stem + ".jpg") || LoadFile(driver, stem + ".png");
    }
    if (!loaded) {
        // Shared textures lie in "common" folders above the texture's own.
        const char* common = FindResFile(m_szName, GetRootFolder().c_str());
        // The comparison avoids a second attempt at the very name that has just failed.
        if (common && *common && name != common) loaded = LoadFile(driver, common);
    }
    if (!loaded) {
        PLog(0)->Output(kSinks, LOG_3D, "找不到texture资源文件:%s", m_szName);
        m_pHandle = CMultiMediaDriverBase::kFailedTexture;
        return false;
    }
    Finish(driver);
    return true;
}

// The order is the exact name, the common folders, JPEG or PNG in place of DDS, and last the disk.
// A successful Extract leaves its bytes in the package object, where GetData finds them, so no
// further Extract may come before the texture is created.
bool Texture::LoadFromPack(CPack* pack) {
    IMultiMediaDriver* driver = Driver();
    if (!driver) return false;
    const std::string ext = LastExtension(m_szName);
    m_bTransparent = HasColourKey(m_szName) || ext == "tga" || ext == "png";
    std::string extracted;
    if (pack->Extract(m_szName) > 0) extracted = m_szName;
    if (extracted.empty()) {
        // Upwards from the parent of the texture's folder, the root last.
        const char* parent = GetParentFolder(m_szName);
        std::string folder = parent ? parent : "";
        const char* file = GetFileName(m_szName);
        const std::string fileName = file ? file : "";
        // The folder is shortened before a candidate is built, which skips the texture's own
        // folder. For "ui\icons\a.tga" the candidates are "ui\common\a.tga" and "common\a.tga";
        // the empty folder then ends the loop. A name without a folder never enters it.
        while (!folder.empty() && extracted.empty()) {
            parent = GetParentFolder(folder.c_str());
            folder = parent ? parent : "";
            // Package entries have no leading separator: the root's common
            // folder is "common\...".
            const std::string candidate = folder.empty() ? "common\\" + fileName : folder + "\\common\\" + fileName;
            if (pack->Extract(candidate.c_str()) > 0) extracted = candidate;
        }
    }
    if (extracted.empty()) {
        const std::string lower = Lower(m_szName);
        const size_t dds = lower.find(".dds");
        if (dds != std::string::npos) {
            const std::string stem = lower.substr(0, dds);
            for (const char* alt : {".jpg", ".png"}) {
                if (pack->Extract((stem + alt).c_str()) > 0) {
                    extracted = stem + alt;
                    break;
                }
            }
        }
    }
    if (extracted.empty()) {
        PLog(0)->Output(kSinks, LOG_3D, "Texture %s Extract fail", m_szName);
        return LoadFromDisk();
    }
    unsigned long w = 0, h = 0;
    void* handle = driver->CreateTextureFromMemoryFile(extracted.c_str(), pack->GetData(), pack->GetDataSize(), w, h,
                                                       m_eKind, static_cast<unsigned>(m_nLoadArgument));
    // An entry that was found but that the driver rejects ends the load here; only a missing entry
    // goes on to the disk.
    if (!handle || IsFailedHandle(handle)) {
        m_pHandle = CMultiMediaDriverBase::kFailedTexture;
        PLog(0)->Output(kSinks, LOG_3D, "Texture %s Create fail", m_szName);
        return false;
    }
    m_pHandle = handle;
    m_nImageWidth = static_cast<unsigned>(w);
    m_nImageHeight = static_cast<unsigned>(h);
    m_source = extracted;
    Finish(driver);
    return true;
}

// A failed load never reaches Finish, so its marker is not passed to the driver as a texture to
// drop. Clearing the handle keeps a dropped texture from being used again.
void Texture::Unload() {
    IMultiMediaDriver* driver = Driver();
    if (m_bLoaded && driver) {
        driver->IrrDropTexture(m_pHandle);
        m_pHandle = nullptr;
    }
    Resource::Unload();
}

// False means "not see-through" as well as "cannot tell": not loaded, no driver, or a point
// outside the image. The limits are those of the source image, not of the driver's surface.
bool Texture::CheckHollow(int x, int y) {
    IMultiMediaDriver* driver = Driver();
    if (!m_bTransparent || !m_bLoaded || !driver || x < 0 || y < 0 || static_cast<unsigned>(x) > m_nImageWidth ||
        static_cast<unsigned>(y) > m_nImageHeight)
        return false;
    return driver->CheckTextureHollow(m_pHandle, x, y);
}

namespace {

Resource* MakeTexture(ResourceManager* manager, const char* folder, const char* name, const SResourceArgs& args) {
    auto* texture = new (std::nothrow) Texture(manager, folder, name);
    // Must be set before the first Load, which reads it to choose between package and disk. A
    // failed allocation returns null.
    if (texture) texture->m_bDiskOnly = args.diskOnly;
    return texture;
}

bool TextureSize(const Resource* resource, unsigned& imageWidth, unsigned& imageHeight, unsigned& textureWidth,
                 unsigned& textureHeight) {
    const auto* texture = dynamic_cast<const Texture*>(resource);
    // A null resource or one of another type fails the cast, and false leaves the four outputs
    // untouched.
    if (!texture || !texture->IsLoaded()) return false;
    imageWidth = texture->GetImageWidth();
    imageHeight = texture->GetImageHeight();
    textureWidth = texture->GetTextureWidth();
    textureHeight = texture->GetTextureHeight();
    return true;
}

}  // namespace

SResourceKind TextureResourceKind() {
    SResourceKind kind;
    kind.create = MakeTexture;
    kind.imageSize = TextureSize;
    return kind;
}

}  // namespace VokD3D
