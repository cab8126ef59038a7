// Demo of the runtime on its bundled data: the engine root reads the bundled
// engine ini, opens the game window and draws a lit scene of draw records
// through the multimedia driver (Irrlicht's OpenGL driver in a GLX child of
// the SDL window), among them a textured model from the demo's resource
// package. "--server" prints the settings of the engine in its
// server form instead.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/foundation/root/Engine.h"
#include "engine/foundation/core/Log.h"
#include "engine/foundation/assets/Mesh.h"
#include "engine/foundation/render/RenderRecords.h"
#include "engine/foundation/resource/ResourceManager.h"
#include "engine/foundation/math/Matrix4.h"
#include "engine/foundation/math/Quaternion.h"
#include "engine/scene/Camera.h"
#include "engine/scene/EffEntity.h"
#include "engine/scene/ParticleEntity.h"
#include "engine/scene/SceneManager.h"
#include "platform/GameWindow.h"
#include "platform/Platform.h"

using namespace VokD3D;

namespace {

struct Options {
    std::string ini = std::string(VOK_DEMO_DATA) + "/engine.ini";
    std::string logName = "vokdemo";
    bool server = false;
    long frames = -1;  // until the window is closed
    std::string screenshot;
    int width = 800, height = 600;
};

void Usage() {
    std::fprintf(stderr,
                 "usage: vokdemo [--ini PATH] [--log NAME] [--frames N] [--screenshot FILE] [--size WxH]\n"
                 "       vokdemo --server [--ini PATH] [--log NAME]\n"
                 "  --frames N        draw N frames, then exit (default: until the window is closed)\n"
                 "  --screenshot FILE save the last frame (.bmp, .png or .jpg)\n"
                 "  --server          print the engine settings of the server form; no window\n");
}

bool ParseArgs(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (!std::strcmp(a, "--ini") && hasValue) {
            o.ini = argv[++i];
        } else if (!std::strcmp(a, "--log") && hasValue) {
            o.logName = argv[++i];
        } else if (!std::strcmp(a, "--server")) {
            o.server = true;
        } else if (!std::strcmp(a, "--frames") && hasValue) {
            char* end = nullptr;
            o.frames = std::strtol(argv[++i], &end, 10);
            if (!end || *end || o.frames <= 0) return false;
        } else if (!std::strcmp(a, "--screenshot") && hasValue) {
            o.screenshot = argv[++i];
        } else if (!std::strcmp(a, "--size") && hasValue) {
            if (std::sscanf(argv[++i], "%dx%d", &o.width, &o.height) != 2 || o.width < 16 || o.height < 16 ||
                o.width > 8192 || o.height > 8192)
                return false;
        } else {
            return false;
        }
    }
    return true;
}

void PrintSettings(const CEngine& engine) {
    std::printf("engine ini:        %s (%s)\n", engine.m_szIniPath, engine.m_bConfigLoaded ? "read" : "not read");
    std::printf("project path:      %s\n", engine.m_szPrjPath);
    std::printf("form:              %s\n", engine.m_bClient ? "client" : "server");
    std::printf("bits per pixel:    %u\n", engine.m_nBitsPerPixel);
    std::printf("full screen:       %d\n", engine.m_nFullScreen);
    std::printf("shadow/effect:     %d/%d\n", engine.m_nShadow, engine.m_nEffect);
    std::printf("wireframe/mipmap:  %d/%d\n", engine.m_nWireframe, engine.m_nMipmap);
    std::printf("bloom/fps:         %d/%d\n", engine.m_nBloom, engine.m_nFps);
    std::printf("level of detail:   %g\n", engine.m_fLod);
    const char* pools[6] = {"mesh", "texture", "animation", "skeleton", "effect", "terrain"};
    for (int i = 0; i < 6; ++i) std::printf("%-9s buffer:  %d bytes\n", pools[i], engine.m_nPoolSize[i]);
    std::printf("outline colour:    %.3f %.3f %.3f %.3f\n", engine.m_fOutlineColour[0], engine.m_fOutlineColour[1],
                engine.m_fOutlineColour[2], engine.m_fOutlineColour[3]);
    std::printf("outline vector:    %g %g %g\n", engine.m_fOutlineVector[0], engine.m_fOutlineVector[1],
                engine.m_fOutlineVector[2]);
    std::printf("volume:            %d (ambient %d, effects %d)\n", engine.m_nVolume, engine.m_nAmbientVolume,
                engine.m_nEffectsVolume);
    std::printf("camera object mode %d, clear depth %d\n", engine.m_nObjectMode, engine.m_nClearZBuffer);
}

