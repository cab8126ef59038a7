// Component-wise closeness checks shared by the maths tests.
#pragma once
#include <gtest/gtest.h>

#include "engine/foundation/math/Quaternion.h"
#include "engine/foundation/math/Vector3.h"

namespace voktest {

// Compares a vector or a quaternion with expected components one at a time through EXPECT_NEAR, so
// a mismatch names its component and the test carries on; the tolerance is absolute, 1e-5 by
// default.
inline void ExpectNear(const VokD3D::Vector3& v, float x, float y, float z, float tol = 1e-5f) {
    EXPECT_NEAR(v.x, x, tol);
    EXPECT_NEAR(v.y, y, tol);
    EXPECT_NEAR(v.z, z, tol);
}

inline void ExpectNear(const VokD3D::Quaternion& q, float x, float y, float z, float w, float tol = 1e-5f) {
    EXPECT_NEAR(q.x, x, tol);
    EXPECT_NEAR(q.y, y, tol);
    EXPECT_NEAR(q.z, z, tol);
    EXPECT_NEAR(q.w, w, tol);
}

}  // namespace voktest
