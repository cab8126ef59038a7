#include "tests/support/RecordingDriver.h"

#include <algorithm>
#include <cstring>

namespace voktest {

using namespace VokD3D;

namespace {
VokD3D::IMultiMediaDriver* CreateRecording(int width, int height) { return new RecordingDriver(width, height); }

std::string Lower(std::string s) {
    for (char& ch : s) ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
    return s;
}

// The kind the loaders report: by the text from the name's first dot.
void ReportKind(const std::string& name, bool fromMemory, E_MATERIAL_TYPE& type) {
    const size_t dot = name.find('.');
    if (dot == std::string::npos) return;
    const std::string ext = name.substr(dot);
    if (ext == ".png" || ext == ".PNG") type = EMT_ENGINE_ALPHA_CHANNEL;
    if (ext == ".tga" || ext == ".TGA") type = fromMemory ? EMT_ENGINE_ADD_COLOR : EMT_ENGINE_ALPHA_CHANNEL;
}
}  // namespace

RecordingDriver::InstallAsFactory::InstallAsFactory() { SetMultiMediaDriverCreator(CreateRecording); }
RecordingDriver::InstallAsFactory::~InstallAsFactory() { SetMultiMediaDriverCreator(nullptr); }

RecordingDriver::RecordingDriver(int width, int height) : m_width(width), m_height(height) {}
RecordingDriver::~RecordingDriver() = default;

int RecordingDriver::CountOf(const std::string& op) const {
    return static_cast<int>(std::count_if(calls.begin(), calls.end(), [&](const DriverCall& c) { return c.op == op; }));
}

const DriverCall* RecordingDriver::Last(const std::string& op) const {
    for (auto it = calls.rbegin(); it != calls.rend(); ++it)
        if (it->op == op) return &*it;
    return nullptr;
}

std::vector<std::string> RecordingDriver::OpNames() const {
    std::vector<std::string> names;
    names.reserve(calls.size());
    for (const DriverCall& c : calls) names.push_back(c.op);
    return names;
}

void RecordingDriver::ClearLog() {
    calls.clear();
    draws.clear();
    screenshots.clear();
}

DriverCall& RecordingDriver::Begin(const char* op) {
    calls.emplace_back();
    calls.back().op = op;
    return calls.back();
}

void RecordingDriver::AddFloats(DriverCall& c, const float* values, int n) {
    if (!values) return;
    for (int i = 0; i < n; ++i) c.args.push_back(values[i]);
}

void RecordingDriver::AddInts(DriverCall& c, const int* values, int n) {
    if (!values) return;
    for (int i = 0; i < n; ++i) c.args.push_back(values[i]);
}

void RecordingDriver::AddRect(DriverCall& c, const RECT& r) {
    c.args.insert(c.args.end(), {static_cast<double>(r.left), static_cast<double>(r.top), static_cast<double>(r.right),
                                 static_cast<double>(r.bottom)});
}

void RecordingDriver::AddLight(DriverCall& c, const S_LIGHT& l) {
    c.args.push_back(l.type);
    for (const Color4* col : {&l.diffuse, &l.specular, &l.ambient})
        c.args.insert(c.args.end(), {col->r, col->g, col->b, col->a});
    c.args.insert(c.args.end(), {l.position.x, l.position.y, l.position.z, l.direction.x, l.direction.y, l.direction.z,
                                 l.range, l.falloff, l.attenuation0, l.attenuation1, l.attenuation2, l.theta, l.phi});
}

bool RecordingDriver::Capture(RenderOperation& op, Material* material, float* world, bool outline) {
    DrawnRecord d;
    d.op = outline ? "SetIrrLKRender" : (world || material ? "Render" : calls.back().op);
    d.accepted = op.IsDrawable() && op.positions != nullptr;
    if (d.accepted && op.indices && op.indexCount > 0)
        d.accepted = *std::max_element(op.indices, op.indices + op.indexCount) < op.vertexCount;
    d.primitiveType = op.primitiveType;
    d.vertexFormat = op.vertexFormat;
    d.vertexCount = op.vertexCount;
    const size_t n = op.vertexCount;
    if (op.positions) d.positions.assign(op.positions, op.positions + 3 * n);
    if (op.normals) d.normals.assign(op.normals, op.normals + 3 * n);
    d.texCoordSize = op.texCoordSizes[0];
    if (op.texCoords[0] && op.texCoordSizes[0] > 0)
        d.texCoords.assign(op.texCoords[0], op.texCoords[0] + op.texCoordSizes[0] * n);
    if (op.colours) d.colours.assign(op.colours, op.colours + n);
    if (op.indices) d.indices.assign(op.indices, op.indices + op.indexCount);
    if (material) {
        d.hasMaterial = true;
        d.material = *material;
        d.material.id = material->id;
        d.material.state12 = material->state12;
    }
    if (world) {
        d.hasWorld = true;
        std::copy(world, world + 16, d.world);
        if (!outline) {
            std::copy(world, world + 16, matrices[0]);
            matrixSet[0] = true;
        }
    }
    d.is3D = is3D;
    d.inFrame = inFrame;
    if (d.accepted && inFrame) {
        const uint32_t count = op.indices ? op.indexCount : op.vertexCount;
        m_frameFaces += op.primitiveType == 3 ? count / 2 : count / 3;
    }
    draws.push_back(std::move(d));
    return draws.back().accepted;
}

void RecordingDriver::AddTexture(const std::string& name, unsigned long width, unsigned long height) {
    m_registered.push_back({Lower(name), width, height, false});
}

void RecordingDriver::AddMissingTexture(const std::string& name) { m_registered.push_back({Lower(name), 0, 0, true}); }

RecordingDriver::FakeTexture* RecordingDriver::FindTexture(const void* handle) {
    for (FakeTexture& t : m_textures)
        if (&t == handle) return &t;
    return nullptr;
}

void* RecordingDriver::LoadTexture(const char* name, unsigned long& width, unsigned long& height, E_MATERIAL_TYPE& type,
                                   bool fromMemory) {
    if (!name || !*name) return kFailedTexture;
    const std::string key = Lower(name);
    unsigned long w = 64, h = 64;
    bool known = false;
    for (const Registered& r : m_registered) {
        if (r.name != key) continue;
        if (r.missing) return kFailedTexture;
        w = r.width;
        h = r.height;
        known = true;
    }
    if (!known && !unknownTexturesLoad) return kFailedTexture;
    m_textures.push_back({name, w, h, fromMemory, false});
    width = w;
    height = h;
    ReportKind(name, fromMemory, type);
    return &m_textures.back();
}

void* RecordingDriver::NewHandle(const char* kind) {
    m_handles.emplace_back(kind);
    return &m_handles.back();
}

bool RecordingDriver::Initialize(HWND window) {
    DriverCall& rec = Begin("Initialize");
    rec.handles.push_back(window);
    m_window = window;
    initialized = initializeResult;
    return initializeResult;
}

void RecordingDriver::Release() {
    Begin("Release");
    initialized = false;
    inFrame = false;
}

int RecordingDriver::Check() {
    Begin("Check");
    return CMultiMediaDriverBase::Check();
}

unsigned long RecordingDriver::QueryFeature(E_VIDEO_DRIVER_FEATURE feature) {
    DriverCall& rec = Begin("QueryFeature");
    rec.args.push_back(static_cast<double>(feature));
    return CMultiMediaDriverBase::QueryFeature(feature);
}

int RecordingDriver::Reset() {
    Begin("Reset");
    return CMultiMediaDriverBase::Reset();
}

bool RecordingDriver::SelectAdapterDevice(unsigned int adapter, unsigned int device) {
    DriverCall& rec = Begin("SelectAdapterDevice");
    rec.args.push_back(static_cast<double>(adapter));
    rec.args.push_back(static_cast<double>(device));
    return CMultiMediaDriverBase::SelectAdapterDevice(adapter, device);
}

bool RecordingDriver::SetDisplayMode(HWND window, unsigned int width, unsigned int height, bool fullScreen,
                                     unsigned int bits, bool flag) {
    DriverCall& rec = Begin("SetDisplayMode");
    rec.handles.push_back(window);
    rec.args.insert(rec.args.end(),
                    {static_cast<double>(width), static_cast<double>(height), static_cast<double>(fullScreen),
                     static_cast<double>(bits), static_cast<double>(flag)});
    return true;
}

bool RecordingDriver::GetDisplayMode(HWND window, unsigned long* width, unsigned long* height, bool*, unsigned long*,
                                     bool*) {
    DriverCall& rec = Begin("GetDisplayMode");
    rec.handles.push_back(window);
    if (width) *width = static_cast<unsigned long>(m_width);
    if (height) *height = static_cast<unsigned long>(m_height);
    return true;
}

void* RecordingDriver::CreateContext(HWND window) {
    DriverCall& rec = Begin("CreateContext");
    rec.handles.push_back(window);
    return CMultiMediaDriverBase::CreateContext(window);
}

bool RecordingDriver::DeleteContext(void** context) {
    DriverCall& rec = Begin("DeleteContext");
    rec.handles.push_back(context);
    return CMultiMediaDriverBase::DeleteContext(context);
}

void* RecordingDriver::GetCurrentContext() {
    Begin("GetCurrentContext");
    return CMultiMediaDriverBase::GetCurrentContext();
}

bool RecordingDriver::SetCurrentContext(void* context) {
    DriverCall& rec = Begin("SetCurrentContext");
    rec.handles.push_back(context);
    return CMultiMediaDriverBase::SetCurrentContext(context);
}

HWND RecordingDriver::GetCurrentWindow() {
    Begin("GetCurrentWindow");
    return m_window;
}

bool RecordingDriver::BeginScene() {
    Begin("BeginScene");
    if (!initialized || !deviceRunning) return false;
    inFrame = true;
    m_frameFaces = 0;
    return true;
}

bool RecordingDriver::EndScene() {
    Begin("EndScene");
    const bool ok = initialized && deviceRunning;
    inFrame = false;
    if (ok) {
        ++framesPresented;
        lastFrameFaces = m_frameFaces;
    }
    return ok;
}

bool RecordingDriver::BeginBloom() {
    Begin("BeginBloom");
    return CMultiMediaDriverBase::BeginBloom();
}

bool RecordingDriver::EndBloom() {
    Begin("EndBloom");
    return CMultiMediaDriverBase::EndBloom();
}

bool RecordingDriver::IsRendering() {
    Begin("IsRendering");
    return CMultiMediaDriverBase::IsRendering();
}

bool RecordingDriver::PresentScene(bool wait) {
    DriverCall& rec = Begin("PresentScene");
    rec.args.push_back(static_cast<double>(wait));
    return CMultiMediaDriverBase::PresentScene(wait);
}

void RecordingDriver::PlayMedia(char* file, int mode, double start, void*& media, long& width, long& height) {
    DriverCall& rec = Begin("PlayMedia");
    rec.texts.push_back(file ? file : "(null)");
    rec.args.push_back(static_cast<double>(mode));
    rec.args.push_back(static_cast<double>(start));
    CMultiMediaDriverBase::PlayMedia(file, mode, start, media, width, height);
}

const char* RecordingDriver::GetErrorString() {
    Begin("GetErrorString");
    return CMultiMediaDriverBase::GetErrorString();
}

void RecordingDriver::SetMipMap(unsigned int level) {
    DriverCall& rec = Begin("SetMipMap");
    rec.args.push_back(static_cast<double>(level));
    CMultiMediaDriverBase::SetMipMap(level);
}

void RecordingDriver::SetTextureFilter(unsigned int filter) {
    DriverCall& rec = Begin("SetTextureFilter");
    rec.args.push_back(static_cast<double>(filter));
    CMultiMediaDriverBase::SetTextureFilter(filter);
}

bool RecordingDriver::CheckTextureHollow(void* texture, int x, int y) {
    DriverCall& rec = Begin("CheckTextureHollow");
    rec.handles.push_back(texture);
    rec.args.push_back(static_cast<double>(x));
    rec.args.push_back(static_cast<double>(y));
    return CMultiMediaDriverBase::CheckTextureHollow(texture, x, y);
}

void RecordingDriver::SetMaterial(Material& material) {
    Begin("SetMaterial");
    CMultiMediaDriverBase::SetMaterial(material);
}

void RecordingDriver::SetCameraPosition(float x, float y, float z) {
    DriverCall& rec = Begin("SetCameraPosition");
    rec.args.push_back(static_cast<double>(x));
    rec.args.push_back(static_cast<double>(y));
    rec.args.push_back(static_cast<double>(z));
    CMultiMediaDriverBase::SetCameraPosition(x, y, z);
}

void RecordingDriver::AlphaFunc(unsigned int func, float reference) {
    DriverCall& rec = Begin("AlphaFunc");
    rec.args.push_back(static_cast<double>(func));
    rec.args.push_back(static_cast<double>(reference));
    CMultiMediaDriverBase::AlphaFunc(func, reference);
}

void RecordingDriver::AmbientLight(float r, float g, float b, float a) {
    DriverCall& rec = Begin("AmbientLight");
    rec.args.insert(rec.args.end(), {r, g, b, a});
    ambient = Color4(r, g, b, a);
}

void RecordingDriver::AntiAlias(bool on) {
    DriverCall& rec = Begin("AntiAlias");
    rec.args.push_back(static_cast<double>(on));
    CMultiMediaDriverBase::AntiAlias(on);
}

void RecordingDriver::Begin(unsigned int mode) {
    DriverCall& rec = Begin("Begin");
    rec.args.push_back(static_cast<double>(mode));
    CMultiMediaDriverBase::Begin(mode);
}

void RecordingDriver::BlendFunc(unsigned int source, unsigned int destination) {
    DriverCall& rec = Begin("BlendFunc");
    rec.args.push_back(static_cast<double>(source));
    rec.args.push_back(static_cast<double>(destination));
    CMultiMediaDriverBase::BlendFunc(source, destination);
}

void RecordingDriver::BeginStat() {
    Begin("BeginStat");
    CMultiMediaDriverBase::BeginStat();
}

void RecordingDriver::Clear(unsigned int flags) {
    DriverCall& rec = Begin("Clear");
    rec.args.push_back(static_cast<double>(flags));
    CMultiMediaDriverBase::Clear(flags);
}

void RecordingDriver::ClearAccum(float r, float g, float b, float a) {
    DriverCall& rec = Begin("ClearAccum");
    rec.args.push_back(static_cast<double>(r));
    rec.args.push_back(static_cast<double>(g));
    rec.args.push_back(static_cast<double>(b));
    rec.args.push_back(static_cast<double>(a));
    CMultiMediaDriverBase::ClearAccum(r, g, b, a);
}

void RecordingDriver::ClearColor(float r, float g, float b, float a) {
    DriverCall& rec = Begin("ClearColor");
    rec.args.insert(rec.args.end(), {r, g, b, a});
    clearColour = Color4(r, g, b, a).GetAsARGB();
}

void RecordingDriver::ClearDepth(float depth) {
    DriverCall& rec = Begin("ClearDepth");
    rec.args.push_back(static_cast<double>(depth));
    CMultiMediaDriverBase::ClearDepth(depth);
}

void RecordingDriver::ClearStencil(int value) {
    DriverCall& rec = Begin("ClearStencil");
    rec.args.push_back(static_cast<double>(value));
    CMultiMediaDriverBase::ClearStencil(value);
}

void RecordingDriver::ClipPlane(unsigned int plane, const float* equation) {
    DriverCall& rec = Begin("ClipPlane");
    rec.args.push_back(static_cast<double>(plane));
    AddFloats(rec, equation, 4);
    CMultiMediaDriverBase::ClipPlane(plane, equation);
}

void RecordingDriver::ColorMaterial(unsigned int mode) {
    DriverCall& rec = Begin("ColorMaterial");
    rec.args.push_back(static_cast<double>(mode));
    CMultiMediaDriverBase::ColorMaterial(mode);
}

void* RecordingDriver::CreateFontA(char* face, unsigned int height, unsigned int width, unsigned int weight) {
    DriverCall& rec = Begin("CreateFontA");
    rec.texts.push_back(face ? face : "(null)");
    rec.args.insert(rec.args.end(),
                    {static_cast<double>(height), static_cast<double>(width), static_cast<double>(weight)});
    return NewHandle("font");
}

void* RecordingDriver::CreateFontA(const char* faceFile, const char* faceName, unsigned int height, unsigned int width,
                                   unsigned int weight) {
    DriverCall& rec = Begin("CreateFontA");
    rec.texts.push_back(faceFile ? faceFile : "(null)");
    rec.texts.push_back(faceName ? faceName : "(null)");
    rec.args.insert(rec.args.end(),
                    {static_cast<double>(height), static_cast<double>(width), static_cast<double>(weight)});
    return NewHandle("font");
}

void RecordingDriver::SetTextLayerTextrue(void* texture) {
    DriverCall& rec = Begin("SetTextLayerTextrue");
    rec.handles.push_back(texture);
    CMultiMediaDriverBase::SetTextLayerTextrue(texture);
}

void* RecordingDriver::GetFont() {
    Begin("GetFont");
    return CMultiMediaDriverBase::GetFont();
}

void RecordingDriver::SetIrrFont(void* font) {
    DriverCall& rec = Begin("SetIrrFont");
    rec.handles.push_back(font);
    CMultiMediaDriverBase::SetIrrFont(font);
}

void* RecordingDriver::GetFontTexture() {
    Begin("GetFontTexture");
    return CMultiMediaDriverBase::GetFontTexture();
}

void* RecordingDriver::CreateTextureFromFile(const char* name, unsigned long& width, unsigned long& height,
                                             E_MATERIAL_TYPE& type, unsigned int flags) {
    DriverCall& rec = Begin("CreateTextureFromFile");
    rec.texts.push_back(name ? name : "(null)");
    rec.args.push_back(static_cast<double>(flags));
    return LoadTexture(name, width, height, type, false);
}

void* RecordingDriver::CreateTextureFromFiles(const char* name, const char (*files)[512], unsigned int count, int a,
                                              int b, int* c, int d, int e, int f, unsigned long g, unsigned int h,
                                              const char* i) {
    DriverCall& rec = Begin("CreateTextureFromFiles");
    rec.texts.push_back(name ? name : "(null)");
    rec.handles.push_back(files);
    rec.args.push_back(static_cast<double>(count));
    rec.args.push_back(static_cast<double>(a));
    rec.args.push_back(static_cast<double>(b));
    rec.handles.push_back(c);
    rec.args.push_back(static_cast<double>(d));
    rec.args.push_back(static_cast<double>(e));
    rec.args.push_back(static_cast<double>(f));
    rec.args.push_back(static_cast<double>(g));
    rec.args.push_back(static_cast<double>(h));
    rec.texts.push_back(i ? i : "(null)");
    return CMultiMediaDriverBase::CreateTextureFromFiles(name, files, count, a, b, c, d, e, f, g, h, i);
}

void* RecordingDriver::CreateTextureFromMemoryFile(const char* name, const void* data, int size, unsigned long& width,
                                                   unsigned long& height, E_MATERIAL_TYPE& type, unsigned int flags) {
    DriverCall& rec = Begin("CreateTextureFromMemoryFile");
    rec.texts.push_back(name ? name : "(null)");
    rec.handles.push_back(data);
    rec.args.push_back(static_cast<double>(size));
    rec.args.push_back(static_cast<double>(flags));
    if (!data || size <= 0) return kFailedTexture;
    return LoadTexture(name, width, height, type, true);
}

void* RecordingDriver::CreateTextureFromMemoryFiles(const void** data, const int* sizes, unsigned int count, int a,
                                                    int b, int* c, int d, int e, int f, const char* g) {
    DriverCall& rec = Begin("CreateTextureFromMemoryFiles");
    rec.handles.push_back(data);
    rec.handles.push_back(sizes);
    rec.args.push_back(static_cast<double>(count));
    rec.args.push_back(static_cast<double>(a));
    rec.args.push_back(static_cast<double>(b));
    rec.handles.push_back(c);
    rec.args.push_back(static_cast<double>(d));
    rec.args.push_back(static_cast<double>(e));
    rec.args.push_back(static_cast<double>(f));
    rec.texts.push_back(g ? g : "(null)");
    return CMultiMediaDriverBase::CreateTextureFromMemoryFiles(data, sizes, count, a, b, c, d, e, f, g);
}

void* RecordingDriver::CreateTexture(unsigned int width, unsigned int height, unsigned int format) {
    DriverCall& rec = Begin("CreateTexture");
    rec.args.push_back(static_cast<double>(width));
    rec.args.push_back(static_cast<double>(height));
    rec.args.push_back(static_cast<double>(format));
    return CMultiMediaDriverBase::CreateTexture(width, height, format);
}

void* RecordingDriver::CreateTexture(unsigned int width, unsigned int height, unsigned long colour,
                                     unsigned int format) {
    DriverCall& rec = Begin("CreateTexture");
    rec.args.push_back(static_cast<double>(width));
    rec.args.push_back(static_cast<double>(height));
    rec.args.push_back(static_cast<double>(colour));
    rec.args.push_back(static_cast<double>(format));
    return CMultiMediaDriverBase::CreateTexture(width, height, colour, format);
}

bool RecordingDriver::SaveTexturetoFile(const char* path, void* texture) {
    DriverCall& rec = Begin("SaveTexturetoFile");
    rec.texts.push_back(path ? path : "(null)");
    rec.handles.push_back(texture);
    return CMultiMediaDriverBase::SaveTexturetoFile(path, texture);
}

bool RecordingDriver::FillLightMapTex(Color4* colours, void* texture) {
    DriverCall& rec = Begin("FillLightMapTex");
    rec.handles.push_back(colours);
    rec.handles.push_back(texture);
    return CMultiMediaDriverBase::FillLightMapTex(colours, texture);
}

void* RecordingDriver::ComputeNormalMap(void* texture, unsigned long amplitude) {
    DriverCall& rec = Begin("ComputeNormalMap");
    rec.handles.push_back(texture);
    rec.args.push_back(static_cast<double>(amplitude));
    return CMultiMediaDriverBase::ComputeNormalMap(texture, amplitude);
}

bool RecordingDriver::GetLightMapTex(Color4* colours, void* texture) {
    DriverCall& rec = Begin("GetLightMapTex");
    rec.handles.push_back(colours);
    rec.handles.push_back(texture);
    return CMultiMediaDriverBase::GetLightMapTex(colours, texture);
}

bool RecordingDriver::AddDirtyRectToTexture(void* texture, long left, long top, long right, long bottom) {
    DriverCall& rec = Begin("AddDirtyRectToTexture");
    rec.handles.push_back(texture);
    rec.args.push_back(static_cast<double>(left));
    rec.args.push_back(static_cast<double>(top));
    rec.args.push_back(static_cast<double>(right));
    rec.args.push_back(static_cast<double>(bottom));
    return CMultiMediaDriverBase::AddDirtyRectToTexture(texture, left, top, right, bottom);
}

bool RecordingDriver::UpdateTexture(void* source, void* destination) {
    DriverCall& rec = Begin("UpdateTexture");
    rec.handles.push_back(source);
    rec.handles.push_back(destination);
    return CMultiMediaDriverBase::UpdateTexture(source, destination);
}

void RecordingDriver::DeleteD9Font(void** font) {
    DriverCall& rec = Begin("DeleteD9Font");
    rec.handles.push_back(font);
    CMultiMediaDriverBase::DeleteD9Font(font);
}

void RecordingDriver::DeleteTexture(void** texture) {
    DriverCall& rec = Begin("DeleteTexture");
    rec.handles.push_back(texture);
    CMultiMediaDriverBase::DeleteTexture(texture);
}

void RecordingDriver::DepthFunc(unsigned int func) {
    DriverCall& rec = Begin("DepthFunc");
    rec.args.push_back(static_cast<double>(func));
    CMultiMediaDriverBase::DepthFunc(func);
}

void RecordingDriver::Disable(unsigned int capability) {
    DriverCall& rec = Begin("Disable");
    rec.args.push_back(static_cast<double>(capability));
    CMultiMediaDriverBase::Disable(capability);
}

void RecordingDriver::DisableClipPlane(unsigned int plane) {
    DriverCall& rec = Begin("DisableClipPlane");
    rec.args.push_back(static_cast<double>(plane));
    CMultiMediaDriverBase::DisableClipPlane(plane);
}

void RecordingDriver::DisableLight(unsigned int index) {
    DriverCall& rec = Begin("DisableLight");
    rec.args.push_back(static_cast<double>(index));
    if (index >= 8) return;
    lightOn[index] = false;
    lightInUse[index] = false;
}

void RecordingDriver::SetCursorPoint(POINT point) {
    DriverCall& rec = Begin("SetCursorPoint");
    rec.args.push_back(point.x);
    rec.args.push_back(point.y);
    CMultiMediaDriverBase::SetCursorPoint(point);
}

char* RecordingDriver::GetMouseStr(int index) {
    DriverCall& rec = Begin("GetMouseStr");
    rec.args.push_back(static_cast<double>(index));
    return CMultiMediaDriverBase::GetMouseStr(index);
}

bool RecordingDriver::DrawTextImage(RECT rect, float depth) {
    DriverCall& rec = Begin("DrawTextImage");
    AddRect(rec, rect);
    rec.args.push_back(static_cast<double>(depth));
    return CMultiMediaDriverBase::DrawTextImage(rect, depth);
}

bool RecordingDriver::GetFrontWH(unsigned long& width, unsigned long& height) {
    Begin("GetFrontWH");
    return CMultiMediaDriverBase::GetFrontWH(width, height);
}

bool RecordingDriver::GetTextScale(float& scale) {
    Begin("GetTextScale");
    return CMultiMediaDriverBase::GetTextScale(scale);
}

bool RecordingDriver::GetTextureWH(unsigned long& width, unsigned long& height) {
    Begin("GetTextureWH");
    return CMultiMediaDriverBase::GetTextureWH(width, height);
}

bool RecordingDriver::Char2Texture(char* text, unsigned short code, int& x, int& y) {
    DriverCall& rec = Begin("Char2Texture");
    rec.texts.push_back(text ? text : "(null)");
    rec.args.push_back(static_cast<double>(code));
    return CMultiMediaDriverBase::Char2Texture(text, code, x, y);
}

bool RecordingDriver::SetTextVertices(float& x, float& y, float depth, int a, int b, int c, float scale, RECT rect,
                                      unsigned long colour, unsigned long shadowColour, unsigned long borderColour,
                                      bool shadow, bool border, bool underline) {
    DriverCall& rec = Begin("SetTextVertices");
    rec.args.push_back(static_cast<double>(depth));
    rec.args.push_back(static_cast<double>(a));
    rec.args.push_back(static_cast<double>(b));
    rec.args.push_back(static_cast<double>(c));
    rec.args.push_back(static_cast<double>(scale));
    AddRect(rec, rect);
    rec.args.push_back(static_cast<double>(colour));
    rec.args.push_back(static_cast<double>(shadowColour));
    rec.args.push_back(static_cast<double>(borderColour));
    rec.args.push_back(static_cast<double>(shadow));
    rec.args.push_back(static_cast<double>(border));
    rec.args.push_back(static_cast<double>(underline));
    return CMultiMediaDriverBase::SetTextVertices(x, y, depth, a, b, c, scale, rect, colour, shadowColour, borderColour,
                                                  shadow, border, underline);
}

bool RecordingDriver::GetIconIDFromFile(const char* file, int& id, int& frames) {
    DriverCall& rec = Begin("GetIconIDFromFile");
    rec.texts.push_back(file ? file : "(null)");
    return CMultiMediaDriverBase::GetIconIDFromFile(file, id, frames);
}

bool RecordingDriver::GetTextSize(const char* text, int length, SIZE* size) {
    DriverCall& rec = Begin("GetTextSize");
    rec.texts.push_back(text ? text : "(null)");
    rec.args.push_back(static_cast<double>(length));
    rec.handles.push_back(size);
    return CMultiMediaDriverBase::GetTextSize(text, length, size);
}

int RecordingDriver::GetIconSize() {
    Begin("GetIconSize");
    return CMultiMediaDriverBase::GetIconSize();
}

void RecordingDriver::CalcIconVertices(int icon, float x, float y, float depth, int a, int b, float scale, RECT rect) {
    DriverCall& rec = Begin("CalcIconVertices");
    rec.args.push_back(static_cast<double>(icon));
    rec.args.push_back(static_cast<double>(x));
    rec.args.push_back(static_cast<double>(y));
    rec.args.push_back(static_cast<double>(depth));
    rec.args.push_back(static_cast<double>(a));
    rec.args.push_back(static_cast<double>(b));
    rec.args.push_back(static_cast<double>(scale));
    AddRect(rec, rect);
    CMultiMediaDriverBase::CalcIconVertices(icon, x, y, depth, a, b, scale, rect);
}

unsigned long RecordingDriver::GetColorFromStr(char* text) {
    DriverCall& rec = Begin("GetColorFromStr");
    rec.texts.push_back(text ? text : "(null)");
    return CMultiMediaDriverBase::GetColorFromStr(text);
}

unsigned long RecordingDriver::GetDefaulTextColor() {
    Begin("GetDefaulTextColor");
    return CMultiMediaDriverBase::GetDefaulTextColor();
}

void RecordingDriver::BeginDrawText() {
    Begin("BeginDrawText");
    CMultiMediaDriverBase::BeginDrawText();
}

void RecordingDriver::EndDrawText() {
    Begin("EndDrawText");
    CMultiMediaDriverBase::EndDrawText();
}

void RecordingDriver::Enable(unsigned int capability) {
    DriverCall& rec = Begin("Enable");
    rec.args.push_back(static_cast<double>(capability));
    CMultiMediaDriverBase::Enable(capability);
}

void RecordingDriver::EnableClipPlane(unsigned int plane) {
    DriverCall& rec = Begin("EnableClipPlane");
    rec.args.push_back(static_cast<double>(plane));
    CMultiMediaDriverBase::EnableClipPlane(plane);
}

void RecordingDriver::EnableLight(unsigned int index) {
    DriverCall& rec = Begin("EnableLight");
    rec.args.push_back(static_cast<double>(index));
    if (index < 8 && lightInUse[index]) lightOn[index] = true;
}

void RecordingDriver::End() {
    Begin("End");
    CMultiMediaDriverBase::End();
}

void RecordingDriver::Fog(unsigned int mode, float r, float g, float b, float a, float start, float end,
                          float density) {
    DriverCall& rec = Begin("Fog");
    rec.args.push_back(static_cast<double>(mode));
    rec.args.push_back(static_cast<double>(r));
    rec.args.push_back(static_cast<double>(g));
    rec.args.push_back(static_cast<double>(b));
    rec.args.push_back(static_cast<double>(a));
    rec.args.push_back(static_cast<double>(start));
    rec.args.push_back(static_cast<double>(end));
    rec.args.push_back(static_cast<double>(density));
    CMultiMediaDriverBase::Fog(mode, r, g, b, a, start, end, density);
}

void RecordingDriver::Fog(unsigned int mode, const float* colour, float start, float end, float density) {
    DriverCall& rec = Begin("Fog");
    rec.args.push_back(static_cast<double>(mode));
    AddFloats(rec, colour, 4);
    rec.args.insert(rec.args.end(), {start, end, density});
    if (!colour) return;
    fog.set = true;
    fog.mode = mode;
    std::copy(colour, colour + 4, fog.colour);
    fog.start = start;
    fog.end = end;
    fog.density = density;
}

void RecordingDriver::Frustum(float left, float right, float bottom, float top, float nearZ, float farZ) {
    DriverCall& rec = Begin("Frustum");
    rec.args.push_back(static_cast<double>(left));
    rec.args.push_back(static_cast<double>(right));
    rec.args.push_back(static_cast<double>(bottom));
    rec.args.push_back(static_cast<double>(top));
    rec.args.push_back(static_cast<double>(nearZ));
    rec.args.push_back(static_cast<double>(farZ));
    CMultiMediaDriverBase::Frustum(left, right, bottom, top, nearZ, farZ);
}

float* RecordingDriver::GetMatrix(unsigned int kind) {
    DriverCall& rec = Begin("GetMatrix");
    rec.args.push_back(static_cast<double>(kind));
    return CMultiMediaDriverBase::GetMatrix(kind);
}

unsigned long RecordingDriver::GetNumFaces() {
    Begin("GetNumFaces");
    return lastFrameFaces;
}

unsigned long RecordingDriver::GetNumTextureUnits() {
    Begin("GetNumTextureUnits");
    return CMultiMediaDriverBase::GetNumTextureUnits();
}

unsigned long RecordingDriver::GetNumVertices() {
    Begin("GetNumVertices");
    return CMultiMediaDriverBase::GetNumVertices();
}

void RecordingDriver::GetTextureInfo(void* texture, unsigned long* width, unsigned long* height) {
    DriverCall& rec = Begin("GetTextureInfo");
    rec.handles.push_back(texture);
    const FakeTexture* t = FindTexture(texture);
    if (!t) return;
    if (width) *width = t->width;
    if (height) *height = t->height;
}

int RecordingDriver::GetFreeLight() {
    Begin("GetFreeLight");
    for (int i = 0; i < 8; ++i)
        if (!lightInUse[i]) return i;
    return -1;
}

void RecordingDriver::LineWidth(float width) {
    DriverCall& rec = Begin("LineWidth");
    rec.args.push_back(static_cast<double>(width));
    CMultiMediaDriverBase::LineWidth(width);
}

void RecordingDriver::LoadIdentity() {
    Begin("LoadIdentity");
    CMultiMediaDriverBase::LoadIdentity();
}

void RecordingDriver::LoadMatrix(const float* m) {
    DriverCall& rec = Begin("LoadMatrix");
    AddFloats(rec, m, 16);
    CMultiMediaDriverBase::LoadMatrix(m);
}

void RecordingDriver::LookAt(float eyeX, float eyeY, float eyeZ, float targetX, float targetY, float targetZ, float upX,
                             float upY, float upZ) {
    DriverCall& rec = Begin("LookAt");
    rec.args.push_back(static_cast<double>(eyeX));
    rec.args.push_back(static_cast<double>(eyeY));
    rec.args.push_back(static_cast<double>(eyeZ));
    rec.args.push_back(static_cast<double>(targetX));
    rec.args.push_back(static_cast<double>(targetY));
    rec.args.push_back(static_cast<double>(targetZ));
    rec.args.push_back(static_cast<double>(upX));
    rec.args.push_back(static_cast<double>(upY));
    rec.args.push_back(static_cast<double>(upZ));
    CMultiMediaDriverBase::LookAt(eyeX, eyeY, eyeZ, targetX, targetY, targetZ, upX, upY, upZ);
}

void RecordingDriver::Materials(const float* ambient, const float* diffuse, const float* specular,
                                const float* emissive, float power) {
    DriverCall& rec = Begin("Materials");
    AddFloats(rec, ambient, 4);
    AddFloats(rec, diffuse, 4);
    AddFloats(rec, specular, 4);
    AddFloats(rec, emissive, 4);
    rec.args.push_back(static_cast<double>(power));
    CMultiMediaDriverBase::Materials(ambient, diffuse, specular, emissive, power);
}

void RecordingDriver::MatrixMode(unsigned int mode) {
    DriverCall& rec = Begin("MatrixMode");
    rec.args.push_back(static_cast<double>(mode));
    CMultiMediaDriverBase::MatrixMode(mode);
}

void RecordingDriver::MultMatrix(const float* m) {
    DriverCall& rec = Begin("MultMatrix");
    AddFloats(rec, m, 16);
    CMultiMediaDriverBase::MultMatrix(m);
}

void RecordingDriver::Ortho(float left, float right, float bottom, float top, float nearZ, float farZ) {
    DriverCall& rec = Begin("Ortho");
    rec.args.insert(rec.args.end(), {left, right, bottom, top, nearZ, farZ});
    is3D = false;
}

void RecordingDriver::Perspective(float fovY, float aspect, float nearZ, float farZ) {
    DriverCall& rec = Begin("Perspective");
    rec.args.push_back(static_cast<double>(fovY));
    rec.args.push_back(static_cast<double>(aspect));
    rec.args.push_back(static_cast<double>(nearZ));
    rec.args.push_back(static_cast<double>(farZ));
    CMultiMediaDriverBase::Perspective(fovY, aspect, nearZ, farZ);
}

void RecordingDriver::PickRay(int x, int y, int width, int height, float* origin, float* direction, float* projection,
                              float* view) {
    DriverCall& rec = Begin("PickRay");
    rec.args.push_back(static_cast<double>(x));
    rec.args.push_back(static_cast<double>(y));
    rec.args.push_back(static_cast<double>(width));
    rec.args.push_back(static_cast<double>(height));
    rec.handles.push_back(origin);
    rec.handles.push_back(direction);
    AddFloats(rec, projection, 16);
    AddFloats(rec, view, 16);
    CMultiMediaDriverBase::PickRay(x, y, width, height, origin, direction, projection, view);
}

void RecordingDriver::PickRay(int x, int y, float* origin, float* direction) {
    DriverCall& rec = Begin("PickRay");
    rec.args.push_back(static_cast<double>(x));
    rec.args.push_back(static_cast<double>(y));
    rec.handles.push_back(origin);
    rec.handles.push_back(direction);
    CMultiMediaDriverBase::PickRay(x, y, origin, direction);
}

void RecordingDriver::Pick(int x, int y, float* px, float* py, float* pz) {
    DriverCall& rec = Begin("Pick");
    rec.args.push_back(static_cast<double>(x));
    rec.args.push_back(static_cast<double>(y));
    rec.handles.push_back(px);
    rec.handles.push_back(py);
    rec.handles.push_back(pz);
    CMultiMediaDriverBase::Pick(x, y, px, py, pz);
}

void RecordingDriver::PointSize(float size) {
    DriverCall& rec = Begin("PointSize");
    rec.args.push_back(static_cast<double>(size));
    CMultiMediaDriverBase::PointSize(size);
}

void RecordingDriver::PopMatrix() {
    Begin("PopMatrix");
    CMultiMediaDriverBase::PopMatrix();
}

void RecordingDriver::PushMatrix() {
    Begin("PushMatrix");
    CMultiMediaDriverBase::PushMatrix();
}

void RecordingDriver::SetViewPort(float left, float top, float right, float bottom) {
    DriverCall& rec = Begin("SetViewPort");
    rec.args.insert(rec.args.end(), {left, top, right, bottom});
    viewport[0] = left;
    viewport[1] = top;
    viewport[2] = right;
    viewport[3] = bottom;
}

void RecordingDriver::StartRender() {
    Begin("StartRender");
    CMultiMediaDriverBase::StartRender();
}

void RecordingDriver::Render(RenderOperation& op, Material* material, float* world) {
    DriverCall& rec = Begin("Render");
    if (world) AddFloats(rec, world, 16);
    Capture(op, material, world, false);
}

void RecordingDriver::EndRender() {
    Begin("EndRender");
    CMultiMediaDriverBase::EndRender();
}

void RecordingDriver::RenderPrimitive(RenderOperation& op) {
    Begin("RenderPrimitive");
    Capture(op, nullptr, nullptr, false);
}

bool RecordingDriver::BeginStencilShadow(bool twoSided) {
    DriverCall& rec = Begin("BeginStencilShadow");
    rec.args.push_back(static_cast<double>(twoSided));
    return CMultiMediaDriverBase::BeginStencilShadow(twoSided);
}

void RecordingDriver::EndStencilShadow(bool twoSided) {
    DriverCall& rec = Begin("EndStencilShadow");
    rec.args.push_back(static_cast<double>(twoSided));
    CMultiMediaDriverBase::EndStencilShadow(twoSided);
}

void RecordingDriver::SetRenderStateBeforeTerrain(bool on) {
    DriverCall& rec = Begin("SetRenderStateBeforeTerrain");
    rec.args.push_back(static_cast<double>(on));
    CMultiMediaDriverBase::SetRenderStateBeforeTerrain(on);
}

void RecordingDriver::SetRenderSide(bool on) {
    DriverCall& rec = Begin("SetRenderSide");
    rec.args.push_back(static_cast<double>(on));
    CMultiMediaDriverBase::SetRenderSide(on);
}

void RecordingDriver::ScreenShot(const char* path) {
    DriverCall& rec = Begin("ScreenShot");
    rec.texts.push_back(path ? path : "(null)");
    if (path) screenshots.emplace_back(path);
}

bool RecordingDriver::SetCursor(const char* file, unsigned long colour, unsigned int x, unsigned int y) {
    DriverCall& rec = Begin("SetCursor");
    rec.texts.push_back(file ? file : "(null)");
    rec.args.push_back(static_cast<double>(colour));
    rec.args.push_back(static_cast<double>(x));
    rec.args.push_back(static_cast<double>(y));
    return CMultiMediaDriverBase::SetCursor(file, colour, x, y);
}

bool RecordingDriver::SetCursorPosition(unsigned int x, unsigned int y) {
    DriverCall& rec = Begin("SetCursorPosition");
    rec.args.push_back(static_cast<double>(x));
    rec.args.push_back(static_cast<double>(y));
    return CMultiMediaDriverBase::SetCursorPosition(x, y);
}

bool RecordingDriver::SetFont(void* font) {
    DriverCall& rec = Begin("SetFont");
    rec.handles.push_back(font);
    return CMultiMediaDriverBase::SetFont(font);
}

void RecordingDriver::SetLight(unsigned int index, unsigned int type, const float* diffuse, const float* specular,
                               const float* ambient, const float* position, const float* direction, float range,
                               float falloff, float attenuation0, float attenuation1, float attenuation2, float theta,
                               float phi) {
    DriverCall& rec = Begin("SetLight");
    rec.args.push_back(static_cast<double>(index));
    rec.args.push_back(static_cast<double>(type));
    AddFloats(rec, diffuse, 4);
    AddFloats(rec, specular, 4);
    AddFloats(rec, ambient, 4);
    AddFloats(rec, position, 3);
    AddFloats(rec, direction, 3);
    rec.args.push_back(static_cast<double>(range));
    rec.args.push_back(static_cast<double>(falloff));
    rec.args.push_back(static_cast<double>(attenuation0));
    rec.args.push_back(static_cast<double>(attenuation1));
    rec.args.push_back(static_cast<double>(attenuation2));
    rec.args.push_back(static_cast<double>(theta));
    rec.args.push_back(static_cast<double>(phi));
    CMultiMediaDriverBase::SetLight(index, type, diffuse, specular, ambient, position, direction, range, falloff,
                                    attenuation0, attenuation1, attenuation2, theta, phi);
}

void RecordingDriver::SetLight(unsigned int index, S_LIGHT& light) {
    DriverCall& rec = Begin("SetLight");
    rec.args.push_back(static_cast<double>(index));
    AddLight(rec, light);
    if (index >= 8) return;
    lights[index] = light;
    lightInUse[index] = true;
    lightOn[index] = true;
}

void RecordingDriver::SetMatrix(unsigned int kind, const float* m) {
    DriverCall& rec = Begin("SetMatrix");
    rec.args.push_back(static_cast<double>(kind));
    if (!m) return;
    AddFloats(rec, m, 16);
    if (kind <= 2) {
        std::copy(m, m + 16, matrices[kind]);
        matrixSet[kind] = true;
        if (kind == 1) is3D = true;
    }
}

void RecordingDriver::SetTexture(unsigned int stage, void* texture) {
    DriverCall& rec = Begin("SetTexture");
    rec.args.push_back(static_cast<double>(stage));
    rec.handles.push_back(texture);
    CMultiMediaDriverBase::SetTexture(stage, texture);
}

void RecordingDriver::SetTextureMatrix(unsigned int stage, const float* m) {
    DriverCall& rec = Begin("SetTextureMatrix");
    rec.args.push_back(static_cast<double>(stage));
    AddFloats(rec, m, 16);
    CMultiMediaDriverBase::SetTextureMatrix(stage, m);
}

bool RecordingDriver::ShowCursor(bool show) {
    DriverCall& rec = Begin("ShowCursor");
    rec.args.push_back(static_cast<double>(show));
    return CMultiMediaDriverBase::ShowCursor(show);
}

void RecordingDriver::StencilFunc(unsigned int func, int reference, unsigned int mask) {
    DriverCall& rec = Begin("StencilFunc");
    rec.args.push_back(static_cast<double>(func));
    rec.args.push_back(static_cast<double>(reference));
    rec.args.push_back(static_cast<double>(mask));
    CMultiMediaDriverBase::StencilFunc(func, reference, mask);
}

void RecordingDriver::StencilMask(unsigned int mask) {
    DriverCall& rec = Begin("StencilMask");
    rec.args.push_back(static_cast<double>(mask));
    CMultiMediaDriverBase::StencilMask(mask);
}

void RecordingDriver::StencilOp(unsigned int fail, unsigned int depthFail, unsigned int pass) {
    DriverCall& rec = Begin("StencilOp");
    rec.args.push_back(static_cast<double>(fail));
    rec.args.push_back(static_cast<double>(depthFail));
    rec.args.push_back(static_cast<double>(pass));
    CMultiMediaDriverBase::StencilOp(fail, depthFail, pass);
}

bool RecordingDriver::UnProject(float winX, float winY, float winZ, const float* model, const float* projection,
                                const int* viewport, float* objX, float* objY, float* objZ) {
    DriverCall& rec = Begin("UnProject");
    rec.args.push_back(static_cast<double>(winX));
    rec.args.push_back(static_cast<double>(winY));
    rec.args.push_back(static_cast<double>(winZ));
    AddFloats(rec, model, 16);
    AddFloats(rec, projection, 16);
    AddInts(rec, viewport, 4);
    rec.handles.push_back(objX);
    rec.handles.push_back(objY);
    rec.handles.push_back(objZ);
    return CMultiMediaDriverBase::UnProject(winX, winY, winZ, model, projection, viewport, objX, objY, objZ);
}

void RecordingDriver::Viewport(int x, int y, int width, int height, float minZ, float maxZ) {
    DriverCall& rec = Begin("Viewport");
    rec.args.push_back(static_cast<double>(x));
    rec.args.push_back(static_cast<double>(y));
    rec.args.push_back(static_cast<double>(width));
    rec.args.push_back(static_cast<double>(height));
    rec.args.push_back(static_cast<double>(minZ));
    rec.args.push_back(static_cast<double>(maxZ));
    CMultiMediaDriverBase::Viewport(x, y, width, height, minZ, maxZ);
}

void RecordingDriver::GetMaxTextureSize(int& width, int& height) {
    Begin("GetMaxTextureSize");
    width = maxTextureSize;
    height = maxTextureSize;
}

bool RecordingDriver::TranslateText(char* out, const char* text) {
    DriverCall& rec = Begin("TranslateText");
    rec.texts.push_back(text ? text : "(null)");
    return CMultiMediaDriverBase::TranslateText(out, text);
}

bool RecordingDriver::MoveCaret(STextInfo* text, int step, int& caret, bool select) {
    DriverCall& rec = Begin("MoveCaret");
    rec.handles.push_back(text);
    rec.args.push_back(static_cast<double>(step));
    rec.args.push_back(static_cast<double>(select));
    return CMultiMediaDriverBase::MoveCaret(text, step, caret, select);
}

bool RecordingDriver::SetActive(bool active) {
    DriverCall& rec = Begin("SetActive");
    rec.args.push_back(static_cast<double>(active));
    return CMultiMediaDriverBase::SetActive(active);
}

bool RecordingDriver::SetEnable(bool enable) {
    DriverCall& rec = Begin("SetEnable");
    rec.args.push_back(static_cast<double>(enable));
    return CMultiMediaDriverBase::SetEnable(enable);
}

bool RecordingDriver::SetMipmap(bool on) {
    DriverCall& rec = Begin("SetMipmap");
    rec.args.push_back(on);
    mipmap = on;
    return true;
}

bool RecordingDriver::IsActive() {
    Begin("IsActive");
    return CMultiMediaDriverBase::IsActive();
}

bool RecordingDriver::IsEnable() {
    Begin("IsEnable");
    return CMultiMediaDriverBase::IsEnable();
}

bool RecordingDriver::IsMipMap() {
    Begin("IsMipMap");
    return CMultiMediaDriverBase::IsMipMap();
}

void RecordingDriver::SetVolume(int volume) {
    DriverCall& rec = Begin("SetVolume");
    rec.args.push_back(static_cast<double>(volume));
    CMultiMediaDriverBase::SetVolume(volume);
}

void RecordingDriver::SetEffeVolume(int volume) {
    DriverCall& rec = Begin("SetEffeVolume");
    rec.args.push_back(static_cast<double>(volume));
    CMultiMediaDriverBase::SetEffeVolume(volume);
}

int RecordingDriver::GetVolume() {
    Begin("GetVolume");
    return CMultiMediaDriverBase::GetVolume();
}

void RecordingDriver::SetListenerPos(float x, float y, float z) {
    DriverCall& rec = Begin("SetListenerPos");
    rec.args.push_back(static_cast<double>(x));
    rec.args.push_back(static_cast<double>(y));
    rec.args.push_back(static_cast<double>(z));
    CMultiMediaDriverBase::SetListenerPos(x, y, z);
}

void RecordingDriver::SetListenerVelocity(float x, float y, float z) {
    DriverCall& rec = Begin("SetListenerVelocity");
    rec.args.push_back(static_cast<double>(x));
    rec.args.push_back(static_cast<double>(y));
    rec.args.push_back(static_cast<double>(z));
    CMultiMediaDriverBase::SetListenerVelocity(x, y, z);
}

void RecordingDriver::SetListenerOrient(float frontX, float frontY, float frontZ, float topX, float topY, float topZ) {
    DriverCall& rec = Begin("SetListenerOrient");
    rec.args.push_back(static_cast<double>(frontX));
    rec.args.push_back(static_cast<double>(frontY));
    rec.args.push_back(static_cast<double>(frontZ));
    rec.args.push_back(static_cast<double>(topX));
    rec.args.push_back(static_cast<double>(topY));
    rec.args.push_back(static_cast<double>(topZ));
    CMultiMediaDriverBase::SetListenerOrient(frontX, frontY, frontZ, topX, topY, topZ);
}

void RecordingDriver::SetListenerFactor(float distance, float doppler, float rolloff) {
    DriverCall& rec = Begin("SetListenerFactor");
    rec.args.push_back(static_cast<double>(distance));
    rec.args.push_back(static_cast<double>(doppler));
    rec.args.push_back(static_cast<double>(rolloff));
    CMultiMediaDriverBase::SetListenerFactor(distance, doppler, rolloff);
}

void RecordingDriver::ApplyListenerChange() {
    Begin("ApplyListenerChange");
    CMultiMediaDriverBase::ApplyListenerChange();
}

void RecordingDriver::SetSoundConeAngles(void* sound, float inside, float outside) {
    DriverCall& rec = Begin("SetSoundConeAngles");
    rec.handles.push_back(sound);
    rec.args.push_back(static_cast<double>(inside));
    rec.args.push_back(static_cast<double>(outside));
    CMultiMediaDriverBase::SetSoundConeAngles(sound, inside, outside);
}

void RecordingDriver::SetSoundConeOrientation(void* sound, float x, float y, float z) {
    DriverCall& rec = Begin("SetSoundConeOrientation");
    rec.handles.push_back(sound);
    rec.args.push_back(static_cast<double>(x));
    rec.args.push_back(static_cast<double>(y));
    rec.args.push_back(static_cast<double>(z));
    CMultiMediaDriverBase::SetSoundConeOrientation(sound, x, y, z);
}

void RecordingDriver::SetSoundConeOutsideVolume(void* sound, long volume) {
    DriverCall& rec = Begin("SetSoundConeOutsideVolume");
    rec.handles.push_back(sound);
    rec.args.push_back(static_cast<double>(volume));
    CMultiMediaDriverBase::SetSoundConeOutsideVolume(sound, volume);
}

void RecordingDriver::SetSoundDistances(void* sound, float minDistance, float maxDistance) {
    DriverCall& rec = Begin("SetSoundDistances");
    rec.handles.push_back(sound);
    rec.args.push_back(static_cast<double>(minDistance));
    rec.args.push_back(static_cast<double>(maxDistance));
    CMultiMediaDriverBase::SetSoundDistances(sound, minDistance, maxDistance);
}

void RecordingDriver::SetSoundPosition(void* sound, float x, float y, float z) {
    DriverCall& rec = Begin("SetSoundPosition");
    rec.handles.push_back(sound);
    rec.args.push_back(static_cast<double>(x));
    rec.args.push_back(static_cast<double>(y));
    rec.args.push_back(static_cast<double>(z));
    CMultiMediaDriverBase::SetSoundPosition(sound, x, y, z);
}

void RecordingDriver::SetSoundVelocity(void* sound, float x, float y, float z) {
    DriverCall& rec = Begin("SetSoundVelocity");
    rec.handles.push_back(sound);
    rec.args.push_back(static_cast<double>(x));
    rec.args.push_back(static_cast<double>(y));
    rec.args.push_back(static_cast<double>(z));
    CMultiMediaDriverBase::SetSoundVelocity(sound, x, y, z);
}

void RecordingDriver::ApplySoundChange(void* sound) {
    DriverCall& rec = Begin("ApplySoundChange");
    rec.handles.push_back(sound);
    CMultiMediaDriverBase::ApplySoundChange(sound);
}

void RecordingDriver::Tick() {
    Begin("Tick");
    CMultiMediaDriverBase::Tick();
}

void* RecordingDriver::CreateSound(const char* file, bool is3D, int flags) {
    DriverCall& rec = Begin("CreateSound");
    rec.texts.push_back(file ? file : "(null)");
    rec.args.push_back(static_cast<double>(is3D));
    rec.args.push_back(static_cast<double>(flags));
    return CMultiMediaDriverBase::CreateSound(file, is3D, flags);
}

void RecordingDriver::DeleteSound(void** sound) {
    DriverCall& rec = Begin("DeleteSound");
    rec.handles.push_back(sound);
    CMultiMediaDriverBase::DeleteSound(sound);
}

void RecordingDriver::Play(const char* file, long flags, bool loop, bool wait) {
    DriverCall& rec = Begin("Play");
    rec.texts.push_back(file ? file : "(null)");
    rec.args.push_back(static_cast<double>(flags));
    rec.args.push_back(static_cast<double>(loop));
    rec.args.push_back(static_cast<double>(wait));
    CMultiMediaDriverBase::Play(file, flags, loop, wait);
}

void RecordingDriver::Stop(void* sound) {
    DriverCall& rec = Begin("Stop");
    rec.handles.push_back(sound);
    CMultiMediaDriverBase::Stop(sound);
}

void RecordingDriver::StopAll() {
    Begin("StopAll");
    CMultiMediaDriverBase::StopAll();
}

bool RecordingDriver::IsPlaying(void* sound) {
    DriverCall& rec = Begin("IsPlaying");
    rec.handles.push_back(sound);
    return CMultiMediaDriverBase::IsPlaying(sound);
}

int RecordingDriver::GetSoundState(void* sound) {
    DriverCall& rec = Begin("GetSoundState");
    rec.handles.push_back(sound);
    return CMultiMediaDriverBase::GetSoundState(sound);
}

void RecordingDriver::SetAudioAmbient(int volume) {
    DriverCall& rec = Begin("SetAudioAmbient");
    rec.args.push_back(static_cast<double>(volume));
    CMultiMediaDriverBase::SetAudioAmbient(volume);
}

bool RecordingDriver::D3DCoInitialize() {
    Begin("D3DCoInitialize");
    return CMultiMediaDriverBase::D3DCoInitialize();
}

void RecordingDriver::D3DCoUninitialize() {
    Begin("D3DCoUninitialize");
    CMultiMediaDriverBase::D3DCoUninitialize();
}

void RecordingDriver::AddIrrLight(unsigned int index, S_LIGHT& light) {
    DriverCall& rec = Begin("AddIrrLight");
    rec.args.push_back(static_cast<double>(index));
    AddLight(rec, light);
    CMultiMediaDriverBase::AddIrrLight(index, light);
}

void RecordingDriver::RemoveIrrLight(unsigned int index) {
    DriverCall& rec = Begin("RemoveIrrLight");
    rec.args.push_back(static_cast<double>(index));
    CMultiMediaDriverBase::RemoveIrrLight(index);
}

bool RecordingDriver::Render2DEntity(void* texture, float x, float y, float z, float scaleX, float scaleY,
                                     float rotation, int left, int top, int right, int bottom, float alpha) {
    DriverCall& rec = Begin("Render2DEntity");
    rec.handles.push_back(texture);
    rec.args.push_back(static_cast<double>(x));
    rec.args.push_back(static_cast<double>(y));
    rec.args.push_back(static_cast<double>(z));
    rec.args.push_back(static_cast<double>(scaleX));
    rec.args.push_back(static_cast<double>(scaleY));
    rec.args.push_back(static_cast<double>(rotation));
    rec.args.push_back(static_cast<double>(left));
    rec.args.push_back(static_cast<double>(top));
    rec.args.push_back(static_cast<double>(right));
    rec.args.push_back(static_cast<double>(bottom));
    rec.args.push_back(static_cast<double>(alpha));
    return CMultiMediaDriverBase::Render2DEntity(texture, x, y, z, scaleX, scaleY, rotation, left, top, right, bottom,
                                                 alpha);
}

void* RecordingDriver::IrrCreateMesh(const char* name) {
    DriverCall& rec = Begin("IrrCreateMesh");
    rec.texts.push_back(name ? name : "(null)");
    return CMultiMediaDriverBase::IrrCreateMesh(name);
}

void* RecordingDriver::IrrCreateMeshFromMemoryFile(const char* name, const void* data, int size) {
    DriverCall& rec = Begin("IrrCreateMeshFromMemoryFile");
    rec.texts.push_back(name ? name : "(null)");
    rec.handles.push_back(data);
    rec.args.push_back(static_cast<double>(size));
    return CMultiMediaDriverBase::IrrCreateMeshFromMemoryFile(name, data, size);
}

void* RecordingDriver::IrrCreateEntity(void* mesh, int kind, void* reserved) {
    DriverCall& rec = Begin("IrrCreateEntity");
    rec.handles.push_back(mesh);
    rec.args.push_back(static_cast<double>(kind));
    rec.handles.push_back(reserved);
    return CMultiMediaDriverBase::IrrCreateEntity(mesh, kind, reserved);
}

void* RecordingDriver::IrrSkyEntity(void* texture, int kind, void* reserved, int flags) {
    DriverCall& rec = Begin("IrrSkyEntity");
    rec.handles.push_back(texture);
    rec.args.push_back(static_cast<double>(kind));
    rec.handles.push_back(reserved);
    rec.args.push_back(static_cast<double>(flags));
    return CMultiMediaDriverBase::IrrSkyEntity(texture, kind, reserved, flags);
}

void* RecordingDriver::IrrSkyBoxEntity(void* left, void* front, void* right, void* back, void* top, void* bottom,
                                       int kind, void* reserved) {
    DriverCall& rec = Begin("IrrSkyBoxEntity");
    rec.handles.push_back(left);
    rec.handles.push_back(front);
    rec.handles.push_back(right);
    rec.handles.push_back(back);
    rec.handles.push_back(top);
    rec.handles.push_back(bottom);
    rec.args.push_back(static_cast<double>(kind));
    rec.handles.push_back(reserved);
    return CMultiMediaDriverBase::IrrSkyBoxEntity(left, front, right, back, top, bottom, kind, reserved);
}

int RecordingDriver::GetMatrixCount(void* node) {
    DriverCall& rec = Begin("GetMatrixCount");
    rec.handles.push_back(node);
    return CMultiMediaDriverBase::GetMatrixCount(node);
}

bool RecordingDriver::GetMatrixName(void* node, int index, char* out) {
    DriverCall& rec = Begin("GetMatrixName");
    rec.handles.push_back(node);
    rec.args.push_back(static_cast<double>(index));
    return CMultiMediaDriverBase::GetMatrixName(node, index, out);
}

bool RecordingDriver::GetMatrixTextureName(void* node, int index, int which, char* out, int textureFlag) {
    DriverCall& rec = Begin("GetMatrixTextureName");
    rec.handles.push_back(node);
    rec.args.push_back(static_cast<double>(index));
    rec.args.push_back(static_cast<double>(which));
    rec.args.push_back(static_cast<double>(textureFlag));
    return CMultiMediaDriverBase::GetMatrixTextureName(node, index, which, out, textureFlag);
}

bool RecordingDriver::SetMatrixTexture(void* node, void* texture, int index, int layer) {
    DriverCall& rec = Begin("SetMatrixTexture");
    rec.handles.push_back(node);
    rec.handles.push_back(texture);
    rec.args.push_back(static_cast<double>(index));
    rec.args.push_back(static_cast<double>(layer));
    return CMultiMediaDriverBase::SetMatrixTexture(node, texture, index, layer);
}

bool RecordingDriver::SetFlashTexture(void* node, void** textures, int count, int msPerFrame) {
    DriverCall& rec = Begin("SetFlashTexture");
    rec.handles.push_back(node);
    rec.handles.push_back(textures);
    rec.args.push_back(static_cast<double>(count));
    rec.args.push_back(static_cast<double>(msPerFrame));
    return CMultiMediaDriverBase::SetFlashTexture(node, textures, count, msPerFrame);
}

bool RecordingDriver::SetMateriaBackface(void* node, bool on) {
    DriverCall& rec = Begin("SetMateriaBackface");
    rec.handles.push_back(node);
    rec.args.push_back(static_cast<double>(on));
    return CMultiMediaDriverBase::SetMateriaBackface(node, on);
}

bool RecordingDriver::setIrrMeshTranslate(float x, float y, float z, void* node) {
    DriverCall& rec = Begin("setIrrMeshTranslate");
    rec.args.push_back(static_cast<double>(x));
    rec.args.push_back(static_cast<double>(y));
    rec.args.push_back(static_cast<double>(z));
    rec.handles.push_back(node);
    return CMultiMediaDriverBase::setIrrMeshTranslate(x, y, z, node);
}

bool RecordingDriver::setIrrMeshScale(float x, float y, float z, void* node) {
    DriverCall& rec = Begin("setIrrMeshScale");
    rec.args.push_back(static_cast<double>(x));
    rec.args.push_back(static_cast<double>(y));
    rec.args.push_back(static_cast<double>(z));
    rec.handles.push_back(node);
    return CMultiMediaDriverBase::setIrrMeshScale(x, y, z, node);
}

bool RecordingDriver::setIrrMeshRotate(float x, float y, float z, void* node) {
    DriverCall& rec = Begin("setIrrMeshRotate");
    rec.args.push_back(static_cast<double>(x));
    rec.args.push_back(static_cast<double>(y));
    rec.args.push_back(static_cast<double>(z));
    rec.handles.push_back(node);
    return CMultiMediaDriverBase::setIrrMeshRotate(x, y, z, node);
}

bool RecordingDriver::setIrrMaterialTexture(wchar_t* name, void* node) {
    DriverCall& rec = Begin("setIrrMaterialTexture");
    rec.handles.push_back(name);
    rec.handles.push_back(node);
    return CMultiMediaDriverBase::setIrrMaterialTexture(name, node);
}

bool RecordingDriver::setIrrMeshAnimation(int start, int end, int loop, float speed, void* node) {
    DriverCall& rec = Begin("setIrrMeshAnimation");
    rec.args.push_back(static_cast<double>(start));
    rec.args.push_back(static_cast<double>(end));
    rec.args.push_back(static_cast<double>(loop));
    rec.args.push_back(static_cast<double>(speed));
    rec.handles.push_back(node);
    return CMultiMediaDriverBase::setIrrMeshAnimation(start, end, loop, speed, node);
}

bool RecordingDriver::getIrrMeshAnimationEndFrame(void* node) {
    DriverCall& rec = Begin("getIrrMeshAnimationEndFrame");
    rec.handles.push_back(node);
    return CMultiMediaDriverBase::getIrrMeshAnimationEndFrame(node);
}

bool RecordingDriver::IrrNodedrop(void* node) {
    DriverCall& rec = Begin("IrrNodedrop");
    rec.handles.push_back(node);
    return CMultiMediaDriverBase::IrrNodedrop(node);
}

bool RecordingDriver::IrrMeshDrop(void* mesh) {
    DriverCall& rec = Begin("IrrMeshDrop");
    rec.handles.push_back(mesh);
    return CMultiMediaDriverBase::IrrMeshDrop(mesh);
}

bool RecordingDriver::IrrCameradrop(void* camera, int index) {
    DriverCall& rec = Begin("IrrCameradrop");
    rec.handles.push_back(camera);
    rec.args.push_back(static_cast<double>(index));
    return CMultiMediaDriverBase::IrrCameradrop(camera, index);
}

void* RecordingDriver::IrrCreateCamera(int kind) {
    DriverCall& rec = Begin("IrrCreateCamera");
    rec.args.push_back(static_cast<double>(kind));
    return CMultiMediaDriverBase::IrrCreateCamera(kind);
}

bool RecordingDriver::SetIrrCameraPosition(float x, float y, float z, void* camera) {
    DriverCall& rec = Begin("SetIrrCameraPosition");
    rec.args.push_back(static_cast<double>(x));
    rec.args.push_back(static_cast<double>(y));
    rec.args.push_back(static_cast<double>(z));
    rec.handles.push_back(camera);
    return CMultiMediaDriverBase::SetIrrCameraPosition(x, y, z, camera);
}

bool RecordingDriver::SetIrrLKRender(RenderOperation& op, Material* material, float* world) {
    DriverCall& rec = Begin("SetIrrLKRender");
    if (world) AddFloats(rec, world, 16);
    return Capture(op, material, world, true);
}

bool RecordingDriver::SetIrrCameraRotation(float x, float y, float z, void* camera) {
    DriverCall& rec = Begin("SetIrrCameraRotation");
    rec.args.push_back(static_cast<double>(x));
    rec.args.push_back(static_cast<double>(y));
    rec.args.push_back(static_cast<double>(z));
    rec.handles.push_back(camera);
    return CMultiMediaDriverBase::SetIrrCameraRotation(x, y, z, camera);
}

bool RecordingDriver::SetIrrCameraTarget(float x, float y, float z, void* camera) {
    DriverCall& rec = Begin("SetIrrCameraTarget");
    rec.args.push_back(static_cast<double>(x));
    rec.args.push_back(static_cast<double>(y));
    rec.args.push_back(static_cast<double>(z));
    rec.handles.push_back(camera);
    return CMultiMediaDriverBase::SetIrrCameraTarget(x, y, z, camera);
}

bool RecordingDriver::GetIrrCameraTarget(float& x, float& y, float& z, void* camera) {
    DriverCall& rec = Begin("GetIrrCameraTarget");
    rec.handles.push_back(camera);
    return CMultiMediaDriverBase::GetIrrCameraTarget(x, y, z, camera);
}

bool RecordingDriver::SetIrrCameraAspectRatio(float ratio, void* camera) {
    DriverCall& rec = Begin("SetIrrCameraAspectRatio");
    rec.args.push_back(static_cast<double>(ratio));
    rec.handles.push_back(camera);
    return CMultiMediaDriverBase::SetIrrCameraAspectRatio(ratio, camera);
}

bool RecordingDriver::SetIrrCameraFOV(float degrees, void* camera) {
    DriverCall& rec = Begin("SetIrrCameraFOV");
    rec.args.push_back(static_cast<double>(degrees));
    rec.handles.push_back(camera);
    return CMultiMediaDriverBase::SetIrrCameraFOV(degrees, camera);
}

bool RecordingDriver::SetIrrCameraNearValue(float value, void* camera) {
    DriverCall& rec = Begin("SetIrrCameraNearValue");
    rec.args.push_back(static_cast<double>(value));
    rec.handles.push_back(camera);
    return CMultiMediaDriverBase::SetIrrCameraNearValue(value, camera);
}

bool RecordingDriver::SetIrrCameraFarValue(float value, void* camera) {
    DriverCall& rec = Begin("SetIrrCameraFarValue");
    rec.args.push_back(static_cast<double>(value));
    rec.handles.push_back(camera);
    return CMultiMediaDriverBase::SetIrrCameraFarValue(value, camera);
}

bool RecordingDriver::RemoveCameraCollision() {
    Begin("RemoveCameraCollision");
    return CMultiMediaDriverBase::RemoveCameraCollision();
}

void* RecordingDriver::IrrPick(int x, int y, float& px, float& py, float& pz, int& hit, int idMask, int index) {
    DriverCall& rec = Begin("IrrPick");
    rec.args.push_back(static_cast<double>(x));
    rec.args.push_back(static_cast<double>(y));
    rec.args.push_back(static_cast<double>(idMask));
    rec.args.push_back(static_cast<double>(index));
    return CMultiMediaDriverBase::IrrPick(x, y, px, py, pz, hit, idMask, index);
}

void* RecordingDriver::GetSceneNodeCollisionPointFromRay(float startX, float startY, float startZ, float endX,
                                                         float endY, float endZ, float& px, float& py, float& pz,
                                                         int idMask, int index) {
    DriverCall& rec = Begin("GetSceneNodeCollisionPointFromRay");
    rec.args.push_back(static_cast<double>(startX));
    rec.args.push_back(static_cast<double>(startY));
    rec.args.push_back(static_cast<double>(startZ));
    rec.args.push_back(static_cast<double>(endX));
    rec.args.push_back(static_cast<double>(endY));
    rec.args.push_back(static_cast<double>(endZ));
    rec.args.push_back(static_cast<double>(idMask));
    rec.args.push_back(static_cast<double>(index));
    return CMultiMediaDriverBase::GetSceneNodeCollisionPointFromRay(startX, startY, startZ, endX, endY, endZ, px, py,
                                                                    pz, idMask, index);
}

void RecordingDriver::WorldToScreen(float x, float y, float z, int& sx, int& sy, void* camera) {
    DriverCall& rec = Begin("WorldToScreen");
    rec.args.push_back(static_cast<double>(x));
    rec.args.push_back(static_cast<double>(y));
    rec.args.push_back(static_cast<double>(z));
    rec.handles.push_back(camera);
    CMultiMediaDriverBase::WorldToScreen(x, y, z, sx, sy, camera);
}

bool RecordingDriver::RenderScene(int index) {
    DriverCall& rec = Begin("RenderScene");
    rec.args.push_back(static_cast<double>(index));
    return CMultiMediaDriverBase::RenderScene(index);
}

bool RecordingDriver::RenderScene() {
    Begin("RenderScene");
    return CMultiMediaDriverBase::RenderScene();
}

void* RecordingDriver::CreateIrrEffentity(float duration, const char* texture, bool defaultEmitter, int kind, float f1,
                                          float f2, float f3, float f4, float f5, float f6, float f7, float f8,
                                          float f9) {
    DriverCall& rec = Begin("CreateIrrEffentity");
    rec.args.push_back(static_cast<double>(duration));
    rec.texts.push_back(texture ? texture : "(null)");
    rec.args.push_back(static_cast<double>(defaultEmitter));
    rec.args.push_back(static_cast<double>(kind));
    rec.args.push_back(static_cast<double>(f1));
    rec.args.push_back(static_cast<double>(f2));
    rec.args.push_back(static_cast<double>(f3));
    rec.args.push_back(static_cast<double>(f4));
    rec.args.push_back(static_cast<double>(f5));
    rec.args.push_back(static_cast<double>(f6));
    rec.args.push_back(static_cast<double>(f7));
    rec.args.push_back(static_cast<double>(f8));
    rec.args.push_back(static_cast<double>(f9));
    return CMultiMediaDriverBase::CreateIrrEffentity(duration, texture, defaultEmitter, kind, f1, f2, f3, f4, f5, f6,
                                                     f7, f8, f9);
}

void* RecordingDriver::CreateIrrEffentityFromFile(void* texture, float duration, const char* name, bool defaultEmitter,
                                                  int kind, float f1, float f2, float f3, float f4, float f5, float f6,
                                                  float f7, float f8, float f9) {
    DriverCall& rec = Begin("CreateIrrEffentityFromFile");
    rec.handles.push_back(texture);
    rec.args.push_back(static_cast<double>(duration));
    rec.texts.push_back(name ? name : "(null)");
    rec.args.push_back(static_cast<double>(defaultEmitter));
    rec.args.push_back(static_cast<double>(kind));
    rec.args.push_back(static_cast<double>(f1));
    rec.args.push_back(static_cast<double>(f2));
    rec.args.push_back(static_cast<double>(f3));
    rec.args.push_back(static_cast<double>(f4));
    rec.args.push_back(static_cast<double>(f5));
    rec.args.push_back(static_cast<double>(f6));
    rec.args.push_back(static_cast<double>(f7));
    rec.args.push_back(static_cast<double>(f8));
    rec.args.push_back(static_cast<double>(f9));
    return CMultiMediaDriverBase::CreateIrrEffentityFromFile(texture, duration, name, defaultEmitter, kind, f1, f2, f3,
                                                             f4, f5, f6, f7, f8, f9);
}

void RecordingDriver::IrrDropTexture(void* texture) {
    DriverCall& rec = Begin("IrrDropTexture");
    rec.handles.push_back(texture);
    if (FakeTexture* t = FindTexture(texture)) t->dropped = true;
}

bool RecordingDriver::CreateBoxEmitter(void* node, float maxX, float maxY, float maxZ, float minX, float minY,
                                       float minZ, float dirX, float dirY, float dirZ, float minPerSecond,
                                       float maxPerSecond, float minLife, float maxLife, float maxAngle,
                                       float minStartWidth, float minStartHeight, float maxStartWidth,
                                       float maxStartHeight, Color4 colour) {
    DriverCall& rec = Begin("CreateBoxEmitter");
    rec.handles.push_back(node);
    rec.args.push_back(static_cast<double>(maxX));
    rec.args.push_back(static_cast<double>(maxY));
    rec.args.push_back(static_cast<double>(maxZ));
    rec.args.push_back(static_cast<double>(minX));
    rec.args.push_back(static_cast<double>(minY));
    rec.args.push_back(static_cast<double>(minZ));
    rec.args.push_back(static_cast<double>(dirX));
    rec.args.push_back(static_cast<double>(dirY));
    rec.args.push_back(static_cast<double>(dirZ));
    rec.args.push_back(static_cast<double>(minPerSecond));
    rec.args.push_back(static_cast<double>(maxPerSecond));
    rec.args.push_back(static_cast<double>(minLife));
    rec.args.push_back(static_cast<double>(maxLife));
    rec.args.push_back(static_cast<double>(maxAngle));
    rec.args.push_back(static_cast<double>(minStartWidth));
    rec.args.push_back(static_cast<double>(minStartHeight));
    rec.args.push_back(static_cast<double>(maxStartWidth));
    rec.args.push_back(static_cast<double>(maxStartHeight));
    rec.args.insert(rec.args.end(), {colour.r, colour.g, colour.b, colour.a});
    return CMultiMediaDriverBase::CreateBoxEmitter(
        node, maxX, maxY, maxZ, minX, minY, minZ, dirX, dirY, dirZ, minPerSecond, maxPerSecond, minLife, maxLife,
        maxAngle, minStartWidth, minStartHeight, maxStartWidth, maxStartHeight, colour);
}

bool RecordingDriver::IrrScaleParticleAffector(void* node, float width, float height) {
    DriverCall& rec = Begin("IrrScaleParticleAffector");
    rec.handles.push_back(node);
    rec.args.push_back(static_cast<double>(width));
    rec.args.push_back(static_cast<double>(height));
    return CMultiMediaDriverBase::IrrScaleParticleAffector(node, width, height);
}

bool RecordingDriver::IrrCreateFadeOutParticleAffector(void* node, int a, int r, int g, int b, int timeMs) {
    DriverCall& rec = Begin("IrrCreateFadeOutParticleAffector");
    rec.handles.push_back(node);
    rec.args.push_back(static_cast<double>(a));
    rec.args.push_back(static_cast<double>(r));
    rec.args.push_back(static_cast<double>(g));
    rec.args.push_back(static_cast<double>(b));
    rec.args.push_back(static_cast<double>(timeMs));
    return CMultiMediaDriverBase::IrrCreateFadeOutParticleAffector(node, a, r, g, b, timeMs);
}

bool RecordingDriver::IrrCreateGravityParticleAffector(void* node, float x, float y, float z, int timeMs) {
    DriverCall& rec = Begin("IrrCreateGravityParticleAffector");
    rec.handles.push_back(node);
    rec.args.push_back(static_cast<double>(x));
    rec.args.push_back(static_cast<double>(y));
    rec.args.push_back(static_cast<double>(z));
    rec.args.push_back(static_cast<double>(timeMs));
    return CMultiMediaDriverBase::IrrCreateGravityParticleAffector(node, x, y, z, timeMs);
}

bool RecordingDriver::SetIrrSceneNodePosition(void* node, float x, float y, float z) {
    DriverCall& rec = Begin("SetIrrSceneNodePosition");
    rec.handles.push_back(node);
    rec.args.push_back(static_cast<double>(x));
    rec.args.push_back(static_cast<double>(y));
    rec.args.push_back(static_cast<double>(z));
    return CMultiMediaDriverBase::SetIrrSceneNodePosition(node, x, y, z);
}

bool RecordingDriver::SetIrrSceneNodeScale(void* node, float x, float y, float z) {
    DriverCall& rec = Begin("SetIrrSceneNodeScale");
    rec.handles.push_back(node);
    rec.args.push_back(static_cast<double>(x));
    rec.args.push_back(static_cast<double>(y));
    rec.args.push_back(static_cast<double>(z));
    return CMultiMediaDriverBase::SetIrrSceneNodeScale(node, x, y, z);
}

bool RecordingDriver::SetIrrSceneNodeRotation(void* node, float x, float y, float z) {
    DriverCall& rec = Begin("SetIrrSceneNodeRotation");
    rec.handles.push_back(node);
    rec.args.push_back(static_cast<double>(x));
    rec.args.push_back(static_cast<double>(y));
    rec.args.push_back(static_cast<double>(z));
    return CMultiMediaDriverBase::SetIrrSceneNodeRotation(node, x, y, z);
}

bool RecordingDriver::SetIrrParitcleStartSize(void* node, float width, float height) {
    DriverCall& rec = Begin("SetIrrParitcleStartSize");
    rec.handles.push_back(node);
    rec.args.push_back(static_cast<double>(width));
    rec.args.push_back(static_cast<double>(height));
    return CMultiMediaDriverBase::SetIrrParitcleStartSize(node, width, height);
}

bool RecordingDriver::SetIrrParitcleEndSize(void* node, float width, float height) {
    DriverCall& rec = Begin("SetIrrParitcleEndSize");
    rec.handles.push_back(node);
    rec.args.push_back(static_cast<double>(width));
    rec.args.push_back(static_cast<double>(height));
    return CMultiMediaDriverBase::SetIrrParitcleEndSize(node, width, height);
}

void RecordingDriver::IrrParitcleReset(void* node) {
    DriverCall& rec = Begin("IrrParitcleReset");
    rec.handles.push_back(node);
    CMultiMediaDriverBase::IrrParitcleReset(node);
}

void* RecordingDriver::GetIrrSubMesh(const char* name, void* node) {
    DriverCall& rec = Begin("GetIrrSubMesh");
    rec.texts.push_back(name ? name : "(null)");
    rec.handles.push_back(node);
    return CMultiMediaDriverBase::GetIrrSubMesh(name, node);
}

bool RecordingDriver::IrrAttach(void* parent, void* child) {
    DriverCall& rec = Begin("IrrAttach");
    rec.handles.push_back(parent);
    rec.handles.push_back(child);
    return CMultiMediaDriverBase::IrrAttach(parent, child);
}

bool RecordingDriver::DeleteIrrAttach(void* parent, void* child) {
    DriverCall& rec = Begin("DeleteIrrAttach");
    rec.handles.push_back(parent);
    rec.handles.push_back(child);
    return CMultiMediaDriverBase::DeleteIrrAttach(parent, child);
}

bool RecordingDriver::IrrModifyTexture(void* node, void* texture, const char* name, int layer, float a, float b) {
    DriverCall& rec = Begin("IrrModifyTexture");
    rec.handles.push_back(node);
    rec.handles.push_back(texture);
    rec.texts.push_back(name ? name : "(null)");
    rec.args.push_back(static_cast<double>(layer));
    rec.args.push_back(static_cast<double>(a));
    rec.args.push_back(static_cast<double>(b));
    return CMultiMediaDriverBase::IrrModifyTexture(node, texture, name, layer, a, b);
}

void RecordingDriver::IrrAddViewport(void* camera, int number, int index, float left, float top, float right,
                                     float bottom) {
    DriverCall& rec = Begin("IrrAddViewport");
    rec.handles.push_back(camera);
    rec.args.push_back(static_cast<double>(number));
    rec.args.push_back(static_cast<double>(index));
    rec.args.push_back(static_cast<double>(left));
    rec.args.push_back(static_cast<double>(top));
    rec.args.push_back(static_cast<double>(right));
    rec.args.push_back(static_cast<double>(bottom));
    CMultiMediaDriverBase::IrrAddViewport(camera, number, index, left, top, right, bottom);
}

bool RecordingDriver::GetBoundingBox(void* node, float& minX, float& minY, float& maxZ, float& maxX, float& maxY,
                                     float& minZ) {
    DriverCall& rec = Begin("GetBoundingBox");
    rec.handles.push_back(node);
    return CMultiMediaDriverBase::GetBoundingBox(node, minX, minY, maxZ, maxX, maxY, minZ);
}

bool RecordingDriver::SetNodeVisible(void* node, bool visible) {
    DriverCall& rec = Begin("SetNodeVisible");
    rec.handles.push_back(node);
    rec.args.push_back(static_cast<double>(visible));
    return CMultiMediaDriverBase::SetNodeVisible(node, visible);
}

bool RecordingDriver::ShowBoundingBox(void* node, bool show) {
    DriverCall& rec = Begin("ShowBoundingBox");
    rec.handles.push_back(node);
    rec.args.push_back(static_cast<double>(show));
    return CMultiMediaDriverBase::ShowBoundingBox(node, show);
}

bool RecordingDriver::SetBillboardSize(void* node, float width, float height) {
    DriverCall& rec = Begin("SetBillboardSize");
    rec.handles.push_back(node);
    rec.args.push_back(static_cast<double>(width));
    rec.args.push_back(static_cast<double>(height));
    return CMultiMediaDriverBase::SetBillboardSize(node, width, height);
}

void RecordingDriver::SetBillboarSkyData(void* node, float distance, float height) {
    DriverCall& rec = Begin("SetBillboarSkyData");
    rec.handles.push_back(node);
    rec.args.push_back(static_cast<double>(distance));
    rec.args.push_back(static_cast<double>(height));
    CMultiMediaDriverBase::SetBillboarSkyData(node, distance, height);
}

void RecordingDriver::UpdataAnimationUV(void* node, const char* key, float scrollU, float scrollV, float scaleU,
                                        float scaleV, float rotation) {
    DriverCall& rec = Begin("UpdataAnimationUV");
    rec.handles.push_back(node);
    rec.texts.push_back(key ? key : "(null)");
    rec.args.push_back(static_cast<double>(scrollU));
    rec.args.push_back(static_cast<double>(scrollV));
    rec.args.push_back(static_cast<double>(scaleU));
    rec.args.push_back(static_cast<double>(scaleV));
    rec.args.push_back(static_cast<double>(rotation));
    CMultiMediaDriverBase::UpdataAnimationUV(node, key, scrollU, scrollV, scaleU, scaleV, rotation);
}

void RecordingDriver::SetJNIEnv(void* environment, void* object) {
    DriverCall& rec = Begin("SetJNIEnv");
    rec.handles.push_back(environment);
    rec.handles.push_back(object);
    CMultiMediaDriverBase::SetJNIEnv(environment, object);
}

int RecordingDriver::GetFPS() {
    Begin("GetFPS");
    return fps;
}
}  // namespace voktest
