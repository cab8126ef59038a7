#include "engine/foundation/math/Matrix3.h"

#include <cstring>

#include "engine/foundation/math/Math.h"
#include "engine/foundation/math/Quaternion.h"

namespace VokD3D {

const Matrix3 Matrix3::ZERO(0, 0, 0, 0, 0, 0, 0, 0, 0);
const Matrix3 Matrix3::IDENTITY(1, 0, 0, 0, 1, 0, 0, 0, 1);

Matrix3::Matrix3(const float a[3][3]) { std::memcpy(m, a, sizeof(m)); }

Matrix3& Matrix3::operator=(const Quaternion& q) {
    float x = q.x, y = q.y, z = q.z, w = q.w;
    m[0][0] = 1.0f - 2.0f * (y * y + z * z);
    m[0][1] = 2.0f * (x * y + w * z);
    m[0][2] = 2.0f * (x * z - w * y);
    m[1][0] = 2.0f * (x * y - w * z);
    m[1][1] = 1.0f - 2.0f * (x * x + z * z);
    m[1][2] = 2.0f * (y * z + w * x);
    m[2][0] = 2.0f * (x * z + w * y);
    m[2][1] = 2.0f * (y * z - w * x);
    m[2][2] = 1.0f - 2.0f * (x * x + y * y);
    return *this;
}

Matrix3& Matrix3::SetZero() {
    *this = ZERO;
    return *this;
}

Matrix3& Matrix3::SetIdentity() {
    *this = IDENTITY;
    return *this;
}

void Matrix3::FromAxes(const Vector3& xAxis, const Vector3& yAxis, const Vector3& zAxis) {
    SetColumn(0, xAxis);
    SetColumn(1, yAxis);
    SetColumn(2, zAxis);
}

float Matrix3::CalcRange(const Vector3& a, const Vector3& b, const Vector3& c) const {
    return a.CrossProduct(b).DotProduct(c);
}

bool Matrix3::operator==(const Matrix3& o) const {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            if (m[r][c] != o.m[r][c]) return false;
    return true;
}

Matrix3 Matrix3::operator+(const Matrix3& o) const {
    Matrix3 out;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) out.m[r][c] = m[r][c] + o.m[r][c];
    return out;
}

Matrix3 Matrix3::operator-(const Matrix3& o) const {
    Matrix3 out;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) out.m[r][c] = m[r][c] - o.m[r][c];
    return out;
}

Matrix3 Matrix3::operator-() const {
    Matrix3 out;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) out.m[r][c] = -m[r][c];
    return out;
}

Matrix3 Matrix3::operator*(float s) const {
    Matrix3 out;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) out.m[r][c] = m[r][c] * s;
    return out;
}

Matrix3 Matrix3::operator*(const Matrix3& b) const {
    Matrix3 out;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) out.m[r][c] = m[r][0] * b.m[0][c] + m[r][1] * b.m[1][c] + m[r][2] * b.m[2][c];
    return out;
}

Vector3 Matrix3::operator*(const Vector3& v) const {
    return Vector3(m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z, m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z,
                   m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z);
}

Matrix3 Matrix3::Transpose() const {
    Matrix3 out;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) out.m[r][c] = m[c][r];
    return out;
}

bool Matrix3::Inverse(Matrix3& out, float tolerance) const {
    out.m[0][0] = m[1][1] * m[2][2] - m[1][2] * m[2][1];
    out.m[0][1] = m[0][2] * m[2][1] - m[0][1] * m[2][2];
    out.m[0][2] = m[0][1] * m[1][2] - m[0][2] * m[1][1];
    out.m[1][0] = m[1][2] * m[2][0] - m[1][0] * m[2][2];
    out.m[1][1] = m[0][0] * m[2][2] - m[0][2] * m[2][0];
    out.m[1][2] = m[0][2] * m[1][0] - m[0][0] * m[1][2];
    out.m[2][0] = m[1][0] * m[2][1] - m[1][1] * m[2][0];
    out.m[2][1] = m[0][1] * m[2][0] - m[0][0] * m[2][1];
    out.m[2][2] = m[0][0] * m[1][1] - m[0][1] * m[1][0];
    float det = m[0][0] * out.m[0][0] + m[0][1] * out.m[1][0] + m[0][2] * out.m[2][0];
    if (Math::Abs(det) <= tolerance) return false;
    float inv = 1.0f / det;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) out.m[r][c] *= inv;
    return true;
}

