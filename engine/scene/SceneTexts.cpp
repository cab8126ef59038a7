/*
 * Keeps one pooled record, with its own entity and texture, for each distinct text on screen, so a
 * text asked for again is reused instead of rebuilt. A round starts with ResetText, which clears
 * the drawn marks; RenderText then finds or makes records and marks them. UpdateTexts retires
 * those left unmarked, lays out the flagged ones and binds the fonts' glyph pages. The active list
 * and the hash index hold the same records, and RetireText is the one place that takes a record
 * out of both and returns it to the pool.
 */
#include "engine/scene/SceneTexts.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "engine/foundation/assets/Texture.h"
#include "engine/foundation/assets/VokFont.h"
#include "engine/foundation/assets/Mesh.h"
#include "engine/foundation/core/Log.h"
#include "engine/foundation/core/OS.h"
#include "engine/foundation/resource/ResourceManager.h"
#include "engine/scene/Entity.h"
#include "engine/scene/SceneManager.h"
#include "engine/scene/TextLayout.h"

namespace VokD3D {

namespace {

// The caret blinks when more than this many milliseconds passed since the
// last change.
constexpr int32_t kBlinkMs = 300;

// Every key a text is kept by: the text, its font, rectangle, offsets and z.
bool SameText(const STextInfo& a, const STextInfo& b, size_t length) {
    // The lengths are compared before memcmp, so it never reads past the shorter text. Caret and
    // wrap are not part of the key.
    return a.fontId == b.fontId && a.rect.left == b.rect.left && a.rect.top == b.rect.top &&
           a.rect.right == b.rect.right && a.rect.bottom == b.rect.bottom && a.offsetX == b.offsetX &&
           a.offsetY == b.offsetY && a.z == b.z && a.Length() == length && std::memcmp(a.text, b.text, length) == 0;
}

// FNV-1a over every key of a text.
uint64_t TextKey(const STextInfo& t, size_t length) {
    uint64_t h = 14695981039346656037ULL;
    auto mix = [&h](const void* data, size_t n) {
        const auto* p = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ULL;
    };
    mix(t.text, length);
    // The values are copied into plain arrays so only they are hashed. Adding 0.0f matters because
    // SameText finds -0 and 0 equal, and equal texts must share a hash.
    const long rect[4] = {t.rect.left, t.rect.top, t.rect.right, t.rect.bottom};
    const float place[3] = {t.offsetX + 0.0f, t.offsetY + 0.0f, t.z + 0.0f};  // -0 hashes as 0
    mix(&t.fontId, sizeof t.fontId);
    mix(rect, sizeof rect);
    mix(place, sizeof place);
    return h;
}

}  // namespace

SceneTexts::SceneTexts(SceneManager& scene) : m_scene(scene) {
    m_textPool.Init(kTextRecordsPerBlock, kTextBlocks, "m_tTextEntityPool");
}

SceneTexts::~SceneTexts() {
    RemoveAllTexts();
    delete m_textLayout;
}

void SceneTexts::Release() {
    // Texts first: their entities hold textures of their own.
    RemoveAllTexts();
    delete m_textLayout;
    // Cleared so that the destructor does not delete it twice and a later AddFont can make a new
    // one.
    m_textLayout = nullptr;
    if (ResourceManager* resources = m_scene.GetResourceManager()) resources->UnloadAllFonts(true);
    std::fill(std::begin(m_fonts), std::end(m_fonts), nullptr);
}

void SceneTexts::SetWindows(float width, float height) {
    if (m_textLayout) m_textLayout->SetWindows(width, height);
}

// A slot that is filled keeps its font; later calls for that id change nothing. The size is scaled
// by the scene's adapt factor and cut to a whole number: 15 at 1.5 gives 22.
void SceneTexts::AddFont(unsigned char id, const char* name, unsigned long size, unsigned long weight,
                         unsigned long flags) {
    if (id >= kFonts) return;
    if (!m_textLayout)
        m_textLayout = new (std::nothrow) TextLayout(m_scene.GetDriver(), static_cast<float>(m_scene.GetDisplayWidth()),
                                                     static_cast<float>(m_scene.GetDisplayHeight()));
    ResourceManager* resources = m_scene.GetResourceManager();
    if (m_fonts[id] || !resources || !name) return;
    m_fonts[id] = static_cast<CVokFont*>(resources->LoadFont(
        name, static_cast<unsigned long>(m_scene.GetAdapt() * static_cast<float>(size)), weight, flags));
}

// Only forgets the pointers and unloads nothing. Texts using these fonts are refused by RenderText
// from then on.
void SceneTexts::DelAllFont() { std::fill(std::begin(m_fonts), std::end(m_fonts), nullptr); }

void SceneTexts::RenderText(STextInfo* given) {
    if (!given) return;
    const size_t length = given->Length();
    if (length == 0 || given->fontId >= kFonts || !m_fonts[given->fontId]) return;

    const uint64_t key = TextKey(*given, length);
    STextInfo* r = nullptr;
    // Different texts can share a hash, so every entry under the key is compared in full.
    for (auto [it, end] = m_textIndex.equal_range(key); it != end && !r; ++it)
        if (SameText(*it->second, *given, length)) r = it->second;
    if (r) {
        // A moved caret keeps the record and only asks for a new layout.
        if (r->caret != given->caret) {
            r->caret = given->caret;
            r->layout = 1;
        } else if (r->caret >= 0 && static_cast<int32_t>(OS_GetTick() - r->blinkTick) > kBlinkMs) {
            r->blinkTick = OS_GetTick();
            r->blink = !r->blink;
            if (m_textLayout) r->layout = 1;
        }
        r->drawn = 1;
        return;
    }

    r = m_textPool.Alloc();
    if (!r) return;
    r->callerByte = given->callerByte;
    r->fontId = given->fontId;
    r->caret = given->caret;
    r->wrap = given->wrap;
    std::memcpy(r->callerName, given->callerName, sizeof r->callerName);
    r->callerName[sizeof r->callerName - 1] = 0;
    r->rect = given->rect;
    r->offsetX = given->offsetX;
    r->offsetY = given->offsetY;
    r->z = given->z;
    r->callerValue = given->callerValue;
    std::memset(r->text, 0, sizeof r->text);
    std::memcpy(r->text, given->text, length);
    r->drawn = 1;
    r->entity = nullptr;
    r->savedTexture = r->ownedTexture = nullptr;
    r->layout = 0;
    r->activePrev = r->activeNext = nullptr;
    r->blinkTick = OS_GetTick();
    r->blink = 1;

    r->entity = m_scene.CreateTextEntity(*r);
    // Listed and indexed before the material is checked, so the failure path below can hand the
    // record to RetireText, which undoes both.
    m_activeTexts.PushFront(r);
    m_textIndex.emplace(key, r);
    Material* material = r->entity ? r->entity->GetMaterial() : nullptr;
    r->savedTexture = material ? material->textures[0] : nullptr;
    r->ownedTexture = material ? new (std::nothrow) Texture(nullptr, "", "") : nullptr;
    if (!r->ownedTexture) {
        RetireText(r);
        return;
    }
    material->textures[0] = r->ownedTexture;
    // The handle stays null until UpdateTexts binds the font's page.
    material->textureHandles[0] = nullptr;
    if (m_textLayout) r->layout = 1;
}

void SceneTexts::ResetText() {
    for (STextInfo* r = m_activeTexts.head; r; r = r->activeNext) r->drawn = 0;
}

bool SceneTexts::ConversionText(char* out, size_t outSize, const char* text) {
    return m_textLayout && m_textLayout->Conversion(out, outSize, text);
}

// Undoes what RenderText built, then frees the record; r must not be used afterwards. It copes
// with a record whose entity or textures were never made.
void SceneTexts::RetireText(STextInfo* r) {
    ResourceManager* resources = m_scene.GetResourceManager();
    if (Entity* entity = r->entity) {
        Material* material = entity->GetMaterial();
        Mesh* mesh = entity->GetMesh();
        if (material && r->savedTexture) {
            // The placeholder goes back where it was, and its reference back
            // to the pool (text entities keep their textures when deleted).
            material->textures[0] = r->savedTexture;
            material->textureHandles[0] = r->savedTexture->GetHandle();
            if (resources) resources->UnloadTexture(r->savedTexture, false);
            material->textures[0] = nullptr;
            material->textureHandles[0] = nullptr;
        }
        r->savedTexture = nullptr;
        m_scene.RemoveEntityNow(entity);
        // The mesh pointer was read before the entity went, and the mesh is unloaded only once
        // that entity no longer uses it.
        if (mesh && resources) resources->UnloadMesh(mesh, true);
    }
    if (Texture* owned = r->ownedTexture) {
        // Its handle is the font's glyph page, which the font owns: the
        // owned texture lets go of it before it goes.
        owned->m_pHandle = nullptr;
        owned->m_bLoaded = false;
        delete owned;
    }
    r->ownedTexture = nullptr;
    r->entity = nullptr;
    // The key is computed again from the record, so the hashed fields must not change while it is
    // indexed; otherwise the index would keep a pointer to a freed record.
    for (auto [it, end] = m_textIndex.equal_range(TextKey(*r, r->Length())); it != end; ++it) {
        if (it->second == r) {
            m_textIndex.erase(it);
            break;
        }
    }
    m_activeTexts.Remove(r);
    m_textPool.Free(r);
}

// Ends because RetireText unlinks the head each time.
void SceneTexts::RemoveAllTexts() {
    while (STextInfo* r = m_activeTexts.head) RetireText(r);
}

void SceneTexts::UpdateTexts() {
    IMultiMediaDriver* driver = m_scene.GetDriver();
    for (STextInfo* r = m_activeTexts.head; r;) {
        // Read first, since RetireText frees r along with its links.
        STextInfo* next = r->activeNext;
        if (!r->drawn) RetireText(r);
        r = next;
    }
    auto fontOf = [this](const STextInfo* r) -> CVokFont* { return r->fontId < kFonts ? m_fonts[r->fontId] : nullptr; };
    if (m_textLayout && driver) {
        for (STextInfo* r = m_activeTexts.head; r; r = r->activeNext) {
            CVokFont* font = fontOf(r);
            if (!r->layout || !font) continue;
            // The font is selected on the driver before the layout, which receives only the
            // record.
            driver->SetFont(font->GetHandle());
            m_textLayout->Layout(r);
        }
    }
    if (!driver) return;
    for (STextInfo* r = m_activeTexts.head; r; r = r->activeNext) {
        CVokFont* font = fontOf(r);
        Material* material = r->entity ? r->entity->GetMaterial() : nullptr;
        if (!font || !material || !r->ownedTexture) continue;
        driver->SetFont(font->GetHandle());
        // GetFontTexture takes no font, so it depends on the SetFont just before it. The page is
        // fetched again on each call and stored in both the texture and the material's handle
        // slot.
        void* page = driver->GetFontTexture();
        r->ownedTexture->m_pHandle = page;
        material->textureHandles[0] = page;
    }
}

}  // namespace VokD3D
