// Every math type of the engine in one include.
#pragma once
#include "engine/foundation/math/AxisAlignedBox.h"
#include "engine/foundation/math/Color4.h"
#include "engine/foundation/math/Math.h"
#include "engine/foundation/math/Matrix3.h"
#include "engine/foundation/math/Matrix4.h"
#include "engine/foundation/math/Plane.h"
#include "engine/foundation/math/Polygon.h"
#include "engine/foundation/math/Quaternion.h"
#include "engine/foundation/math/Ray.h"
#include "engine/foundation/math/Sphere.h"
#include "engine/foundation/math/Vector2.h"
#include "engine/foundation/math/Vector3.h"
