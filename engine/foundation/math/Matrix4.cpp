/*
 * Builds, combines, inverts and applies 4×4 transforms held as rows of floats. The scale, rotation
 * and translation builders, the projections and the texture transform first reset the whole matrix
 * and then write the entries that differ, so nothing of the old contents survives. Products and
 * inverses are worked out in a separate result, which leaves their operands readable throughout.
 * Points are divided by the w that the bottom row yields, so that row decides whether a matrix
 * acts as an affine transform, a projection or a mere offset.
 */
#include "engine/foundation/math/Matrix4.h"

#include "engine/foundation/math/Math.h"

namespace VokD3D {

// Constant arguments to a constexpr constructor: both matrices are ready before any dynamic
// initialiser runs, so other statics may copy them.
const Matrix4 Matrix4::IDENTITY(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
const Matrix4 Matrix4::ZERO(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);

namespace {
constexpr float kDegToRad = 0.017453292f;
}

// A default-constructed target is all zeros, so m[3][3] stays 0 unless the caller sets identity
// first, as Make2DTextureTransform does.
Matrix4& Matrix4::operator=(const Matrix3& a) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) m[r][c] = a.m[r][c];
    return *this;
}

Matrix4& Matrix4::operator=(const Matrix2& a) {
    m[0][0] = a.m[0][0];
    m[0][1] = a.m[0][1];
    m[1][0] = a.m[1][0];
    m[1][1] = a.m[1][1];
    m[2][0] = m[2][1] = m[2][2] = 0.0f;
    return *this;
}

// Exact comparison without tolerance: 0 equals −0, and a matrix holding a NaN is unequal even to
// itself.
bool Matrix4::operator==(const Matrix4& o) const {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (m[r][c] != o.m[r][c]) return false;
    return true;
}

Matrix4 Matrix4::operator+(const Matrix4& o) const {
    Matrix4 out;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out.m[r][c] = m[r][c] + o.m[r][c];
    return out;
}

Matrix4 Matrix4::operator-(const Matrix4& o) const {
    Matrix4 out;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out.m[r][c] = m[r][c] - o.m[r][c];
    return out;
}

Matrix4 Matrix4::operator*(float s) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) m[r][c] *= s;
    return *this;
}

// Each entry is a row of this matrix times a column of b. The product goes to a local, so b may be
// this very matrix.
Matrix4 Matrix4::concatenate(const Matrix4& b) const {
    Matrix4 out;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out.m[r][c] = m[r][0] * b.m[0][c] + m[r][1] * b.m[1][c] + m[r][2] * b.m[2][c] + m[r][3] * b.m[3][c];
    return out;
}

Vector3 Matrix4::TransformCoord(const Vector3& v) const {
    float w = m[3][0] * v.x + m[3][1] * v.y + m[3][2] * v.z + m[3][3];
    // An all-zero bottom row, as makeTrans and getScale leave it, gives w = 0; the coordinates
    // then come out undivided instead of infinite.
    if (w == 0.0f) w = 1.0f;
    return Vector3((m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z + m[0][3]) / w,
                   (m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z + m[1][3]) / w,
                   (m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z + m[2][3]) / w);
}

// The fourth column is left out, so translation has no effect on a direction, and the final
// normalise discards any length that scaling gave it.
Vector3 Matrix4::TransformNormal(const Vector3& v) const {
    Vector3 out(m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z, m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z,
                m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z);
    out.Normalize();
    return out;
}

Matrix4 Matrix4::transpose() const {
    Matrix4 out;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out.m[r][c] = m[c][r];
    return out;
}

// Clearing everything also zeroes m[3][3], so adding the result to an affine matrix moves its
// translation and keeps its bottom row, hence w = 1.
void Matrix4::makeTrans(float x, float y, float z) {
    *this = ZERO;
    m[0][3] = x;
    m[1][3] = y;
    m[2][3] = z;
}

Matrix4 Matrix4::getTrans(float x, float y, float z) {
    Matrix4 out;
    out.makeTrans(x, y, z);
    return out;
}

