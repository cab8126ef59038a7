// A driver that draws nothing and remembers everything: every call with its
// arguments in order, deep copies of the records drawn, and the state a real
// driver keeps (matrices, lights, fog, ambient colour, textures, frames).
// Headless tests of the engine and the scene run against it. Answers are
// those of the real driver where a caller depends on them (the fixed answers
// of the interface, the free hardware lights, the texture failure handle,
// the pick ray) and settable where a test wants to steer them.
#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "engine/foundation/render/RenderRecords.h"
#include "engine/foundation/render/MultiMediaDriverBase.h"

namespace voktest {

using VokD3D::ADAPTERINFO;
using VokD3D::Color4;
using VokD3D::DEVICEINFO;
using VokD3D::E_MATERIAL_TYPE;
using VokD3D::E_VIDEO_DRIVER_FEATURE;
using VokD3D::HWND;
using VokD3D::Material;
using VokD3D::POINT;
using VokD3D::RECT;
using VokD3D::RenderOperation;
using VokD3D::S_LIGHT;
using VokD3D::SIZE;
using VokD3D::STextInfo;

// One call: the operation's name, its numeric arguments (bools, integers,
// floats and the contents of small float arrays, in order), its texts and
// its handles. Output arguments are not recorded.
struct DriverCall {
    std::string op;
    std::vector<double> args;
    std::vector<std::string> texts;
    std::vector<const void*> handles;
};

// Records every operation of the driver interface, made from the list in
// DriverOps.inc, so an operation added to the interface is recorded with
// nothing more to write: numbers (bools, integers, enums, floats, the members
// of a RECT, POINT or Color4) in order into args, texts (char pointers) into
// texts, other pointers into handles; reference parameters (outputs, or
// records a hand-written override copies) are not recorded. Then it answers
// as CMultiMediaDriverBase does. RecordingDriver overrides the operations
// whose record or answer differs (state a real driver keeps, arrays of known
// length, output buffers).
class CallRecorder : public VokD3D::CMultiMediaDriverBase {
public:
    // Every call in order (the const operations record too).
    mutable std::vector<DriverCall> calls;
    int CountOf(const std::string& op) const;
    const DriverCall* Last(const std::string& op) const;
    std::vector<std::string> OpNames() const;

#define VOK_DRIVER_OP(Ret, Name, Params, Args, Const, ...) Ret Name Params Const override;
#include "engine/foundation/render/DriverOps.inc"

protected:
    // Starts the record of one call.
    DriverCall& Record(const char* op) const;
};

// A record handed to Render, SetIrrLKRender or RenderPrimitive, with its
// arrays copied (the caller's may be gone by the time a test looks).
struct DrawnRecord {
    std::string op;         // "Render", "SetIrrLKRender" or "RenderPrimitive"
    bool accepted = false;  // passed the checks a real driver makes
    uint32_t primitiveType = 0;
    uint32_t vertexFormat = 0;
    uint32_t vertexCount = 0;
    std::vector<float> positions, normals, texCoords;  // texture-coordinate set 0
    uint32_t texCoordSize = 0;
    std::vector<uint32_t> colours;
    std::vector<uint16_t> indices;
    bool hasMaterial = false;
    Material material;
    bool hasWorld = false;
    float world[16] = {};
    bool is3D = false;  // a projection was set through SetMatrix, not Ortho
    bool inFrame = false;
};

struct FogState {
    bool set = false;
    unsigned mode = 0;
    float colour[4] = {};
    float start = 0, end = 0, density = 0;
};

class RecordingDriver : public CallRecorder {
public:
    RecordingDriver(int width = 800, int height = 600);
    ~RecordingDriver() override;

    // Installs RecordingDriver as what CreateMultiMediaDriver makes (and
    // restores the default on destruction of the guard).
    struct InstallAsFactory {
        InstallAsFactory();
        ~InstallAsFactory();
    };

    // ---- what happened ----------------------------------------------------
    std::vector<DrawnRecord> draws;
    std::vector<std::string> screenshots;
    void ClearLog();

    // ---- state as a real driver keeps it ------------------------------------
    bool initialized = false;
    bool inFrame = false;
    int framesPresented = 0;
    uint32_t clearColour = 0;
    float matrices[3][16] = {};  // world, projection, view as handed in
    bool matrixSet[3] = {};
    bool is3D = false;
    Material primitiveMaterial;
    bool hasPrimitiveMaterial = false;
    S_LIGHT lights[8];
    bool lightInUse[8] = {};
    bool lightOn[8] = {};
    Color4 ambient{0, 0, 0, 0};
    FogState fog;
    float viewport[4] = {};
    bool mipmap = true;
    unsigned long lastFrameFaces = 0;

