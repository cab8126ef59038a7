/*
 * Turns a font resource's name into a driver font. Load cuts the name into a face and an optional
 * face file, confines the file to the resource root and asks the driver for a handle; Unload gives
 * that handle back. The pool creates the objects through MakeFont, and nothing is asked of the
 * driver until Load runs.
 */
#include "engine/foundation/assets/VokFont.h"

#include <new>

#include "engine/foundation/core/Log.h"
#include "engine/foundation/io/ResourcePaths.h"
#include "engine/foundation/render/MultiMediaDriver.h"

namespace VokD3D {

CVokFont::CVokFont(ResourceManager* manager, const char* folder, const char* name, unsigned long size,
                   unsigned long exponent, unsigned long style)
    : Resource(manager, folder, name), m_nSize(size), m_nExponent(exponent), m_nStyle(style) {}

CVokFont::~CVokFont() {
    if (m_bLoaded) CVokFont::Unload();
}

bool CVokFont::Load(CPack* pack, int) {
    // A call with a package reports success without creating a font; only a call with a null
    // package gets as far as the driver.
    if (pack || m_bLoaded) return true;
    IMultiMediaDriver* driver = m_pManager ? m_pManager->GetMultiMediaDriver() : nullptr;
    if (!driver) return false;
    std::string name = m_szName;
    // Everything from '~' on is ignored. "hei^font\hei.ttf~12" gives the face "hei" and the file
    // "font\hei.ttf"; without '^' the whole rest is the face.
    name = name.substr(0, name.find('~'));
    const size_t caret = name.find('^');
    m_face = name.substr(0, caret);
    // Cleared so that a repeated load does not pass on an earlier file. A '^' with nothing after
    // it also leaves it empty.
    m_file.clear();
    if (caret != std::string::npos && caret + 1 < name.size()) {
        const std::string root = m_pManager->GetResourceRoot();
        const std::string file = name.substr(caret + 1);
        // A face file from game data stays under the resource root.
        std::string confined;
        if (!ResolveResourcePath(root.c_str(), file.c_str(), confined)) {
            PLog(0)->Output(LOGSINK_DEBUGGER | LOGSINK_FILE, LOG_3D, "font file %s is refused: it lies outside %s",
                            file.c_str(), root.empty() ? "the current folder" : root.c_str());
            return false;
        }
        // The resolved path: the name as game data writes it ("\\", any
        // letter case) is never found on this system as it stands.
        m_file = confined;
    }
    m_pHandle = driver->CreateFontA(m_face.c_str(), m_file.c_str(), static_cast<unsigned>(m_nSize),
                                    static_cast<unsigned>(m_nExponent), static_cast<unsigned>(m_nStyle));
    // Without a handle the font stays unmarked, so a later Load tries again.
    if (!m_pHandle) return false;
    MarkLoaded();
    return true;
}

void CVokFont::Unload() {
    IMultiMediaDriver* driver = m_pManager ? m_pManager->GetMultiMediaDriver() : nullptr;
    if (m_bLoaded && driver) driver->DeleteD9Font(&m_pHandle);
    Resource::Unload();
}

namespace {

Resource* MakeFont(ResourceManager* manager, const char* folder, const char* name, const SResourceArgs& args) {
    // The pool's weight becomes the exponent and its flags become the style.
    return new (std::nothrow) CVokFont(manager, folder, name, args.size, args.weight, args.flags);
}

}  // namespace

SResourceKind VokFontResourceKind() {
    SResourceKind kind;
    kind.create = MakeFont;
    return kind;
}

}  // namespace VokD3D
