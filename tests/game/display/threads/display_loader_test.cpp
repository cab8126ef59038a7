// Threaded entity loading: requests queued, their files read by the loader
// thread, the objects made at the start of a frame with what was recorded
// meanwhile, and destroying, failing and switching off while requests wait.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "engine/foundation/resource/PreloadedFiles.h"
#include "engine/foundation/resource/ResourceManager.h"
#include "tests/game/display/SceneFixture.h"

using namespace VokD3D;

namespace {

// Checks entity loading with a loader thread: a request hands back an object record at once, the
// thread reads the files, and a later frame makes the entity and applies the operations recorded
// meanwhile. Tests queue through Own or GetEntityInstance, call Pass to let the loader finish
// before a frame, then compare load states, placements and journal entries. Two tests run tables
// of cases, each on a display begun by Threaded and ended by Drop. The last test mixes the same
// calls at random and leaves the timing to the thread.
class DisplayLoader : public voktest::SceneFixture {
public:
    // The cases below run as lambdas over the fixture.
    using ObjectFixture::Instance;
    using ObjectFixture::Own;
    using DisplayFixture::dir;
    using DisplayFixture::Drop;

    // The display started with threaded loading on.
    CD3DScense& Threaded() {
        CD3DScense& d = Start();
        d.EnableTreadLoading(true);
        // EXPECT and not ASSERT, since a fatal assertion can only stand in a function that returns
        // void.
        EXPECT_TRUE(d.IsThreadLoading());
        return d;
    }
    // The loader has read everything queued; then one frame.
    void Pass() {
        // Waiting first makes the frame's outcome independent of the thread's speed. If the wait
        // fails, no frame is drawn and the test is already marked as failed.
        ASSERT_TRUE(display->Loader().WaitIdle(10000));
        display->Render();
    }
    // The journal's entries from `from` on, without the frame's own calls.
    std::vector<std::string> JournalSince(size_t from) const {
        std::vector<std::string> out;
        const auto& all = controllers->journal.entries;
        // A `from` equal to the journal's present size gives an empty list.
        for (size_t i = from; i < all.size(); ++i)
            if (all[i].find(" pre ") == std::string::npos && all[i].find(" post ") == std::string::npos)
                out.push_back(all[i]);
        return out;
    }
};

// The name is traced into failure messages. The lambdas capture nothing, so the fixture and the
// display are handed to them.
struct SLoaderCase {
    const char* name;
    std::function<void(DisplayLoader&, CD3DScense&)> run;
};

// What the object operations did to an object, in a form two objects can be
// compared by.
struct SPlacement {
    Vector3 position, scale;
    float angles[3];
};
// An object with no entity gives the default SPlacement. Two such objects would compare equal, so
// a comparison needs its own check that the objects were made.
SPlacement PlacementOf(const SEntityInstance* o) {
    const Entity* e = o->pcEntity.Get();
    SPlacement p{};
    if (!e) return p;
    p.position = e->GetTranslate();
    p.scale = e->GetScale();
    // Copied by value, so the snapshot stays as it is when the entity changes or goes.
    std::copy(e->GetOwnAngles(), e->GetOwnAngles() + 3, p.angles);
    return p;
}

}  // namespace