Matrix4 Matrix4::getScale(float x, float y, float z) {
    Matrix4 out = ZERO;
    out.m[0][0] = x;
    out.m[1][1] = y;
    out.m[2][2] = z;
    return out;
}

Matrix4& Matrix4::SetIdentity() {
    *this = IDENTITY;
    return *this;
}

Matrix4& Matrix4::SetZero() {
    *this = ZERO;
    return *this;
}

void Matrix4::extract3x3Matrix(Matrix3& out) const {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) out.m[r][c] = m[r][c];
}

// Expands along a1, b1, c1, the first entry of each column triple, with alternating signs.
float Matrix4::det3x3(float a1, float a2, float a3, float b1, float b2, float b3, float c1, float c2, float c3) const {
    return a1 * det2x2(b2, b3, c2, c3) - b1 * det2x2(a2, a3, c2, c3) + c1 * det2x2(a2, a3, b2, b3);
}

// Expands along the top row. It gives the same quantity as determinant(), reached through det3x3
// instead of Minor, so the two can differ by rounding.
float Matrix4::det() const {
    // det3x3 takes its nine arguments column by column (a = first column).
    float a1 = m[0][0], b1 = m[0][1], c1 = m[0][2], d1 = m[0][3];
    float a2 = m[1][0], b2 = m[1][1], c2 = m[1][2], d2 = m[1][3];
    float a3 = m[2][0], b3 = m[2][1], c3 = m[2][2], d3 = m[2][3];
    float a4 = m[3][0], b4 = m[3][1], c4 = m[3][2], d4 = m[3][3];
    return a1 * det3x3(b2, b3, b4, c2, c3, c4, d2, d3, d4) - b1 * det3x3(a2, a3, a4, c2, c3, c4, d2, d3, d4) +
           c1 * det3x3(a2, a3, a4, b2, b3, b4, d2, d3, d4) - d1 * det3x3(a2, a3, a4, b2, b3, b4, c2, c3, c4);
}

namespace {

// Determinant of the 3×3 block picked by three rows and three columns. The indices must be
// ascending, since swapping two of them flips the sign.
float Minor(const Matrix4& M, int r0, int r1, int r2, int c0, int c1, int c2) {
    return M.m[r0][c0] * (M.m[r1][c1] * M.m[r2][c2] - M.m[r2][c1] * M.m[r1][c2]) -
           M.m[r0][c1] * (M.m[r1][c0] * M.m[r2][c2] - M.m[r2][c0] * M.m[r1][c2]) +
           M.m[r0][c2] * (M.m[r1][c0] * M.m[r2][c1] - M.m[r2][c0] * M.m[r1][c1]);
}

}  // namespace

float Matrix4::determinant() const {
    return m[0][0] * Minor(*this, 1, 2, 3, 1, 2, 3) - m[0][1] * Minor(*this, 1, 2, 3, 0, 2, 3) +
           m[0][2] * Minor(*this, 1, 2, 3, 0, 1, 3) - m[0][3] * Minor(*this, 1, 2, 3, 0, 1, 2);
}

// The adjugate of in, for which in · adj = det(in) · I. It is both stored in this matrix and
// returned; because out is complete before the store, in may be this matrix.
Matrix4 Matrix4::adjoint(const Matrix4& in) {
    Matrix4 out;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            // Cofactor of in[c][r], placed transposed.
            int rows[3], cols[3];
            // Collect the three rows and columns that remain. For r = 0, c = 1 these are rows 0,
            // 2, 3 and columns 1, 2, 3, and the odd sum r + c negates the minor.
            for (int i = 0, k = 0; i < 4; ++i)
                if (i != c) rows[k++] = i;
            for (int j = 0, k = 0; j < 4; ++j)
                if (j != r) cols[k++] = j;
            float minor = Minor(in, rows[0], rows[1], rows[2], cols[0], cols[1], cols[2]);
            out.m[r][c] = ((r + c) & 1) ? -minor : minor;
        }
    }
    *this = out;
    return out;
}

