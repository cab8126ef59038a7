// A window system for the input layer that tests set by hand: which
// virtual keys are down, where the cursor is, and where it was put.
#pragma once
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "game/runtime/sensing/VokInput.h"

namespace voktest {

class FakeInputSource final : public VokD3D::IVokInputSource {
public:
    std::set<int32_t> down;
    int32_t x = 0, y = 0;
    bool readable = true;
    std::vector<std::pair<int32_t, int32_t>> warps;

    bool IsVirtualKeyDown(int32_t vk) override { return down.count(vk) != 0; }
    bool ReadCursor(VokD3D::HWND, bool, int32_t& outX, int32_t& outY) override {
        if (!readable) return false;
        outX = x;
        outY = y;
        return true;
    }
    void WarpCursor(VokD3D::HWND, bool, int32_t toX, int32_t toY) override {
        warps.emplace_back(toX, toY);
        x = toX;
        y = toY;
    }

    // Installs a new fake in `input` and returns it (owned by the input).
    static FakeInputSource* InstallIn(VokD3D::CVokInput& input) {
        auto source = std::make_unique<FakeInputSource>();
        FakeInputSource* raw = source.get();
        input.SetSource(std::move(source));
        return raw;
    }
};

}  // namespace voktest
