#include "engine/foundation/render/MultiMediaDriverBase.h"

#include <algorithm>
#include <new>
#include <type_traits>

namespace VokD3D {

namespace {
const ADAPTERINFO g_adapterInfo{};
const DEVICEINFO g_deviceInfo{};

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
}  // namespace

unsigned long ColorFromHexText(const char* text) {
    if (!text || !*text) return 0xFFFFFFFFUL;
    unsigned long value = 0;
    for (int i = 0; i < 6; ++i) {
        // A shorter text ends in its terminator, which is no digit.
        int d = HexDigit(text[i]);
        if (d < 0) return 0xFFFFFFFFUL;
        value = value << 4 | static_cast<unsigned long>(d);
    }
    return value;
}

CMultiMediaDriverBase::~CMultiMediaDriverBase() { FreeContexts(); }

void CMultiMediaDriverBase::FreeContexts() {
    for (D3DContext* c : m_contexts) delete c;
    m_contexts.clear();
}

// The engine root asks for a context on every display change and never
// deletes one it did not get back from GetCurrentContext (which answers
// null); the driver keeps what it hands out and frees it on destruction.
void* CMultiMediaDriverBase::CreateContext(HWND) {
    auto* context = new (std::nothrow) D3DContext();
    if (context) m_contexts.push_back(context);
    return context;
}

bool CMultiMediaDriverBase::DeleteContext(void** context) {
    if (context && *context) {
        auto it = std::find(m_contexts.begin(), m_contexts.end(), static_cast<D3DContext*>(*context));
        if (it != m_contexts.end()) {
            delete *it;
            m_contexts.erase(it);
            *context = nullptr;
        }
    }
    return true;
}

const ADAPTERINFO& CMultiMediaDriverBase::GetAdapterInfo(unsigned int) const { return g_adapterInfo; }
const DEVICEINFO& CMultiMediaDriverBase::GetDeviceInfo(unsigned int, unsigned int) const { return g_deviceInfo; }
unsigned long CMultiMediaDriverBase::GetColorFromStr(char* text) { return ColorFromHexText(text); }
char* CMultiMediaDriverBase::GetMouseStr(int) {
    m_emptyText[0] = 0;
    return m_emptyText;
}
namespace {
// Engine matrix (column vectors, rows in order) to the row-vector layout the
// device works in: the transpose.
void ToRowVector(const float* m, float out[16]) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out[r * 4 + c] = m[c * 4 + r];
}

// General 4x4 inverse by cofactors; false when the matrix is singular.
bool Invert(const float m[16], float out[16]) {
    float inv[16];
    inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
             m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
             m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
             m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
              m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
             m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
             m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
             m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
              m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
             m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
             m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
              m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
              m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
             m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
             m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
              m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] + m[8] * m[1] * m[6] -
              m[8] * m[2] * m[5];
    const float det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
    if (det == 0.0f) return false;
    for (int i = 0; i < 16; ++i) out[i] = inv[i] / det;
    return true;
}
}  // namespace

// The ray through a screen point, in world coordinates: origin at the eye,
// direction (not normalised) through the point. The view is taken as the
// device takes it (row-vector layout, z flipped to look down +z).
void CMultiMediaDriverBase::PickRay(int x, int y, int width, int height, float* origin, float* direction,
                                    float* projection, float* view) {
    if (!origin || !direction || !projection || !view || width == 0 || height == 0) return;
    float p[16], v[16], inv[16];
    ToRowVector(projection, p);
    ToRowVector(view, v);
    v[2] = -v[2];
    v[6] = -v[6];
    v[10] = -v[10];
    v[14] = -v[14];
    if (p[0] == 0.0f || p[5] == 0.0f) return;
    const float vx = (2.0f * static_cast<float>(x) / static_cast<float>(width) - 1.0f) / p[0];
    const float vy = -(2.0f * static_cast<float>(y) / static_cast<float>(height) - 1.0f) / p[5];
    if (!Invert(v, inv)) {
        for (int i = 0; i < 16; ++i) inv[i] = (i % 5 == 0) ? 1.0f : 0.0f;
    }
    for (int i = 0; i < 3; ++i) {
        direction[i] = vx * inv[i] + vy * inv[4 + i] + inv[8 + i];
        origin[i] = inv[12 + i];
    }
}

void CMultiMediaDriverBase::SetJNIEnv(void* environment, void* object) {
    m_environment[0] = environment;
    m_environment[1] = object;
}

namespace {
// Names the arguments a default answer does not read, so the compiler does
// not warn of them.
template <class... T>
constexpr void Unused(const T&...) {}
}  // namespace

#define VOK_DRIVER_OP(Ret, Name, Params, Args, Const, Answer) \
    Ret CMultiMediaDriverBase::Name Params Const {            \
        Unused Args;                                          \
        return Answer;                                        \
    }
#define VOK_DRIVER_OWN(Ret, Name, Params, Args, Const)
#include "engine/foundation/render/DriverOps.inc"

namespace {
// Implements exactly the listed operations: it stays abstract, and this
// fails to compile, when the interface has an operation the list lacks (and
// `override` fails when the list has one the interface lacks).
struct ListedOperationsOnly final : IMultiMediaDriver {
#define VOK_DRIVER_OP(Ret, Name, Params, Args, Const, ...) Ret Name Params Const override;
#include "engine/foundation/render/DriverOps.inc"
};
static_assert(!std::is_abstract_v<ListedOperationsOnly>,
              "an operation of IMultiMediaDriver is missing from DriverOps.inc");
}  // namespace

}  // namespace VokD3D