Matrix3 Matrix3::Inverse(float tolerance) const {
    Matrix3 out = ZERO;
    Inverse(out, tolerance);
    return out;
}

float Matrix3::Determinant() const {
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) + m[0][1] * (m[1][2] * m[2][0] - m[1][0] * m[2][2]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

void Matrix3::TensorProduct(const Vector3& u, const Vector3& v, Matrix3& out) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) out.m[r][c] = u[r] * v[c];
}

void Matrix3::Orthonormalize() {
    Vector3 c0 = GetColumn(0), c1 = GetColumn(1), c2 = GetColumn(2);
    c0 *= 1.0f / Math::Sqrt(c0.DotProduct(c0));
    c1 -= c0 * c0.DotProduct(c1);
    c1 *= 1.0f / Math::Sqrt(c1.DotProduct(c1));
    c2 -= c0 * c0.DotProduct(c2) + c1 * c1.DotProduct(c2);
    c2 *= 1.0f / Math::Sqrt(c2.DotProduct(c2));
    SetColumn(0, c0);
    SetColumn(1, c1);
    SetColumn(2, c2);
}

void Matrix3::QDUDecomposition(Matrix3& Q, Vector3& D, Vector3& U) const {
    Q = *this;
    Q.Orthonormalize();
    if (Q.Determinant() < 0.0f) Q = -Q;
    Matrix3 R = Q.Transpose() * *this;
    D = Vector3(R.m[0][0], R.m[1][1], R.m[2][2]);
    float inv00 = 1.0f / R.m[0][0];
    U = Vector3(R.m[0][1] * inv00, R.m[0][2] * inv00, R.m[1][2] / R.m[1][1]);
}

// ---------------------------------------------------------------------------
// Singular values. A copy is brought to upper bidiagonal form B with A = L·B·R
// (Householder reflections), then Golub-Kahan steps drive the super-diagonal
// to zero, every rotation folded into L (on the right) and R (on the left).

namespace {

// A rotation (c, s) with [c s; −s c]ᵀ·(a, b) = (r, 0).
void Givens(float a, float b, float& c, float& s) {
    if (b == 0.0f) {
        c = 1.0f;
        s = 0.0f;
        return;
    }
    float r = Math::Sqrt(a * a + b * b);
    c = a / r;
    s = b / r;
}

// Columns i, j of X times the rotation [c −s; s c] restricted to them.
void RotateColumns(Matrix3& X, int i, int j, float c, float s) {
    for (int r = 0; r < 3; ++r) {
        float a = X.m[r][i], b = X.m[r][j];
        X.m[r][i] = c * a + s * b;
        X.m[r][j] = -s * a + c * b;
    }
}

// Rows i, j of X premultiplied by the transpose of that rotation.
void RotateRows(Matrix3& X, int i, int j, float c, float s) {
    for (int k = 0; k < 3; ++k) {
        float a = X.m[i][k], b = X.m[j][k];
        X.m[i][k] = c * a + s * b;
        X.m[j][k] = -s * a + c * b;
    }
}

// The Householder reflection H = I − 2vvᵀ/(vᵀv) that maps x onto a multiple
// of the first unit vector of the sub-space starting at index from.
bool Householder(const float x[3], int from, Matrix3& H) {
    float v[3] = {0, 0, 0};
    float len2 = 0.0f;
    for (int i = from; i < 3; ++i) len2 += x[i] * x[i];
    float len = Math::Sqrt(len2);
    H = Matrix3::IDENTITY;
    if (len == 0.0f) return false;
    float tail = len2 - x[from] * x[from];
    if (tail == 0.0f) return false;  // already in place
    for (int i = from; i < 3; ++i) v[i] = x[i];
    v[from] += (x[from] >= 0.0f ? len : -len);
    float vv = 0.0f;
    for (int i = from; i < 3; ++i) vv += v[i] * v[i];
    float f = 2.0f / vv;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) H.m[r][c] -= f * v[r] * v[c];
    return true;
}

