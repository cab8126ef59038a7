// Textures, two-dimensional images and TrueType text of the Irrlicht driver.
#include <irrlicht.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/foundation/core/Log.h"
#include "engine/foundation/assets/Texture.h"
#include "engine/foundation/driver_irr/internal/ImageGate.h"
#include "engine/foundation/driver_irr/internal/IrrMediaInternal.h"
#include "engine/foundation/driver_irr/internal/MaterialNames.h"
#include "engine/foundation/driver_irr/MultiMediaDriverIrr.h"
#include "engine/foundation/driver_irr/TrueTypeFont.h"

namespace VokD3D {

using namespace irr;

namespace {

// Callers may hold null or the kFailedTexture marker that the create calls return on failure. Both
// become null here, so one test covers them; any other pointer is cast unchecked and must be a
// texture of the library.
video::ITexture* TextureHandle(void* handle) {
    if (!handle || handle == CMultiMediaDriverBase::kFailedTexture) return nullptr;
    return static_cast<video::ITexture*>(handle);
}

// The text from the first "." of the file's own name (folders with dots in
// their names do not count).
std::string FirstDotExtension(const char* name) {
    const char* base = name;
    for (const char* p = name; *p; ++p)
        if (*p == '/' || *p == '\\') base = p + 1;
    // Because the first dot counts, "maps.v2/tree.01.tga" gives ".01.tga", which matches none of
    // the extension tests below. A name without a dot gives an empty string.
    const char* dot = strchr(base, '.');
    return dot ? dot : "";
}

// One static string, so that NodeMaterialName can return a reference which stays valid after the
// call.
const std::string& NullName() {
    static const std::string name = "null";
    return name;
}

}  // namespace

// ---- material names ---------------------------------------------------------------

const std::string& NodeMaterialName(const CMaterialNameTable* table, scene::ISceneNode* node, u32 index, int which) {
    // which counts from 1: values 1 to 3 pick names[0] to names[2], and anything else answers
    // "null".
    if (!table || which < 1 || which > 3) return NullName();
    return table->GetForNode(node, index).names[which - 1];
}

bool CMultiMediaDriverIrr::SetMaterialNames(void* mesh, int index, const char* first, const char* second,
                                            const char* third) {
    // The cast is unchecked, so mesh must be an IAnimatedMesh pointer or null.
    auto* animated = static_cast<scene::IAnimatedMesh*>(mesh);
    if (!animated || !m_materialNames || index < 0 || static_cast<u32>(index) >= animated->getMeshBufferCount())
        return false;
    // Set takes the names of the whole mesh at once, so the current names of every buffer are
    // copied first; otherwise changing one material would lose the others.
    std::vector<SMaterialNames> names(animated->getMeshBufferCount());
    for (u32 i = 0; i < names.size(); ++i) names[i] = m_materialNames->Get(animated, i);
    const char* given[3] = {first, second, third};
    // A null or empty argument does not keep the old name: it stores "null", the same text
    // NodeMaterialName answers for a name it cannot look up.
    for (int i = 0; i < 3; ++i) names[static_cast<size_t>(index)].names[i] = given[i] && *given[i] ? given[i] : "null";
    m_materialNames->Set(animated, std::move(names));
    return true;
}

// ---- release ------------------------------------------------------------------------

// Runs before the device goes: fonts remove their page textures from the
// video driver, and the viewport records are freed.
void CMultiMediaDriverIrr::ReleaseMedia() {
    // The list holds plain pointers, so clearing it frees no font. It is emptied before the
    // manager goes so that no entry outlives it.
    m_fontList.clear();
    delete m_fontManager;
    m_fontManager = nullptr;
    for (void*& record : m_viewports) {
        // The array stores void pointers; the cast back to the real type is needed for delete to
        // be valid. Deleting a null entry does nothing.
        delete static_cast<SIrrViewport*>(record);
        record = nullptr;
    }
    for (scene::ILightSceneNode*& light : m_lightNodes) {
        // remove() takes the node out of the scene, which gives up the scene's reference to it.
        // Clearing the slot afterwards lets a second ReleaseMedia pass over it.
        if (light) light->remove();
        light = nullptr;
    }
    m_billboardSky.clear();
}

// ---- textures -----------------------------------------------------------------------

namespace {

// The image gate (installed with the device) checks the bytes and counts
// the decode; the read file only borrows the caller's bytes.
video::ITexture* LoadCheckedTexture(video::IVideoDriver* video, const io::path& name, const void* data, size_t size) {
    io::IReadFile* file = CreateBoundedMemoryReadFile(data, static_cast<long>(size), name);
    video::ITexture* texture = file ? video->getTexture(file) : nullptr;
    // Gives up this function's own reference once the decode is over, whether or not a texture
    // came out of it.
    if (file) file->drop();
    return texture;
}

}  // namespace

video::ITexture* GetCheckedTexture(IrrlichtDevice* device, video::IVideoDriver* video, const char* name) {
    if (!device || !video || !name || !*name || strlen(name) > 4096) return nullptr;
    // The library opens the file through the gate's archive and caches the
    // texture under the file's absolute path.
    return video->getTexture(io::path(name));
}

// On failure the result is kFailedTexture, not null, and width, height and type keep the caller's
// values.
void* CMultiMediaDriverIrr::CreateTextureFromFile(const char* name, unsigned long& width, unsigned long& height,
                                                  E_MATERIAL_TYPE& type, unsigned int) {
    video::ITexture* texture = GetCheckedTexture(m_device, m_videoDriver, name);
    if (!texture) return kFailedTexture;
    // The key is applied to the texture object itself, so with a cached texture every holder of it
    // sees the change.
    if (HasColourKey(name)) m_videoDriver->makeColorKeyTexture(texture, video::SColor(ColourKeyOf(name)));
    // This is the size of the image in the file. The library may have scaled the texture itself,
    // for instance 100x60 to 128x64 where it needs powers of two; GetTextureInfo reports that
    // other size.
    width = texture->getOriginalSize().Width;
    height = texture->getOriginalSize().Height;
    const std::string ext = FirstDotExtension(name);
    // The match is exact, so ".Png" or ".jpg" leaves type as the caller set it.
    if (ext == ".png" || ext == ".PNG" || ext == ".tga" || ext == ".TGA") type = EMT_ENGINE_ALPHA_CHANNEL;
    m_textures.push_back(texture);
    return texture;
}

void* CMultiMediaDriverIrr::CreateTextureFromMemoryFile(const char* name, const void* data, int size,
                                                        unsigned long& width, unsigned long& height,
                                                        E_MATERIAL_TYPE& type, unsigned int) {
    if (!m_videoDriver || !name || !*name || !data || size <= 0 || strlen(name) > 4096) return kFailedTexture;
    // The read file only borrows the caller's bytes.
    video::ITexture* texture = m_videoDriver->findTexture(io::path(name));
    // A texture already cached under this name wins and the bytes are not looked at, so different
    // data needs a different name.
    if (!texture) texture = LoadCheckedTexture(m_videoDriver, io::path(name), data, static_cast<size_t>(size));
    if (!texture) return kFailedTexture;
    if (HasColourKey(name)) m_videoDriver->makeColorKeyTexture(texture, video::SColor(ColourKeyOf(name)));
    width = texture->getOriginalSize().Width;
    height = texture->getOriginalSize().Height;
    const std::string ext = FirstDotExtension(name);
    if (ext == ".png" || ext == ".PNG") type = EMT_ENGINE_ALPHA_CHANNEL;
    // Unlike CreateTextureFromFile, which gives .tga the alpha channel type, a .tga from memory
    // gets the additive type.
    if (ext == ".tga" || ext == ".TGA") type = EMT_ENGINE_ADD_COLOR;
    m_textures.push_back(texture);
    return texture;
}

void CMultiMediaDriverIrr::GetTextureInfo(void* handle, unsigned long* width, unsigned long* height) {
    video::ITexture* texture = TextureHandle(handle);
    if (!texture) return;
    if (width) *width = texture->getSize().Width;
    if (height) *height = texture->getSize().Height;
}

// The library caches a texture by its file, so two loads of one file share
// it: each load is one entry here, and the library lets the texture go with
// the last of them.
void CMultiMediaDriverIrr::IrrDropTexture(void* handle) {
    video::ITexture* texture = TextureHandle(handle);
    if (!texture) return;
    // Only textures with an entry here are dropped; a handle from elsewhere, or one drop more than
    // there were loads, changes nothing.
    auto it = std::find(m_textures.begin(), m_textures.end(), texture);
    if (it == m_textures.end()) return;
    m_textures.erase(it);
    // With two loads of one file, the first drop still finds an entry and keeps the texture; the
    // second finds none and removes it.
    if (m_videoDriver && std::find(m_textures.begin(), m_textures.end(), texture) == m_textures.end())
        m_videoDriver->removeTexture(texture);
}

bool CMultiMediaDriverIrr::Render2DEntity(void* handle, float x, float y, float, float scaleX, float scaleY, float,
                                          int left, int top, int right, int bottom, float alpha) {
    video::ITexture* texture = TextureHandle(handle);
    if (!m_videoDriver || !texture) return false;
    // x and y name the centre of the image. A 64x32 source at scale 2 is 128x64 on screen, so at
    // (100, 100) it covers (36, 68) to (164, 132). The depth and rotation arguments are not used.
    const float w = static_cast<float>(right - left) * scaleX;
    const float h = static_cast<float>(bottom - top) * scaleY;
    const int l = static_cast<int>(x - w / 2);
    const int t = static_cast<int>(y - h / 2);
    const core::recti destination(l, t, static_cast<int>(static_cast<float>(l) + w),
                                  static_cast<int>(static_cast<float>(t) + h));
    const core::recti source(left, top, right, bottom);
    // Alpha is meant to lie in 0 to 1: 1.0 gives 255 and 0.5 gives 127. The mask keeps the low
    // eight bits, so a larger value wraps instead of clamping.
    const u32 a = static_cast<u32>(static_cast<int>(alpha * 255.0f)) & 0xFFu;
    const video::SColor colours[4] = {video::SColor(a, 255, 255, 255), video::SColor(a, 255, 255, 255),
                                      video::SColor(a, 255, 255, 255), video::SColor(a, 255, 255, 255)};
    m_videoDriver->draw2DImage(texture, destination, source, nullptr, colours, true);
    return true;
}

// ---- fonts and text -----------------------------------------------------------------

bool CMultiMediaDriverIrr::EnsureFontManager() {
    if (!m_device || !m_videoDriver) return false;
    // Made on the first CreateFontA call, since the manager needs a live video driver;
    // ReleaseMedia deletes it.
    if (!m_fontManager) m_fontManager = new CIrrTTFontManager(m_videoDriver, m_gui);
    return true;
}

CIrrTTFont* CMultiMediaDriverIrr::CurrentFont() const {
    // Does not create the manager, so before the first CreateFontA there is no current font and
    // the text calls below answer false or null.
    return m_device && m_fontManager ? m_fontManager->GetCurrent() : nullptr;
}

void* CMultiMediaDriverIrr::CreateFontA(char* file, unsigned int size, unsigned int exponent, unsigned int style) {
    if (!EnsureFontManager()) return nullptr;
    // This font is not entered in m_fontList, so DeleteD9Font and EndDrawText pass over it.
    return m_fontManager->CreateFont(file, size, exponent, style);
}

// The scene's fonts all come from the engine's font file; the face and file
// that game data names are not read.
void* CMultiMediaDriverIrr::CreateFontA(const char*, const char*, unsigned int size, unsigned int exponent,
                                        unsigned int style) {
    if (!EnsureFontManager()) return nullptr;
    CIrrTTFont* font = m_fontManager->CreateFont(GetTrueTypeFontFile(), size, exponent, style);
    if (!font) {
        PLog(0)->Output(LOGSINK_DEBUGGER | LOGSINK_FILE, LOG_3D, "font file %s: no font of size %u",
                        GetTrueTypeFontFile(), size);
        return nullptr;
    }
    // The entry is what lets DeleteD9Font accept the font and EndDrawText reach it.
    m_fontList.push_back(font);
    return font;
}

void CMultiMediaDriverIrr::DeleteD9Font(void** handle) {
    if (!handle || !*handle || !m_fontManager) return;
    auto* font = static_cast<CIrrTTFont*>(*handle);
    auto it = std::find(m_fontList.begin(), m_fontList.end(), font);
    // A font not on the list is left alone and the caller's handle stays as it was; after a real
    // deletion the handle is set to null.
    if (it == m_fontList.end()) return;
    m_fontList.erase(it);
    m_fontManager->DeleteFont(font);
    *handle = nullptr;
}

void* CMultiMediaDriverIrr::GetFont() { return CurrentFont(); }

void CMultiMediaDriverIrr::SetIrrFont(void* font) {
    if (m_device && m_fontManager) m_fontManager->SetCurrent(static_cast<CIrrTTFont*>(font));
}

bool CMultiMediaDriverIrr::SetFont(void* font) {
    if (!m_device || !m_fontManager) return false;
    // True only says that a manager was there to take the font; the pointer itself is not checked
    // against m_fontList.
    m_fontManager->SetCurrent(static_cast<CIrrTTFont*>(font));
    return true;
}

void* CMultiMediaDriverIrr::GetFontTexture() {
    CIrrTTFont* font = CurrentFont();
    return font ? font->GetPageTexture() : nullptr;
}

void CMultiMediaDriverIrr::BeginDrawText() {}

void CMultiMediaDriverIrr::EndDrawText() {
    if (!m_device || !m_fontManager) return;
    // Goes through all listed fonts, not just the current one, because SetFont may have switched
    // fonts since text was last set.
    for (CIrrTTFont* font : m_fontList) font->EndDrawText();
}

bool CMultiMediaDriverIrr::DrawTextImage(RECT rect, float depth) {
    CIrrTTFont* font = CurrentFont();
    return font && font->DrawTextImage(rect, depth);
}

bool CMultiMediaDriverIrr::GetFrontWH(unsigned long& width, unsigned long& height) {
    CIrrTTFont* font = CurrentFont();
    return font && font->GetFrontWH(width, height);
}

bool CMultiMediaDriverIrr::GetTextScale(float& scale) {
    if (!CurrentFont()) return false;
    // The scale is fixed at 1, and it is written only when a font is current.
    scale = 1.0f;
    return true;
}

bool CMultiMediaDriverIrr::GetTextureWH(unsigned long& width, unsigned long& height) {
    CIrrTTFont* font = CurrentFont();
    if (!font) return false;
    // A glyph page is square, so its one side serves as both width and height.
    width = static_cast<unsigned long>(font->GetPageSide());
    height = static_cast<unsigned long>(font->GetPageSide());
    return true;
}

bool CMultiMediaDriverIrr::Char2Texture(char* text, unsigned short, int& x, int& y) {
    CIrrTTFont* font = CurrentFont();
    // The character code argument is ignored; the font works from the text pointer alone.
    return font && font->Char2Texture(text, x, y);
}

bool CMultiMediaDriverIrr::SetTextVertices(float& x, float& y, float, int cellX, int cellY, int glyphWidth, float, RECT,
                                           unsigned long textColour, unsigned long borderColour,
                                           unsigned long shadowColour, bool, bool, bool newBatch) {
    CIrrTTFont* font = CurrentFont();
    return font &&
           font->SetTextVertices(x, y, cellX, cellY, glyphWidth, textColour, borderColour, shadowColour, newBatch);
}

bool CMultiMediaDriverIrr::GetTextSize(const char*, int length, SIZE* size) {
    CIrrTTFont* font = CurrentFont();
    if (!font || !size) return false;
    // The text itself is not read: the size is worked out from the length and the font, so the
    // caller must pass the right length.
    font->GetTextSize(length, size);
    return true;
}

}  // namespace VokD3D
