// SPDX-License-Identifier: MIT
#include "asset/animation.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <numbers>

#include "asset/detail.hpp"

namespace facetor::asset {

namespace {

using Quat = std::array<double, 4>;  // x, y, z, w
using Vec = std::array<double, 3>;

// Hamilton product with w stored last. As rotations, b acts first and a second, so rotation() puts
// the newer turn on the left of the rotation reached so far.
Quat multiply(const Quat& a, const Quat& b) {
    return {
        a[3] * b[0] + a[0] * b[3] + a[1] * b[2] - a[2] * b[1], a[3] * b[1] - a[0] * b[2] + a[1] * b[3] + a[2] * b[0],
        a[3] * b[2] + a[0] * b[1] - a[1] * b[0] + a[2] * b[3], a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2]};
}

double dot(const Quat& a, const Quat& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3]; }

// Gives a quaternion of length 1, or the identity when the length is zero, infinite or NaN.
// Writing the test as !(n > 0) is what catches NaN, since a comparison with NaN is false.
Quat normalised(Quat q) {
    const double n = std::sqrt(dot(q, q));
    if (!(n > 0) || !std::isfinite(n)) return {0, 0, 0, 1};
    for (double& c : q) c /= n;
    return q;
}

// The file's axis and angle: the angle turns against the right-handed rule
// (see animation.hpp).  No axis (all zeros) is no turn.
Quat from_file(const scene::Vec3& axis, float angle) {
    const double x = axis.x, y = axis.y, z = axis.z;
    const double n = std::sqrt(x * x + y * y + z * z);
    if (!(n > 0) || !std::isfinite(n) || !std::isfinite(angle)) return {0, 0, 0, 1};
    // Dividing by n lets the axis have any length. Axis (0, 0, 2) with an angle of pi/2 gives n =
    // 2 and s = -0.354, so z = -0.707 and w = 0.707: a quarter turn clockwise about +z.
    const double s = std::sin(-static_cast<double>(angle) / 2) / n;
    return normalised({x * s, y * s, z * s, std::cos(-static_cast<double>(angle) / 2)});
}

// Interpolates at a constant turning speed along the shorter arc. q and -q are the same rotation,
// so b (a copy, for this reason) is negated when its dot product with a is negative.
Quat slerp(const Quat& a, Quat b, double u) {
    double c = dot(a, b);
    if (c < 0) {
        for (double& v : b) v = -v;
        c = -c;
    }
    // For nearly equal rotations sin(theta) goes to 0 and the weights below would divide by it. A
    // straight blend, brought back to length 1, is as good at that distance.
    if (c > 1 - 1e-12) {
        Quat out;
        for (std::size_t i = 0; i < 4; ++i) out[i] = a[i] + (b[i] - a[i]) * u;
        return normalised(out);
    }
    const double theta = std::acos(std::min(c, 1.0));
    // The two weights are 1 and 0 at u = 0, and 0 and 1 at u = 1. With theta at 90 degrees and u =
    // 0.5, both are 0.707.
    const double sa = std::sin((1 - u) * theta) / std::sin(theta), sb = std::sin(u * theta) / std::sin(theta);
    Quat out;
    for (std::size_t i = 0; i < 4; ++i) out[i] = a[i] * sa + b[i] * sb;
    return normalised(out);
}

// Takes r as [row][column] and expects a proper rotation (determinant +1), which is why
// decompose() removes a mirroring first. In each branch s is four times the component found from
// the diagonal, so the divisor stays well away from 0. A half turn about x has the diagonal (1,
// -1, -1) and a trace of -1; the second branch then gives s = 4 and x = 1.
Quat from_rotation(const double r[3][3]) {
    // Shepperd's choice of the largest diagonal term, for accuracy.
    const double trace = r[0][0] + r[1][1] + r[2][2];
    Quat q;
    if (trace > 0) {
        const double s = std::sqrt(trace + 1) * 2;
        q = {(r[2][1] - r[1][2]) / s, (r[0][2] - r[2][0]) / s, (r[1][0] - r[0][1]) / s, s / 4};
    } else if (r[0][0] > r[1][1] && r[0][0] > r[2][2]) {
        const double s = std::sqrt(1 + r[0][0] - r[1][1] - r[2][2]) * 2;
        q = {s / 4, (r[0][1] + r[1][0]) / s, (r[0][2] + r[2][0]) / s, (r[2][1] - r[1][2]) / s};
    } else if (r[1][1] > r[2][2]) {
        const double s = std::sqrt(1 + r[1][1] - r[0][0] - r[2][2]) * 2;
        q = {(r[0][1] + r[1][0]) / s, s / 4, (r[1][2] + r[2][1]) / s, (r[0][2] - r[2][0]) / s};
    } else {
        const double s = std::sqrt(1 + r[2][2] - r[0][0] - r[1][1]) * 2;
        q = {(r[0][2] + r[2][0]) / s, (r[1][2] + r[2][1]) / s, s / 4, (r[1][0] - r[0][1]) / s};
    }
    return normalised(q);
}

