// Problem collections for the Go tests: records written in the collections'
// two forms from (column, row) lines, byte by byte.
#pragma once
#include <cstdint>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace gotest {

constexpr int kProblemBytes = 761;

// A move (column, row); column 20 in a coded record is a variation marker.
using Point = std::pair<int, int>;

// The plain form (tag 102): no setup, the moves from byte 661, at most 50.
inline std::vector<uint8_t> PlainProblem(const std::vector<Point>& moves) {
    std::vector<uint8_t> rec(kProblemBytes, 0);
    rec[0] = 102;
    size_t at = 661;
    for (const Point& m : moves) {
        if (at + 1 >= rec.size()) break;
        rec[at++] = uint8_t(m.first);
        rec[at++] = uint8_t(m.second);
    }
    return rec;
}

// The coded form: every byte offset by the key; level byte 2, the setup
// grid from byte 100 (value 1 black, 2 white, grid[i][j] at 100 + 19i + j)
// and the pairs from byte 461.
inline std::vector<uint8_t> CodedProblem(const std::vector<Point>& moves, int level = 0,
                                         const std::vector<std::pair<Point, int>>& setup = {}, uint8_t key = 7) {
    std::vector<uint8_t> rec(kProblemBytes, key);
    rec[0] = key;
    rec[2] = uint8_t(key + level);
    for (const auto& [point, colour] : setup) rec[100 + 19 * point.first + point.second] = uint8_t(key + colour);
    size_t at = 461;
    for (const Point& m : moves) {
        if (at + 1 >= rec.size()) break;
        rec[at++] = uint8_t(key + m.first);
        rec[at++] = uint8_t(key + m.second);
    }
    return rec;
}

inline void WriteCollection(const std::string& path, const std::vector<std::vector<uint8_t>>& records) {
    std::ofstream out(path, std::ios::binary);
    for (const auto& r : records) out.write(reinterpret_cast<const char*>(r.data()), std::streamsize(r.size()));
}

}  // namespace gotest
