// Textures the engine makes and fills itself (shadow images, light maps,
// video frames) and the stencil shadow pass of the Irrlicht driver.
#include <irrlicht.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "engine/foundation/core/Log.h"
#include "engine/foundation/driver_irr/MultiMediaDriverIrr.h"
#include "engine/foundation/io/ByteWriter.h"
#include "platform/WholeFile.h"

namespace VokD3D {

using namespace irr;

namespace {

// Turns an opaque handle back into a texture. Both null and the kFailedTexture marker give null,
// so callers need just one check before they touch the pointer.
video::ITexture* Made(void* handle) {
    if (!handle || handle == CMultiMediaDriverBase::kFailedTexture) return nullptr;
    return static_cast<video::ITexture*>(handle);
}

// Maps 0..1 to a byte, rounding to nearest: 0.5 gives 127.5 + 0.5 = 128. The negated test sends
// NaN to 0 along with zero and negative values, so the cast never sees a value outside the byte
// range.
uint8_t Channel(float v) {
    if (!(v > 0.0f)) return 0;
    if (v >= 1.0f) return 255;
    return static_cast<uint8_t>(v * 255.0f + 0.5f);
}

uint32_t PackColour(const Color4& c) {
    return uint32_t(Channel(c.a)) << 24 | uint32_t(Channel(c.r)) << 16 | uint32_t(Channel(c.g)) << 8 | Channel(c.b);
}

// The inverse of PackColour: 0x80FF0000 becomes red 1, green 0, blue 0 and alpha 128/255, about
// 0.502. Alpha is the top byte of the word but the last argument of Color4.
Color4 UnpackColour(uint32_t argb) {
    return Color4(float((argb >> 16) & 0xFF) / 255.0f, float((argb >> 8) & 0xFF) / 255.0f, float(argb & 0xFF) / 255.0f,
                  float(argb >> 24) / 255.0f);
}

// The texels of a locked 32-bit texture, row by row, as 0xAARRGGBB words.
struct SLockedTexels {
    video::ITexture* texture = nullptr;
    // Non-null exactly while the lock is held. Users test this one field, as it stays null for a
    // null texture, a refused format and a failed lock alike.
    uint8_t* bits = nullptr;
    u32 width = 0, height = 0, pitch = 0;

    video::ECOLOR_FORMAT format = video::ECF_A8R8G8B8;