// A matrix as translation, rotation and scale; a mirrored one (negative
// determinant) with all three scales negative, as the file's keys have it.
void decompose(const Matrix& m, NodeMotion& out) {
    // The matrix is stored by columns: the translation is in elements 12 to 14, and c[i] below is
    // where axis i is sent.
    out.translation = {m[12], m[13], m[14]};
    const Vec c[3] = {{m[0], m[1], m[2]}, {m[4], m[5], m[6]}, {m[8], m[9], m[10]}};
    // Only the sign of the determinant is used, to tell a mirrored matrix from a plain one.
    const double det = c[0][0] * (c[1][1] * c[2][2] - c[1][2] * c[2][1]) -
                       c[1][0] * (c[0][1] * c[2][2] - c[0][2] * c[2][1]) +
                       c[2][0] * (c[0][1] * c[1][2] - c[0][2] * c[1][1]);
    double r[3][3];
    for (int i = 0; i < 3; ++i) {
        double s = std::sqrt(c[i][0] * c[i][0] + c[i][1] * c[i][1] + c[i][2] * c[i][2]);
        // Negating all three scales flips three columns of r, an odd number, so r becomes a proper
        // rotation again. The diagonal (-1, 1, 1) becomes the scale (-1, -1, -1) and a half turn
        // about x, whose product is the same matrix.
        if (det < 0) s = -s;
        out.scale[static_cast<std::size_t>(i)] = s;
        // Here j is the row and i the column. An axis scaled to nothing has no direction left, so
        // it gets the matching unit axis in place of a division by 0.
        for (int j = 0; j < 3; ++j) r[j][i] = s != 0 ? c[i][static_cast<std::size_t>(j)] / s : (i == j ? 1 : 0);
    }
    out.rotation = from_rotation(r);
}

// Whether turning `scale` by the file's scale axis changes it: only a
// scale that differs along the axes the turn mixes.
bool axis_matters(const scene::Vec3& scale, const scene::Vec3& axis, float angle) {
    const Quat u = from_file(axis, angle);
    const double x = u[0], y = u[1], z = u[2], w = u[3];
    const double r[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)},
                            {2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)},
                            {2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)}};
    // The loops below build R * diag(s) * R-transposed, the scale as applied along the turned
    // axes, and compare it with diag(s). For the scale (1, 1, 2), a turn about z mixes two equal
    // factors and changes nothing, while a quarter turn about x gives (1, 2, 1) and counts.
    const double s[3] = {scale.x, scale.y, scale.z};
    double largest = 0;
    for (const double v : s) largest = std::max(largest, std::fabs(v));
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double v = 0;
            for (int k = 0; k < 3; ++k) v += r[i][k] * s[k] * r[j][k];
            const double want = i == j ? s[i] : 0;
            // The tolerance is relative to the largest factor, so the answer does not depend on
            // the size of the scale. The lower bound keeps it above 0 when all factors are 0.
            if (std::fabs(v - want) > 1e-4 * std::max(largest, 1e-30)) return true;
        }
    return false;
}

// Turns ticks into seconds counted from the first frame. With 4800 ticks a second and an origin of
// 1600, tick 2400 is at 800 / 4800 = 0.167 seconds.
struct Clock {
    double ticks_per_second = 4800;
    std::int64_t origin = 0;       // the first frame's tick
    std::int64_t tick_step = 160;  // a frame
    std::int64_t sample_step = 0;  // the exporter's sampling step, 0 when unknown
    double seconds(std::int64_t tick) const { return static_cast<double>(tick - origin) / ticks_per_second; }
};