// These cases let their requests succeed; cancelled, failed and interrupted ones are in
// WhatWaitsWhenObjectsGoOrFail.
TEST_F(DisplayLoader, TheCasesOfThreadedLoading) {
    const SLoaderCase cases[] = {
        {"true at once; no object before the frame, then made with load state 2",
         [](DisplayLoader& t, CD3DScense& d) {
             SEntityInstance* o = nullptr;
             // True means that the request was accepted, not that there is an entity: the record
             // is usable while pcEntity is still null.
             EXPECT_TRUE(d.GetEntityInstance(o, nullptr, voktest::kModel));
             ASSERT_NE(o, nullptr);
             EXPECT_EQ(o->nLoadState, kLoadQueued);
             EXPECT_NE(o->psCreateAction, nullptr);
             // Waits without drawing a frame, which parts the two steps: the files are read by
             // now, yet the entity must still be missing.
             ASSERT_TRUE(d.Loader().WaitIdle(10000));
             EXPECT_EQ(o->pcEntity.Get(), nullptr) << "the loader thread makes no engine object";
             t.Pass();
             EXPECT_NE(o->pcEntity.Get(), nullptr);
             EXPECT_EQ(o->nLoadState, kLoadMade);
             EXPECT_EQ(o->psCreateAction, nullptr);
             EXPECT_EQ(d.CreateQueueCount(), 0u);
         }},
        {"a translate and then a scale before the frame are both applied",
         [](DisplayLoader& t, CD3DScense& d) {
             SEntityInstance* o = t.Own(voktest::kModel);
             ASSERT_NE(o, nullptr);
             // True although no entity exists yet: the call is recorded in the waiting request.
             // The scale after it must be kept beside it, not in its place.
             EXPECT_TRUE(d.Translate(o, 1.0f, 2.0f, 3.0f, "", 0));
             EXPECT_TRUE(d.Scale(o, 2.0f, 3.0f, 4.0f, ""));
             t.Pass();
             const SPlacement p = PlacementOf(o);
             EXPECT_FLOAT_EQ(p.position.x, 1.0f);
             EXPECT_FLOAT_EQ(p.position.y, 2.0f);
             EXPECT_FLOAT_EQ(p.position.z, 3.0f);
             EXPECT_FLOAT_EQ(p.scale.x, 2.0f);
             EXPECT_FLOAT_EQ(p.scale.y, 3.0f);
             EXPECT_FLOAT_EQ(p.scale.z, 4.0f);
         }},
        {"an attach of two waiting objects is applied once both are made",
         [](DisplayLoader& t, CD3DScense& d) {
             SEntityInstance* parent = t.Own(voktest::kModel);
             SEntityInstance* child = t.Own(voktest::kAnimated);
             ASSERT_TRUE(parent && child);
             // Returns false while the objects wait, unlike Translate, but the attach is still
             // recorded, as the parent list below shows. The result alone does not tell whether
             // the call was lost.
             EXPECT_FALSE(d.Attach(parent, child, "", 0, false));
             t.Pass();
             ASSERT_TRUE(parent->pcEntity.Get() && child->pcEntity.Get());
             const auto& parents = child->pcEntity.Get()->GetAttachParents();
             EXPECT_NE(std::find(parents.begin(), parents.end(), parent->pcEntity.Get()), parents.end());
         }},
        {"three requests are made in the order they were queued",
         [](DisplayLoader& t, CD3DScense& d) {
             // With one creation per frame the order becomes visible; if all three were made in
             // one frame, it could not be seen from the load states.
             d.SetCreationsPerFrame(1);
             SEntityInstance* first = t.Own(voktest::kModel);
             SEntityInstance* second = t.Own(voktest::kPanel);
             SEntityInstance* third = t.Own(voktest::kEffect);
             ASSERT_TRUE(first && second && third);
             const SEntityInstance* order[] = {first, second, third};
             for (int pass = 0; pass < 3; ++pass) {
                 t.Pass();
                 // After pass 0 only the first object is made, after pass 1 the first two, after
                 // pass 2 all three.
                 for (int k = 0; k < 3; ++k)
                     EXPECT_EQ(order[k]->nLoadState, k <= pass ? kLoadMade : kLoadQueued)
                         << "pass " << pass << " object " << k;
             }
         }},
        {"switched on twice, one thread",
         [](DisplayLoader&, CD3DScense& d) {
             d.EnableTreadLoading(true);
             // Threaded has switched loading on already, so a second thread would make this count
             // 2.
             EXPECT_EQ(d.Loader().ThreadsStarted(), 1u);
             EXPECT_TRUE(d.Loader().Running());
         }},
    };
    for (const SLoaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        CD3DScense& d = Threaded();
        c.run(*this, d);
        // Ends this case's display, so that the next one begins with its own queue and its own
        // count of started threads.
        Drop();
    }
}

