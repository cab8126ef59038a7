// Random sequences of making, destroying and deleting display objects, of
// the scene removing their entities, resetting, replacing the terrain and
// drawing frames, checked against a plain model of the lists after every
// step. The sanitizers catch any use of an engine object or record after it
// was deleted; the model catches records and engine objects that outlive
// what they belong to.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <random>
#include <set>

#include "tests/game/display/ObjectFixture.h"

using namespace VokD3D;

namespace {

// The kind decides what can happen to a record: the scene removes only models and effects, while
// terrain and clay each have one holder at a time across all lists.
enum class Kind { Model, Sound, Effect, Terrain, Clay };

// A record is expected in its list as long as its key is in the map. With holds false it is still
// listed but empty; a dying one keeps holds true until the next frame or reset settles it.
struct ModelRecord {
    Kind kind;
    bool holds = true;   // an engine object of the record still exists
    bool dying = false;  // the scene has queued its entity for deletion
};

// Lists: 0 the display's own, 1 and 2 two instances.
using Key = std::pair<int, uint32_t>;

// Run draws the operations. Each helper makes one call on the display or scene and applies the
// expected effect to the map, then Check compares the map with the real lists. A new operation
// must update both sides, and the holders too if it touches terrain or clay.
class DisplayObjectModel : public voktest::ObjectFixture {
protected:
    static Kind KindOf(uint32_t number) {
        switch (number) {
        case voktest::kSound:
        case voktest::kSound3D:
            return Kind::Sound;
        case voktest::kEffect:
            return Kind::Effect;
        case voktest::kTerrain:
            return Kind::Terrain;
        case voktest::kClay:
            return Kind::Clay;
        default:
            return Kind::Model;
        }
    }

    // The entity numbers the lists use: own keys are numbers; instance keys
    // are slots holding them.
    const uint32_t numbers[6] = {voktest::kModel, voktest::kSound,   voktest::kSound3D,
                                 voktest::kEffect, voktest::kTerrain, voktest::kClay};

    SListHeader* ListOf(int list) {
        if (list == 0) return const_cast<SListHeader*>(&display->OwnList());
        return &instances[list - 1]->displayObjects;
    }
    // A null owner stands for the display's own list in the calls that take an owner.
    SInstance* OwnerOf(int list) { return list == 0 ? nullptr : instances[list - 1].get(); }

    // The seed fixes the whole sequence. Out of 100 draws about 30 create, 20 destroy in one of
    // two ways, 15 remove through the scene and 20 draw a frame; the rest reset, replace the
    // terrain or clear the own list.
    void Run(uint32_t seed, int steps) {
        Start();
        display->ModifyCamera(0, 0);
        instances.clear();
        for (int i = 0; i < 2; ++i) {
            instances.push_back(Instance(6, std::vector<uint32_t>(6, EDT_DISPLAY)));
            // Gives each slot its entity number, so that key k of an instance and numbers[k] of
            // the own list mean the same kind of object.
            for (uint32_t k = 0; k < 6; ++k) instances.back()->Slot(k)->ndData = numbers[k];
        }
        model.clear();
        terrainHolder.reset();
        clayHolder.reset();
        std::mt19937 random(seed);
        // A plain remainder instead of a standard distribution, whose results may differ between
        // libraries; a failing seed then repeats everywhere.
        auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
        for (int step = 0; step < steps; ++step) {
            const int op = pick(100);
            const int list = pick(3);
            const uint32_t key = list == 0 ? numbers[pick(6)] : static_cast<uint32_t>(pick(6));
            const Key k{list, key};
            SCOPED_TRACE("seed " + std::to_string(seed) + " step " + std::to_string(step) + " op " +
                         std::to_string(op));
            if (op < 30) {
                Create(k);
            } else if (op < 42) {
                const bool present = model.count(k) != 0;
                EXPECT_EQ(display->AutoDestroyEntityInstance(OwnerOf(list), key), present);
                if (present) Forget(k);
            } else if (op < 50) {
                Destroy(k);
            } else if (op < 65) {
                SceneRemoval(pick(1000));
            } else if (op < 85) {
                Frame();
            } else if (op < 89) {
                Reset();
            } else if (op < 93) {
                ASSERT_NE(display->CreateTerrain("T", "terrain\\z.ter", 0), nullptr);
                // The new terrain belongs to no record. The former holder's record stays in its
                // list but no longer holds anything.
                if (terrainHolder) model[*terrainHolder].holds = false;
                terrainHolder.reset();
            } else {
                NoneInstance(pick(2) == 0);
            }
            // Whether records hold something is compared only after a frame or a reset; the lists
            // and back pointers are checked after every step.
            Check(op >= 65 && op < 89);
            // A failed ASSERT in a helper leaves only that helper, so the loop has to stop here
            // itself.
            if (HasFailure()) return;
        }
        // Everything goes through the display in the end.
        EXPECT_TRUE(display->AutoDestroyEntityNoneInstance(false));
        for (int list = 1; list <= 2; ++list)
            for (uint32_t key = 0; key < 6; ++key) display->AutoDestroyEntityInstance(OwnerOf(list), key);
        for (auto& i : instances) EXPECT_EQ(i->displayObjects.count, 0u);
        display->Render();
    }

    void Create(const Key& k) {
        SEntityInstance* r = nullptr;
        const uint32_t number = k.first == 0 ? k.second : numbers[k.second];
        EXPECT_TRUE(display->GetEntityInstance(r, OwnerOf(k.first), k.second));
        // An existing record is returned as it is, even an empty one, so holds must not be set to
        // true again.
        if (model.count(k)) return;  // found, nothing made
        ModelRecord m{KindOf(number)};
        if (m.kind == Kind::Terrain) {
            // Making a second terrain empties the first holder's record without removing it, even
            // if that record is in another list.
            if (terrainHolder) model[*terrainHolder].holds = false;
            terrainHolder = k;
        } else if (m.kind == Kind::Clay) {
            if (clayHolder) model[*clayHolder].holds = false;
            clayHolder = k;
        }
        model[k] = m;
    }