// Fills one Motion from a scene and the asset made from it. It keeps references to all three, so
// they must outlive it. run() has to set clock_ before any track is read, because keys_of() and
// fill() work from its origin and steps.
class Builder {
public:
    Builder(const scene::Scene& scene, const Asset& asset, Motion& motion) : scene_(scene), asset_(asset), m_(motion) {}
    void run();

private:
    void node(int asset_node, const scene::Node& n, const scene::NodeAnimation* a, const Matrix& local,
              const std::string& name);
    std::vector<const scene::AnimationKey*> keys_of(const scene::AnimationTrack& t, const std::string& name);
    void position_or_scale(const scene::AnimationTrack& t, Channel::Path path, const std::string& name,
                           NodeMotion& out);
    void rotation(const scene::AnimationTrack& t, const std::string& name, NodeMotion& out);
    void camera(int asset_node, const scene::Node& n, double size);
    void light(int asset_node, const scene::Node& n);
    // `loss` is true where something in the file is dropped or replaced. The notice for a light
    // switched off is stored with false, as intensity 0 expresses it in full.
    void warn(std::uint64_t line, std::string text, bool loss) { m_.warnings.push_back({line, std::move(text), loss}); }

    const scene::Scene& scene_;
    const Asset& asset_;
    Motion& m_;
    Clock clock_;
};

std::string quoted(const std::string& name) { return "\"" + name + "\""; }