// A queued object and one made at once, given the same operations, end
// alike: placement, the actions and lights their controllers received.
TEST_F(DisplayLoader, AQueuedObjectEndsAsOneMadeAtOnce) {
    struct SObjectOps {
        std::function<void(CD3DScense&, SEntityInstance*)> apply;
    };
    // Shared by both objects, so that only the way they were made differs. The components within
    // each position, rotation and scale differ, so swapped axes would show.
    auto operations = [](CD3DScense& d, SEntityInstance* o) {
        d.Translate(o, 5.0f, -1.0f, 2.5f, "", 0);
        d.Rotate(o, 10.0f, 20.0f, 30.0f, "");
        d.Scale(o, 1.5f, 2.0f, 0.5f, "");
        d.Animation(o, 1, 0.5f, -1.0f, 2, 2.0f, 3, 11, 12, 7);
        d.AddPointLight(o, 1.0f, 2.0f, 3.0f, 0x102030u, 0x405060u, 0x708090u, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f);
    };
    // Start and not Threaded: the first object must be made at once, so threaded loading is
    // switched on only after its results are taken.
    CD3DScense& d = Start();
    // Two instances whose slot 0 shows the same model.
    auto first = Instance(1, {EDT_DISPLAY});
    auto second = Instance(1, {EDT_DISPLAY});
    first->Slot(0)->ndData = second->Slot(0)->ndData = voktest::kModel;
    SEntityInstance* direct = nullptr;
    ASSERT_TRUE(d.GetEntityInstance(direct, first.get(), 0));
    // Taken after the creation, so the list holds only what the operations caused.
    size_t mark = controllers->journal.entries.size();
    operations(d, direct);
    const std::vector<std::string> directCalls = JournalSince(mark);
    const SPlacement directPlace = PlacementOf(direct);

    d.EnableTreadLoading(true);
    SEntityInstance* queued = nullptr;
    ASSERT_TRUE(d.GetEntityInstance(queued, second.get(), 0));
    operations(d, queued);
    // Taken after the operations, since for a queued object they reach the controllers only during
    // the frame in Pass. An entry journalled by the creation itself would show as a difference.
    mark = controllers->journal.entries.size();
    Pass();
    ASSERT_EQ(queued->nLoadState, kLoadMade);
    const std::vector<std::string> queuedCalls = JournalSince(mark);
    const SPlacement queuedPlace = PlacementOf(queued);

    EXPECT_FLOAT_EQ(queuedPlace.position.x, directPlace.position.x);
    EXPECT_FLOAT_EQ(queuedPlace.position.y, directPlace.position.y);
    EXPECT_FLOAT_EQ(queuedPlace.position.z, directPlace.position.z);
    for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(queuedPlace.angles[i], directPlace.angles[i]) << i;
    EXPECT_FLOAT_EQ(queuedPlace.scale.x, directPlace.scale.x);
    EXPECT_FLOAT_EQ(queuedPlace.scale.y, directPlace.scale.y);
    EXPECT_FLOAT_EQ(queuedPlace.scale.z, directPlace.scale.z);
    // Cuts the word after "5 animation ", a prefix of 12 characters, because that name may differ
    // between two objects. "5 animation abc 1" has its next space at 15, so 3 characters go and "5
    // animation  1" is left. With no further space the rest of the entry goes.
    auto withoutSkeletonName = [](std::vector<std::string> v) {
        for (std::string& s : v)
            if (s.rfind("5 animation ", 0) == 0) {
                const size_t a = s.find(' ', 12);
                s.erase(12, a == std::string::npos ? std::string::npos : a - 12);
            }
        return v;
    };
    EXPECT_EQ(withoutSkeletonName(queuedCalls), withoutSkeletonName(directCalls));
    // Two lists without any animation entry would compare equal as well; this rules that out.
    EXPECT_FALSE(controllers->journal.With("5 animation").empty());
    // The display outlives these local instances, so their objects are destroyed while the
    // instances still exist.
    d.AutoDestroyEntityInstance(first.get(), 0);
    d.AutoDestroyEntityInstance(second.get(), 0);
}