    // ---- steering -----------------------------------------------------------
    bool initializeResult = true;   // what Initialize answers
    bool displayModeResult = true;  // what SetDisplayMode answers
    bool contextResult = true;      // false: CreateContext makes none
    bool deviceRunning = true;      // false: frames fail as with a closed window
    int fps = 60;
    int maxTextureSize = 4096;
    // Textures: names registered here load with their size; other names load
    // as 64 x 64 unless unknownTexturesLoad is false (then the failure handle).
    void AddTexture(const std::string& name, unsigned long width, unsigned long height);
    void AddMissingTexture(const std::string& name);
    bool unknownTexturesLoad = true;
    struct FakeTexture {
        std::string name;
        unsigned long width = 0, height = 0;
        bool fromMemory = false;
        bool dropped = false;
    };
    // The texture behind a handle this driver gave out, or null.
    FakeTexture* FindTexture(const void* handle);
    const std::deque<FakeTexture>& Textures() const { return m_textures; }

    // The operations whose record or answer is this driver's own: state a
    // real driver keeps, arrays of known length recorded element by element,
    // output buffers left out. Every other operation is CallRecorder's.
    using CallRecorder::Fog;
    using CallRecorder::PickRay;
    bool Initialize(HWND window) override;
    void Release() override;
    bool SetDisplayMode(HWND window, unsigned int width, unsigned int height, bool fullScreen, unsigned int bits,
                        bool flag) override;
    void* CreateContext(HWND window) override;
    bool GetDisplayMode(HWND window, unsigned long* width, unsigned long* height, bool* fullScreen, unsigned long* bits,
                        bool* flag) override;
    HWND GetCurrentWindow() override;
    bool BeginScene() override;
    bool EndScene() override;
    void AmbientLight(float r, float g, float b, float a) override;
    void ClearColor(float r, float g, float b, float a) override;
    void ClipPlane(unsigned int plane, const float* equation) override;
    void* CreateFontA(char* face, unsigned int height, unsigned int width, unsigned int weight) override;
    void* CreateFontA(const char* faceFile, const char* faceName, unsigned int height, unsigned int width,
                      unsigned int weight) override;
    void* CreateTextureFromFile(const char* name, unsigned long& width, unsigned long& height, E_MATERIAL_TYPE& type,
                                unsigned int flags) override;
    void* CreateTextureFromMemoryFile(const char* name, const void* data, int size, unsigned long& width,
                                      unsigned long& height, E_MATERIAL_TYPE& type, unsigned int flags) override;
    void DisableLight(unsigned int index) override;
    void EnableLight(unsigned int index) override;
    void Fog(unsigned int mode, const float* colour, float start, float end, float density) override;
    unsigned long GetNumFaces() override;
    void GetTextureInfo(void* texture, unsigned long* width, unsigned long* height) override;
    int GetFreeLight() override;
    void LoadMatrix(const float* m) override;
    void Materials(const float* ambient, const float* diffuse, const float* specular, const float* emissive,
                   float power) override;
    void MultMatrix(const float* m) override;
    void Ortho(float left, float right, float bottom, float top, float nearZ, float farZ) override;
    void PickRay(int x, int y, int width, int height, float* origin, float* direction, float* projection,
                 float* view) override;
    void SetViewPort(float left, float top, float right, float bottom) override;
    void Render(RenderOperation& op, Material* material, float* world) override;
    void RenderPrimitive(RenderOperation& op) override;
    // Kept for the RenderPrimitive records that follow (its type recorded).
    void SetMaterial(Material& material) override;
    void ScreenShot(const char* path) override;
    void SetLight(unsigned int index, unsigned int type, const float* diffuse, const float* specular,
                  const float* ambient, const float* position, const float* direction, float range, float falloff,
                  float attenuation0, float attenuation1, float attenuation2, float theta, float phi) override;
    void SetLight(unsigned int index, S_LIGHT& light) override;
    void SetMatrix(unsigned int kind, const float* m) override;
    void SetTextureMatrix(unsigned int stage, const float* m) override;
    bool UnProject(float winX, float winY, float winZ, const float* model, const float* projection, const int* viewport,
                   float* objX, float* objY, float* objZ) override;
    void GetMaxTextureSize(int& width, int& height) override;
    bool TranslateText(char* out, const char* text) override;
    bool SetMipmap(bool on) override;
    void AddIrrLight(unsigned int index, S_LIGHT& light) override;
    bool GetMatrixName(void* node, int index, char* out) override;
    bool GetMatrixTextureName(void* node, int index, int which, char* out, int textureFlag) override;
    bool SetIrrLKRender(RenderOperation& op, Material* material, float* world) override;
    void IrrDropTexture(void* texture) override;
    int GetFPS() override;

private:
    static void AddFloats(DriverCall& c, const float* values, int n);
    static void AddInts(DriverCall& c, const int* values, int n);
    static void AddLight(DriverCall& c, const S_LIGHT& l);
    bool Capture(RenderOperation& op, Material* material, float* world, bool outline);
    void* LoadTexture(const char* name, unsigned long& width, unsigned long& height, E_MATERIAL_TYPE& type,
                      bool fromMemory);
    void* NewHandle(const char* kind);

    int m_width, m_height;
    HWND m_window = nullptr;
    unsigned long m_frameFaces = 0;
    std::deque<FakeTexture> m_textures;
    struct Registered {
        std::string name;
        unsigned long width = 0, height = 0;
        bool missing = false;
    };
    std::vector<Registered> m_registered;
    std::deque<std::string> m_handles;  // cookies behind font and other handles
};

}  // namespace voktest