bool finite(const scene::Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The keys in tick order (a later key of the same tick wins), without
// those before the first frame (glTF times start at 0) and those with a
// value that is not finite (a written file must be valid); pointers into
// the track, so that a long track is not copied.
std::vector<const scene::AnimationKey*> Builder::keys_of(const scene::AnimationTrack& t, const std::string& name) {
    std::vector<const scene::AnimationKey*> keys;
    keys.reserve(t.keys.size());
    for (const scene::AnimationKey& k : t.keys) keys.push_back(&k);
    // The sort must be stable: keys of the same tick stay in file order, and the replacement below
    // relies on that to let the later one win.
    std::stable_sort(keys.begin(), keys.end(), [](const auto* a, const auto* b) { return a->tick < b->tick; });
    std::vector<const scene::AnimationKey*> out;
    out.reserve(keys.size());
    std::size_t early = 0, infinite = 0;
    std::uint64_t early_line = 0, infinite_line = 0;
    for (const scene::AnimationKey* k : keys) {
        if (k->tick < clock_.origin) {
            // The keys are already sorted here, so the line reported is that of the key with the
            // lowest tick, which need not be the first such key in the file.
            if (early++ == 0) early_line = k->line;
            continue;
        }
        if (!finite(k->value) || !finite(k->axis) || !std::isfinite(k->angle)) {
            if (infinite++ == 0) infinite_line = k->line;
            continue;
        }
        // After this the ticks strictly increase, so the divisions by the distance between two
        // keys in fill() never meet 0. A key that is not finite was skipped above and cannot
        // replace a good one of the same tick.
        if (!out.empty() && out.back()->tick == k->tick)
            out.back() = k;
        else
            out.push_back(k);
    }
    if (early > 0)
        warn(early_line,
             "the animation of " + quoted(name) + " has " + std::to_string(early) +
                 " keys before the scene's first frame, which glTF cannot time: left out",
             true);
    if (infinite > 0)
        warn(infinite_line,
             "the animation of " + quoted(name) + " has " + std::to_string(infinite) +
                 " keys with a value that is not finite: left out",
             true);
    return out;
}

// Appends one sample: a time and n numbers. The values must stay exactly n for each time, as
// evaluate() finds sample k at k * n.
void push(Channel& c, std::int64_t tick, const Clock& clock, const double* v, std::size_t n) {
    c.times.push_back(static_cast<float>(clock.seconds(tick)));
    // A rotation on the near side of the one before, so that glTF's
    // spherical interpolation between the two goes the way the turn went.
    double sign = 1;
    // The comparison is with the value as stored, after any flip of its own, so a change of sign
    // carries on through the samples that follow. After (0, 0, 0, 1), the value (0, 0, 0.1,
    // -0.995) is stored as (0, 0, -0.1, 0.995).
    if (n == 4 && c.values.size() >= 4) {
        const float* last = c.values.data() + c.values.size() - 4;
        if (last[0] * v[0] + last[1] * v[1] + last[2] * v[2] + last[3] * v[3] < 0) sign = -1;
    }
    for (std::size_t i = 0; i < n; ++i) c.values.push_back(static_cast<float>(sign * v[i]));
}

// At most this many frames are sampled between two keys, a longer gap
// getting this many spread over it; and a channel gets at most 100,000
// samples besides 8 per key, so that the motion's memory is bounded by the
// file's.
constexpr std::int64_t most_samples_between = 1000;

// Sampled tracks hold a left-out stretch up to one step before the next
// sample; key tracks of a form glTF lacks (and, for rotations, every key
// form: a turn may be longer than the short way) get a sample at every
// frame between two keys.  `value(i)` is key i's value, `between(a, b, u)`
// the value a fraction u from key a to key b.
template <std::size_t N, class Value, class Between>
void fill(Channel& c, const std::vector<const scene::AnimationKey*>& keys, scene::KeyForm form, const Clock& clock,
          Value value, Between between) {
    // Linear positions and scales are not in this set, since glTF's own linear interpolation
    // between the keys already gives them.
    const bool sampled =
        form == scene::KeyForm::bezier || form == scene::KeyForm::tcb || (N == 4 && form == scene::KeyForm::linear);
    // At least 1, so that a track with a single key does not divide by 0 below.
    const std::int64_t gaps = std::max<std::int64_t>(1, static_cast<std::int64_t>(keys.size()) - 1);
    // Shares the channel's allowance out evenly over its gaps. Two keys have one gap, and 100,016
    // is cut to 1000; 1001 keys have 1000 gaps, with 108,008 / 1000 = 108 samples for each.
    const std::int64_t per_gap =
        std::clamp<std::int64_t>((100000 + 8 * static_cast<std::int64_t>(keys.size())) / gaps, 1, most_samples_between);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const std::array<double, N> v = value(i);
        if (i > 0) {
            const std::int64_t from = keys[i - 1]->tick, to = keys[i]->tick;
            if (form == scene::KeyForm::sample) {
                // With a step of 160 and samples at ticks 0 and 800, the value of tick 0 is
                // repeated at 640. The change then happens within the last step and is not smeared
                // over the whole stretch.
                if (clock.sample_step > 0 && to - from > clock.sample_step) {
                    const std::array<double, N> held = value(i - 1);
                    push(c, to - clock.sample_step, clock, held.data(), N);
                }
            } else if (sampled) {
                // The frames strictly between the two keys.
                std::int64_t step = clock.tick_step;
                // The first frame strictly after `from`. With the origin at 0 and a step of 160,
                // both 160 and 200 give 320. The division rounds down because keys_of() has
                // dropped every key before the origin.
                std::int64_t f = clock.origin + ((from - clock.origin) / step + 1) * step;
                if ((to - f) / step >= per_gap) {
                    // Rounded up, so that no more than per_gap samples fit. A gap of 320,000 ticks
                    // with 1000 allowed gets a step of 320 and 999 samples, where frames of 160
                    // would have made 1999. These samples are spaced from the earlier key and need
                    // not fall on frames.
                    step = (to - from + per_gap) / (per_gap + 1);
                    f = from + step;
                }
                for (; step > 0 && f < to; f += step) {
                    const double u = static_cast<double>(f - from) / static_cast<double>(to - from);
                    const std::array<double, N> w = between(i - 1, i, u);
                    push(c, f, clock, w.data(), N);
                }
            }
        }
        // The key itself comes after the samples that lead up to it, which keeps the channel's
        // times ascending.
        push(c, keys[i]->tick, clock, v.data(), N);
    }
}

