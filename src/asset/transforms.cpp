// SPDX-License-Identifier: MIT
// Matrices of the asset, in double: the file's 4-decimal rows, inverted and
// composed along a chain of parents, keep their vertices within float
// precision only if the arithmetic does not add its own error.
#include <cmath>

#include "asset/detail.hpp"

namespace facetor::asset::detail {

std::optional<Vec3d> unit(Vec3d v) {
    const double length = std::sqrt(dot(v, v));
    if (!(length > 0) || !std::isfinite(length)) return std::nullopt;
    return (1 / length) * v;
}

Matrix multiply(const Matrix& a, const Matrix& b) {
    Matrix r{};
    for (int c = 0; c < 4; ++c)
        for (int row = 0; row < 4; ++row) {
            double s = 0;
            for (int k = 0; k < 4; ++k)
                s += a[static_cast<std::size_t>(k * 4 + row)] * b[static_cast<std::size_t>(c * 4 + k)];
            r[static_cast<std::size_t>(c * 4 + row)] = s;
        }
    return r;
}

double linear_determinant(const Matrix& m) {
    return m[0] * (m[5] * m[10] - m[9] * m[6]) - m[4] * (m[1] * m[10] - m[9] * m[2]) +
           m[8] * (m[1] * m[6] - m[5] * m[2]);
}

std::optional<Matrix> inverse(const Matrix& m) {
    for (double v : m)
        if (!std::isfinite(v)) return std::nullopt;
    const double det = linear_determinant(m);
    // Negligible beside the product of the columns' lengths: a matrix that
    // flattens a direction to rounding noise is not one to divide by.
    const auto length = [&](int c) {
        const auto i = static_cast<std::size_t>(c * 4);
        return std::sqrt(m[i] * m[i] + m[i + 1] * m[i + 1] + m[i + 2] * m[i + 2]);
    };
    const double scale = length(0) * length(1) * length(2);
    if (!(std::fabs(det) > 1e-12 * scale) || !std::isfinite(det)) return std::nullopt;
    Matrix r{};
    // The linear part's inverse: its adjugate over the determinant.
    r[0] = (m[5] * m[10] - m[9] * m[6]) / det;
    r[4] = (m[8] * m[6] - m[4] * m[10]) / det;
    r[8] = (m[4] * m[9] - m[8] * m[5]) / det;
    r[1] = (m[9] * m[2] - m[1] * m[10]) / det;
    r[5] = (m[0] * m[10] - m[8] * m[2]) / det;
    r[9] = (m[8] * m[1] - m[0] * m[9]) / det;
    r[2] = (m[1] * m[6] - m[5] * m[2]) / det;
    r[6] = (m[4] * m[2] - m[0] * m[6]) / det;
    r[10] = (m[0] * m[5] - m[4] * m[1]) / det;
    // The translation: minus the inverse applied to it.
    r[12] = -(r[0] * m[12] + r[4] * m[13] + r[8] * m[14]);
    r[13] = -(r[1] * m[12] + r[5] * m[13] + r[9] * m[14]);
    r[14] = -(r[2] * m[12] + r[6] * m[13] + r[10] * m[14]);
    r[15] = 1;
    return r;
}

Vec3d transform_point(const Matrix& m, Vec3d p) {
    return {m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12], m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13],
            m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14]};
}

Vec3d transform_direction(const Matrix& m, Vec3d d) {
    return {m[0] * d.x + m[4] * d.y + m[8] * d.z, m[1] * d.x + m[5] * d.y + m[9] * d.z,
            m[2] * d.x + m[6] * d.y + m[10] * d.z};
}

Vec3d transpose_direction(const Matrix& m, Vec3d d) {
    return {m[0] * d.x + m[1] * d.y + m[2] * d.z, m[4] * d.x + m[5] * d.y + m[6] * d.z,
            m[8] * d.x + m[9] * d.y + m[10] * d.z};
}

Matrix from_rows(const scene::NodeTransform& t) {
    Matrix m = identity;
    for (std::size_t j = 0; j < 4; ++j) {
        m[j * 4 + 0] = t.rows[j].x;
        m[j * 4 + 1] = t.rows[j].y;
        m[j * 4 + 2] = t.rows[j].z;
    }
    return m;
}

namespace {

// The rotation by `angle` (radians) about `axis`, right-handed (Rodrigues),
// as a matrix; the identity for an axis of no length.
Matrix rotation(scene::Vec3 axis, double angle) {
    const std::optional<Vec3d> a = unit(widen(axis));
    if (!a || angle == 0) return identity;
    const double c = std::cos(angle), s = std::sin(angle), k = 1 - c;
    const double x = a->x, y = a->y, z = a->z;
    // clang-format off
    return {c + x * x * k,     y * x * k + z * s, z * x * k - y * s, 0,
            x * y * k - z * s, c + y * y * k,     z * y * k + x * s, 0,
            x * z * k + y * s, y * z * k - x * s, c + z * z * k,     0,
            0,                 0,                 0,                 1};
    // clang-format on
}

}  // namespace

Matrix from_parts(const scene::NodeTransform& t) {
    // 3ds Max's decomposition: the scale acts along its own axes (the scale
    // axis rotation), then the rotation, then the position.  Its angles turn
    // the other way from a right-handed rotation about the axis (its
    // quaternions are written so): a right-handed rotation by the angle
    // gives the transpose of the file's rows, which every 3ds Max file of
    // the corpus shows (assimp-threecubesgreen, darkradiant-gauge-needle).
    const Matrix axes = rotation(t.scale_axis, -static_cast<double>(t.scale_axis_angle));
    const Matrix axes_back = rotation(t.scale_axis, t.scale_axis_angle);
    Matrix scale = identity;
    scale[0] = t.scale.x;
    scale[5] = t.scale.y;
    scale[10] = t.scale.z;
    Matrix m = multiply(rotation(t.rotation_axis, -static_cast<double>(t.rotation_angle)),
                        multiply(axes, multiply(scale, axes_back)));
    m[12] = t.position.x;
    m[13] = t.position.y;
    m[14] = t.position.z;
    return m;
}

}  // namespace facetor::asset::detail