// Closed-form SVD of the 2×2 block at (i, i+1): block = P·diag(s1, s2)·Qᵀ with
// P, Q rotations; the block's singular values may come out with either sign.
void Diagonalize2x2(Matrix3& A, Matrix3& L, Matrix3& R, int i) {
    int j = i + 1;
    float a = A.m[i][i], b = A.m[i][j], c = A.m[j][i], d = A.m[j][j];
    float e = (a + d) * 0.5f, f = (a - d) * 0.5f, g = (c + b) * 0.5f, h = (c - b) * 0.5f;
    float a1 = Math::ATan2(g, f);
    float a2 = Math::ATan2(h, e);
    float theta = (a2 - a1) * 0.5f;  // right rotation angle
    float phi = (a2 + a1) * 0.5f;    // left rotation angle
    float cp = Math::Cos(phi), sp = Math::Sin(phi);
    float ct = Math::Cos(theta), st = Math::Sin(theta);
    // block = Rot(phi)·diag·Rot(theta); so diag = Rot(phi)ᵀ·block·Rot(theta)ᵀ.
    RotateRows(A, i, j, cp, sp);
    RotateColumns(L, i, j, cp, sp);
    RotateColumns(A, i, j, ct, -st);
    RotateRows(R, i, j, ct, -st);
    A.m[i][j] = 0.0f;
    A.m[j][i] = 0.0f;
}

}  // namespace

void Matrix3::Bidiagonalize(Matrix3& A, Matrix3& L, Matrix3& R) {
    Matrix3 H;
    L = IDENTITY;
    R = IDENTITY;
    // Column 0 below the diagonal.
    float col0[3] = {A.m[0][0], A.m[1][0], A.m[2][0]};
    if (Householder(col0, 0, H)) {
        A = H * A;
        L = L * H;
    }
    // Row 0 beyond the super-diagonal.
    float row0[3] = {0.0f, A.m[0][1], A.m[0][2]};
    if (Householder(row0, 1, H)) {
        A = A * H;
        R = H * R;
    }
    // Column 1 below the diagonal.
    float col1[3] = {0.0f, A.m[1][1], A.m[2][1]};
    if (Householder(col1, 1, H)) {
        A = H * A;
        L = L * H;
    }
    A.m[1][0] = A.m[2][0] = A.m[2][1] = A.m[0][2] = 0.0f;
}

void Matrix3::GolubKahanStep(Matrix3& A, Matrix3& L, Matrix3& R) {
    float d0 = A.m[0][0], d1 = A.m[1][1], d2 = A.m[2][2];
    float f0 = A.m[0][1], f1 = A.m[1][2];
    // A zero on the diagonal stalls the shifted step: rotate the row's
    // super-diagonal away instead, which splits the problem.
    float scale = Math::Abs(d0) + Math::Abs(d1) + Math::Abs(d2) + Math::Abs(f0) + Math::Abs(f1);
    float tiny = ms_fSvdEpsilon * 1e-3f * scale;
    for (int k = 0; k < 2; ++k) {
        if (Math::Abs(A.m[k][k]) <= tiny && A.m[k][k + 1] != 0.0f) {
            A.m[k][k] = 0.0f;
            for (int j = k + 1; j < 3; ++j) {
                float c, s;
                // Zero A[k][j] against A[j][j].
                Givens(A.m[j][j], A.m[k][j], c, s);
                // rows (j, k): new row j = c·row j + s·row k, new row k = −s·row j + c·row k
                RotateRows(A, j, k, c, s);
                RotateColumns(L, j, k, c, s);
                A.m[k][j] = 0.0f;
            }
            return;
        }
    }
    // A zero last diagonal element: rotate its column's super-diagonal away.
    if (Math::Abs(A.m[2][2]) <= tiny && A.m[1][2] != 0.0f) {
        A.m[2][2] = 0.0f;
        float c, s;
        Givens(A.m[1][1], A.m[1][2], c, s);
        RotateColumns(A, 1, 2, c, s);
        RotateRows(R, 1, 2, c, s);
        A.m[1][2] = 0.0f;
        Givens(A.m[0][0], A.m[0][2], c, s);
        RotateColumns(A, 0, 2, c, s);
        RotateRows(R, 0, 2, c, s);
        A.m[0][2] = 0.0f;
        return;
    }
    // Wilkinson shift: the eigenvalue of the trailing 2×2 block of BᵀB nearer
    // to its last diagonal element.
    float t00 = d1 * d1 + f0 * f0;
    float t01 = d1 * f1;
    float t11 = d2 * d2 + f1 * f1;
    float half = (t00 - t11) * 0.5f;
    float root = Math::Sqrt(half * half + t01 * t01);
    float den = half + (half >= 0.0f ? root : -root);
    float mu = den != 0.0f ? t11 - t01 * t01 / den : t11;

    float y = d0 * d0 - mu;
    float z = d0 * f0;
    float c, s;
    for (int k = 0; k < 2; ++k) {
        Givens(y, z, c, s);
        RotateColumns(A, k, k + 1, c, s);
        RotateRows(R, k, k + 1, c, s);
        y = A.m[k][k];
        z = A.m[k + 1][k];
        Givens(y, z, c, s);
        RotateRows(A, k, k + 1, c, s);
        RotateColumns(L, k, k + 1, c, s);
        A.m[k + 1][k] = 0.0f;
        if (k < 1) {
            y = A.m[k][k + 1];
            z = A.m[k][k + 2];
        }
    }
    A.m[0][2] = 0.0f;
}