void Builder::position_or_scale(const scene::AnimationTrack& t, Channel::Path path, const std::string& name,
                                NodeMotion& out) {
    const std::vector<const scene::AnimationKey*> keys = keys_of(t, name);
    // Without usable keys there is no channel, and the node keeps the value that decompose() took
    // from its matrix.
    if (keys.empty()) return;
    if (path == Channel::Path::scale) {
        for (const scene::AnimationKey* k : keys) {
            if (axis_matters(k->value, k->axis, k->angle)) {
                warn(k->line,
                     "the scale of " + quoted(name) +
                         " turns about its own axis, which glTF's scale cannot: the axis is left out",
                     true);
                // One warning is enough for a track, and it names the line of the first key
                // concerned.
                break;
            }
        }
    }
    const auto value = [&](std::size_t i) {
        const scene::Vec3& v = keys[i]->value;
        return std::array<double, 3>{v.x, v.y, v.z};
    };
    const auto between = [&](std::size_t a, std::size_t b, double u) {
        const std::array<double, 3> x = value(a), y = value(b);
        return std::array<double, 3>{x[0] + (y[0] - x[0]) * u, x[1] + (y[1] - x[1]) * u, x[2] + (y[2] - x[2]) * u};
    };
    Channel c;
    c.path = path;
    fill<3>(c, keys, t.form, clock_, value, between);
    out.channels.push_back(std::move(c));
}

void Builder::rotation(const scene::AnimationTrack& t, const std::string& name, NodeMotion& out) {
    const std::vector<const scene::AnimationKey*> keys = keys_of(t, name);
    if (keys.empty()) return;
    // The first key is the rotation, each later one turns the one before.
    std::vector<Quat> absolute;
    absolute.reserve(keys.size());
    for (const scene::AnimationKey* k : keys) {
        const Quat turn = from_file(k->value, k->angle);
        // Keys hold turns relative to the key before, so they are multiplied up: three keys of 90
        // degrees about one axis stand for 90, 180 and 270. Normalising at each key keeps rounding
        // errors from building up over a long track.
        absolute.push_back(absolute.empty() ? turn : normalised(multiply(turn, absolute.back())));
    }
    const auto value = [&](std::size_t i) { return absolute[i]; };
    // Between two keys, along the later key's turn (which may be longer
    // than the short way from one rotation to the other).
    const auto between = [&](std::size_t a, std::size_t b, double u) {
        // Applies only a part of the later key's turn, so u = 1 arrives at absolute[b]. A turn of
        // 270 degrees passes 90 at u = 1/3, where a slerp between the two ends would go 90 degrees
        // the other way.
        return normalised(multiply(from_file(keys[b]->value, static_cast<float>(keys[b]->angle * u)), absolute[a]));
    };
    Channel c;
    c.path = Channel::Path::rotation;
    fill<4>(c, keys, t.form, clock_, value, between);
    out.channels.push_back(std::move(c));
}

void Builder::node(int asset_node, const scene::Node& n, const scene::NodeAnimation* a, const Matrix& local,
                   const std::string& name) {
    NodeMotion motion;
    motion.node = asset_node;
    // The resting translation, rotation and scale are filled in even when only one of them is
    // animated, so the node's motion has a value for the other two.
    decompose(local, motion);
    if (a != nullptr) {
        position_or_scale(a->position, Channel::Path::translation, name, motion);
        rotation(a->rotation, name, motion);
        position_or_scale(a->scale, Channel::Path::scale, name, motion);
    }
    static_cast<void>(n);
    // A node that nothing moves gets no entry in the motion.
    if (motion.channels.empty()) return;
    // Times ascend within a channel, so its last one is its greatest; the motion lasts as long as
    // its longest channel.
    for (const Channel& c : motion.channels)
        if (!c.times.empty()) m_.duration = std::max(m_.duration, static_cast<double>(c.times.back()));
    m_.nodes.push_back(std::move(motion));
}

bool named(const std::string& a, const std::string& b) { return a == b; }

