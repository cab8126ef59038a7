// The baked image of a projected shadow: every texel of the decal that the
// model hides from the shadow light takes the shadow alpha, the texels round
// the silhouette are smoothed, and the image goes through a driver texture
// into the file beside the model, from which the decal's texture loads.
#include <algorithm>
#include <cmath>

#include "engine/controllers/kinds/ShadowController.h"
#include "engine/foundation/assets/Mesh.h"
#include "engine/foundation/assets/Texture.h"
#include "engine/foundation/math/Polygon.h"
#include "engine/foundation/render/MultiMediaDriverBase.h"
#include "engine/scene/SceneManager.h"
#include "engine/scene/SubEntity.h"

namespace VokD3D {

namespace {

// Side of the square image in texels. The texel at (row, column) is entry row * N + column of both
// m_image and m_classes, so each must hold N * N entries.
constexpr int N = ShadowController::kImageSize;

// The driver can report a failed creation as null or as kFailedTexture, and neither may be used as
// an id.
bool MadeTexture(void* id) { return id && id != CMultiMediaDriverBase::kFailedTexture; }

// Columns or rows a texture-coordinate range covers, truncated towards zero
// and kept within the image (in float first: coordinates come from the
// decal, which may lie far outside the square).
void PixelRange(float low, float high, int& first, int& last) {
    // With N = 64 a range from 0.26 to 0.5 gives columns 16 to 32. A range from 1.5 to 2 gives
    // first = 64 and last = 63, and one from -2 to -1 gives first = 0 and last = -1, so the
    // caller's loops run zero times.
    first = std::max(int(std::clamp(float(N) * low, -1.0f, float(N))), 0);
    last = std::min(int(std::clamp(float(N) * high, -1.0f, float(N))), N - 1);
}

}  // namespace

// For each edge, p fails when it lies across the edge's line from the third corner. Only the sides
// are compared, so the winding of the corners makes no difference.
bool ShadowController::IsInsideTriangle2D(const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& p) {
    auto fails = [&p](const Vector3& e1, const Vector3& e2, const Vector3& o) {
        float sp, so;
        // An upright edge has no slope and would divide by zero below, so its sides are told by x
        // alone.
        if (e1.x == e2.x) {
            sp = p.x - e1.x;
            so = o.x - e1.x;
        } else {
            const float k = (e2.y - e1.y) / (e2.x - e1.x);
            const float m = e1.y - k * e1.x;
            sp = p.y - k * p.x - m;
            so = o.y - k * o.x - m;
        }
        // The tolerance counts points on an edge, or just past it, as inside, so no gap opens
        // between adjoining triangles. It is far smaller than a texel, which is 1/64 or about
        // 0.0156 wide.
        return (so > 0.0f && sp < -0.0001f) || (so < 0.0f && sp > 0.0001f);
    };
    return !fails(a, b, c) && !fails(a, c, b) && !fails(b, c, a);
}

// The box test takes the ray as given. Only a ray that passes is moved into the part's own space,
// which spares transforming every vertex.
bool ShadowController::RayHitsPart(SubEntity* part, const Vector3& origin, const Vector3& direction) {
    if (!part) return false;
    if (!part->GetBox().IsPicked(origin, direction, -1.0f)) return false;
    Vector3 hit;
    const Matrix4& inverse = part->GetInversTransform();
    const Vector3 o = inverse.TransformCoord(origin);
    Vector3 d = inverse.TransformNormal(direction);
    d.Normalize();
    SubMesh* mesh = part->GetSubMesh();
    if (!mesh || !mesh->m_pFaces || mesh->m_nFaceCount == 0) return false;
    Entity* owner = part->GetOwner();
    const bool deformed = owner && owner->GetController(CONTROLLER_SKELETON_ANIMATION, false);
    // With a skeleton controller the current pose is in the part's own buffer, so the shadow
    // follows the pose and not the mesh's stored shape.
    const float* positions = deformed ? part->GetVertexBuffer() : part->GetMeshVertices();
    const int vertices = std::min<int>(part->GetVertexCount(), mesh->m_geometry.vertexCount);
    if (!positions || vertices <= 0) return false;
    auto vertex = [positions](uint16_t i) {
        return Vector3(positions[size_t(i) * 3], positions[size_t(i) * 3 + 1], positions[size_t(i) * 3 + 2]);
    };
    for (int f = 0; f < mesh->m_nFaceCount; ++f) {
        const uint16_t* idx = mesh->m_pFaces + size_t(f) * 3;
        // A face that points past the usable vertices is passed over, as reading it would run off
        // the buffer.
        if (idx[0] >= vertices || idx[1] >= vertices || idx[2] >= vertices) continue;
        const Vector3 p0 = vertex(idx[0]), p1 = vertex(idx[1]), p2 = vertex(idx[2]);
        // Both windings are tried, so a face blocks the light whichever side it turns to the
        // texel.
        if (PickTriangle(o, d, p0, p1, p2, hit, -1.0f) || PickTriangle(o, d, p0, p2, p1, hit, -1.0f)) return true;
    }
    return false;
}

bool ShadowController::RayHitsModel(Entity* entity, const Vector3& origin, const Vector3& direction,
                                    bool wholeEntity) {
    if (!entity) return false;
    if (!wholeEntity) return false;
    if (!entity->GetBox().IsPicked(origin, direction, -1.0f)) return false;
    for (SubEntity* part : entity->GetParts())
        if (RayHitsPart(part, origin, direction)) return true;
    return false;
}

// BakeShadowImage writes only texels marked PIXEL_UNDECIDED, so without this reset a second bake
// would keep the results of the first.
void ShadowController::ClearShadowImage() {
    Entity* s = m_shadowEntity.Get();
    SceneManager* scene = Scene();
    Material* m = s ? s->GetMaterialAt(0) : nullptr;
    ResourceManager* resources = scene ? scene->GetResourceManager() : nullptr;
    if (m && m->textures[0] && resources) resources->UnloadTexture(m->textures[0], true);
    if (m) {
        m->textures[0] = nullptr;
        m->textureHandles[0] = nullptr;
    }
    std::fill(m_image.begin(), m_image.end(), Color4(0, 0, 0, 0));
    std::fill(m_classes.begin(), m_classes.end(), int32_t(PIXEL_UNDECIDED));
}

// Goes through the decal's triangles and finds, for each texel centre inside one, the matching
// point in space, from which rays test the model. Texels that no triangle covers stay
// PIXEL_UNDECIDED with alpha 0 and are left to FillOutsidePixels.
void ShadowController::BakeShadowImage() {
    Entity* e = m_entity.Get();
    Entity* s = m_shadowEntity.Get();
    SceneManager* scene = Scene();
    if (!e || !s || !scene) return;
    const GeometryRecord& g = s->GetOwnGeometry();
    if (!g.positions || !g.texCoords[0]) return;
    const auto& lights = scene->GetShadowLights();
    auto P = [&g](int i) { return Vector3(g.positions[i * 3], g.positions[i * 3 + 1], g.positions[i * 3 + 2]); };
    auto T = [&g](int i) { return Vector3(g.texCoords[0][i * 2], g.texCoords[0][i * 2 + 1], 0.0f); };
    // There are no indices: three vertices in a row make a triangle. One or two left over are
    // ignored, so 8 vertices give two triangles.
    for (int t = 0; t + 2 < int(g.vertexCount); t += 3) {
        const Vector3 P0 = P(t), P1 = P(t + 1), P2 = P(t + 2);
        const Vector3 T0 = T(t), T1 = T(t + 1), T2 = T(t + 2);
        const Vector3 n = (P1 - P0).CrossProduct(P2 - P0);
        const float d = -n.DotProduct(P0);
        // Twice the signed area of the triangle in the image. A NaN or infinite texture coordinate
        // makes it non-finite, so the check below also keeps such values away from the integer
        // conversion in PixelRange.
        const float D = (T1.x - T2.x) * (T0.y - T2.y) - (T0.x - T2.x) * (T1.y - T2.y);
        // A degenerate triangle, in space or in the image, covers nothing.
        if (D == 0.0f || !std::isfinite(D) || (n.x == 0.0f && n.y == 0.0f && n.z == 0.0f)) continue;
        const float ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
        const int dominant = ax > ay && ax > az ? 0 : (ay > ax && ay > az ? 1 : 2);
        // The two axes other than dominant: 1 and 2 for 0, 0 and 2 for 1, 0 and 1 for 2. Their
        // coordinates come from retained, the third from the plane equation.
        const int r0 = dominant == 0 ? 1 : 0, r1 = dominant == 2 ? 1 : 2;
        auto coordinate = [](const Vector3& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; };
        // A retained coordinate as the affine function of the texture
        // coordinate through the three corners.
        auto retained = [&](int axis, float u, float v) {
            const float q0 = coordinate(P0, axis), q1 = coordinate(P1, axis), q2 = coordinate(P2, axis);
            // With texture corners (0,0), (1,0), (0,1) and values 10, 20, 30, D is -1, qu is 10
            // and qv is 20, so the point (0.5, 0.25) gets 10 + 5 + 5 = 20.
            const float qu = ((T0.y - T2.y) * (q1 - q2) - (T1.y - T2.y) * (q0 - q2)) / D;
            const float qv = ((T0.x - T2.x) * (q1 - q2) - (T1.x - T2.x) * (q0 - q2)) / -D;
            return q0 + (u - T0.x) * qu + (v - T0.y) * qv;
        };
        int c0, c1, w0, w1;
        PixelRange(std::min({T0.x, T1.x, T2.x}), std::max({T0.x, T1.x, T2.x}), c0, c1);
        PixelRange(std::min({T0.y, T1.y, T2.y}), std::max({T0.y, T1.y, T2.y}), w0, w1);
        for (int row = w0; row <= w1; ++row)
            for (int column = c0; column <= c1; ++column) {
                const int i = row * N + column;
                // A texel on a shared edge can pass the inside test of both triangles. The first
                // one decides it and the second casts no ray.
                if (m_classes[i] != PIXEL_UNDECIDED) continue;
                // The texel is sampled at its centre: column 32 of 64 gives u = 32.5 / 64 =
                // 0.5078125.
                const float u = (float(column) + 0.5f) / float(N), v = (float(row) + 0.5f) / float(N);
                if (!IsInsideTriangle2D(T0, T1, T2, Vector3(u, v, 0.0f))) continue;
                float xyz[3];
                xyz[r0] = retained(r0, u, v);
                xyz[r1] = retained(r1, u, v);
                const float nd = coordinate(n, dominant);
                xyz[dominant] = -(d + coordinate(n, r0) * xyz[r0] + coordinate(n, r1) * xyz[r1]) / nd;
                const Vector3 point(xyz[0], xyz[1], xyz[2]);
                for (const auto& light : lights) {
                    // With flag set, position itself serves as the direction, the same for every
                    // texel. Otherwise the ray runs from this point to the light's position.
                    const Vector3 towards = light.flag ? light.position : light.position - point;
                    if (RayHitsModel(e, point, towards, true)) {
                        m_image[i] = Color4(0, 0, 0, m_shadowAlpha);
                        m_classes[i] = PIXEL_SHADOW;
                    } else {
                        m_image[i] = Color4(0, 0, 0, 0);
                        m_classes[i] = PIXEL_LIT;
                    }
                }
            }
    }
}

// Gives undecided texels that touch the decal's area the mean alpha of their decided neighbours,
// so the blur does not mix in empty texels at the border. Their class stays undecided: a filled
// texel never feeds another, and the fill reaches one texel out whatever the scan order.
void ShadowController::FillOutsidePixels() {
    static const int kNeighbours[8][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (int row = 0; row < N; ++row)
        for (int column = 0; column < N; ++column) {
            const int i = row * N + column;
            if (m_classes[i] != PIXEL_UNDECIDED) continue;
            int n = 0;
            float sum = 0.0f;
            for (const auto& o : kNeighbours) {
                const int r = row + o[0], c = column + o[1];
                if (r < 0 || r >= N || c < 0 || c >= N) continue;
                const int j = r * N + c;
                if (m_classes[j] == PIXEL_SHADOW || m_classes[j] == PIXEL_LIT) {
                    sum += m_image[j].a;
                    ++n;
                }
            }
            // The texel's own alpha is still 0 from the clearing, so this is a plain mean: two
            // neighbours at 0.6 and one at 0 give 1.2 / 3 = 0.4.
            if (n >= 1) m_image[i].a = (m_image[i].a + sum) / float(n);
        }
}

void ShadowController::BlurShadowImage() {
    auto A = [this](int row, int column) {
        // Past the image's edge the nearest border texel is repeated, so the border does not fade.
        return m_image[std::clamp(row, 0, N - 1) * N + std::clamp(column, 0, N - 1)].a;
    };
    for (int row = 0; row < N; ++row)
        for (int column = 0; column < N; ++column) {
            const int i = row * N + column;
            if (m_classes[i] != PIXEL_SHADOW && m_classes[i] != PIXEL_LIT) continue;
            // The weights add up to 4 * 0.05 + 0.4 + 4 * 0.1 = 1, so an evenly dark area keeps its
            // alpha.
            const float a = 0.05f * (A(row - 1, column - 1) + A(row + 1, column - 1) + A(row - 1, column + 1) +
                                     A(row + 1, column + 1)) +
                            0.4f * A(row, column) +
                            0.1f * (A(row + 1, column) + A(row - 1, column) + A(row, column + 1) + A(row, column - 1));
            m_image[i] = Color4(0, 0, 0, a);
        }
}

// Both callers have already emptied the material's texture slot, so after a false answer the decal
// has no texture, while m_image still holds the computed image.
bool ShadowController::SaveAndLoad() {
    SceneManager* scene = Scene();
    IMultiMediaDriver* driver = scene ? scene->GetDriver() : nullptr;
    if (!driver) return false;
    void* id = driver->CreateTexture(N, N, 0);
    if (!MadeTexture(id)) return false;
    const std::string path = ResolvedImagePath();
    bool ok = driver->FillLightMapTex(m_image.data(), id);
    ok = ok && !path.empty() && driver->SaveTexturetoFile(path.c_str(), id);
    // The file is what the decal shows: the texture made for it goes.
    driver->DeleteTexture(&id);
    if (!ok) return false;
    LoadShadowTexture();
    return true;
}

// The order is fixed: the fill needs the classes set by the bake, and the blur reads the filled
// border.
bool ShadowController::RebuildShadowImage() {
    if (!m_ready || !m_shadowEntity.Get()) return false;
    ClearShadowImage();
    BakeShadowImage();
    FillOutsidePixels();
    BlurShadowImage();
    return SaveAndLoad();
}

// Changes the darkness without casting rays again, by scaling the alpha of every texel.
bool ShadowController::UpdateAlpha(float alpha) {
    Entity* s = m_shadowEntity.Get();
    SceneManager* scene = Scene();
    Material* m = s ? s->GetMaterialAt(0) : nullptr;
    IMultiMediaDriver* driver = scene ? scene->GetDriver() : nullptr;
    // A shadow alpha of 0 left nothing to rescale from.
    if (!m || !driver || !m_ready || !(m_shadowAlpha > 0.0f) || !std::isfinite(alpha)) return false;
    if (m->textureHandles[0]) {
        // The image holds 64 x 64 texels: a texture of any other size is not read.
        unsigned long w = 0, h = 0;
        driver->GetTextureInfo(m->textureHandles[0], &w, &h);
        // The read has to come before the unloading below. Without a matching texture, the image
        // still held in m_image is rescaled.
        if (w == unsigned(N) && h == unsigned(N)) driver->GetLightMapTex(m_image.data(), m->textureHandles[0]);
    }
    if (ResourceManager* resources = scene->GetResourceManager(); resources && m->textures[0])
        resources->UnloadTexture(m->textures[0], true);
    m->textures[0] = nullptr;
    m->textureHandles[0] = nullptr;
    // Going from 0.5 to 0.25 gives a factor of 0.5, so a blurred texel of 0.4 becomes 0.2.
    const float factor = alpha / m_shadowAlpha;
    for (Color4& c : m_image) c.a *= factor;
    // Must change together with m_image, because the next call computes its factor from it.
    m_shadowAlpha = alpha;
    return SaveAndLoad();
}

}  // namespace VokD3D