void Matrix3::SingularValueDecomposition(Matrix3& L, Vector3& S, Matrix3& R) const {
    Matrix3 A = *this;
    Bidiagonalize(A, L, R);
    for (int it = 0; it < ms_iSvdMaxIterations; ++it) {
        bool zero01 = Math::Abs(A.m[0][1]) <= ms_fSvdEpsilon * (Math::Abs(A.m[0][0]) + Math::Abs(A.m[1][1]));
        bool zero12 = Math::Abs(A.m[1][2]) <= ms_fSvdEpsilon * (Math::Abs(A.m[1][1]) + Math::Abs(A.m[2][2]));
        if (zero01 && zero12) {
            S = Vector3(A.m[0][0], A.m[1][1], A.m[2][2]);
            break;
        }
        if (zero01 || zero12) {
            if (zero01) {
                A.m[0][1] = 0.0f;
                Diagonalize2x2(A, L, R, 1);
            } else {
                A.m[1][2] = 0.0f;
                Diagonalize2x2(A, L, R, 0);
            }
            S = Vector3(A.m[0][0], A.m[1][1], A.m[2][2]);
            break;
        }
        GolubKahanStep(A, L, R);
    }
    for (int i = 0; i < 3; ++i) {
        if (S[i] < 0.0f) {
            S[i] = -S[i];
            for (int c = 0; c < 3; ++c) R.m[i][c] = -R.m[i][c];
        }
    }
}

void Matrix3::SingularValueComposition(const Matrix3& L, const Vector3& S, const Matrix3& R) {
    Matrix3 t;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) t.m[r][c] = S[r] * R.m[r][c];
    *this = L * t;
}

float Matrix3::MaxCubicRoot(float coeff[3]) {
    // p(x) = x³ + c2·x² + c1·x + c0
    const float c0 = coeff[0], c1 = coeff[1], c2 = coeff[2];
    float disc = c2 * c2 - 3.0f * c1;
    if (disc <= 1e-6f) return -c2 * 0.33333334f;
    // Newton from above the largest root: the roots are real (the
    // polynomial comes from a symmetric matrix), so the iteration falls
    // monotonically onto the largest one. Starting at 1 whenever the
    // polynomial is not negative there can land on a smaller root, since 1
    // may lie between the two smaller roots.
    float x = Math::Abs(c0);
    float t = 1.0f + Math::Abs(c1);
    if (t > x) x = t;
    t = 1.0f + Math::Abs(c2);
    if (t > x) x = t;
    float p = 0.0f;
    for (int i = 0; i < 16; ++i) {
        p = c0 + x * (c1 + x * (c2 + x));
        if (Math::Abs(p) <= 1e-6f) break;
        float dp = c1 + x * (2.0f * c2 + 3.0f * x);
        x -= p / dp;
    }
    return x;
}

