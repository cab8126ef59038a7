/*
 * Reads the drawn frame back and sets the depth offset of filled polygons, with direct OpenGL
 * calls on the calling thread's current context. The entry points that cannot assume a context ask
 * GLX first and leave without touching GL when there is none.
 */
#include "platform/GlState.h"

#include <GL/gl.h>
#include <GL/glx.h>

#include <cstring>

namespace vokplat {

bool HasCurrentGlContext() { return glXGetCurrentContext() != nullptr; }

bool ReadBackBuffer(int width, int height, std::vector<uint8_t>& rgba) {
    rgba.clear();
    if (width <= 0 || height <= 0 || !HasCurrentGlContext()) return false;
    GLint oldRead = GL_BACK, oldAlign = 4;
    glGetIntegerv(GL_READ_BUFFER, &oldRead);
    glGetIntegerv(GL_PACK_ALIGNMENT, &oldAlign);
    std::vector<uint8_t> bottomUp(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    glReadBuffer(GL_BACK);
    // Keeps rows unpadded. With an alignment of 8, a row 3 pixels wide would take 16 bytes instead
    // of 12 and overrun the buffer.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
    bool ok = glGetError() == GL_NO_ERROR;
    // Both settings go back before the error check, so a failed read leaves them as found too.
    glPixelStorei(GL_PACK_ALIGNMENT, oldAlign);
    glReadBuffer(static_cast<GLenum>(oldRead));
    if (!ok) return false;
    rgba.resize(bottomUp.size());
    const size_t row = static_cast<size_t>(width) * 4;
    // GL's first row is the bottom one: at height 3, output row 0 copies row 2.
    for (int y = 0; y < height; ++y)
        memcpy(&rgba[static_cast<size_t>(y) * row], &bottomUp[static_cast<size_t>(height - 1 - y) * row], row);
    return true;
}

void SetFillPolygonOffset(float factor, float units) {
    if (!HasCurrentGlContext()) return;
    SetFillPolygonOffsetInCurrentContext(factor, units);
}

void SetFillPolygonOffsetInCurrentContext(float factor, float units) {
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(factor, units);
}

bool FillPolygonOffsetEnabled(float* factor, float* units) {
    if (!HasCurrentGlContext()) return false;
    GLfloat f = 0, u = 0;
    glGetFloatv(GL_POLYGON_OFFSET_FACTOR, &f);
    glGetFloatv(GL_POLYGON_OFFSET_UNITS, &u);
    if (factor) *factor = f;
    if (units) *units = u;
    return glIsEnabled(GL_POLYGON_OFFSET_FILL) == GL_TRUE;
}

}  // namespace vokplat
