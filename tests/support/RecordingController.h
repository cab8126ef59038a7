// A controller and a controller factory that remember everything: every call
// a controller receives and its own destruction go into one shared journal,
// in order, so a test can check what the scene ran, in what order and when
// it let go. The factory makes, for each type id, a controller that answers
// the kind's narrow interface, and can be told to fail.
#pragma once
#include <array>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "engine/controllers/ControllerFactory.h"
#include "engine/scene/ParticleController.h"

namespace VokD3D {
class SceneManager;
}

namespace voktest {

// Controllers refer to the journal by raw pointer, so it has to stay at its address and outlive
// them. Since they all append to one list, the order of entries is the order of calls across
// controllers.
struct ControllerJournal {
    // "pre 5 0.5", "post 3 0.1", "bind 14 file", "destroy 5", ...
    std::vector<std::string> entries;
    void Add(const std::string& entry) { entries.push_back(entry); }
    // Entries that start with prefix.
    std::vector<std::string> With(const std::string& prefix) const;
    // Compares whole entries, unlike With: "5 pre 0.5" does not count "5 pre 0.55".
    int Count(const std::string& entry) const;
};

// The state every recording controller shares, whatever its kind.
struct RecordingState {
    RecordingState(ControllerJournal* journal, unsigned type) : journal(journal), type(type) {}
    // Not owned. It is used up to the controller's destructor, and null switches the logging off.
    ControllerJournal* journal;
    // Answers GetType and also opens each journal entry, so one number identifies the controller
    // in both places.
    unsigned type;
    // Run from the destructor before it records "destroy": lets a test touch
    // what the controller would use (a skeleton, its host) at that moment.
    std::function<void()> onDestroy;
    // Const because it changes only the journal pointed to, which lets const methods log as well.
    void Log(const std::string& what) const;
};

// Builds a recording controller of the given kind interface.
template <class Kind>
class RecordingControllerOf : public Kind, public RecordingState {
public:
    RecordingControllerOf(ControllerJournal* journal, unsigned type) : RecordingState(journal, type) {}
    // Runs after the destructor and members of a more derived double are gone. onDestroy may
    // therefore use the kind's interface and the RecordingState, but no fields that a class such
    // as RecordingSkeletonAnimation adds. Whatever the callback logs comes before "destroy".
    ~RecordingControllerOf() override {
        if (onDestroy) onDestroy();
        Log("destroy");
    }
    unsigned GetType() const override { return type; }
    // The kind's own binding runs first and the entry follows. On type 14, the text "file" gives
    // "14 bind file" and a null text gives "14 bind".
    void SetControlObject(VokD3D::IObject* object, const char* text) override {
        Kind::SetControlObject(object, text);
        Log(std::string("bind") + (text ? std::string(" ") + text : std::string()));
    }
    // Only logs: the kind's own PreUpdate and PostUpdate are not called, so passing time moves
    // nothing in the controller, including one built on ParticleController.
    void PreUpdate(float dt) override { Log("pre " + Num(dt)); }
    void PostUpdate(float dt) override { Log("post " + Num(dt)); }

protected:
    // The body is in the .cpp file, so a kind added here needs its own line among the explicit
    // instantiations there, or its users fail to link.
    static std::string Num(float v);
};

using RecordingController = RecordingControllerOf<VokD3D::IController>;

// Kinds whose binding puts them into the host's table themselves.
template <class Kind>
class RecordingSelfPlacing : public RecordingControllerOf<Kind> {
public:
    using RecordingControllerOf<Kind>::RecordingControllerOf;
    // The "bind" entry is written before the host's table is touched, so anything that
    // SetController causes to be logged follows it. A null object is bound and journalled but
    // placed nowhere.
    void SetControlObject(VokD3D::IObject* object, const char* text) override {
        RecordingControllerOf<Kind>::SetControlObject(object, text);
        if (object) object->SetController(this);
    }
};

class RecordingShadow : public RecordingSelfPlacing<VokD3D::IShadowController> {
public:
    using RecordingSelfPlacing::RecordingSelfPlacing;
    void SetMode(int mode) override { Log("shadow mode " + std::to_string(mode)); }
    void MakeShadowFileNames() override { Log("shadow names"); }
    void LoadShadowTexture() override { Log("shadow load"); }
    void RebuildShadow() override { Log("shadow rebuild"); }
    // Accepts any alpha; a test that needs a refusal has to override this.
    bool UpdateAlpha(float alpha) override {
        Log("shadow alpha " + Num(alpha));
        return true;
    }
    void DeleteShadowFiles() override { Log("shadow delete files"); }
    // A null script is journalled like an empty one: the entry is "shadow script " with its
    // trailing space, which an exact comparison must include.
    void SetUpFromScript(const char* script) override { Log(std::string("shadow script ") + (script ? script : "")); }
    void SetParameters(float a, float b, float c, float d) override {
        Log("shadow params " + Num(a) + " " + Num(b) + " " + Num(c) + " " + Num(d));
    }
    void RenderShadow() override { Log("shadow render"); }
};

// The colour, the time step and the camera are left out of the entries, so a test can check that
// and when these calls came but not their arguments.
class RecordingOutline : public RecordingControllerOf<VokD3D::IModelOutLine> {
public:
    using RecordingControllerOf::RecordingControllerOf;
    void SetColor(const VokD3D::Color4&) override { Log("outline colour"); }
    void CollectNodes(float, VokD3D::Camera*) override { Log("outline collect"); }
    void Render() override { Log("outline render"); }
};

// Takes every request it is given unless `hold` is set, which answers it as
// a skeleton that does not fit; frames are what the test puts in.
class RecordingSkeletonAnimation : public RecordingControllerOf<VokD3D::ISkeletonAnimationController> {
public:
    using RecordingControllerOf::RecordingControllerOf;
    void SetRefresh(bool on) override { Log(std::string("refresh ") + (on ? "1" : "0")); }
    // Journals the two indices without keeping them and accepts any pair; the effects field plays
    // no part here.
    bool SetCurrentEffect(int32_t leadIn, int32_t main) override {
        Log("effect " + std::to_string(leadIn) + " " + std::to_string(main));
        return true;
    }
    // "animation <skeleton file or -> <lead-in file or -> <lead-in speed>
    // <transition> <main file or -> <speed> <loops> <start frame>"
    void SetAnimation(VokD3D::Skeleton* skeleton, VokD3D::SkeletonAnimation* leadIn, float leadInSpeed,
                      float transition, VokD3D::SkeletonAnimation* main, float speed, int32_t loops,
                      int32_t startFrame) override;
    bool IsHeld() const override { return hold; }
    bool IsPlaying() const override { return playing; }
    float GetSpeed() const override { return speed; }
    int32_t GetLoopCount() const override { return loops; }
    // The null test comes first because skeleton, leadIn and main may themselves be null; without
    // it a null object would count as kept. The comparison is by address, so nothing is
    // dereferenced.
    bool Keeps(const void* object) const override {
        return object && (object == skeleton || object == leadIn || object == main);
    }
    VokD3D::Skeleton* GetSkeleton() const override { return skeleton; }
    // Playing is not enough: frameTotal starts at 0, so a test has to set it above 0 to get data.
    // When the answer is false, both outputs keep the caller's values.
    bool GetFrameData(int32_t& current, int32_t& total) const override {
        if (!playing || frameTotal <= 0) return false;
        current = frameCurrent;
        total = frameTotal;
        return true;
    }
    // "adjust <speed> <loops>"; the steps after the controller's own
    // values need something playing and, last, current effects.
    bool AdjustPlaying(float s, int32_t n) override {
        Log("adjust " + Num(s) + " " + std::to_string(n));
        // Stored even when nothing plays: after AdjustPlaying(2, 3) on an idle controller the
        // result is false, yet GetSpeed answers 2 and GetLoopCount 3.
        speed = s;
        loops = n;
        return playing && effects;
    }
    // Reads sinceRangeStart, while GetElapsedTime reads toStop. Both answer -1 when nothing plays,
    // so 0 stays usable as a real time.
    float GetRemaindTime() const override { return playing ? sinceRangeStart : -1.0f; }
    float GetElapsedTime() const override { return playing ? toStop : -1.0f; }
    // "unload"
    void UnloadSkeletonAnimation() override { Log("unload"); }
    bool hold = false;
    bool playing = false;
    // Read only by AdjustPlaying; set it to false to make that call fail while an animation is
    // playing.
    bool effects = true;
    float sinceRangeStart = 0.0f, toStop = 0.0f;
    float speed = 1.0f;
    int32_t loops = -1;
    int32_t frameCurrent = 0, frameTotal = 0;
    // This pointer and the two below are borrowed. After SetAnimation they are only compared or
    // handed back, so the double does not keep the objects alive.
    VokD3D::Skeleton* skeleton = nullptr;
    const void* leadIn = nullptr;
    const void* main = nullptr;
};

class RecordingLightMap : public RecordingSelfPlacing<VokD3D::ILightMapController> {
public:
    using RecordingSelfPlacing::RecordingSelfPlacing;
    void SetLightCount(int count) override {
        Log("lights " + std::to_string(count));
        lights = count;
    }
    // Of the five floats only the first and the last are journalled: 0.5 and 3 in those places for
    // index 2 give "light 2 0.5 3".
    void SetLight(int index, float a, float, float, float, float e) override {
        Log("light " + std::to_string(index) + " " + Num(a) + " " + Num(e));
    }
    void SetLightName(int index, const char* name) override {
        Log("light name " + std::to_string(index) + " " + (name ? name : ""));
        // Any index is journalled, but only 0 to 63 is stored, which bounds how far one call can
        // grow the list. Index 3 on an empty list resizes it to four names, the first three empty.
        if (index >= 0 && index < 64) {
            if (names.size() <= static_cast<size_t>(index)) names.resize(static_cast<size_t>(index) + 1);
            names[static_cast<size_t>(index)] = name ? name : "";
        }
    }
    void SetSettings(float first, float second, int32_t third) override {
        Log("settings " + Num(first) + " " + Num(second) + " " + std::to_string(third));
    }
    void SetEnvironmentValue(int index, float value) override {
        Log("env " + std::to_string(index) + " " + Num(value));
    }
    // Keeps the count as told, separately from the names: GetNameCount can answer 5 while no name
    // has been set.
    void SetNameCount(int32_t count) override {
        Log("name count " + std::to_string(count));
        nameCount = count;
    }
    // v must point to four floats; it is read without a null test, and only the first and last
    // values reach the entry.
    void SetRemaining(int32_t a, int32_t b, bool flag, const float v[4], int32_t c) override {
        Log("rest " + std::to_string(a) + " " + std::to_string(b) + " " + (flag ? "1" : "0") + " " + Num(v[0]) + " " +
            Num(v[3]) + " " + std::to_string(c));
    }
    int GetNameCount() const override { return nameCount; }
    // Gives an empty string, not null, for an index without a name. The pointer belongs to the
    // stored string, so it is good only until names changes.
    const char* GetLightName(int index) const override {
        return index >= 0 && static_cast<size_t>(index) < names.size() ? names[static_cast<size_t>(index)].c_str() : "";
    }
    int lights = 0;
    int nameCount = 0;
    std::vector<std::string> names;
};

class RecordingFur : public RecordingControllerOf<VokD3D::IFurController> {
public:
    using RecordingControllerOf::RecordingControllerOf;
    // Components are written in the order r, g, b, a, so opaque red reads "fur colour 1 0 0 1"
    // after the type id.
    void SetColor(const VokD3D::Color4& c) override {
        Log("fur colour " + Num(c.r) + " " + Num(c.g) + " " + Num(c.b) + " " + Num(c.a));
    }
};

class RecordingCameraController : public RecordingControllerOf<VokD3D::ICameraController> {
public:
    using RecordingControllerOf::RecordingControllerOf;
    void SetWorkingFolder(const std::string& folder) override { Log("folder " + folder); }
};

class RecordingAnimationEff : public RecordingControllerOf<VokD3D::IAnimationEffController> {
public:
    // The load answer is fixed when the object is built, so this class has its own constructor in
    // place of the inherited one. The factory passes its effectsLoad here.
    RecordingAnimationEff(ControllerJournal* journal, unsigned type, bool loads)
        : RecordingControllerOf(journal, type), loads(loads) {}
    bool IsLoaded() const override { return loads; }
    void SetSpeed(float speed, float time, int mode) override {
        Log("speed " + Num(speed) + " " + Num(time) + " " + std::to_string(mode));
    }
    // Public, so a test can change what IsLoaded answers on a controller that already exists.
    bool loads;
};

class RecordingMaterial : public RecordingControllerOf<VokD3D::IMaterialController> {
public:
    using RecordingControllerOf::RecordingControllerOf;
    void SetType(int type) override { Log("material type " + std::to_string(type)); }
    void SetAmbient(const VokD3D::Color4& c) override { Log("ambient " + Col(c)); }
    void SetDiffuse(const VokD3D::Color4& c) override { Log("diffuse " + Col(c)); }
    void SetSpecular(const VokD3D::Color4& c) override { Log("specular " + Col(c)); }
    void SetEmissive(const VokD3D::Color4& c) override { Log("emissive " + Col(c)); }
    void SetShininess(float p) override { Log("shininess " + Num(p)); }
    void SetFogEnable(int mode) override { Log("fog " + std::to_string(mode)); }
    // Shared by the four colour setters so that their entries have one form, such as "ambient 1 0
    // 0 1" after the type id.
    static std::string Col(const VokD3D::Color4& c) {
        return Num(c.r) + " " + Num(c.g) + " " + Num(c.b) + " " + Num(c.a);
    }
};

class RecordingWave : public RecordingControllerOf<VokD3D::IWaveController> {
public:
    using RecordingControllerOf::RecordingControllerOf;
    void SetParam(float period, float height, float wavelength) override {
        Log("wave " + Num(period) + " " + Num(height) + " " + Num(wavelength));
    }
};

class RecordingTextureAnimation : public RecordingControllerOf<VokD3D::ITextureAnimationController> {
public:
    // A negative count becomes 0, since converting it to size_t would ask for an enormous vector.
    // The entries start with all eight words at zero.
    RecordingTextureAnimation(ControllerJournal* journal, unsigned type, int entries)
        : RecordingControllerOf(journal, type), words(static_cast<size_t>(entries > 0 ? entries : 0)) {}
    int GetEntryCount() const override { return static_cast<int>(words.size()); }
    void SetEntryPart(int entry, int32_t part) override {
        Log("entry " + std::to_string(entry) + " part " + std::to_string(part));
        // The part goes into word 0 as a float, which is exact for whole numbers up to 16777216.
        // An entry outside the table is journalled but not stored.
        if (entry >= 0 && entry < GetEntryCount()) words[static_cast<size_t>(entry)][0] = static_cast<float>(part);
    }
    void SetEntryWord(int entry, int word, float value) override {
        Log("entry " + std::to_string(entry) + " word " + std::to_string(word) + " " + Num(value));
        // Word 0 is excluded because SetEntryPart fills it: SetEntryWord(0, 0, 2) appears in the
        // journal and leaves words alone, while word 7 is the last one stored.
        if (entry >= 0 && entry < GetEntryCount() && word >= 1 && word <= 7)
            words[static_cast<size_t>(entry)][static_cast<size_t>(word)] = value;
    }
    // Only journalled; words does not reflect this call, so a test has to look for it in the
    // journal.
    void SetEntry(int a, float b, float c, int d) override {
        Log("set entry " + std::to_string(a) + " " + Num(b) + " " + Num(c) + " " + std::to_string(d));
    }
    std::vector<std::array<float, 8>> words;
};

class RecordingFlash : public RecordingControllerOf<VokD3D::IFlashController> {
public:
    using RecordingControllerOf::RecordingControllerOf;
    bool IsPlaying() const override { return playing; }
    void RestartAtNextUpdate() override { Log("flash restart"); }
    void ReanchorAtNextUpdate() override { Log("flash reanchor"); }
    // No method here changes it: a restart request is journalled but does not start play, so the
    // test sets the value that IsPlaying answers.
    bool playing = false;
    // Only whether the manager is null is recorded; the pointer is not kept.
    void SetResourceManager(VokD3D::ResourceManager* m) override { Log(m ? "resources" : "resources null"); }
    void SetStartValue(int32_t v) override { Log("start " + std::to_string(v)); }
    void SetSecondValue(int32_t v) override { Log("second " + std::to_string(v)); }
    void SetHeaderValues(int32_t a, int32_t b) override {
        Log("header " + std::to_string(a) + " " + std::to_string(b));
    }
    void SetLayers(int32_t n) override { Log("layers " + std::to_string(n)); }
    void SetFrameTimes(float t) override { Log("frame time " + Num(t)); }
    void SetFrameCount(int32_t n) override { Log("frame count " + std::to_string(n)); }
    void SetFrameRate(int32_t n) override { Log("frame rate " + std::to_string(n)); }
    // The name must not be null, as it is appended to a string directly. The stored copy lets the
    // getters answer after the caller's text is gone.
    void AddFrame(const char* t) override {
        Log(std::string("frame ") + t);
        frames.push_back(t);
    }
    // The method names count layers from 1 and the getters from 0: a name added here is found
    // under layer 0, and one from AddLayer2Frame under layer 1.
    void AddLayer1Frame(const char* t) override {
        Log(std::string("layer1 ") + t);
        layers[0].push_back(t);
    }
    void AddLayer2Frame(const char* t) override {
        Log(std::string("layer2 ") + t);
        layers[1].push_back(t);
    }
    void UnloadFrames() override {
        Log("unload frames");
        // Clears the main frame list only; names in both layers stay and keep being counted.
        frames.clear();
    }
    void AddValue8(int32_t v) override { Log("v8 " + std::to_string(v)); }
    void AddValue9(float v) override { Log("v9 " + Num(v)); }
    void AddIndexedValue(int list, int32_t v) override {
        Log("indexed " + std::to_string(list) + " " + std::to_string(v));
    }
    // v must point to four integers; the first and last appear in the entry.
    void SetCurrentFrame(const int32_t v[4]) override {
        Log("current " + std::to_string(v[0]) + " " + std::to_string(v[3]));
    }
    // The three iterator calls are told apart by a flag number that does not follow the digit in
    // the method name: GetFrameIterator3 writes "flag2" and GetFrameIterator2 writes "flag3".
    void GetFrameIterator(int f) override { Log("flag1 " + std::to_string(f)); }
    void GetFrameIterator3(int f) override { Log("flag2 " + std::to_string(f)); }
    void GetFrameIterator2(int f) override { Log("flag3 " + std::to_string(f)); }
    // The list number is joined to the word, so AddValueN(10, 0.5f) reads "value10 0.5" after the
    // type id. The value itself is not stored.
    void AddValueN(int n, float v) override { Log("value" + std::to_string(n) + " " + Num(v)); }
    void AddIntValueN(int n, int32_t v) override { Log("int" + std::to_string(n) + " " + std::to_string(v)); }
    int GetFrameNameCount() const override { return static_cast<int>(frames.size()); }
    // No range test: i must be at least 0 and below GetFrameNameCount. The pointer lasts until
    // frames changes.
    const char* GetFrameName(int i) const override { return frames[static_cast<size_t>(i)].c_str(); }
    int GetLayerFrameCount(int layer) const override {
        return layer == 0 || layer == 1 ? static_cast<int>(layers[layer].size()) : 0;
    }
    // Unlike GetLayerFrameCount, which answers 0 for other layers, this indexes directly: layer
    // must be 0 or 1 and i below that layer's count.
    const char* GetLayerFrameName(int layer, int i) const override {
        return layers[layer][static_cast<size_t>(i)].c_str();
    }
    std::vector<std::string> frames;
    std::vector<std::string> layers[2];
};

class RecordingPointLight : public RecordingControllerOf<VokD3D::IPointLightController> {
public:
    using RecordingControllerOf::RecordingControllerOf;
    // Four of the arguments reach the journal: the position's x, the green of the second colour,
    // the range and the lifetime. Values 4, 0.5, 10 and 2 there read "point light 4 0.5 10 2"
    // after the type id.
    void SetParam(const VokD3D::Vector3& p, const VokD3D::Color4&, const VokD3D::Color4& d, const VokD3D::Color4&,
                  float range, float, float, float, float lifetime, float) override {
        Log("point light " + Num(p.x) + " " + Num(d.g) + " " + Num(range) + " " + Num(lifetime));
    }
};

class RecordingAfterImage : public RecordingControllerOf<VokD3D::IAfterImageController> {
public:
    using RecordingControllerOf::RecordingControllerOf;
    // v must point to eight floats, of which the first and last are written, enough to show that
    // both ends of the array arrived.
    void SetParam(float first, int frames, const float v[8]) override {
        Log("after image " + Num(first) + " " + std::to_string(frames) + " " + Num(v[0]) + " " + Num(v[7]));
    }
};

class RecordingRump : public RecordingControllerOf<VokD3D::IRumpController> {
public:
    using RecordingControllerOf::RecordingControllerOf;
    void SetParam(bool material, int frames) override {
        Log(std::string("rump ") + (material ? "1" : "0") + " " + std::to_string(frames));
    }
    // The entry reads "rump follows", so a search for the method's name in the journal finds
    // nothing.
    void UpdateAnimation() override { Log("rump follows"); }
    // "rump attach <entity name> <part or -> <mode>", "rump detach <entity name>"
    void Attach(VokD3D::Entity* entity, const char* part, unsigned char mode) override;
    void Detach(VokD3D::Entity* entity) override;
};

class RecordingMotion : public RecordingControllerOf<VokD3D::IMotionController> {
public:
    using RecordingControllerOf::RecordingControllerOf;
    // A null key is allowed and leaves the entry ending in a space after z.
    void SetParam(float speed, float x, float y, float z, const char* key) override {
        Log("motion " + Num(speed) + " " + Num(x) + " " + Num(y) + " " + Num(z) + " " + (key ? key : ""));
    }
};

class RecordingWeaponEff : public RecordingControllerOf<VokD3D::IWeaponEffController> {
public:
    using RecordingControllerOf::RecordingControllerOf;
    // Both strings are appended without a null test, so they must not be null. The middle float is
    // left out of the entry.
    void SetParam(int v, const char* a, const char* b, float x, float, float z) override {
        Log("weapon " + std::to_string(v) + " " + a + " " + b + " " + Num(x) + " " + Num(z));
    }
};

class RecordingVertexAnimation : public RecordingControllerOf<VokD3D::IVertexAnimationController> {
public:
    using RecordingControllerOf::RecordingControllerOf;
    ~RecordingVertexAnimation() override;
    void SetSettings(int32_t a, float b, float c) override {
        Log("vertex settings " + std::to_string(a) + " " + Num(b) + " " + Num(c));
    }
    void AddFrame(VokD3D::Mesh* mesh, float time, bool release) override;
    int GetFrameCount() const override { return static_cast<int>(meshes.size()); }
    // Null has two meanings here: an index out of range, or a frame that was added without a mesh.
    // Compare with GetFrameCount to tell them apart.
    VokD3D::Mesh* GetFrameMesh(int i) const override {
        return i >= 0 && i < GetFrameCount() ? meshes[static_cast<size_t>(i)] : nullptr;
    }
    std::vector<VokD3D::Mesh*> meshes;
    // The meshes that were handed over with release set; the destructor unloads these, while those
    // found only in meshes remain the caller's.
    std::vector<VokD3D::Mesh*> released;
};

using RecordingParticles = RecordingControllerOf<VokD3D::ParticleController>;

// Installed into one scene manager: by the constructor that takes it (which
// puts the scene's previous factory back on destruction, so the scene must
// outlive it) or by the test (SceneSeams::SetControllerFactory), for a
// factory that outlives its scenes.
class RecordingControllerFactory : public VokD3D::IControllerFactory {
public:
    // Leaves m_scene null, so the destructor restores nothing and the test itself has to take the
    // factory out of a scene that outlives it.
    RecordingControllerFactory() = default;
    explicit RecordingControllerFactory(VokD3D::SceneManager& scene);
    ~RecordingControllerFactory() override;
    // A copy would have a journal of its own while existing controllers went on writing to the
    // first one, and its destructor would restore the scene's factory a second time.
    RecordingControllerFactory(const RecordingControllerFactory&) = delete;
    RecordingControllerFactory& operator=(const RecordingControllerFactory&) = delete;

    VokD3D::IController* Create(unsigned type, int argument) override;

    ControllerJournal journal;
    // Types for which Create answers null.
    std::set<unsigned> failing;
    // Whether animation-effect controllers report their data loaded.
    bool effectsLoad = true;
    // Every controller made, in order (they may be gone: compare pointers
    // only).
    std::vector<VokD3D::IController*> made;
    // Set on each new controller.
    std::function<void(VokD3D::IController*, RecordingState*)> onCreate;

private:
    // Set only by the constructor that takes a scene; it tells the destructor whether there is a
    // previous factory to put back.
    VokD3D::SceneManager* m_scene = nullptr;
    VokD3D::IControllerFactory* m_previous = nullptr;
};

}  // namespace voktest