    void Forget(const Key& k) {
        // The holder must go along with the record: a later model[*terrainHolder] would otherwise
        // insert a record that the display does not have.
        if (terrainHolder == k) terrainHolder.reset();
        if (clayHolder == k) clayHolder.reset();
        model.erase(k);
    }

    void Destroy(const Key& k) {
        SEntityInstance* r = FindByKey(*ListOf(k.first), k.second);
        auto it = model.find(k);
        ASSERT_EQ(r != nullptr, it != model.end());
        if (!r) return;
        // The result tells whether there was anything to destroy. The record itself stays, so a
        // second call on it expects false.
        EXPECT_EQ(display->DestroyEntityInstance(r), it->second.holds);
        it->second.holds = it->second.dying = false;
        if (terrainHolder == k) terrainHolder.reset();
        if (clayHolder == k) clayHolder.reset();
    }

    // The scene removes the entity of the n-th record that shows one.
    void SceneRemoval(int n) {
        std::vector<Key> candidates;
        for (auto& [k, m] : model)
            if (m.holds && !m.dying && (m.kind == Kind::Model || m.kind == Kind::Effect)) candidates.push_back(k);
        if (candidates.empty()) return;
        // The remainder fits any draw to the number of candidates, for example 7 with three
        // candidates picks index 1.
        const Key k = candidates[static_cast<size_t>(n) % candidates.size()];
        SEntityInstance* r = FindByKey(*ListOf(k.first), k.second);
        ASSERT_NE(r, nullptr);
        // A model shows its entity through pcEntity, an effect through pcEffEntity.
        Entity* e = r->pcEntity.Get() ? r->pcEntity.Get() : r->pcEffEntity.Get();
        ASSERT_NE(e, nullptr);
        scene()->RemoveEntity(e);
        model[k].dying = true;
    }

    void Frame() {
        display->Render();
        for (auto it = model.begin(); it != model.end();) {
            if (!it->second.dying) {
                ++it;
                continue;
            }
            // An owner's record goes with its entity; an own record stays.
            if (it->first.first != 0) {
                // The key is copied and the iterator moved on first, because Forget erases the
                // node that both refer to.
                const Key k = it->first;
                ++it;
                Forget(k);
            } else {
                it->second.dying = it->second.holds = false;
                ++it;
            }
        }
    }

    void Reset() {
        display->Reset();
        // The scene deletes its queue itself: owners keep records that hold
        // nothing. The read-only terrain survives a reset.
        for (auto& [k, m] : model) {
            m.dying = false;
            // Dying records of owners are emptied here, not dropped as in Frame. Only the current
            // clay holder keeps its object.
            if (!(clayHolder && *clayHolder == k)) m.holds = false;
        }
        terrainHolder.reset();
        display->ModifyCamera(0, 0);
    }

    void NoneInstance(bool terrainOnly) {
        EXPECT_TRUE(display->AutoDestroyEntityNoneInstance(terrainOnly));
        for (auto it = model.begin(); it != model.end();) {
            const Key k = it->first;
            const bool terrain = it->second.kind == Kind::Terrain || it->second.kind == Kind::Clay;
            ++it;
            // With terrainOnly, an own terrain record that is already empty stays; without it, all
            // own records go. Records of instances are not touched either way.
            if (k.first == 0 && (!terrainOnly || (terrain && model[k].holds))) Forget(k);
        }
    }

    void Check(bool holdsSettled) {
        // Collects the addresses of all listed records. The back pointers below are only looked up
        // in it, never followed, so a stale one is reported without being read.
        std::set<const SEntityInstance*> live;
        for (int list = 0; list < 3; ++list) {
            size_t expected = 0;
            for (auto& [k, m] : model) expected += k.first == list ? 1 : 0;
            EXPECT_EQ(ListOf(list)->count, expected) << "list " << list;
            size_t walked = 0;
            for (SEntityInstance* r = ListHead(*ListOf(list)); r; r = r->psNext, ++walked) {
                live.insert(r);
                EXPECT_EQ(r->psInstance, OwnerOf(list));
                auto it = model.find({list, r->ndAttrKey});
                ASSERT_NE(it, model.end()) << "a record the model does not have, key " << r->ndAttrKey;
                if (holdsSettled && !it->second.dying)
                    EXPECT_EQ(r->HoldsAny(), it->second.holds) << "list " << list << " key " << r->ndAttrKey;
            }
            EXPECT_EQ(walked, expected);
        }
        // Every engine object that points back names a live record.
        for (int space = 0; space < SceneManager::kSpaces; ++space)
            for (Entity* e : scene()->GetSpaceList(space))
                if (e->GetUserData()) EXPECT_TRUE(live.count(static_cast<SEntityInstance*>(e->GetUserData())));
        // Entities waiting for deletion count too: their record may already be gone, and then they
        // must no longer point to it.
        for (Entity* e : scene()->GetDeletionQueue())
            if (e->GetUserData()) EXPECT_TRUE(live.count(static_cast<SEntityInstance*>(e->GetUserData())));
    }

    std::vector<std::unique_ptr<SInstance>> instances;
    std::map<Key, ModelRecord> model;
    // Empty when no record holds the terrain or the clay, also after CreateTerrain has replaced a
    // record's terrain.
    std::optional<Key> terrainHolder, clayHolder;
};

TEST_F(DisplayObjectModel, RandomSequencesAgreeWithTheModel) {
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        Run(seed, 160);
        if (HasFailure()) break;
    }
}

}  // namespace