// `size` is the diagonal of the scene's bounding box, needed only to choose a near plane when the
// file gives no usable one.
void Builder::camera(int asset_node, const scene::Node& n, double size) {
    Camera c;
    c.node = asset_node;
    const scene::CameraSettings& s = n.camera;
    // *CAMERA_FOV is the horizontal angle (radians); 45 degrees without one.
    double fov = s.has_fov && s.fov > 0 && s.fov < std::numbers::pi ? s.fov : std::numbers::pi / 4;
    if (s.has_fov && !(s.fov > 0 && s.fov < std::numbers::pi))
        warn(s.line, "the camera " + quoted(n.name) + " has a *CAMERA_FOV outside 0 to 180 degrees: 45 degrees taken",
             true);
    // glTF wants the vertical angle. The half angles relate through their tangents, not directly:
    // 90 degrees across at an aspect of 4/3 gives atan(1 / 1.333) = 36.9, so 73.7 degrees in
    // height.
    c.yfov = 2 * std::atan(std::tan(fov / 2) / c.aspect);
    if (s.has_near && s.near_clip > 0 && std::isfinite(s.near_clip)) {
        c.znear = s.near_clip;
    } else {
        // A ten-thousandth of the scene's diagonal: 0.05 for a diagonal of 500. A scene with no
        // extent counts as size 1, since a near plane must be greater than 0. The flag below
        // records that the value is not the file's.
        c.znear = (size > 0 && std::isfinite(size) ? size : 1) * 1e-4;
        c.znear_derived = true;
    }
    // Compared with the near plane settled above, so this must come after it. A far plane that is
    // not beyond it is ignored.
    if (s.has_far && std::isfinite(s.far_clip) && s.far_clip > c.znear) c.zfar = s.far_clip;
    m_.cameras.push_back(c);
}

// Maps the file's light types to glTF's three. A type that glTF cannot carry returns early with a
// warning, before the light is added to the motion.
void Builder::light(int asset_node, const scene::Node& n) {
    Light l;
    l.node = asset_node;
    const scene::LightSettings& s = n.light;
    l.colour = {s.colour.x, s.colour.y, s.colour.z};
    // A negative intensity becomes 0, and one that is not finite becomes 1.
    l.intensity = std::isfinite(s.intensity) ? std::max(0.0, static_cast<double>(s.intensity)) : 1;
    // A light switched off in the file shines with no intensity.
    if (!n.light_on) {
        // This is done before the type is looked at, so a light that is both switched off and of a
        // type glTF lacks gets both warnings.
        l.intensity = 0;
        m_.warnings.push_back(
            {n.line, "the light " + quoted(n.name) + " is switched off (*LIGHT_USELIGHT 0): written with intensity 0",
             false});
    }
    const std::string& type = n.light_type;
    if (type == "Directional" || type == "TargetDirectional") {
        l.type = Light::Type::directional;
    } else if (type == "Omni") {
        l.type = Light::Type::point;
    } else if (type == "Target" || (type == "Free" && s.falloff > 0)) {
        l.type = Light::Type::spot;
        const double half = std::numbers::pi / 360;  // a full angle in degrees to a half angle in radians
        // A falloff of 45 degrees gives 45 * pi / 360 = 0.393 radians, half the full angle. The
        // inner cone is then held just below the outer one, because glTF requires it to be
        // smaller.
        l.outer_cone = std::clamp(static_cast<double>(s.falloff) * half, 1e-6, std::numbers::pi / 2);
        l.inner_cone = std::clamp(static_cast<double>(s.hotspot) * half, 0.0, l.outer_cone * (1 - 1e-6));
        if (!std::isfinite(l.outer_cone)) l.outer_cone = std::numbers::pi / 4;
        if (!std::isfinite(l.inner_cone)) l.inner_cone = 0;
    } else if (type == "Free") {
        warn(n.line,
             "the light " + quoted(n.name) +
                 " is a skylight (*LIGHT_TYPE Free without a hotspot or falloff), which glTF cannot carry: left out",
             true);
        return;
    } else {
        warn(n.line,
             "the light " + quoted(n.name) + " has " +
                 (type.empty() ? std::string("no *LIGHT_TYPE") : "the *LIGHT_TYPE " + type + ", not one glTF carries") +
                 ": left out",
             true);
        return;
    }
    m_.lights.push_back(l);
}