TEST_F(DisplayLoader, WhatWaitsWhenObjectsGoOrFail) {
    const SLoaderCase cases[] = {
        {"destroying a waiting object cancels its request",
         [](DisplayLoader& t, CD3DScense& d) {
             auto instance = t.Instance(2, {EDT_DISPLAY, EDT_INT});
             instance->Slot(0)->ndData = voktest::kModel;
             SEntityInstance* o = nullptr;
             EXPECT_TRUE(d.GetEntityInstance(o, instance.get(), 0));
             EXPECT_EQ(d.CreateQueueCount(), 1u);
             EXPECT_TRUE(d.AutoDestroyEntityInstance(instance.get(), 0));
             // The request leaves the queue with the destroy call itself, not at the next frame.
             EXPECT_EQ(d.CreateQueueCount(), 0u);
             t.Pass();
             EXPECT_EQ(instance->displayObjects.count, 0u);
             // The loader may have begun to read the file before the cancel; that read must not
             // stay counted as outstanding.
             EXPECT_EQ(d.Loader().Outstanding(), 0u);
         }},
        {"a recorded attach naming a destroyed object is dropped",
         [](DisplayLoader& t, CD3DScense& d) {
             SEntityInstance* parent = t.Own(voktest::kModel);
             SEntityInstance* child = t.Own(voktest::kAnimated);
             ASSERT_TRUE(parent && child);
             d.Attach(parent, child, "", 0, false);
             // The child goes after the attach was recorded, so the parent's request now names an
             // object that no longer exists. The parent must still be made.
             EXPECT_TRUE(d.AutoDestroyEntityInstance(nullptr, voktest::kAnimated));
             t.Pass();
             ASSERT_NE(parent->pcEntity.Get(), nullptr);
             EXPECT_TRUE(parent->pcEntity.Get()->GetAttachedEntities().empty());
         }},
        {"a failed creation clears its request and sets load state 0",
         [](DisplayLoader& t, CD3DScense& d) {
             SEntityInstance* o = nullptr;
             // Accepted like any other request: that nothing can be made of this number comes out
             // only in the frame.
             EXPECT_TRUE(d.GetEntityInstance(o, nullptr, voktest::kMissing));
             ASSERT_NE(o, nullptr);
             t.Pass();
             EXPECT_EQ(o->nLoadState, kLoadNotMade);
             EXPECT_EQ(o->psCreateAction, nullptr);
             EXPECT_FALSE(d.Translate(o, 1.0f, 1.0f, 1.0f, "", 0)) << "nothing records into a request that is gone";
         }},
        {"switched off, requests wait; switched on, they are made",
         [](DisplayLoader& t, CD3DScense& d) {
             SEntityInstance* o = t.Own(voktest::kModel);
             ASSERT_NE(o, nullptr);
             d.EnableTreadLoading(false);
             EXPECT_FALSE(d.Loader().Running());
             // A bare frame and not Pass, because no loader is running to wait for. The request
             // must survive the frame untouched.
             d.Render();
             EXPECT_EQ(o->nLoadState, kLoadQueued);
             d.EnableTreadLoading(true);
             // Counts threads started, not threads running: the one from Threaded and the one from
             // this second switch.
             EXPECT_EQ(d.Loader().ThreadsStarted(), 2u);
             t.Pass();
             EXPECT_EQ(o->nLoadState, kLoadMade);
         }},
        {"the model is made from the bytes the loader read",
         [](DisplayLoader& t, CD3DScense& d) {
             // Kept as a base, so files taken before this case do not matter; exactly one more
             // must be taken below.
             const uint64_t before = PreloadedTaken(d.GetResourceManager());
             SEntityInstance* o = t.Own(voktest::kModel);
             // The file may be removed only once the loader has read it, or the creation would
             // fail for want of bytes.
             ASSERT_TRUE(d.Loader().WaitIdle(10000));
             // Gone from the disk: only the bytes in memory can make it.
             std::filesystem::remove(t.dir.file("models/box.tms"));
             t.Pass();
             EXPECT_NE(o->pcEntity.Get(), nullptr);
             EXPECT_EQ(PreloadedTaken(d.GetResourceManager()), before + 1);
         }},
        {"the display goes with requests still queued",
         [](DisplayLoader& t, CD3DScense&) {
             // No wait follows, so the display may be dropped while the thread is still reading.
             for (uint32_t n : {voktest::kModel, voktest::kPanel, voktest::kEffect}) t.Own(n);
             t.Drop();
         }},
    };
    for (const SLoaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        CD3DScense& d = Threaded();
        c.run(*this, d);
        // The last case has dropped its display already, so Drop must also cope with being called
        // twice.
        Drop();
    }
}