// ---- the scene: draw records with their own arrays -------------------------

struct Shape {
    std::vector<float> positions, normals;
    std::vector<uint32_t> colours;
    std::vector<uint16_t> indices;
    uint32_t primitive = RENDER_TRIANGLE_LIST;
    RenderOperation op;

    RenderOperation& Record() {
        op = RenderOperation();
        op.primitiveType = primitive;
        op.vertexFormat = VERTEX_POSITION | VERTEX_COLOUR | (normals.empty() ? 0u : VERTEX_NORMAL);
        op.vertexCount = static_cast<uint32_t>(positions.size() / 3);
        op.positions = positions.data();
        op.normals = normals.empty() ? nullptr : normals.data();
        op.colours = colours.data();
        op.indexed = 1;
        op.indexCount = static_cast<uint32_t>(indices.size());
        op.indices = indices.data();
        return op;
    }
    void Vertex(float x, float y, float z, float nx, float ny, float nz, uint32_t colour) {
        positions.insert(positions.end(), {x, y, z});
        normals.insert(normals.end(), {nx, ny, nz});
        colours.push_back(colour);
    }
};

// A unit cube, one colour per face, four vertices per face for flat normals.
Shape Cube(const uint32_t faceColours[6]) {
    Shape m;
    static const float n[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (int f = 0; f < 6; ++f) {
        // Two axes spanning the face.
        float u[3] = {n[f][1], n[f][2], n[f][0]};
        float v[3] = {n[f][1] * u[2] - n[f][2] * u[1], n[f][2] * u[0] - n[f][0] * u[2],
                      n[f][0] * u[1] - n[f][1] * u[0]};
        const uint16_t base = static_cast<uint16_t>(m.positions.size() / 3);
        const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        for (const auto& c : corners)
            m.Vertex(0.5f * (n[f][0] + c[0] * u[0] + c[1] * v[0]), 0.5f * (n[f][1] + c[0] * u[1] + c[1] * v[1]),
                     0.5f * (n[f][2] + c[0] * u[2] + c[1] * v[2]), n[f][0], n[f][1], n[f][2], faceColours[f]);
        m.indices.insert(m.indices.end(), {base, static_cast<uint16_t>(base + 1), static_cast<uint16_t>(base + 2), base,
                                           static_cast<uint16_t>(base + 2), static_cast<uint16_t>(base + 3)});
    }
    return m;
}

// A ground of n x n cells in two colours, as one triangle strip per row
// joined by repeated indices.
Shape Ground(int n, float size) {
    Shape m;
    m.primitive = RENDER_TRIANGLE_LIST;
    const float step = size / static_cast<float>(n);
    for (int z = 0; z < n; ++z)
        for (int x = 0; x < n; ++x) {
            const uint32_t colour = ((x + z) & 1) ? 0xFF3C7A3Cu : 0xFF5FA85Fu;
            const float x0 = -size / 2 + static_cast<float>(x) * step, z0 = -size / 2 + static_cast<float>(z) * step;
            const uint16_t base = static_cast<uint16_t>(m.positions.size() / 3);
            m.Vertex(x0, 0, z0, 0, 1, 0, colour);
            m.Vertex(x0 + step, 0, z0, 0, 1, 0, colour);
            m.Vertex(x0 + step, 0, z0 + step, 0, 1, 0, colour);
            m.Vertex(x0, 0, z0 + step, 0, 1, 0, colour);
            m.indices.insert(m.indices.end(), {base, static_cast<uint16_t>(base + 1), static_cast<uint16_t>(base + 2),
                                               base, static_cast<uint16_t>(base + 2), static_cast<uint16_t>(base + 3)});
        }
    return m;
}

// The outline of the ground as a line strip.
Shape Border(float half) {
    Shape m;
    m.primitive = RENDER_LINE_STRIP;
    const float y = 0.01f;
    for (const auto& c : {std::pair{-half, -half}, {half, -half}, {half, half}, {-half, half}, {-half, -half}})
        m.Vertex(c.first, y, c.second, 0, 1, 0, 0xFFFFFF00u);
    for (uint16_t i = 0; i < 5; ++i) m.indices.push_back(i);
    return m;
}

// A right-handed view: the camera at eye looks at target (down its -z).
Matrix4 LookAt(const Vector3& eye, const Vector3& target, const Vector3& up) {
    Vector3 z = eye - target;
    z.Normalize();
    Vector3 x = up.CrossProduct(z);
    x.Normalize();
    const Vector3 y = z.CrossProduct(x);
    return Matrix4(x.x, x.y, x.z, -x.DotProduct(eye), y.x, y.y, y.z, -y.DotProduct(eye), z.x, z.y, z.z,
                   -z.DotProduct(eye), 0, 0, 0, 1);
}

// Draw records over a model's sub-meshes: the arrays stay the mesh's own.
struct ModelRecords {
    std::vector<RenderOperation> ops;
    std::vector<Material> materials;
    std::vector<Resource*> textures;
};

// Builds one record per drawable sub-mesh of `mesh` with its material and
// texture from the engine's pools; false when the model has nothing to draw.
bool BuildModel(ResourceManager& resources, VokD3D::Mesh& mesh, ModelRecords& out) {
    const int count = mesh.GetSubMeshCount();
    for (int i = 0; i < count; ++i) {
        SubMesh* sub = mesh.GetSubMesh(i);
        if (!sub || sub->m_nNodeOnly || !sub->m_geometry.positions || sub->m_nFaceCount == 0) continue;
        const GeometryRecord& g = sub->m_geometry;
        RenderOperation op;
        op.primitiveType = RENDER_TRIANGLE_LIST;
        op.vertexFormat = VERTEX_POSITION;
        op.vertexCount = g.vertexCount;
        op.positions = g.positions;
        if (g.hasNormals && g.normals) {
            op.vertexFormat |= VERTEX_NORMAL;
            op.normals = g.normals;
        }
        if (g.texCoordSetCount > 0 && g.texCoords[0]) {
            op.vertexFormat |= VERTEX_TEXCOORD;
            op.texCoordSetCount = 1;
            op.texCoordSizes[0] = g.texCoordSizes[0];
            op.texCoords[0] = g.texCoords[0];
        }
        op.indexed = 1;
        op.indexCount = static_cast<uint32_t>(sub->m_nFaceCount) * 3;
        op.indices = sub->m_pFaces;

        Material m;
        m.cullMode = 1;
        if (MeshMaterial* mm = mesh.GetMaterial(sub->m_nMaterial)) {
            m.ambient = mm->m_ambient;
            m.diffuse = mm->m_diffuse;
            m.specular = mm->m_specular;
            m.emissive = mm->m_emissive;
            m.power = 16;
            if (!mm->m_textureNames.empty() && !mm->m_textureNames[0].empty()) {
                Resource* texture = resources.LoadTexture(mm->m_textureNames[0].c_str(), 0);
                if (!texture) {
                    std::fprintf(stderr, "vokdemo: texture %s did not load\n", mm->m_textureNames[0].c_str());
                    return false;
                }
                out.textures.push_back(texture);
                m.textureHandles[0] = texture->GetHandle();
            }
        }
        out.ops.push_back(op);
        out.materials.push_back(m);
    }
    return !out.ops.empty();
}

// A blue fountain built in code: particles thrown up in a cone, slowing,
// growing and fading.
ParticleDefinition FountainDefinition() {
    ParticleDefinition d;
    d.particleCount = 80;
    d.flags = PARTICLE_MOTION | PARTICLE_SIZE | PARTICLE_COLOUR;
    d.lifetime = 2.0f;
    d.rate = 60.0f;
    d.coneAngle = 12.0f;
    d.initialVelocity = Vector3(0, 3.2f, 0);
    d.billboardWidth = d.billboardHeight = 0.25f;
    d.cornerA = Vector3(-0.1f, 0, -0.1f);
    d.cornerB = Vector3(0.1f, 0.05f, 0.1f);
    d.startBlock.acceleration = d.endBlock.acceleration = Vector3(0, -2.5f, 0);
    d.startBlock.colour[0] = 0.5f;
    d.startBlock.colour[1] = 0.8f;
    d.startBlock.duration = 1.0f;
    d.endBlock.colour[0] = 0.2f;
    d.endBlock.colour[1] = 0.4f;
    d.endBlock.colour[3] = 0.0f;
    d.endBlock.size = Vector3(2.5f, 2.5f, 2.5f);
    return d;
}

// Draws the quads a particle entity wrote for this frame (its billboard
// entity's own geometry, in world coordinates).
void DrawParticles(IMultiMediaDriver* driver, ParticleEntity* particles) {
    Entity* board = particles ? particles->GetModelEntity() : nullptr;
    if (!board || !board->GetMaterialAt(0)) return;
    RenderOperation op;
    board->GetRenderOperation(&op);
    if (op.vertexCount == 0) return;
    Material m = *board->GetMaterialAt(0);
    m.type = EMT_ENGINE_VERTEX_ALPHA;
    m.lighting = 1;
    m.cullMode = 1;
    m.depthWrite = 1;
    Matrix4 identity = Matrix4::IDENTITY;
    driver->Render(op, &m, &identity.m[0][0]);
}

int RunWindow(const Options& o) {
    if (!vokplat::DisplayAvailable()) {
        std::fprintf(stderr, "vokdemo: no X display (run under Xvfb, or use --server)\n");
        return 1;
    }
    CEngine engine;
    if (!engine.SetIniFile(o.ini.c_str())) {
        std::fprintf(stderr, "vokdemo: ini path too long\n");
        return 1;
    }
    engine.SetPrjPath(o.ini.c_str());
    // The resource packages lie beside the ini.
    engine.SetProjectPrefix(engine.m_szPrjPath);
    engine.SetViewSize(o.width, o.height, false);
    if (engine.Initialize(true) != 0) {
        std::fprintf(stderr, "vokdemo: engine initialisation failed\n");
        return 1;
    }
    engine.SetViewSize(o.width, o.height, false);  // the ini does not set the window size
    IMultiMediaDriver* driver = engine.GetMultiMediaDriver();
    if (!driver) {
        std::fprintf(stderr, "vokdemo: no multimedia driver\n");
        return 1;
    }

    vokplat::GameWindowOptions wo;
    wo.width = o.width;
    wo.height = o.height;
    vokplat::GameWindow* window = vokplat::CreateGameWindow("VokGame demo", wo);
    if (!window) {
        std::fprintf(stderr, "vokdemo: %s\n", vokplat::LastWindowError().c_str());
        return 1;
    }
    HWND hwnd = window;
    int status = 0;
    ModelRecords crate;
    Resource* crateMesh = nullptr;
    if (!driver->Initialize(hwnd) ||
        engine.SetDisplay(hwnd, static_cast<unsigned>(o.width), static_cast<unsigned>(o.height), engine.m_nBitsPerPixel,
                          false) != 0) {
        std::fprintf(stderr, "vokdemo: the OpenGL device could not be opened in the window\n");
        status = 1;
    } else if (!(crateMesh = engine.GetResourceManager()->LoadMesh("models\\crate.tms", 0)) ||
               !BuildModel(*engine.GetResourceManager(), *static_cast<VokD3D::Mesh*>(crateMesh), crate)) {
        std::fprintf(stderr, "vokdemo: the crate model did not load from %sresource.zip\n", engine.m_szPrjPath);
        status = 1;
    } else {
        driver->ClearColor(0.45f, 0.62f, 0.85f, 1.0f);
        const uint32_t warm[6] = {0xFFE05A3Cu, 0xFFE05A3Cu, 0xFFF0C040u, 0xFFF0C040u, 0xFFC8503Cu, 0xFFC8503Cu};
        const uint32_t cool[6] = {0xFF3C78E0u, 0xFF3C78E0u, 0xFF50C8F0u, 0xFF50C8F0u, 0xFF3C50C8u, 0xFF3C50C8u};
        Shape cubes[2] = {Cube(warm), Cube(cool)};
        Shape ground = Ground(12, 12.0f);
        Shape border = Border(6.0f);
        Shape overlay;  // an orthographic panel in the corner, drawn unindexed
        std::vector<float> overlayUv = {0, 0, 1, 0, 0, 1, 1, 1};
        for (const auto& c : {std::pair{12.0f, 12.0f}, {172.0f, 12.0f}, {12.0f, 52.0f}, {172.0f, 52.0f}})
            overlay.Vertex(c.first, c.second, 0, 0, 0, 1, 0xC0202020u);

        Material lit;
        lit.cullMode = 1;
        lit.ambient = Color4(0.35f, 0.35f, 0.35f, 1);
        lit.specular = Color4(0.3f, 0.3f, 0.3f, 1);
        lit.power = 16;
        Material flat = lit;
        flat.lighting = 1;
        Material panel;
        panel.lighting = 1;
        panel.fog = 1;
        panel.depthTest = 1;
        panel.cullMode = 1;
        panel.type = EMT_ENGINE_VERTEX_ALPHA;

        Matrix4 projection;
        projection.SetPerspectiveFov(55.0f, static_cast<float>(o.width) / static_cast<float>(o.height), 0.3f, 60.0f);
        const float fogColour[4] = {0.45f, 0.62f, 0.85f, 1.0f};

        // Particles from the scene: a fountain built in code and an effect
        // entity read from the package ("effects\\sparks.oce"), whose
        // particle part starts on its clock. Their quads face the scene's
        // camera of space 0, which follows the demo's eye.
        SceneManager* scene = engine.GetSceneManager();
        Camera* sceneCamera = scene->CreateCamera(0, "demo");
        sceneCamera->SetSpaceId(0);
        ParticleEntity* fountain = scene->CreateParticleEntity("fountain", 0, 3, 0);
        fountain->CreateFromDefinition(FountainDefinition(), nullptr, "fountain");
        fountain->Translate(Vector3(-3.5f, 0.05f, 3.5f));
        fountain->Reset();
        EffEntity* sparks = scene->CreateEffEntity("sparks", 0, 3, 0);
        sparks->Translate(Vector3(3.5f, 0.05f, -3.5f));
        if (!sparks->Create(0, "effects\\sparks.oce", "sparks.effect", 0))
            std::fprintf(stderr, "vokdemo: the effect effects\\sparks.oce did not load\n");

        long frame = 0;
        while (o.frames < 0 || frame < o.frames) {
            if (!vokplat::PumpGameWindow(window)) break;
            if (!driver->BeginScene()) break;
            const bool last = o.frames > 0 && frame == o.frames - 1;
            if (last && !o.screenshot.empty()) driver->ScreenShot(o.screenshot.c_str());

            // Frame-count animation: a screenshot of frame N is always the same.
            const float t = static_cast<float>(frame) * 0.03f;
            driver->SetViewPort(0, 0, static_cast<float>(o.width), static_cast<float>(o.height));
            driver->SetMatrix(1, &projection.m[0][0]);
            const Vector3 eye(7.0f * std::sin(0.4f + t * 0.2f), 4.0f, 7.0f * std::cos(0.4f + t * 0.2f));
            const Matrix4 view = LookAt(eye, Vector3(0, 0.5f, 0), Vector3(0, 1, 0));
            driver->SetMatrix(2, &view.m[0][0]);
            driver->AmbientLight(0.25f, 0.25f, 0.3f, 1.0f);
            S_LIGHT sun;
            sun.type = LIGHT_DIRECTIONAL;
            sun.diffuse = Color4(1.0f, 0.95f, 0.85f, 1);
            sun.specular = Color4(1, 1, 1, 1);
            sun.direction = Vector3(0.4f, 1.0f, 0.3f);  // towards the light
            driver->SetLight(0, sun);
            S_LIGHT lamp;
            lamp.type = LIGHT_POINT;
            lamp.diffuse = Color4(0.2f, 0.5f, 1.0f, 1);
            lamp.position = Vector3(0, 1.2f, 0);
            lamp.range = 6;
            lamp.attenuation0 = 1;
            lamp.attenuation1 = 0.3f;
            driver->SetLight(1, lamp);
            driver->Fog(1, fogColour, 8.0f, 30.0f, 0.0f);

            Matrix4 world = Matrix4::IDENTITY;
            driver->Render(ground.Record(), &lit, &world.m[0][0]);
            driver->Render(border.Record(), &flat, &world.m[0][0]);
            for (int i = 0; i < 4; ++i) {
                Quaternion spin;
                spin.FromAngleAxis(t + static_cast<float>(i) * 1.57f, Vector3(0.3f, 1.0f, 0.2f).Normalize());
                const float a = static_cast<float>(i) * 1.5708f + t * 0.5f;
                world.MakeTransform(Vector3(3.0f * std::cos(a), 0.8f, 3.0f * std::sin(a)), Vector3(1.2f, 1.2f, 1.2f),
                                    spin);
                driver->Render(cubes[i & 1].Record(), &lit, &world.m[0][0]);
            }
            // The textured crate from the resource package, turning slowly
            // in the middle of the ground.
            Quaternion turn;
            turn.FromAngleAxis(t * 0.4f, Vector3(0, 1, 0));
            world.MakeTransform(Vector3(0, 0.9f, 0), Vector3(1.6f, 1.6f, 1.6f), turn);
            for (size_t i = 0; i < crate.ops.size(); ++i)
                driver->Render(crate.ops[i], &crate.materials[i], &world.m[0][0]);

            sceneCamera->SetPosition(eye);
            sceneCamera->LookAt(Vector3(0, 0.5f, 0));
            const float dt = 1.0f / 30.0f;
            fountain->PreUpdate(dt);
            sparks->PreUpdate(dt);
            DrawParticles(driver, fountain);
            for (int i = 0; i < sparks->GetPartCount(); ++i)
                if (ParticleEntity* part = sparks->GetPart(i)->particle.Get()) {
                    part->PreUpdate(dt);
                    DrawParticles(driver, part);
                }

            // The two-dimensional pass: an unindexed quad in window pixels.
            driver->Ortho(0, static_cast<float>(o.width), static_cast<float>(o.height), 0, 0.3f, 60.0f);
            RenderOperation& quad = overlay.Record();
            quad.indexed = 0;
            quad.indexCount = 0;
            quad.indices = nullptr;
            quad.texCoordSetCount = 1;
            quad.texCoordSizes[0] = 2;
            quad.texCoords[0] = overlayUv.data();
            quad.vertexFormat |= VERTEX_TEXCOORD;
            Matrix4 identity = Matrix4::IDENTITY;
            driver->Render(quad, &panel, &identity.m[0][0]);

            if (!driver->EndScene()) break;
            ++frame;
        }
        std::printf("frames drawn:      %ld (%lu primitives in the last)\n", frame, driver->GetNumFaces());
        if (!o.screenshot.empty()) {
            const bool written = vokplat::FileExists(o.screenshot.c_str());
            std::printf("screenshot:        %s%s\n", o.screenshot.c_str(), written ? "" : " (not written)");
            if (!written) status = 1;
        }
    }
    // The scene's objects go before the resources they use.
    if (engine.GetSceneManager()) engine.GetSceneManager()->Reset();
    for (Resource* texture : crate.textures) engine.GetResourceManager()->UnloadTexture(texture, false);
    if (crateMesh) engine.GetResourceManager()->UnloadMesh(crateMesh, false);
    // The device lives inside the window: close it first.
    driver->Release();
    vokplat::DestroyGameWindow(window);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!ParseArgs(argc, argv, o)) {
        Usage();
        return 2;
    }
    PLog(0)->SetPrjName(o.logName.c_str(), true);
    PLog(0)->Output(LOGSINK_FILE, LOG_INFO, "vokdemo starting with %s", o.ini.c_str());

    int status = 0;
    if (o.server) {
        CEngine engine;
        if (!engine.SetIniFile(o.ini.c_str())) {
            std::fprintf(stderr, "vokdemo: ini path too long\n");
            return 1;
        }
        engine.SetPrjPath(o.ini.c_str());
        if (engine.Initialize(false) != 0) {
            std::fprintf(stderr, "vokdemo: engine initialisation failed\n");
            return 1;
        }
        PrintSettings(engine);
    } else {
        status = RunWindow(o);
    }
    PLog(0)->Output(LOGSINK_FILE, LOG_INFO, "vokdemo finished");
    std::printf("log file:          %s/%s\n", vokplat::CurrentDirectory().c_str(), PLog(0)->GetCurrentFileName());
    return status;
}