// Works in two passes. The first goes over the whole scene for its sampling step and its size, and
// the second builds each node's motion, camera or light, which need both.
void Builder::run() {
    const scene::SceneTiming& t = scene_.timing;
    // A missing or nonsensical timing falls back to 160 ticks a frame and 30 frames a second,
    // together 4800 ticks a second. The 64-bit types keep the products below from overflowing.
    const std::int64_t tpf = t.ticks_per_frame > 0 ? t.ticks_per_frame : 160;
    const std::int64_t fps = t.frame_speed > 0 ? t.frame_speed : 30;
    clock_.tick_step = tpf;
    clock_.ticks_per_second = static_cast<double>(tpf * fps);
    clock_.origin = static_cast<std::int64_t>(t.first_frame) * tpf;
    // The exporter's sampling step: the smallest step between two samples.
    std::int64_t step = std::numeric_limits<std::int64_t>::max();
    double low[3] = {0, 0, 0}, high[3] = {0, 0, 0};
    bool any = false;
    // Grows the bounding box by one point. A point that is not finite is passed over, as it would
    // spoil the size; the first good point sets both corners, so the box need not contain the
    // origin.
    const auto take = [&](const scene::Vec3& v) {
        const double p[3] = {v.x, v.y, v.z};
        if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) return;
        for (int i = 0; i < 3; ++i) {
            low[i] = any ? std::min(low[i], p[i]) : p[i];
            high[i] = any ? std::max(high[i], p[i]) : p[i];
        }
        any = true;
    };
    for (const scene::Node& n : scene_.nodes) {
        // A transform whose line is 0 is treated as absent. Row 3 holds the node's position.
        if (n.transform.line != 0) take(n.transform.rows[3]);
        for (const ase::VertexEntry& v : n.mesh.vertices) take({v.x, v.y, v.z});
        for (const scene::NodeAnimation& a : n.animations)
            for (const scene::AnimationTrack* track : {&a.position, &a.rotation, &a.scale}) {
                if (track->form != scene::KeyForm::sample) continue;
                std::vector<std::int32_t> ticks;
                ticks.reserve(track->keys.size());
                for (const scene::AnimationKey& k : track->keys) ticks.push_back(k.tick);
                // Keys may stand in any order in the file, so the ticks are sorted to bring
                // neighbours together. Equal ticks are skipped, as they would make the step 0.
                // Ticks 0, 160, 480 in one track and 0, 320 in another give 160, for the whole
                // scene.
                std::sort(ticks.begin(), ticks.end());
                for (std::size_t i = 1; i < ticks.size(); ++i)
                    if (ticks[i] > ticks[i - 1])
                        step = std::min(step, static_cast<std::int64_t>(ticks[i]) - ticks[i - 1]);
            }
    }
    // If no track has two samples at different ticks, the step stays unknown, and 0 turns off the
    // holding in fill().
    clock_.sample_step = step == std::numeric_limits<std::int64_t>::max() ? 0 : step;
    double size = 0;
    for (int i = 0; i < 3; ++i) size += (high[i] - low[i]) * (high[i] - low[i]);
    size = std::sqrt(size);

    for (std::size_t i = 0; i < asset_.nodes.size(); ++i) {
        const Node& an = asset_.nodes[i];
        // An asset node that stands for no scene node has nothing to animate.
        if (an.scene_node < 0) continue;
        const scene::Node& n = scene_.nodes[static_cast<std::size_t>(an.scene_node)];
        const int index = static_cast<int>(i);
        const bool has_target = n.target.line != 0 && (n.kind == scene::NodeKind::camera) && n.camera_type == "Target";
        const std::string target_name = n.target_name.empty() ? n.name + ".Target" : n.target_name;
        // Its own animation: the one naming it, else the first that names
        // no target.
        const scene::NodeAnimation* own = nullptr;
        const scene::NodeAnimation* target = nullptr;
        // For a node "Cam" with animations "A" and "Cam", `own` is first "A" and then gives way to
        // "Cam"; a further "Cam" would not replace it. Of several animations naming the target,
        // the first is kept.
        for (const scene::NodeAnimation& a : n.animations) {
            if (n.target.line != 0 && named(a.name, target_name)) {
                if (target == nullptr) target = &a;
            } else if (own == nullptr || (named(a.name, n.name) && !named(own->name, n.name))) {
                own = &a;
            }
        }
        node(index, n, own, an.local, n.name);
        // The camera must be added before the target is handled below, which reaches it as the
        // last one in the list.
        if (n.kind == scene::NodeKind::camera) camera(index, n, size);
        if (n.kind == scene::NodeKind::light) light(index, n);
        if (has_target) {
            TargetNode tn;
            tn.name = target_name;
            tn.owner = index;
            tn.world = detail::from_rows(n.target);
            if (!std::all_of(tn.world.begin(), tn.world.end(), [](double v) { return std::isfinite(v); })) {
                tn.world = identity;
                warn(n.target.line,
                     "the target of " + quoted(n.name) + " has a transform that is not finite: put at the origin",
                     true);
            }
            // Targets are numbered as if appended after the asset's nodes: with 10 nodes and 2
            // targets so far, the next is 12. Both this index and the one given to the camera must
            // be taken before the push, which changes the count.
            const int target_index = static_cast<int>(asset_.nodes.size() + m_.targets.size());
            m_.cameras.back().target = static_cast<int>(m_.targets.size());
            m_.targets.push_back(tn);
            // The target has no parent here, so its world matrix serves as its local one.
            node(target_index, n, target, tn.world, target_name);
        }
    }
}

}  // namespace