    // Writers need 32 bits; readers take the 16- and 24-bit formats too.
    SLockedTexels(video::ITexture* t, video::E_TEXTURE_LOCK_MODE mode) : texture(t) {
        if (!t) return;
        format = t->getColorFormat();
        const bool readable = format == video::ECF_A8R8G8B8 || format == video::ECF_A1R5G5B5 ||
                              format == video::ECF_R5G6B5 || format == video::ECF_R8G8B8;
        // A write lock on anything but A8R8G8B8 is refused, because Row hands out 32-bit words and
        // would overrun the rows of a narrower format.
        if (format != video::ECF_A8R8G8B8 && (mode != video::ETLM_READ_ONLY || !readable)) return;
        bits = static_cast<uint8_t*>(t->lock(mode));
        if (!bits) return;
        width = t->getSize().Width;
        height = t->getSize().Height;
        pitch = t->getPitch();
    }
    ~SLockedTexels() {
        // Unlocks just what the constructor locked. Copying is deleted below because two owners
        // would unlock the same texture twice.
        if (bits) texture->unlock();
    }
    SLockedTexels(const SLockedTexels&) = delete;
    SLockedTexels& operator=(const SLockedTexels&) = delete;
    // Rows are found through the pitch, which may be larger than width * 4. It is meant for 32-bit
    // textures; code that also accepts the narrower formats reads through At.
    uint32_t* Row(u32 y) const { return reinterpret_cast<uint32_t*>(bits + size_t(y) * pitch); }
    // The texel as 0xAARRGGBB, whatever the format.
    uint32_t At(u32 x, u32 y) const {
        const uint8_t* row = bits + size_t(y) * pitch;
        switch (format) {
        case video::ECF_A1R5G5B5: {
            u16 c;
            // memcpy reads the texel without relying on the alignment of the row pointer.
            memcpy(&c, row + size_t(x) * 2, 2);
            return video::A1R5G5B5toA8R8G8B8(c);
        }
        case video::ECF_R5G6B5: {
            u16 c;
            memcpy(&c, row + size_t(x) * 2, 2);
            return video::R5G6B5toA8R8G8B8(c);
        }
        case video::ECF_R8G8B8: {
            const uint8_t* p = row + size_t(x) * 3;
            // This format has no alpha, so the texel is reported as opaque.
            return 0xFF000000u | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
        }
        default: {
            uint32_t c;
            memcpy(&c, row + size_t(x) * 4, 4);
            return c;
        }
        }
    }
};

bool EndsWithBmp(const char* path) {
    const size_t n = strlen(path);
    // The length test comes first, since the pointer below steps back four characters from the
    // end.
    if (n < 4) return false;
    const char* e = path + n - 4;
    return e[0] == '.' && tolower(static_cast<unsigned char>(e[1])) == 'b' &&
           tolower(static_cast<unsigned char>(e[2])) == 'm' && tolower(static_cast<unsigned char>(e[3])) == 'p';
}

// A 32-bit BMP (bottom-up rows, blue, green, red, alpha per texel): the
// library's BMP writer keeps three channels and the shadow lives in alpha.
std::vector<uint8_t> BmpOf(const SLockedTexels& t) {
    // Four bytes per texel means rows need no padding, so the size is a plain product. A 2 x 2
    // texture gives 16 image bytes and a file of 54 + 16 = 70, where 54 is the 14-byte file header
    // plus the 40-byte info header.
    const uint32_t imageBytes = t.width * t.height * 4;
    std::vector<uint8_t> out;
    ByteWriter w(out);
    w.Reserve(54 + imageBytes);
    w.U8('B'), w.U8('M'), w.U32(54 + imageBytes), w.U32(0), w.U32(54);
    w.U32(40), w.I32(int32_t(t.width)), w.I32(int32_t(t.height)), w.U16(1), w.U16(32), w.U32(0), w.U32(imageBytes);
    w.I32(2835), w.I32(2835), w.U32(0), w.U32(0);
    // The height in the header is positive, which in a BMP means bottom row first. The decrement
    // inside the test lets the unsigned counter reach row 0 and stop without wrapping.
    for (u32 y = t.height; y-- > 0;)
        for (u32 x = 0; x < t.width; ++x) w.U32(t.At(x, y));
    return out;
}

}  // namespace

unsigned long CMultiMediaDriverIrr::QueryFeature(E_VIDEO_DRIVER_FEATURE feature) {
    if (feature == EVDF_ENGINE_STENCIL_BUFFER) return HasStencilBuffer() ? 1 : 0;
    return CMultiMediaDriverBase::QueryFeature(feature);
}

// True only on an OpenGL driver that reports a stencil buffer. BeginStencilShadow relies on this
// answer, so on other drivers the shadow pass does not start.
bool CMultiMediaDriverIrr::HasStencilBuffer() const {
    return m_videoDriver && m_videoDriver->getDriverType() == video::EDT_OPENGL &&
           m_videoDriver->queryFeature(video::EVDF_STENCIL_BUFFER);
}

// Without a colour the texture starts as 0, which is transparent black. The format is passed on,
// but the other overload ignores it.
void* CMultiMediaDriverIrr::CreateTexture(unsigned int width, unsigned int height, unsigned int format) {
    return CreateTexture(width, height, 0ul, format);
}

void* CMultiMediaDriverIrr::CreateTexture(unsigned int width, unsigned int height, unsigned long colour,
                                          unsigned int) {
    if (!m_videoDriver || width == 0 || height == 0 || width > 8192 || height > 8192) return nullptr;
    // Filled and read back texel by texel: one level, always 32 bits.
    const bool mipMaps = m_videoDriver->getTextureCreationFlag(video::ETCF_CREATE_MIP_MAPS);
    // The creation flags belong to the whole video driver, so they are saved here and put back
    // right after addTexture, before the first return that could skip it. Otherwise textures
    // loaded later would inherit these settings.
    const bool always32 = m_videoDriver->getTextureCreationFlag(video::ETCF_ALWAYS_32_BIT);
    const bool always16 = m_videoDriver->getTextureCreationFlag(video::ETCF_ALWAYS_16_BIT);
    m_videoDriver->setTextureCreationFlag(video::ETCF_CREATE_MIP_MAPS, false);
    m_videoDriver->setTextureCreationFlag(video::ETCF_ALWAYS_16_BIT, false);
    m_videoDriver->setTextureCreationFlag(video::ETCF_ALWAYS_32_BIT, true);
    // The serial gives each texture its own name, because the library's texture cache looks
    // textures up by name.
    const std::string name = "<made texture " + std::to_string(++m_madeTextureSerial) + ">";
    video::ITexture* texture =
        m_videoDriver->addTexture(core::dimension2du(width, height), name.c_str(), video::ECF_A8R8G8B8);
    m_videoDriver->setTextureCreationFlag(video::ETCF_CREATE_MIP_MAPS, mipMaps);
    m_videoDriver->setTextureCreationFlag(video::ETCF_ALWAYS_32_BIT, always32);
    m_videoDriver->setTextureCreationFlag(video::ETCF_ALWAYS_16_BIT, always16);
    if (!texture) return nullptr;
    bool filled = false;
    {
        // The inner block ends the lock before the texture is removed or handed out below.
        SLockedTexels t(texture, video::ETLM_WRITE_ONLY);
        // The library may create a texture of another size than asked for. Such a texture is
        // rejected, as callers lay out their pixel arrays by the size they requested.
        if (t.bits && t.width == width && t.height == height) {
            for (u32 y = 0; y < t.height; ++y) std::fill(t.Row(y), t.Row(y) + t.width, uint32_t(colour));
            filled = true;
        }
    }
    if (!filled) {
        m_videoDriver->removeTexture(texture);
        return nullptr;
    }
    // Membership in this list is what lets AddDirtyRectToTexture and UpdateTexture accept the
    // handle later.
    m_textures.push_back(texture);
    return texture;
}

// Expects width * height colours, row by row without gaps, matching the texture's real size. The
// array's length cannot be checked here; false means a null array or a texture that could not be
// locked for writing.
bool CMultiMediaDriverIrr::FillLightMapTex(Color4* colours, void* handle) {
    SLockedTexels t(Made(handle), video::ETLM_WRITE_ONLY);
    if (!colours || !t.bits) return false;
    for (u32 y = 0; y < t.height; ++y) {
        uint32_t* row = t.Row(y);
        for (u32 x = 0; x < t.width; ++x) row[x] = PackColour(colours[size_t(y) * t.width + x]);
    }
    return true;
}

// Reads the texels back into the layout FillLightMapTex takes. Values come back in steps of 1/255,
// so a stored 0.5 returns as 128/255. 16- and 24-bit textures are accepted too.
bool CMultiMediaDriverIrr::GetLightMapTex(Color4* colours, void* handle) {
    SLockedTexels t(Made(handle), video::ETLM_READ_ONLY);
    if (!colours || !t.bits) return false;
    for (u32 y = 0; y < t.height; ++y)
        for (u32 x = 0; x < t.width; ++x) colours[size_t(y) * t.width + x] = UnpackColour(t.At(x, y));
    return true;
}

// Builds the complete file in memory and then writes it in one go. A path ending in .bmp, in
// either case, takes the writer above, which keeps alpha; other endings go to the library's
// writers.
bool CMultiMediaDriverIrr::SaveTexturetoFile(const char* path, void* handle) {
    if (!path || !*path || !m_videoDriver) return false;
    std::vector<uint8_t> bytes;
    {
        // The lock lasts only for this block: the pixels are copied into bytes, and the texture is
        // free again before the slower disk write.
        SLockedTexels t(Made(handle), video::ETLM_READ_ONLY);
        if (!t.bits) return false;
        if (EndsWithBmp(path)) {
            bytes = BmpOf(t);
        } else {
            // The image below is declared as 32-bit and takes the locked memory as it is, so
            // narrower formats cannot go this way. The BMP branch can take them because At
            // converts each texel.
            if (t.format != video::ECF_A8R8G8B8) return false;
            // Other formats through the library's writers, into memory first
            // so the file is replaced whole.
            video::IImage* image = m_videoDriver->createImageFromData(
                video::ECF_A8R8G8B8, core::dimension2du(t.width, t.height), t.bits, false, false);
            if (!image) return false;
            // Room for the raw texels plus 4096 bytes for headers: a 256 x 256 texture gets 262144
            // + 4096 = 266240 bytes. The writer's final position then tells how much of it is real
            // output.
            std::vector<uint8_t> buffer(size_t(t.width) * t.height * 4 + 4096);
            // The path serves only as a name here. The library picks the writer from its
            // extension.
            io::IWriteFile* file = m_device->getFileSystem()->createMemoryWriteFile(
                buffer.data(), static_cast<s32>(buffer.size()), path, false);
            const bool ok = file && m_videoDriver->writeImageToFile(image, file);
            const long written = file ? file->getPos() : 0;
            if (file) file->drop();
            image->drop();
            if (!ok || written <= 0) return false;
            bytes.assign(buffer.begin(), buffer.begin() + written);
        }
    }
    std::string error;
    if (!vokplat::WriteFileWhole(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                                 &error)) {
        PLog(0)->Output(LOGSINK_DEBUGGER | LOGSINK_FILE, LOG_3D, "texture file \"%s\" not written: %s", path,
                        error.c_str());
        return false;
    }
    return true;
}

// Remembers which part of a made texture the next UpdateTexture should copy. Coordinates are
// clamped to the texture, with right and bottom exclusive; a rectangle that ends up empty is
// accepted and not recorded.
bool CMultiMediaDriverIrr::AddDirtyRectToTexture(void* handle, long left, long top, long right, long bottom) {
    video::ITexture* texture = Made(handle);
    if (!texture || std::find(m_textures.begin(), m_textures.end(), texture) == m_textures.end()) return false;
    const long w = long(texture->getSize().Width), h = long(texture->getSize().Height);
    left = std::clamp(left, 0L, w), right = std::clamp(right, 0L, w);
    top = std::clamp(top, 0L, h), bottom = std::clamp(bottom, 0L, h);
    if (left >= right || top >= bottom) return true;
    // There is at most one rectangle per texture, grown to enclose both. Adding (10,10)-(12,12) to
    // (0,0)-(4,4) gives (0,0)-(12,12), so texels between the two are copied as well.
    for (SDirtyRect& r : m_dirtyRects)
        if (r.texture == texture) {
            r.left = std::min(r.left, left), r.top = std::min(r.top, top);
            r.right = std::max(r.right, right), r.bottom = std::max(r.bottom, bottom);
            return true;
        }
    m_dirtyRects.push_back(SDirtyRect{texture, left, top, right, bottom});
    return true;
}

// The source must be a full image of the destination's size, 32 bits per texel and without row
// gaps, even when only a rectangle is copied from it.
bool CMultiMediaDriverIrr::UpdateTexture(void* source, void* destination) {
    video::ITexture* texture = Made(destination);
    if (!source || !texture || std::find(m_textures.begin(), m_textures.end(), texture) == m_textures.end())
        return false;
    // With no rectangle recorded the whole texture is copied.
    long left = 0, top = 0, right = long(texture->getSize().Width), bottom = long(texture->getSize().Height);
    for (auto it = m_dirtyRects.begin(); it != m_dirtyRects.end(); ++it)
        if (it->texture == texture) {
            left = it->left, top = it->top, right = it->right, bottom = it->bottom;
            // The rectangle is used up by this call. The break must follow the erase at once,
            // since the erase invalidates the iterator.
            m_dirtyRects.erase(it);
            break;
        }
    SLockedTexels t(texture, video::ETLM_WRITE_ONLY);
    if (!t.bits) return false;
    const auto* pixels = static_cast<const uint32_t*>(source);
    // The source steps by texture width and the destination by pitch; both are offset by left, so
    // a texel keeps its position.
    for (long y = top; y < bottom; ++y)
        memcpy(t.Row(u32(y)) + left, pixels + size_t(y) * t.width + size_t(left), size_t(right - left) * 4);
    return true;
}

// Clears the caller's handle even when it held the failed marker, so a second call with the same
// variable does nothing.
void CMultiMediaDriverIrr::DeleteTexture(void** handle) {
    if (!handle) return;
    video::ITexture* texture = Made(*handle);
    *handle = nullptr;
    if (!texture) return;
    // Rectangles are matched by address. One left behind could be applied to a new texture that
    // happens to be created at the same address.
    m_dirtyRects.erase(std::remove_if(m_dirtyRects.begin(), m_dirtyRects.end(),
                                      [texture](const SDirtyRect& r) { return r.texture == texture; }),
                       m_dirtyRects.end());
    IrrDropTexture(texture);
}

// ---- stencil shadows ----------------------------------------------------------------

bool CMultiMediaDriverIrr::BeginStencilShadow(bool) {
    // Leftovers of an earlier pass are dropped first, so a refused start leaves stage 0 and an
    // empty volume, and the later EndStencilShadow calls return at once.
    m_stencilVolume.clear();
    m_stencilStage = 0;
    if (!m_inFrame || !HasStencilBuffer()) return false;
    m_stencilStage = 1;
    return true;
}

// Called twice per pass: first with true, which moves stage 1 to 2 and keeps the volume, then with
// false, which draws it and moves on to 3. A false call without the true one before it discards
// the volume undrawn.
void CMultiMediaDriverIrr::EndStencilShadow(bool first) {
    if (m_stencilStage == 0) return;
    if (first) {
        m_stencilStage = 2;
        return;
    }
    if (m_stencilStage == 2 && !m_stencilVolume.empty() && m_videoDriver) {
        core::array<core::vector3df> triangles;
        triangles.reallocate(u32(m_stencilVolume.size() / 3));
        for (size_t i = 0; i + 2 < m_stencilVolume.size(); i += 3)
            triangles.push_back(core::vector3df(m_stencilVolume[i], m_stencilVolume[i + 1], m_stencilVolume[i + 2]));
        // GatherShadowVolume has already applied the world matrix to the vertices, so a leftover
        // world transform here would move them a second time.
        m_videoDriver->setTransform(video::ETS_WORLD, core::IdentityMatrix);
        // Depth-pass counting: the far ends of the volumes lie beyond every
        // ground they may cover, and the camera stays outside them.
        m_videoDriver->drawStencilShadowVolume(triangles, false, 0);
        const video::SColor c(m_stencilShadowColour);
        // Darkens the marked pixels with one colour at all four corners. The leading true asks for
        // the stencil to be cleared, so these counts do not leak into the next pass.
        m_videoDriver->drawStencilShadow(true, c, c, c, c);
    }
    m_stencilVolume.clear();
    m_stencilStage = 3;
}

// Abandons a running pass whatever the argument: the gathered triangles are lost and the following
// EndStencilShadow does nothing.
void CMultiMediaDriverIrr::SetRenderSide(bool) {
    m_stencilStage = 0;
    m_stencilVolume.clear();
}

// Appends an operation's triangles to m_stencilVolume as plain x, y, z floats, indices resolved.
// Calls accumulate until EndStencilShadow draws them together.
void CMultiMediaDriverIrr::GatherShadowVolume(const RenderOperation& op, const float* world) {
    if (!op.positions) return;
    // Engine matrices act on column vectors.
    auto at = [world](const float* p, int k) {
        // Without a matrix the positions are taken as world coordinates already.
        if (!world) return p[k];
        // Row k of the matrix times (x, y, z, 1): the translation sits in elements 3, 7 and 11.
        return world[k * 4 + 0] * p[0] + world[k * 4 + 1] * p[1] + world[k * 4 + 2] * p[2] + world[k * 4 + 3];
    };
    auto add = [&](uint32_t v) {
        const float* p = op.positions + size_t(v) * 3;
        for (int k = 0; k < 3; ++k) m_stencilVolume.push_back(at(p, k));
    };
    const bool indexed = op.indices && op.indexCount > 0;
    // Trailing vertices that do not make a full triangle are dropped, so 8 become 6. A partial
    // triangle would shift the grouping of everything gathered after it.
    const uint32_t count = indexed ? op.indexCount - op.indexCount % 3 : op.vertexCount - op.vertexCount % 3;
    for (uint32_t i = 0; i < count; ++i) add(indexed ? op.indices[i] : i);
}

}  // namespace VokD3D
