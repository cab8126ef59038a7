// Skeleton and animation files for the tests, written by
// tools/make_skeleton_files from line descriptions, and small helpers to
// compare poses.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "engine/foundation/math/Quaternion.h"
#include "engine/foundation/math/Vector3.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TestPaths.h"

namespace voktest {

// Writes the file described into dir/name; fails the test when the writer
// refuses the description.
inline std::string MakeBoneFile(const TempDir& dir, const std::string& name, const std::string& description) {
    std::string descPath = dir.file(name + ".txt");
    std::ofstream(descPath, std::ios::binary) << description;
    std::string out = dir.file(name);
    std::string cmd =
        "'" + voktest::BinaryPath("tools/make_skeleton_files") + "' '" + descPath + "' '" + out + "'";
    int rc = std::system(cmd.c_str());
    EXPECT_EQ(0, rc) << "fixture writer refused:\n" << description;
    return ReadWholeFile(out);
}

// A bone line with identity rotations and no bone-space offset.
inline std::string BoneLine(const std::string& name, float tx, float ty, float tz, int parent,
                            const std::string& children) {
    int count = 0;
    for (char c : children) count += c == ' ';
    if (!children.empty()) ++count;
    return "bone " + name + " " + std::to_string(tx) + " " + std::to_string(ty) + " " + std::to_string(tz) +
           " 0 0 0 1  0 0 0  0 0 0 1 " + std::to_string(parent) + " " + std::to_string(count) +
           (children.empty() ? "" : " " + children) + "\n";
}

inline void ExpectVec(const VokD3D::Vector3& expected, const VokD3D::Vector3& actual, float tol = 1e-5f) {
    EXPECT_NEAR(expected.x, actual.x, tol);
    EXPECT_NEAR(expected.y, actual.y, tol);
    EXPECT_NEAR(expected.z, actual.z, tol);
}

inline void ExpectQuat(const VokD3D::Quaternion& expected, const VokD3D::Quaternion& actual, float tol = 1e-5f) {
    EXPECT_NEAR(expected.x, actual.x, tol);
    EXPECT_NEAR(expected.y, actual.y, tol);
    EXPECT_NEAR(expected.z, actual.z, tol);
    EXPECT_NEAR(expected.w, actual.w, tol);
}

}  // namespace voktest
