// A driver of the searcher from a byte string: adds, moves, removes and
// searches (point, segment, polygon of up to 8 corners) on whole entities of
// random groups, checking every search against a brute-force scan of the
// live objects with the same rectangle predicates. Shared by the
// differential test and the fuzz target.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/scene/Entity.h"
#include "engine/scene/Searcher.h"

namespace voktest {

// Reads a byte string as a series of operations on one CSearcher and checks each search result
// against a plain scan of the live entities. ByteStream supplies operation codes and operands, and
// RunSearcherModel carries them out until the bytes run out or a check fails. The entities belong
// to the local list, while the searcher only refers to them. Both ways out therefore reset the
// searcher before that list is destroyed.
class ByteStream {
public:
    ByteStream(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool Empty() const { return m_pos >= m_size; }
    // Past the end it yields 0, so an operation cut short finishes with zero operands instead of
    // reading outside the buffer.
    uint8_t Byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }
    // A coordinate in -120..135 with quarter steps.
    float Coord() { return (int(Byte()) - 120) + 0.25f * (Byte() % 4); }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

// True when no check failed, which includes empty input. On false the reason goes to failure,
// which may be null.
inline bool RunSearcherModel(const uint8_t* data, size_t size, std::string* failure) {
    using namespace VokD3D;
    ByteStream in(data, size);
    CSearcher searcher;
    // The area covers -100 to 100 on both axes, while coordinates run from -120 to 135.75, so
    // objects and searches also fall across and outside its edge.
    searcher.Initialize(-100, -100, 200, 200);
    std::vector<std::unique_ptr<Entity>> live;
    auto fail = [&](const std::string& why) {
        if (failure) *failure = why;
        searcher.Reset();
        return false;
    };
    auto expected = [&](E_SEARCH_METHOD method, auto&& passes) {
        // Brute force: every indexed object of the method's groups (group 0
        // as many times as the row walks it) that passes the predicate.
        std::vector<RenderObject*> out;
        // The rectangle tested is the one in the object's search node, so this checks which
        // objects are found, not how the rectangle was computed.
        for (int g : CSearcher::MethodGroups(method))
            for (auto& e : live)
                if (e->GetSearchNode() && e->GetObjectSet() == g && passes(*e->GetSearchNode())) out.push_back(e.get());
        return out;
    };
    // Sorting makes the order of discovery irrelevant but keeps repeats: an object returned once
    // too often still fails.
    auto compare = [&](std::vector<RenderObject*> got, std::vector<RenderObject*> want, const char* what) {
        std::sort(got.begin(), got.end());
        std::sort(want.begin(), want.end());
        return got == want ? std::string()
                           : std::string(what) + " search differs: " + std::to_string(got.size()) + " found, " +
                                 std::to_string(want.size()) + " expected";
    };
    while (!in.Empty()) {
        const uint8_t op = in.Byte() % 6;
        // Fewer than two live entities forces an add whatever the code was, so the remainders by
        // live.size() below cannot divide by zero.
        if (op == 0 || live.size() < 2) {
            static const int groups[] = {0, 2, 3, 5, 6, 7, 8, 9, 10, 11, 20, 15};
            const int group = groups[in.Byte() % 12];
            auto e = std::make_unique<Entity>(nullptr, "m", nullptr, 0, 0, group, group, true);
            // Sizes run from 0 to 19.5 in half steps. A rectangle of zero width is possible, and
            // no point passes the strict test for it.
            const float w = (in.Byte() % 40) * 0.5f, d = (in.Byte() % 40) * 0.5f;
            e->SetOrigBox(AxisAlignedBox(0, 0, 0, w, 1, d));
            e->Translate(in.Coord(), 0, in.Coord());
            if (!searcher.AddObject(e.get())) return fail("add refused");
            live.push_back(std::move(e));
        } else if (op == 1) {
            Entity* e = live[in.Byte() % live.size()].get();
            e->Translate(in.Coord(), 0, in.Coord());
            if (e->GetSearchNode() && !searcher.UpdateObject(e)) return fail("update failed");
        } else if (op == 2) {
            const size_t i = in.Byte() % live.size();
            // The searcher lets go first, because the erase below destroys the entity.
            if (!searcher.DeleteObject(live[i].get())) return fail("delete failed");
            live.erase(live.begin() + i);
        } else {
            const E_SEARCH_METHOD method = in.Byte() % CSearcher::kMethods;
            std::vector<RenderObject*> got;
            std::string diff;
            if (op == 3) {
                const float x = in.Coord(), z = in.Coord();
                for (RenderObject* o = searcher.FindFirst(method, x, z); o; o = searcher.FindNext()) got.push_back(o);
                diff = compare(got,
                               expected(method,
                                        [&](const SSearchNode& r) {
                                            // Borders do not count: with x 10 and width 5, a point
                                            // at 12 hits, while 10 and 15 miss.
                                            return x > r.x && x < r.x + r.width && z > r.z && z < r.z + r.depth;
                                        }),
                               "point");
            } else if (op == 4) {
                const float x1 = in.Coord(), z1 = in.Coord(), x2 = in.Coord(), z2 = in.Coord();
                for (RenderObject* o = searcher.FindFirst(method, x1, z1, x2, z2); o; o = searcher.FindNext())
                    got.push_back(o);
                diff =
                    compare(got,
                            expected(method,
                                     [&](const SSearchNode& r) {
                                         // The scan uses the searcher's own predicate, where 0
                                         // means a hit, so a difference comes from the walk over
                                         // the index.
                                         return CSearcher::SegmentTest(r.x, r.z, r.width, r.depth, x1, z1, x2, z2) == 0;
                                     }),
                            "segment");
            } else {
                // A convex polygon: corners on a circle, in angle order.
                const int n = 3 + in.Byte() % 6;
                const float cx = in.Coord(), cz = in.Coord(), radius = 1 + in.Byte() % 80;
                // Eight places suffice, as n is 3 plus at most 5.
                float xs[8], zs[8];
                std::vector<float> angles;
                // A byte is a fraction of a full turn: 64 gives 64 / 256, a quarter turn.
                for (int i = 0; i < n; ++i) angles.push_back((in.Byte() / 256.0f) * 6.2831853f);
                std::sort(angles.begin(), angles.end());
                // Equal bytes would give coinciding corners. Bytes 10, 10 and 200 leave two
                // angles, and the search is then skipped.
                angles.erase(std::unique(angles.begin(), angles.end()), angles.end());
                if (angles.size() < 3) continue;
                for (size_t i = 0; i < angles.size(); ++i) {
                    xs[i] = cx + radius * std::cos(angles[i]);
                    zs[i] = cz + radius * std::sin(angles[i]);
                }
                const int corners = static_cast<int>(angles.size());
                for (RenderObject* o = searcher.FindFirst(method, static_cast<unsigned char>(corners), xs, zs); o;
                     o = searcher.FindNext())
                    got.push_back(o);
                diff = compare(got,
                               expected(method,
                                        [&](const SSearchNode& r) {
                                            // Only the answer 2 counts as a miss.
                                            return CSearcher::PolygonTest(r.x, r.z, r.width, r.depth, corners, xs,
                                                                          zs) != 2;
                                        }),
                               "polygon");
            }
            if (!diff.empty()) return fail(diff);
            // The loops above ran until FindNext gave null, which must also have closed the
            // search.
            if (searcher.IsSearching()) return fail("search still active after its end");
        }
    }
    searcher.Reset();  // the entities have no scene: they leave with the reset
    return true;
}

}  // namespace voktest