// Replaces whatever `motion` held. When memory runs out it is emptied again, so the caller never
// sees a half-built one, and `error` is set; on success `error` is left as it was.
bool build_motion(const scene::Scene& scene, const Asset& asset, Motion& motion, std::string& error) {
    try {
        motion = Motion{};
        Builder(scene, asset, motion).run();
        return true;
    } catch (const std::bad_alloc&) {
        motion = Motion{};
        error = "out of memory";
        return false;
    }
}

// Gives the channel's value at a time, held at the first and last samples outside their range. All
// four numbers of `out` are written: the fourth stays 1 for a translation or scale, and an empty
// channel gives 0, 0, 0, 1.
void evaluate(const Channel& c, double seconds, double out[4]) {
    const std::size_t n = c.path == Channel::Path::rotation ? 4 : 3;
    for (std::size_t i = 0; i < 4; ++i) out[i] = i == 3 ? 1 : 0;
    if (c.times.empty()) return;
    const auto at = [&](std::size_t k, std::size_t i) { return static_cast<double>(c.values[k * n + i]); };
    std::size_t k = 0;
    while (k + 1 < c.times.size() && c.times[k + 1] <= seconds) ++k;
    // k is now the last sample not after `seconds`. For times 0, 1, 2 and 1.5 seconds, k = 1 and u
    // below is 0.5; at 2 seconds there is no next sample, so the last value is returned.
    if (k + 1 == c.times.size() || seconds <= c.times[0]) {
        const std::size_t key = seconds <= c.times[0] ? 0 : k;
        for (std::size_t i = 0; i < n; ++i) out[i] = at(key, i);
        return;
    }
    // The divisor is greater than 0, because the next time lies after `seconds` and this one does
    // not.
    const double u = (seconds - c.times[k]) / (static_cast<double>(c.times[k + 1]) - c.times[k]);
    if (n == 4) {
        const Quat q = slerp({at(k, 0), at(k, 1), at(k, 2), at(k, 3)},
                             {at(k + 1, 0), at(k + 1, 1), at(k + 1, 2), at(k + 1, 3)}, u);
        for (std::size_t i = 0; i < 4; ++i) out[i] = q[i];
        return;
    }
    for (std::size_t i = 0; i < n; ++i) out[i] = at(k, i) + (at(k + 1, i) - at(k, i)) * u;
}

// The counterpart of decompose(): scales first, then turns, then moves. q must have length 1, or
// the matrix would scale as well. Three negative scales bring a mirrored matrix back.
Matrix compose(const std::array<double, 3>& t, const std::array<double, 4>& q, const std::array<double, 3>& s) {
    const double x = q[0], y = q[1], z = q[2], w = q[3];
    const double r[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)},
                            {2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)},
                            {2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)}};
    Matrix m = identity;
    // Each column of the rotation is multiplied by its own axis's factor, which is what makes the
    // scale act before the turn.
    for (std::size_t col = 0; col < 3; ++col)
        for (std::size_t row = 0; row < 3; ++row) m[col * 4 + row] = r[row][col] * s[col];
    m[12] = t[0], m[13] = t[1], m[14] = t[2];
    return m;
}

}  // namespace facetor::asset
