/*
 * Stands in for a real render driver in tests: it logs calls and keeps what would have been drawn
 * as data to check. Operations come either from a macro that logs the arguments and forwards to
 * CMultiMediaDriverBase, or from hand-written overrides that also simulate device state such as
 * the frame, lights, matrices and textures. Record appends to calls first, then the operation adds
 * its arguments to that entry. Draw operations go through Capture, which copies the geometry into
 * draws and counts faces between BeginScene and EndScene. BeginScene succeeds only after a
 * successful Initialize.
 */
#include "tests/support/RecordingDriver.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace voktest {

using namespace VokD3D;

namespace {
VokD3D::IMultiMediaDriver* CreateRecording(int width, int height) { return new RecordingDriver(width, height); }

// The cast to unsigned char matters because tolower is undefined for negative values, which a
// plain char above 127 can have.
std::string Lower(std::string s) {
    for (char& ch : s) ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
    return s;
}

// The kind the loaders report: by the text from the name's first dot.
void ReportKind(const std::string& name, bool fromMemory, E_MATERIAL_TYPE& type) {
    // Since the first dot counts, "wall.old.tga" yields ".old.tga", matches nothing and leaves
    // type as the caller set it. A mixed-case ending such as ".Png" is likewise ignored.
    const size_t dot = name.find('.');
    if (dot == std::string::npos) return;
    const std::string ext = name.substr(dot);
    if (ext == ".png" || ext == ".PNG") type = EMT_ENGINE_ALPHA_CHANNEL;
    if (ext == ".tga" || ext == ".TGA") type = fromMemory ? EMT_ENGINE_ADD_COLOR : EMT_ENGINE_ALPHA_CHANNEL;
}
}  // namespace

namespace {
// Depends on the template parameter so that the static_assert using it fires only when that branch
// is really instantiated, not whenever the template is parsed.
template <class>
constexpr bool kUnknownParameter = false;

// One argument in the recorder's generic form; P is the parameter's declared
// type, so outputs (references) are told from inputs.
template <class P, class V>
void AddArgument(DriverCall& c, const V& value) {
    // Nothing is logged for a reference, so an operation whose reference argument matters to a
    // test needs its own override.
    if constexpr (std::is_lvalue_reference_v<P>) {
        // an output, or a record a hand-written override copies
    } else if constexpr (std::is_same_v<P, char*> || std::is_same_v<P, const char*>) {
        // Text is tested before the general pointer case, otherwise only its address would be
        // logged. Null becomes "(null)" because a std::string cannot be built from a null pointer.
        c.texts.push_back(value ? value : "(null)");
    } else if constexpr (std::is_pointer_v<P>) {
        // Only the address is kept; the data behind it is never read.
        c.handles.push_back(static_cast<const void*>(value));
    } else if constexpr (std::is_arithmetic_v<P> || std::is_enum_v<P>) {
        // Numbers, flags and enums share one list of doubles, which holds every 32-bit integer
        // exactly; a bool becomes 0 or 1.
        c.args.push_back(static_cast<double>(value));
    } else if constexpr (std::is_same_v<P, RECT>) {
        c.args.insert(c.args.end(), {static_cast<double>(value.left), static_cast<double>(value.top),
                                     static_cast<double>(value.right), static_cast<double>(value.bottom)});
    } else if constexpr (std::is_same_v<P, POINT>) {
        c.args.insert(c.args.end(), {static_cast<double>(value.x), static_cast<double>(value.y)});
    } else if constexpr (std::is_same_v<P, Color4>) {
        c.args.insert(c.args.end(), {value.r, value.g, value.b, value.a});
    } else {
        static_assert(kUnknownParameter<P>, "a parameter type the recorder cannot record: override the operation");
    }
}

// Records the arguments of an operation of signature void(P...) in order.
template <class Signature>
struct ArgumentRecorder;
// Matching on a function type lets the macro paste a whole parameter list in: the type drops
// parameter names and top-level const, so "const int x" arrives here as plain int.
template <class... P>
struct ArgumentRecorder<void(P...)> {
    DriverCall& call;
    // The fold over the comma operator runs left to right, so values land in the log in
    // declaration order. P is passed explicitly because deduction from the value would lose the
    // reference that marks an output.
    void Add(const std::remove_reference_t<P>&... values) { (AddArgument<P>(call, values), ...); }
};
}  // namespace