// Column i of the adjugate is the cross product of the two rows after row i, cyclically: its dot
// product with row i is the determinant, with the other rows 0. For a uniform scale of 2 with x
// translation 4, the first column is (4, 0, 0), d is 8, the diagonal becomes 0.5 and the x
// translation −2.
Matrix4 Matrix4::inverse() const {
    Matrix4 R;
    for (int i = 0; i < 3; ++i) {
        int a = (i + 1) % 3, b = (i + 2) % 3;
        Vector3 ra(m[a][0], m[a][1], m[a][2]);
        Vector3 rb(m[b][0], m[b][1], m[b][2]);
        Vector3 col = ra.CrossProduct(rb);
        R.m[0][i] = col.x;
        R.m[1][i] = col.y;
        R.m[2][i] = col.z;
    }
    // The determinant, as the adjugate's first row times this matrix's first column.
    float d = m[0][0] * R.m[0][0] + m[1][0] * R.m[0][1] + m[2][0] * R.m[0][2];
    if (d == 0.0f) d = 1.0f;
    float inv = 1.0f / d;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) R.m[r][c] *= inv;
    // The inverse offset is −(inverse 3×3)·t, so the 3×3 must already be scaled by inv here.
    for (int i = 0; i < 3; ++i) R.m[i][3] = -(R.m[i][0] * m[0][3] + R.m[i][1] * m[1][3] + R.m[i][2] * m[2][3]);
    for (int c = 0; c < 4; ++c) R.m[3][c] = m[3][c];
    return R;
}

// Computes T·R·S: each scale factor multiplies a whole column of the rotation, so it acts along
// the object's own axes before turning.
Matrix4& Matrix4::MakeTransform(const Vector3& position, const Vector3& scale, const Quaternion& orientation) {
    *this = IDENTITY;
    Matrix3 rot;
    // ToRotationMatrix is needed here; assigning the quaternion to a Matrix3 would give the
    // transpose, which turns the other way.
    orientation.ToRotationMatrix(rot);
    for (int r = 0; r < 3; ++r) {
        m[r][0] = rot.m[r][0] * scale.x;
        m[r][1] = rot.m[r][1] * scale.y;
        m[r][2] = rot.m[r][2] * scale.z;
    }
    setTrans(position);
    return *this;
}

Matrix4& Matrix4::MakeInverseTransform(const Vector3& position, const Vector3& scale, const Quaternion& orientation) {
    *this = IDENTITY;
    Vector3 t = -position;
    // Every scale component must be nonzero, as its reciprocal is taken.
    Vector3 s(1.0f / scale.x, 1.0f / scale.y, 1.0f / scale.z);
    Quaternion q = orientation.Inverse();
    // The inverse is S⁻¹·R⁻¹·T⁻¹, so the offset is rotated first and scaled
    // after; the other order is only right for a uniform scale.
    t = q * t;
    t = t * s;
    Matrix3 rot;
    q.ToRotationMatrix(rot);
    // Scaling rows, not columns, puts S⁻¹ on the left of R⁻¹. With position x = 4, scale 2 and no
    // rotation, the offset is −2, so x = 6 maps to 3 − 2 = 1, which MakeTransform takes back to 6.
    for (int c = 0; c < 3; ++c) {
        m[0][c] = s.x * rot.m[0][c];
        m[1][c] = s.y * rot.m[1][c];
        m[2][c] = s.z * rot.m[2][c];
    }
    setTrans(t);
    return *this;
}

// w becomes z, so the divide shrinks distant points. With zNear = 1 and zFar = 101, m[2][2] is
// 1.01 and m[2][3] is −1.01: z = 1 gives depth 0, and z = 101 gives 101 / 101 = 1. The two planes
// must differ.
Matrix4& Matrix4::SetPerspectiveFov(float fovY, float aspect, float zNear, float zFar) {
    *this = ZERO;
    float c = 1.0f / Math::Tan(fovY * 0.5f * kDegToRad);
    m[0][0] = c / aspect;
    m[1][1] = c;
    m[2][2] = zFar / (zFar - zNear);
    m[2][3] = -zNear * zFar / (zFar - zNear);
    m[3][2] = 1.0f;
    return *this;
}