float Matrix3::SpectralNorm() const {
    Matrix3 P;
    float pmax = 0.0f;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            P.m[r][c] = m[0][r] * m[0][c] + m[1][r] * m[1][c] + m[2][r] * m[2][c];
            if (P.m[r][c] > pmax) pmax = P.m[r][c];
        }
    if (pmax == 0.0f) return 0.0f;  // the zero matrix; scaling would divide by 0
    float inv = 1.0f / pmax;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) P.m[r][c] *= inv;
    float coeff[3];
    coeff[0] = -(P.m[0][0] * (P.m[1][1] * P.m[2][2] - P.m[1][2] * P.m[2][1]) +
                 P.m[0][1] * (P.m[2][0] * P.m[1][2] - P.m[1][0] * P.m[2][2]) +
                 P.m[0][2] * (P.m[1][0] * P.m[2][1] - P.m[2][0] * P.m[1][1]));
    coeff[1] = P.m[0][0] * P.m[1][1] - P.m[0][1] * P.m[1][0] + P.m[0][0] * P.m[2][2] - P.m[0][2] * P.m[2][0] +
               P.m[1][1] * P.m[2][2] - P.m[1][2] * P.m[2][1];
    coeff[2] = -(P.m[0][0] + P.m[1][1] + P.m[2][2]);
    float root = MaxCubicRoot(coeff);
    return Math::Sqrt(pmax * root);
}

// ---------------------------------------------------------------------------
// Symmetric eigenproblem: one Householder reflection to tridiagonal form, then
// QL with implicit shifts. The reflection is left in this matrix and the QL
// rotations accumulate into it.

void Matrix3::Tridiagonal(float diag[3], float subDiag[3]) {
    float a = m[0][0], b = m[0][1], c = m[0][2], d = m[1][1], e = m[1][2], f = m[2][2];
    diag[0] = a;
    subDiag[2] = 0.0f;
    if (Math::Abs(c) >= EPSILON) {
        float len = Math::Sqrt(b * b + c * c);
        float inv = 1.0f / len;
        b *= inv;
        c *= inv;
        float q = 2.0f * b * e + c * (f - d);
        diag[1] = d + c * q;
        diag[2] = f - c * q;
        subDiag[0] = len;
        subDiag[1] = e - b * q;
        *this = Matrix3(1, 0, 0, 0, b, c, 0, c, -b);
    } else {
        diag[1] = d;
        diag[2] = f;
        subDiag[0] = b;
        subDiag[1] = e;
        *this = IDENTITY;
    }
}

bool Matrix3::QLAlgorithm(float diag[3], float subDiag[3]) {
    for (int l = 0; l < 3; ++l) {
        int iter = 0;
        for (;;) {
            int mIdx;
            for (mIdx = l; mIdx <= 1; ++mIdx) {
                float dd = Math::Abs(diag[mIdx]) + Math::Abs(diag[mIdx + 1]);
                if (Math::Abs(subDiag[mIdx]) + dd == dd) break;
            }
            if (mIdx == l) break;
            if (++iter > ms_iSvdMaxIterations) return false;
            float g = (diag[l + 1] - diag[l]) / (2.0f * subDiag[l]);
            float r = Math::Sqrt(g * g + 1.0f);
            g = diag[mIdx] - diag[l] + subDiag[l] / (g + (g < 0.0f ? -r : r));
            float s = 1.0f, c = 1.0f, p = 0.0f;
            bool underflow = false;
            for (int i = mIdx - 1; i >= l; --i) {
                float f = s * subDiag[i];
                float b = c * subDiag[i];
                r = Math::Sqrt(f * f + g * g);
                subDiag[i + 1] = r;
                if (r == 0.0f) {
                    // The rotation vanished: deflate here rather than divide by 0.
                    diag[i + 1] -= p;
                    subDiag[mIdx] = 0.0f;
                    underflow = true;
                    break;
                }
                s = f / r;
                c = g / r;
                g = diag[i + 1] - p;
                r = (diag[i] - g) * s + 2.0f * c * b;
                p = s * r;
                diag[i + 1] = g + p;
                g = c * r - b;
                for (int k = 0; k < 3; ++k) {
                    f = m[k][i + 1];
                    m[k][i + 1] = s * m[k][i] + c * f;
                    m[k][i] = c * m[k][i] - s * f;
                }
            }
            if (underflow) continue;
            diag[l] -= p;
            subDiag[l] = g;
            subDiag[mIdx] = 0.0f;
        }
    }
    return true;
}