// The returned reference points into calls, so finish with it before anything else records or
// ClearLog runs. It is const so that const operations can log too.
DriverCall& CallRecorder::Record(const char* op) const {
    calls.emplace_back();
    calls.back().op = op;
    return calls.back();
}

// Expands once for each entry of the included list. Params and Args carry their own brackets, so
// an operation Foo with (int a, float b) logs "Foo" with a and b, then returns the base result.
// Logging comes first, so calls the base makes back into the driver appear after this one.
#define VOK_DRIVER_OP(Ret, Name, Params, Args, Const, ...)     \
    Ret CallRecorder::Name Params Const {                      \
        ArgumentRecorder<void Params>{Record(#Name)}.Add Args; \
        return CMultiMediaDriverBase::Name Args;               \
    }
#include "engine/foundation/render/DriverOps.inc"

RecordingDriver::InstallAsFactory::InstallAsFactory() { SetMultiMediaDriverCreator(CreateRecording); }
// Clears the creator instead of restoring an earlier one, so when two of these objects overlap,
// the first to be destroyed ends the installation for both.
RecordingDriver::InstallAsFactory::~InstallAsFactory() { SetMultiMediaDriverCreator(nullptr); }

// The size given here is what GetDisplayMode reports; SetDisplayMode logs its request but does not
// change it.
RecordingDriver::RecordingDriver(int width, int height) : m_width(width), m_height(height) {}
RecordingDriver::~RecordingDriver() = default;

// Matches the exact operation name, so overloads sharing a name, such as the two SetLight or the
// two CreateFontA, are counted together.
int CallRecorder::CountOf(const std::string& op) const {
    return static_cast<int>(std::count_if(calls.begin(), calls.end(), [&](const DriverCall& c) { return c.op == op; }));
}

// Searches from the newest entry backwards and gives nullptr if the operation was never logged.
// The pointer refers into calls, so use it before the next recorded call or ClearLog.
const DriverCall* CallRecorder::Last(const std::string& op) const {
    for (auto it = calls.rbegin(); it != calls.rend(); ++it)
        if (it->op == op) return &*it;
    return nullptr;
}

std::vector<std::string> CallRecorder::OpNames() const {
    std::vector<std::string> names;
    names.reserve(calls.size());
    for (const DriverCall& c : calls) names.push_back(c.op);
    return names;
}

// Empties only the logs. Simulated state, registered textures and handles already given out stay
// valid, so a test can do its set-up, clear, and then check just the calls that follow.
void RecordingDriver::ClearLog() {
    calls.clear();
    draws.clear();
    screenshots.clear();
}

// A null array adds nothing, which shifts later values. Materials with all four arrays logs 17
// values with power at position 16; with one array null it logs 13 and power sits at position 12.
void RecordingDriver::AddFloats(DriverCall& c, const float* values, int n) {
    if (!values) return;
    for (int i = 0; i < n; ++i) c.args.push_back(values[i]);
}

void RecordingDriver::AddInts(DriverCall& c, const int* values, int n) {
    if (!values) return;
    for (int i = 0; i < n; ++i) c.args.push_back(values[i]);
}

// Adds 26 values: type, three colours of four, position, direction and seven scalars. Position
// therefore starts at offset 13 from the first value added, or 14 in SetLight, which logs the
// index first.
void RecordingDriver::AddLight(DriverCall& c, const S_LIGHT& l) {
    c.args.push_back(l.type);
    for (const Color4* col : {&l.diffuse, &l.specular, &l.ambient})
        c.args.insert(c.args.end(), {col->r, col->g, col->b, col->a});
    c.args.insert(c.args.end(), {l.position.x, l.position.y, l.position.z, l.direction.x, l.direction.y, l.direction.z,
                                 l.range, l.falloff, l.attenuation0, l.attenuation1, l.attenuation2, l.theta, l.phi});
}

// Copies a draw into a record, so the caller may change or free its arrays afterwards. A refused
// draw is recorded too, with accepted false; its arrays are still read in full, so they must
// really hold the stated counts.
bool RecordingDriver::Capture(RenderOperation& op, Material* material, float* world, bool outline) {
    DrawnRecord d;
    // With neither world nor material the name comes from the newest log entry, so callers must
    // Record before calling Capture.
    d.op = outline ? "SetIrrLKRender" : (world || material ? "Render" : calls.back().op);
    d.accepted = op.IsDrawable() && op.positions != nullptr;
    // Every index must name an existing vertex. With 4 vertices, indices 0 1 2 2 3 4 have a
    // maximum of 4, which is not below 4, so the draw is refused.
    if (d.accepted && op.indices && op.indexCount > 0)
        d.accepted = *std::max_element(op.indices, op.indices + op.indexCount) < op.vertexCount;
    d.primitiveType = op.primitiveType;
    d.vertexFormat = op.vertexFormat;
    d.vertexCount = op.vertexCount;
    const size_t n = op.vertexCount;
    if (op.positions) d.positions.assign(op.positions, op.positions + 3 * n);
    if (op.normals) d.normals.assign(op.normals, op.normals + 3 * n);
    // Only the first texture coordinate set is kept; a size of 2 with 4 vertices copies 8 floats.
    d.texCoordSize = op.texCoordSizes[0];
    if (op.texCoords[0] && op.texCoordSizes[0] > 0)
        d.texCoords.assign(op.texCoords[0], op.texCoords[0] + op.texCoordSizes[0] * n);
    if (op.colours) d.colours.assign(op.colours, op.colours + n);
    if (op.indices) d.indices.assign(op.indices, op.indices + op.indexCount);
    if (material) {
        d.hasMaterial = true;
        d.material = *material;
        // Set explicitly after the assignment, so the record holds id and state12 whatever
        // Material's own assignment does with them.
        d.material.id = material->id;
        d.material.state12 = material->state12;
    }
    if (world) {
        d.hasWorld = true;
        std::copy(world, world + 16, d.world);
        // A normal draw's world matrix also becomes the current matrix 0, as SetMatrix with kind 0
        // would make it. An outline draw leaves that state alone.
        if (!outline) {
            std::copy(world, world + 16, matrices[0]);
            matrixSet[0] = true;
        }
    }
    d.is3D = is3D;
    d.inFrame = inFrame;
    // Only accepted draws inside a frame count. Primitive type 3 uses two entries per face and the
    // others three, so 36 indices give 12 faces, or 18 for type 3; leftovers are dropped by the
    // integer division.
    if (d.accepted && inFrame) {
        const uint32_t count = op.indices ? op.indexCount : op.vertexCount;
        m_frameFaces += op.primitiveType == 3 ? count / 2 : count / 3;
    }
    draws.push_back(std::move(d));
    // Read from the stored record, because d has just been moved from.
    return draws.back().accepted;
}

// Names are stored in lower case and LoadTexture lowers its key too, so lookups ignore case.
// Register before the load that should see the size.
void RecordingDriver::AddTexture(const std::string& name, unsigned long width, unsigned long height) {
    m_registered.push_back({Lower(name), width, height, false});
}

// A missing entry wins over any size registered under the same name, whichever was added first.
void RecordingDriver::AddMissingTexture(const std::string& name) { m_registered.push_back({Lower(name), 0, 0, true}); }

// Compares addresses without following the handle, so null, kFailedTexture or a foreign pointer
// simply finds nothing.
RecordingDriver::FakeTexture* RecordingDriver::FindTexture(const void* handle) {
    for (FakeTexture& t : m_textures)
        if (&t == handle) return &t;
    return nullptr;
}

// Failure is reported as kFailedTexture, not null, and leaves the width, height and type outputs
// untouched.
void* RecordingDriver::LoadTexture(const char* name, unsigned long& width, unsigned long& height, E_MATERIAL_TYPE& type,
                                   bool fromMemory) {
    if (!name || !*name) return kFailedTexture;
    const std::string key = Lower(name);
    unsigned long w = 64, h = 64;
    bool known = false;
    // The loop does not stop at a match: a later entry for the same name replaces the size, and a
    // missing one anywhere ends the load. Unregistered names keep 64 by 64.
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
    // The element's address is the handle, so m_textures must be a container that does not move
    // its elements as it grows. Loading one name twice gives two different handles.
    return &m_textures.back();
}

// The stored string's address serves as a unique handle, so m_handles needs stable element
// addresses as well.
void* RecordingDriver::NewHandle(const char* kind) {
    m_handles.emplace_back(kind);
    return &m_handles.back();
}

// The outcome is chosen by the test through initializeResult. The window is remembered even when
// that outcome is failure.
bool RecordingDriver::Initialize(HWND window) {
    DriverCall& rec = Record("Initialize");
    rec.handles.push_back(window);
    m_window = window;
    initialized = initializeResult;
    return initializeResult;
}

// Resets just the two flags; BeginScene then fails until Initialize succeeds again, while the
// window, textures and lights are kept.
void RecordingDriver::Release() {
    Record("Release");
    initialized = false;
    inFrame = false;
}

bool RecordingDriver::SetDisplayMode(HWND window, unsigned int width, unsigned int height, bool fullScreen,
                                     unsigned int bits, bool flag) {
    DriverCall& rec = Record("SetDisplayMode");
    rec.handles.push_back(window);
    rec.args.insert(rec.args.end(),
                    {static_cast<double>(width), static_cast<double>(height), static_cast<double>(fullScreen),
                     static_cast<double>(bits), static_cast<double>(flag)});
    return displayModeResult;
}

void* RecordingDriver::CreateContext(HWND window) {
    DriverCall& rec = Record("CreateContext");
    rec.handles.push_back(window);
    // Naming the base class directly keeps a generated CallRecorder version, where there is one,
    // from logging the call twice. The other forwarding overrides do the same.
    return contextResult ? CMultiMediaDriverBase::CreateContext(window) : nullptr;
}

// The unnamed outputs are never written, so callers must not rely on them after the true result.
bool RecordingDriver::GetDisplayMode(HWND window, unsigned long* width, unsigned long* height, bool*, unsigned long*,
                                     bool*) {
    DriverCall& rec = Record("GetDisplayMode");
    rec.handles.push_back(window);
    if (width) *width = static_cast<unsigned long>(m_width);
    if (height) *height = static_cast<unsigned long>(m_height);
    return true;
}

HWND RecordingDriver::GetCurrentWindow() {
    Record("GetCurrentWindow");
    return m_window;
}

bool RecordingDriver::BeginScene() {
    Record("BeginScene");
    // The attempt is already logged at this point, so a count of BeginScene includes failed ones.
    if (!initialized || !deviceRunning) return false;
    inFrame = true;
    m_frameFaces = 0;
    return true;
}

bool RecordingDriver::EndScene() {
    Record("EndScene");
    const bool ok = initialized && deviceRunning;
    // The frame closes even if the device has stopped, but only a successful end counts as
    // presented and publishes its face total.
    inFrame = false;
    if (ok) {
        ++framesPresented;
        lastFrameFaces = m_frameFaces;
    }
    return ok;
}

void RecordingDriver::AmbientLight(float r, float g, float b, float a) {
    DriverCall& rec = Record("AmbientLight");
    rec.args.insert(rec.args.end(), {r, g, b, a});
    ambient = Color4(r, g, b, a);
}

void RecordingDriver::ClearColor(float r, float g, float b, float a) {
    DriverCall& rec = Record("ClearColor");
    rec.args.insert(rec.args.end(), {r, g, b, a});
    // Kept in packed form, so compare it with a packed colour; the float components are in the
    // log.
    clearColour = Color4(r, g, b, a).GetAsARGB();
}

void RecordingDriver::ClipPlane(unsigned int plane, const float* equation) {
    DriverCall& rec = Record("ClipPlane");
    rec.args.push_back(static_cast<double>(plane));
    AddFloats(rec, equation, 4);
    CMultiMediaDriverBase::ClipPlane(plane, equation);
}

void* RecordingDriver::CreateFontA(char* face, unsigned int height, unsigned int width, unsigned int weight) {
    DriverCall& rec = Record("CreateFontA");
    rec.texts.push_back(face ? face : "(null)");
    rec.args.insert(rec.args.end(),
                    {static_cast<double>(height), static_cast<double>(width), static_cast<double>(weight)});
    return NewHandle("font");
}

void* RecordingDriver::CreateFontA(const char* faceFile, const char* faceName, unsigned int height, unsigned int width,
                                   unsigned int weight) {
    DriverCall& rec = Record("CreateFontA");
    rec.texts.push_back(faceFile ? faceFile : "(null)");
    rec.texts.push_back(faceName ? faceName : "(null)");
    rec.args.insert(rec.args.end(),
                    {static_cast<double>(height), static_cast<double>(width), static_cast<double>(weight)});
    return NewHandle("font");
}

void* RecordingDriver::CreateTextureFromFile(const char* name, unsigned long& width, unsigned long& height,
                                             E_MATERIAL_TYPE& type, unsigned int flags) {
    DriverCall& rec = Record("CreateTextureFromFile");
    rec.texts.push_back(name ? name : "(null)");
    rec.args.push_back(static_cast<double>(flags));
    return LoadTexture(name, width, height, type, false);
}

void* RecordingDriver::CreateTextureFromMemoryFile(const char* name, const void* data, int size, unsigned long& width,
                                                   unsigned long& height, E_MATERIAL_TYPE& type, unsigned int flags) {
    DriverCall& rec = Record("CreateTextureFromMemoryFile");
    rec.texts.push_back(name ? name : "(null)");
    rec.handles.push_back(data);
    rec.args.push_back(static_cast<double>(size));
    rec.args.push_back(static_cast<double>(flags));
    // A registered name does not help if there is no data. The bytes themselves are never decoded;
    // the size still comes from the registration.
    if (!data || size <= 0) return kFailedTexture;
    return LoadTexture(name, width, height, type, true);
}

// Also gives up the slot, so EnableLight has no effect on it until the S_LIGHT form of SetLight
// fills it again, and GetFreeLight may hand it out.
void RecordingDriver::DisableLight(unsigned int index) {
    DriverCall& rec = Record("DisableLight");
    rec.args.push_back(static_cast<double>(index));
    if (index >= 8) return;
    lightOn[index] = false;
    lightInUse[index] = false;
}

void RecordingDriver::EnableLight(unsigned int index) {
    DriverCall& rec = Record("EnableLight");
    rec.args.push_back(static_cast<double>(index));
    if (index < 8 && lightInUse[index]) lightOn[index] = true;
}

void RecordingDriver::Fog(unsigned int mode, const float* colour, float start, float end, float density) {
    DriverCall& rec = Record("Fog");
    rec.args.push_back(static_cast<double>(mode));
    AddFloats(rec, colour, 4);
    rec.args.insert(rec.args.end(), {start, end, density});
    // Without a colour the stored fog stays as it was, and the log holds four values instead of
    // eight.
    if (!colour) return;
    fog.set = true;
    fog.mode = mode;
    std::copy(colour, colour + 4, fog.colour);
    fog.start = start;
    fog.end = end;
    fog.density = density;
}

// Answers for the last frame that ended successfully, so draws in the frame still open are not
// included.
unsigned long RecordingDriver::GetNumFaces() {
    Record("GetNumFaces");
    return lastFrameFaces;
}

// An unknown handle leaves both outputs unchanged. A dropped texture is still found and still
// reports its size.
void RecordingDriver::GetTextureInfo(void* texture, unsigned long* width, unsigned long* height) {
    DriverCall& rec = Record("GetTextureInfo");
    rec.handles.push_back(texture);
    const FakeTexture* t = FindTexture(texture);
    if (!t) return;
    if (width) *width = t->width;
    if (height) *height = t->height;
}

// Returns the lowest free slot or -1 when all eight are taken. It reserves nothing, so two calls
// in a row give the same index until SetLight uses it.
int RecordingDriver::GetFreeLight() {
    Record("GetFreeLight");
    for (int i = 0; i < 8; ++i)
        if (!lightInUse[i]) return i;
    return -1;
}

void RecordingDriver::LoadMatrix(const float* m) {
    DriverCall& rec = Record("LoadMatrix");
    AddFloats(rec, m, 16);
    CMultiMediaDriverBase::LoadMatrix(m);
}

void RecordingDriver::Materials(const float* ambient, const float* diffuse, const float* specular,
                                const float* emissive, float power) {
    DriverCall& rec = Record("Materials");
    AddFloats(rec, ambient, 4);
    AddFloats(rec, diffuse, 4);
    AddFloats(rec, specular, 4);
    AddFloats(rec, emissive, 4);
    rec.args.push_back(static_cast<double>(power));
    CMultiMediaDriverBase::Materials(ambient, diffuse, specular, emissive, power);
}

void RecordingDriver::MultMatrix(const float* m) {
    DriverCall& rec = Record("MultMatrix");
    AddFloats(rec, m, 16);
    CMultiMediaDriverBase::MultMatrix(m);
}

void RecordingDriver::Ortho(float left, float right, float bottom, float top, float nearZ, float farZ) {
    DriverCall& rec = Record("Ortho");
    rec.args.insert(rec.args.end(), {left, right, bottom, top, nearZ, farZ});
    // Later draws are recorded as 2D until SetMatrix with kind 1 switches the flag back.
    is3D = false;
}

void RecordingDriver::PickRay(int x, int y, int width, int height, float* origin, float* direction, float* projection,
                              float* view) {
    DriverCall& rec = Record("PickRay");
    rec.args.push_back(static_cast<double>(x));
    rec.args.push_back(static_cast<double>(y));
    rec.args.push_back(static_cast<double>(width));
    rec.args.push_back(static_cast<double>(height));
    // These two are logged as addresses, while the two matrices below are logged by value.
    rec.handles.push_back(origin);
    rec.handles.push_back(direction);
    AddFloats(rec, projection, 16);
    AddFloats(rec, view, 16);
    CMultiMediaDriverBase::PickRay(x, y, width, height, origin, direction, projection, view);
}

void RecordingDriver::SetViewPort(float left, float top, float right, float bottom) {
    DriverCall& rec = Record("SetViewPort");
    rec.args.insert(rec.args.end(), {left, top, right, bottom});
    viewport[0] = left;
    viewport[1] = top;
    viewport[2] = right;
    viewport[3] = bottom;
}

// Returns nothing, so a refused draw shows only in the accepted flag of its record.
void RecordingDriver::Render(RenderOperation& op, Material* material, float* world) {
    DriverCall& rec = Record("Render");
    if (world) AddFloats(rec, world, 16);
    Capture(op, material, world, false);
}

void RecordingDriver::SetMaterial(Material& material) {
    Record("SetMaterial").args.push_back(material.type);
    primitiveMaterial = material;
    hasPrimitiveMaterial = true;
}

// The material is attached after Capture instead of being passed in, because a non-null material
// would make Capture name the record "Render".
void RecordingDriver::RenderPrimitive(RenderOperation& op) {
    Record("RenderPrimitive");
    const size_t before = draws.size();
    Capture(op, nullptr, nullptr, false);
    // The record draws with the material set last, as the real driver does.
    if (draws.size() > before && hasPrimitiveMaterial) {
        draws.back().hasMaterial = true;
        draws.back().material = primitiveMaterial;
    }
}

// Writes no image. A null path is logged but not added to screenshots.
void RecordingDriver::ScreenShot(const char* path) {
    DriverCall& rec = Record("ScreenShot");
    rec.texts.push_back(path ? path : "(null)");
    if (path) screenshots.emplace_back(path);
}

// Logs the same 27-value layout as the S_LIGHT overload when no array is null, but leaves any
// light handling to the base instead of filling a slot itself.
void RecordingDriver::SetLight(unsigned int index, unsigned int type, const float* diffuse, const float* specular,
                               const float* ambient, const float* position, const float* direction, float range,
                               float falloff, float attenuation0, float attenuation1, float attenuation2, float theta,
                               float phi) {
    DriverCall& rec = Record("SetLight");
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
    DriverCall& rec = Record("SetLight");
    rec.args.push_back(static_cast<double>(index));
    AddLight(rec, light);
    // An index past the eight slots is logged but changes no light. A valid one both claims the
    // slot and turns it on, so EnableLight is not needed afterwards.
    if (index >= 8) return;
    lights[index] = light;
    lightInUse[index] = true;
    lightOn[index] = true;
}

void RecordingDriver::SetMatrix(unsigned int kind, const float* m) {
    DriverCall& rec = Record("SetMatrix");
    rec.args.push_back(static_cast<double>(kind));
    // A null matrix logs only the kind and keeps the stored matrix.
    if (!m) return;
    AddFloats(rec, m, 16);
    // Three kinds are stored; larger values are only logged. Setting kind 1 marks later draws as
    // 3D, undoing Ortho.
    if (kind <= 2) {
        std::copy(m, m + 16, matrices[kind]);
        matrixSet[kind] = true;
        if (kind == 1) is3D = true;
    }
}

void RecordingDriver::SetTextureMatrix(unsigned int stage, const float* m) {
    DriverCall& rec = Record("SetTextureMatrix");
    rec.args.push_back(static_cast<double>(stage));
    AddFloats(rec, m, 16);
    CMultiMediaDriverBase::SetTextureMatrix(stage, m);
}

bool RecordingDriver::UnProject(float winX, float winY, float winZ, const float* model, const float* projection,
                                const int* viewport, float* objX, float* objY, float* objZ) {
    DriverCall& rec = Record("UnProject");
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

void RecordingDriver::GetMaxTextureSize(int& width, int& height) {
    Record("GetMaxTextureSize");
    width = maxTextureSize;
    height = maxTextureSize;
}

// The source text is logged before the base runs; the translated result in out is not logged.
bool RecordingDriver::TranslateText(char* out, const char* text) {
    DriverCall& rec = Record("TranslateText");
    rec.texts.push_back(text ? text : "(null)");
    return CMultiMediaDriverBase::TranslateText(out, text);
}

bool RecordingDriver::SetMipmap(bool on) {
    DriverCall& rec = Record("SetMipmap");
    rec.args.push_back(on);
    mipmap = on;
    return true;
}

void RecordingDriver::AddIrrLight(unsigned int index, S_LIGHT& light) {
    DriverCall& rec = Record("AddIrrLight");
    rec.args.push_back(static_cast<double>(index));
    AddLight(rec, light);
    CMultiMediaDriverBase::AddIrrLight(index, light);
}

bool RecordingDriver::GetMatrixName(void* node, int index, char* out) {
    DriverCall& rec = Record("GetMatrixName");
    rec.handles.push_back(node);
    rec.args.push_back(static_cast<double>(index));
    return CMultiMediaDriverBase::GetMatrixName(node, index, out);
}

bool RecordingDriver::GetMatrixTextureName(void* node, int index, int which, char* out, int textureFlag) {
    DriverCall& rec = Record("GetMatrixTextureName");
    rec.handles.push_back(node);
    rec.args.push_back(static_cast<double>(index));
    rec.args.push_back(static_cast<double>(which));
    // Logged straight after which, since the out buffer between them in the parameter list is left
    // out of the log.
    rec.args.push_back(static_cast<double>(textureFlag));
    return CMultiMediaDriverBase::GetMatrixTextureName(node, index, which, out, textureFlag);
}

// Differs from Render in that the result tells whether the draw was accepted and the current world
// matrix is not replaced. Its faces still count towards the frame.
bool RecordingDriver::SetIrrLKRender(RenderOperation& op, Material* material, float* world) {
    DriverCall& rec = Record("SetIrrLKRender");
    if (world) AddFloats(rec, world, 16);
    return Capture(op, material, world, true);
}

void RecordingDriver::IrrDropTexture(void* texture) {
    DriverCall& rec = Record("IrrDropTexture");
    rec.handles.push_back(texture);
    // Only marks the entry. Erasing it would lose the evidence a test checks and could let a later
    // texture reuse the same address.
    if (FakeTexture* t = FindTexture(texture)) t->dropped = true;
}

// Returns a plain field; it is not worked out from the frames presented.
int RecordingDriver::GetFPS() {
    Record("GetFPS");
    return fps;
}
}  // namespace voktest