// Maps l..r and b..t to −1..1. Depth at z = −n is (2n − f − n) / (f − n) = −1, and at z = −f it is
// 1. Opposite bounds must differ.
void Matrix4::MakeOrthoOGL(float l, float r, float b, float t, float n, float f) {
    *this = ZERO;
    m[0][0] = 2.0f / (r - l);
    m[1][1] = 2.0f / (t - b);
    m[2][2] = -2.0f / (f - n);
    m[0][3] = -(r + l) / (r - l);
    m[1][3] = -(t + b) / (t - b);
    m[2][3] = -(f + n) / (f - n);
    m[3][3] = 1.0f;
}

void Matrix4::MakeOrthoDX(float l, float r, float b, float t, float n, float f) {
    *this = ZERO;
    m[0][0] = 2.0f / (r - l);
    m[1][1] = 2.0f / (t - b);
    // Half the depth slope of MakeOrthoOGL, since the range is 0..1: z = −n gives 0 and z = −f
    // gives 1.
    m[2][2] = -1.0f / (f - n);
    m[0][3] = -(r + l) / (r - l);
    m[1][3] = -(t + b) / (t - b);
    m[2][3] = -n / (f - n);
    m[3][3] = 1.0f;
}

void Matrix4::MakePerspectiveOGL(float fovY, float aspect, float n, float f) {
    *this = ZERO;
    // Height of the view at the near plane. For 90° and n = 1 it is 2, so m[1][1] is 1; n cancels
    // out of both x and y scales.
    float h = 2.0f * n * Math::Tan(fovY * kDegToRad * 0.5f);
    m[0][0] = 2.0f * n / (h * aspect);
    m[1][1] = 2.0f * n / h;
    m[2][2] = -(f + n) / (f - n);
    m[2][3] = -2.0f * f * n / (f - n);
    // w = −z, positive for points in front of a viewer looking down −z.
    m[3][2] = -1.0f;
}

void Matrix4::MakePerspectiveDX(float fovY, float aspect, float n, float f) {
    *this = ZERO;
    float h = 2.0f * n * Math::Tan(fovY * kDegToRad * 0.5f);
    m[0][0] = 2.0f * n / (h * aspect);
    m[1][1] = 2.0f * n / h;
    // At z = −n the two depth terms cancel to 0; at z = −f they sum to f, which divided by w = f
    // gives 1.
    m[2][2] = -f / (f - n);
    m[2][3] = -n * f / (f - n);
    m[3][2] = -1.0f;
}

// Works as a 2D transform on (u, v, 1), so the offsets end up in the third column, not the fourth
// where setTrans writes.
Matrix4& Matrix4::Make2DTextureTransform(const Vector2& offset, const Vector2& scale, float angle) {
    *this = IDENTITY;
    Matrix3 X = Matrix3::IDENTITY;
    if (scale.x != 0.0f || scale.y != 0.0f) {
        // Texture coordinates are divided by the scale about 0.5: a scale of 2 gives u' = 0.5u +
        // 0.25, so 0.5 stays put and 1 becomes 0.75.
        X.m[0][0] = 1.0f / scale.x;
        X.m[1][1] = 1.0f / scale.y;
        X.m[0][2] = -0.5f * X.m[0][0] + 0.5f;
        X.m[1][2] = -0.5f * X.m[1][1] + 0.5f;
    }
    if (offset.x != 0.0f || offset.y != 0.0f) {
        Matrix3 T = Matrix3::IDENTITY;
        T.m[0][2] = offset.x;
        T.m[1][2] = offset.y;
        // Multiplied on the left, so the offset is added after scaling and is not itself scaled.
        X = T * X;
    }
    if (angle != 0.0f) {
        float a = angle * kDegToRad;
        float c = Math::Cos(a), s = Math::Sin(a);
        Matrix3 R = Matrix3::IDENTITY;
        R.m[0][0] = c;
        R.m[0][1] = -s;
        R.m[1][0] = s;
        R.m[1][1] = c;
        R.m[0][2] = -0.5f * c + 0.5f * s;
        R.m[1][2] = -0.5f * s - 0.5f * c;
        // Multiplied on the right, so the rotation acts on the coordinates before the scale and
        // the offset.
        X = X * R;
    }
    *this = X;
    return *this;
}

}  // namespace VokD3D