void Matrix3::EigenSolveSymmetric(float values[3], Vector3 vectors[3]) const {
    Matrix3 work = *this;
    float sub[3];
    work.Tridiagonal(values, sub);
    work.QLAlgorithm(values, sub);
    for (int i = 0; i < 3; ++i) vectors[i] = work.GetColumn(i);
    if (vectors[0].DotProduct(vectors[1].CrossProduct(vectors[2])) < 0.0f) vectors[2] = -vectors[2];
}

// ---------------------------------------------------------------------------

void Matrix3::ToAxisAngle(Vector3& axis, float& angle) const {
    float trace = m[0][0] + m[1][1] + m[2][2];
    angle = Math::ACos((trace - 1.0f) * 0.5f);
    if (!(angle > 0.0f)) {
        axis = Vector3(1.0f, 0.0f, 0.0f);
        return;
    }
    if (angle < Math::PI_VOK) {
        axis = Vector3(m[2][1] - m[1][2], m[0][2] - m[2][0], m[1][0] - m[0][1]);
        // Just short of a half turn by rounding, the antisymmetric part is
        // noise too small to normalise; the symmetric part below still holds
        // the axis.
        if (axis.SquaredLength() > 1e-10f) {
            axis.Normalize();
            return;
        }
    }
    float half;
    if (m[0][0] >= m[1][1]) {
        if (m[0][0] >= m[2][2]) {
            axis.x = 0.5f * Math::Sqrt(m[0][0] - m[1][1] - m[2][2] + 1.0f);
            half = 0.5f / axis.x;
            axis.y = half * m[0][1];
            axis.z = half * m[0][2];
        } else {
            axis.z = 0.5f * Math::Sqrt(m[2][2] - m[0][0] - m[1][1] + 1.0f);
            half = 0.5f / axis.z;
            axis.x = half * m[0][2];
            axis.y = half * m[1][2];
        }
    } else {
        if (m[1][1] >= m[2][2]) {
            axis.y = 0.5f * Math::Sqrt(m[1][1] - m[0][0] - m[2][2] + 1.0f);
            half = 0.5f / axis.y;
            axis.x = half * m[0][1];
            axis.z = half * m[1][2];
        } else {
            axis.z = 0.5f * Math::Sqrt(m[2][2] - m[0][0] - m[1][1] + 1.0f);
            half = 0.5f / axis.z;
            axis.x = half * m[0][2];
            axis.y = half * m[1][2];
        }
    }
}

void Matrix3::FromAxisAngle(const Vector3& axis, float angle) {
    float c = Math::Cos(angle), s = Math::Sin(angle), t = 1.0f - c;
    float x = axis.x, y = axis.y, z = axis.z;
    m[0][0] = c + t * x * x;
    m[0][1] = t * x * y - s * z;
    m[0][2] = t * x * z + s * y;
    m[1][0] = t * x * y + s * z;
    m[1][1] = c + t * y * y;
    m[1][2] = t * y * z - s * x;
    m[2][0] = t * x * z - s * y;
    m[2][1] = t * y * z + s * x;
    m[2][2] = c + t * z * z;
}

