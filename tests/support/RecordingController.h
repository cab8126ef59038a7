// A controller and a controller factory that remember everything: every call
// a controller receives and its own destruction go into one shared journal,
// in order, so a test can check what the scene ran, in what order and when
// it let go. The factory makes, for each type id, a controller that answers
// the kind's narrow interface, and can be told to fail.
#pragma once
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "engine/controllers/ControllerFactory.h"

namespace voktest {

struct ControllerJournal {
    // "pre 5 0.5", "post 3 0.1", "bind 14 file", "destroy 5", ...
    std::vector<std::string> entries;
    void Add(const std::string& entry) { entries.push_back(entry); }
    // Entries that start with prefix.
    std::vector<std::string> With(const std::string& prefix) const;
    int Count(const std::string& entry) const;
};

// The state every recording controller shares, whatever its kind.
struct RecordingState {
    RecordingState(ControllerJournal* journal, unsigned type) : journal(journal), type(type) {}
    ControllerJournal* journal;
    unsigned type;
    // Run from the destructor before it records "destroy": lets a test touch
    // what the controller would use (a skeleton, its host) at that moment.
    std::function<void()> onDestroy;
    void Log(const std::string& what) const;
};

// Builds a recording controller of the given kind interface.
template <class Kind>
class RecordingControllerOf : public Kind, public RecordingState {
public:
    RecordingControllerOf(ControllerJournal* journal, unsigned type) : RecordingState(journal, type) {}
    ~RecordingControllerOf() override {
        if (onDestroy) onDestroy();
        Log("destroy");
    }
    unsigned GetType() const override { return type; }
    void SetControlObject(VokD3D::IObject* object, const char* text) override {
        Kind::SetControlObject(object, text);
        Log(std::string("bind") + (text ? std::string(" ") + text : std::string()));
    }
    void PreUpdate(float dt) override { Log("pre " + Num(dt)); }
    void PostUpdate(float dt) override { Log("post " + Num(dt)); }

protected:
    static std::string Num(float v);
};

using RecordingController = RecordingControllerOf<VokD3D::IController>;

class RecordingShadow : public RecordingControllerOf<VokD3D::IShadowController> {
public:
    using RecordingControllerOf::RecordingControllerOf;
    void SetMode(int mode) override { Log("shadow mode " + std::to_string(mode)); }
    void MakeShadowFileNames() override { Log("shadow names"); }
    void LoadShadowTexture() override { Log("shadow load"); }
    void RebuildShadow() override { Log("shadow rebuild"); }
    bool UpdateAlpha(float alpha) override {
        Log("shadow alpha " + Num(alpha));
        return true;
    }
    void DeleteShadowFiles() override { Log("shadow delete files"); }
    void SetUpFromScript(const char* script) override { Log(std::string("shadow script ") + (script ? script : "")); }
    void SetParameters(float a, float b, float c, float d) override {
        Log("shadow params " + Num(a) + " " + Num(b) + " " + Num(c) + " " + Num(d));
    }
    void RenderShadow() override { Log("shadow render"); }
};

class RecordingOutline : public RecordingControllerOf<VokD3D::IModelOutLine> {
public:
    using RecordingControllerOf::RecordingControllerOf;
    void SetColor(const VokD3D::Color4&) override { Log("outline colour"); }
    void CollectNodes(float, VokD3D::Camera*) override { Log("outline collect"); }
    void Render() override { Log("outline render"); }
};

class RecordingSkeletonAnimation : public RecordingControllerOf<VokD3D::ISkeletonAnimationController> {
public:
    using RecordingControllerOf::RecordingControllerOf;
    void SetRefresh(bool on) override { Log(std::string("refresh ") + (on ? "1" : "0")); }
};

class RecordingLightMap : public RecordingControllerOf<VokD3D::ILightMapController> {
public:
    using RecordingControllerOf::RecordingControllerOf;
    void SetLightCount(int count) override { Log("lights " + std::to_string(count)); }
    void SetLight(int index, float, float, float, float, float) override { Log("light " + std::to_string(index)); }
    void SetLightName(int index, const char* name) override {
        Log("light name " + std::to_string(index) + " " + (name ? name : ""));
    }
};

class RecordingFur : public RecordingControllerOf<VokD3D::IFurController> {
public:
    using RecordingControllerOf::RecordingControllerOf;
    void SetColor(const VokD3D::Color4& c) override {
        Log("fur colour " + Num(c.r) + " " + Num(c.g) + " " + Num(c.b) + " " + Num(c.a));
    }
};

class RecordingFlash : public RecordingControllerOf<VokD3D::IFlashController> {
public:
    using RecordingControllerOf::RecordingControllerOf;
    bool IsPlaying() const override { return playing; }
    void RestartAtNextUpdate() override { Log("flash restart"); }
    void ReanchorAtNextUpdate() override { Log("flash reanchor"); }
    bool playing = false;
};

class RecordingCameraController : public RecordingControllerOf<VokD3D::ICameraController> {
public:
    using RecordingControllerOf::RecordingControllerOf;
};

class RecordingAnimationEff : public RecordingControllerOf<VokD3D::IAnimationEffController> {
public:
    RecordingAnimationEff(ControllerJournal* journal, unsigned type, bool loads)
        : RecordingControllerOf(journal, type), loads(loads) {}
    bool IsLoaded() const override { return loads; }
    void SetSpeed(float speed, float time, int mode) override {
        Log("speed " + Num(speed) + " " + Num(time) + " " + std::to_string(mode));
    }
    bool loads;
};

class RecordingControllerFactory : public VokD3D::IControllerFactory {
public:
    RecordingControllerFactory();
    // Restores the factory that was installed before.
    ~RecordingControllerFactory() override;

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
    VokD3D::IControllerFactory* m_previous;
};

}  // namespace voktest