// Random interleavings of queueing, recording, destroying and frames while
// the loader reads as fast as it can: nothing may crash, race or leak, and
// every object ends made or not made, never waiting for a request that is
// gone.
TEST_F(DisplayLoader, RandomInterleavingsWithTheLoaderRunning) {
    // A seed fixes the sequence of steps, so a failing one can be run again; the thread's timing
    // still varies from run to run.
    for (unsigned seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE(seed);
        CD3DScense& d = Threaded();
        std::mt19937 random(seed);
        auto instance = Instance(8, std::vector<uint32_t>(8, EDT_DISPLAY));
        const uint32_t numbers[] = {voktest::kModel, voktest::kPanel, voktest::kEffect, voktest::kAnimated,
                                    voktest::kMissing, voktest::kSound};
        // Slots 6 and 7 wrap round to the model and the panel, so two slots can want the same
        // files at once. Slot 4 gets the number that cannot be made.
        for (uint16_t k = 0; k < 8; ++k) instance->Slot(k)->ndData = numbers[k % 6];
        for (int step = 0; step < 300; ++step) {
            const uint32_t key = random() % 8;
            // Looked up anew at each step, because an earlier step may have destroyed the object;
            // null when the key has none.
            SEntityInstance* o = FindByKey(instance->displayObjects, key);
            SEntityInstance* other = FindByKey(instance->displayObjects, random() % 8);
            switch (random() % 8) {
            case 0:
            case 1:
                d.GetEntityInstance(o, instance.get(), key);
                break;
            case 2:
                if (o) d.Translate(o, 1.0f, 2.0f, 3.0f, "", 0);
                if (o) d.Scale(o, 2.0f, 2.0f, 2.0f, "");
                break;
            case 3:
                // Both keys are drawn from the same eight and may be equal, so an object is kept
                // from being attached to itself.
                if (o && other && o != other) d.Attach(o, other, "", 0, false);
                break;
            case 4:
                if (o) d.Animation(o, 0, 1.0f, 0.0f, 2, 1.0f, -1, 0, 0, 0);
                break;
            case 5:
                d.AutoDestroyEntityInstance(instance.get(), key);
                break;
            case 6:
                // Drawn without waiting for the loader, so a frame can meet requests whose files
                // are not read yet.
                d.Render();
                break;
            default:
                // One step in 32 on average, about nine switches in 300 steps, so requests also
                // pile up while the thread is stopped.
                if (random() % 4 == 0) d.EnableTreadLoading(!d.IsThreadLoading());
                break;
            }
        }
        // The random steps may have ended with loading switched off, and then the waiting requests
        // would never be made.
        d.EnableTreadLoading(true);
        // The bound turns a queue that never empties into a failed check below instead of an
        // endless loop.
        for (int i = 0; i < 20 && d.CreateQueueCount(); ++i) Pass();
        EXPECT_EQ(d.CreateQueueCount(), 0u);
        for (SEntityInstance* r = ListHead(instance->displayObjects); r; r = r->psNext) {
            EXPECT_NE(r->nLoadState, kLoadQueued);
            EXPECT_EQ(r->psCreateAction, nullptr);
        }
        // Covers keys without an object too. The objects go first, then the display, and the
        // instance last at the end of the round.
        for (uint32_t k = 0; k < 8; ++k) d.AutoDestroyEntityInstance(instance.get(), k);
        Drop();
    }
}