namespace {

Matrix3 RotX(float a) {
    float c = Math::Cos(a), s = Math::Sin(a);
    return Matrix3(1, 0, 0, 0, c, -s, 0, s, c);
}
Matrix3 RotY(float a) {
    float c = Math::Cos(a), s = Math::Sin(a);
    return Matrix3(c, 0, s, 0, 1, 0, -s, 0, c);
}
Matrix3 RotZ(float a) {
    float c = Math::Cos(a), s = Math::Sin(a);
    return Matrix3(c, -s, 0, s, c, 0, 0, 0, 1);
}

enum EAxis { AXIS_X, AXIS_Y, AXIS_Z };

Matrix3 Rot(EAxis axis, float a) { return axis == AXIS_X ? RotX(a) : (axis == AXIS_Y ? RotY(a) : RotZ(a)); }

// The angle of a rotation about a known axis.
float AngleOf(EAxis axis, const Matrix3& r) {
    switch (axis) {
    case AXIS_X: return Math::ATan2(r.m[2][1], r.m[1][1]);
    case AXIS_Y: return Math::ATan2(r.m[0][2], r.m[0][0]);
    default: return Math::ATan2(r.m[1][0], r.m[0][0]);
    }
}

// The shared tail of every ToEulerAngles, a2 given. At a pole only a
// combination of a1 and a3 is fixed: a3 becomes 0 and a1 is solved from
// M·R_B(a2)ᵀ = R_A(a1), so that the three angles rebuild M. (Reading a1 off
// one fixed pair of elements with a sign per pole, as the regular case does,
// gives the wrong sign or quadrant for half of the orders.)
bool FinishEuler(const Matrix3& m, EAxis axisA, EAxis axisB, float a2, float a1y, float a1x, float a3y, float a3x,
                 float& a1, float& a3) {
    if (a2 < Math::HALF_PI && a2 > -Math::HALF_PI) {
        a1 = Math::ATan2(a1y, a1x);
        a3 = Math::ATan2(a3y, a3x);
        return true;
    }
    a1 = AngleOf(axisA, m * Rot(axisB, a2).Transpose());
    a3 = 0.0f;
    return false;
}

}  // namespace

bool Matrix3::ToEulerAnglesXYZ(float& a1, float& a2, float& a3) const {
    a2 = Math::ASin(m[0][2]);
    return FinishEuler(*this, AXIS_X, AXIS_Y, a2, -m[1][2], m[2][2], -m[0][1], m[0][0], a1, a3);
}
bool Matrix3::ToEulerAnglesXZY(float& a1, float& a2, float& a3) const {
    a2 = Math::ASin(-m[0][1]);
    return FinishEuler(*this, AXIS_X, AXIS_Z, a2, m[2][1], m[1][1], m[0][2], m[0][0], a1, a3);
}
bool Matrix3::ToEulerAnglesYXZ(float& a1, float& a2, float& a3) const {
    a2 = Math::ASin(-m[1][2]);
    return FinishEuler(*this, AXIS_Y, AXIS_X, a2, m[0][2], m[2][2], m[1][0], m[1][1], a1, a3);
}
bool Matrix3::ToEulerAnglesYZX(float& a1, float& a2, float& a3) const {
    a2 = Math::ASin(m[1][0]);
    return FinishEuler(*this, AXIS_Y, AXIS_Z, a2, -m[2][0], m[0][0], -m[1][2], m[1][1], a1, a3);
}
bool Matrix3::ToEulerAnglesZXY(float& a1, float& a2, float& a3) const {
    a2 = Math::ASin(m[2][1]);
    return FinishEuler(*this, AXIS_Z, AXIS_X, a2, -m[0][1], m[1][1], -m[2][0], m[2][2], a1, a3);
}
bool Matrix3::ToEulerAnglesZYX(float& a1, float& a2, float& a3) const {
    a2 = Math::ASin(-m[2][0]);
    return FinishEuler(*this, AXIS_Z, AXIS_Y, a2, m[1][0], m[0][0], m[2][1], m[2][2], a1, a3);
}

void Matrix3::FromEulerAnglesXYZ(float a1, float a2, float a3) { *this = RotX(a1) * (RotY(a2) * RotZ(a3)); }
void Matrix3::FromEulerAnglesXZY(float a1, float a2, float a3) { *this = RotX(a1) * (RotZ(a2) * RotY(a3)); }
void Matrix3::FromEulerAnglesYXZ(float a1, float a2, float a3) { *this = RotY(a1) * (RotX(a2) * RotZ(a3)); }
void Matrix3::FromEulerAnglesYZX(float a1, float a2, float a3) { *this = RotY(a1) * (RotZ(a2) * RotX(a3)); }
void Matrix3::FromEulerAnglesZXY(float a1, float a2, float a3) { *this = RotZ(a1) * (RotX(a2) * RotY(a3)); }
void Matrix3::FromEulerAnglesZYX(float a1, float a2, float a3) { *this = RotZ(a1) * (RotY(a2) * RotX(a3)); }

}  // namespace VokD3D
