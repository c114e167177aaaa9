// Draws the faceplate's eight double-resolution bitmaps. Everything is computed from fixed
// seeds, so a run always produces the same pixels:
//
//     tiru2_make_images <output directory>
//
// Shapes are shaded per sample from signed distances and surface normals under one light
// from the upper left, then averaged over a 4 x 4 grid of samples per pixel.

#include <juce_graphics/juce_graphics.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <vector>

namespace
{
constexpr float pi = 3.14159265358979f;

//==============================================================================
// Small vector and colour helpers.
struct Vec3
{
    float x, y, z;
};

Vec3 normalised(Vec3 v)
{
    const float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return len > 0.0f ? Vec3{v.x / len, v.y / len, v.z / len} : Vec3{0.0f, 0.0f, 1.0f};
}

float dot(Vec3 a, Vec3 b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// Light from the upper left, viewer straight above; y grows downwards as in the images.
const Vec3 light = normalised({-0.45f, -0.65f, 0.75f});
const Vec3 halfway = normalised({light.x, light.y, light.z + 1.0f});

float clamp01(float v)
{
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

float smoothstep(float e0, float e1, float v)
{
    const float t = clamp01((v - e0) / (e1 - e0));
    return t * t * (3.0f - 2.0f * t);
}

float mix(float a, float b, float t)
{
    return a + (b - a) * t;
}

struct Rgba
{
    float r = 0.0f, g = 0.0f, b = 0.0f, a = 0.0f;
};

Rgba grey(float v, float a = 1.0f)
{
    return {v, v, v, a};
}

Rgba tinted(float r, float g, float b, float v, float a = 1.0f)
{
    return {r * v, g * v, b * v, a};
}

// Straight-alpha "over".
Rgba over(Rgba top, Rgba bottom)
{
    const float a = top.a + bottom.a * (1.0f - top.a);
    if (a <= 0.0f)
        return {};
    const auto channel = [&](float t, float b) { return (t * top.a + b * bottom.a * (1.0f - top.a)) / a; };
    return {channel(top.r, bottom.r), channel(top.g, bottom.g), channel(top.b, bottom.b), a};
}

// Diffuse plus a Blinn highlight.
float lit(Vec3 n, float ambient, float diffuse, float specular, float shininess)
{
    const float d = juce::jmax(0.0f, dot(n, light));
    const float s = std::pow(juce::jmax(0.0f, dot(n, halfway)), shininess);
    return ambient + diffuse * d + specular * s;
}

// Signed distance to a rounded rectangle (negative inside) and its outward direction.
struct Edge
{
    float distance;
    float nx, ny;
};

Edge roundedBox(float x, float y, float left, float top, float right, float bottom, float radius)
{
    const float cx = 0.5f * (left + right), cy = 0.5f * (top + bottom);
    const float hx = 0.5f * (right - left) - radius, hy = 0.5f * (bottom - top) - radius;
    const float px = x - cx, py = y - cy;
    const float qx = std::abs(px) - hx, qy = std::abs(py) - hy;
    const float ox = juce::jmax(qx, 0.0f), oy = juce::jmax(qy, 0.0f);
    const float outside = std::sqrt(ox * ox + oy * oy);
    const float inside = juce::jmin(juce::jmax(qx, qy), 0.0f);

    float nx = 0.0f, ny = 0.0f;
    if (outside > 0.0f)
    {
        nx = ox / outside;
        ny = oy / outside;
    }
    else if (qx > qy)
        nx = 1.0f;
    else
        ny = 1.0f;

    return {outside + inside - radius, px < 0.0f ? -nx : nx, py < 0.0f ? -ny : ny};
}

//==============================================================================
// Deterministic noise.
struct Rng
{
    std::uint64_t state;

    std::uint64_t next()
    {
        std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }

    // Uniform in [-1, 1).
    float bipolar() { return (float)((double)(next() >> 11) * (1.0 / 9007199254740992.0)) * 2.0f - 1.0f; }
};

// Circular box blur: the result wraps around, so noise built from it tiles.
void wrapBlur(std::vector<float>& v, int radius)
{
    const int n = (int)v.size();
    std::vector<float> out(v.size());
    float sum = 0.0f;
    for (int k = -radius; k <= radius; ++k)
        sum += v[(size_t)((k % n + n) % n)];
    for (int i = 0; i < n; ++i)
    {
        out[(size_t)i] = sum / (float)(2 * radius + 1);
        sum += v[(size_t)((i + radius + 1) % n)] - v[(size_t)(((i - radius) % n + n) % n)];
    }
    v.swap(out);
}

void normalise(std::vector<float>& v)
{
    double mean = 0.0, sq = 0.0;
    for (auto x : v)
        mean += x;
    mean /= (double)v.size();
    for (auto x : v)
        sq += (x - mean) * (x - mean);
    const auto sd = (float)std::sqrt(sq / (double)v.size());
    for (auto& x : v)
        x = (x - (float)mean) / (sd > 0.0f ? sd : 1.0f);
}

// Periodic 1-D noise: white noise blurred around a ring of the given length.
std::vector<float> ringNoise(Rng& rng, int length, int radius)
{
    std::vector<float> v((size_t)length);
    for (auto& x : v)
        x = rng.bipolar();
    wrapBlur(v, radius);
    wrapBlur(v, radius);
    normalise(v);
    return v;
}

float sampleRing(const std::vector<float>& v, float position)
{
    const int n = (int)v.size();
    const float f = std::floor(position);
    const int i = ((int)f % n + n) % n;
    const float t = position - f;
    return mix(v[(size_t)i], v[(size_t)((i + 1) % n)], t);
}

//==============================================================================
// Supersampled rendering of a straight-alpha shader.
using Shader = std::function<Rgba(float, float)>;

juce::Image render(int width, int height, const Shader& shade)
{
    constexpr int grid = 4;
    juce::Image image(juce::Image::ARGB, width, height, true);
    juce::Image::BitmapData data(image, juce::Image::BitmapData::writeOnly);

    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            float r = 0.0f, g = 0.0f, b = 0.0f, a = 0.0f;
            for (int j = 0; j < grid; ++j)
            {
                for (int i = 0; i < grid; ++i)
                {
                    const auto c =
                        shade((float)x + ((float)i + 0.5f) / grid, (float)y + ((float)j + 0.5f) / grid);
                    r += c.r * c.a;
                    g += c.g * c.a;
                    b += c.b * c.a;
                    a += c.a;
                }
            }
            const float alpha = a / (float)(grid * grid);
            const auto colour = a > 0.0f ? juce::Colour::fromFloatRGBA(clamp01(r / a), clamp01(g / a),
                                                                       clamp01(b / a), clamp01(alpha))
                                         : juce::Colours::transparentBlack;
            data.setPixelColour(x, y, colour);
        }
    }
    return image;
}

//==============================================================================
// rack_plate.png: light brass, brushed horizontally. Every noise field wraps around at the
// image edges, so the plate tiles without a seam.
juce::Image makePlate()
{
    constexpr int w = 512, h = 256;
    Rng rng{0x706c617465ULL};

    std::vector<float> coarse((size_t)(w * h)), fine((size_t)(w * h)), grain((size_t)(w * h));
    for (int y = 0; y < h; ++y)
    {
        auto a = ringNoise(rng, w, 48);
        auto b = ringNoise(rng, w, 3);
        for (int x = 0; x < w; ++x)
        {
            coarse[(size_t)(y * w + x)] = a[(size_t)x];
            fine[(size_t)(y * w + x)] = b[(size_t)x];
            grain[(size_t)(y * w + x)] = rng.bipolar();
        }
    }

    // Broad streaks a couple of rows tall: a wrapping vertical blur.
    for (auto* field : {&coarse})
    {
        std::vector<float> column((size_t)h);
        for (int x = 0; x < w; ++x)
        {
            for (int y = 0; y < h; ++y)
                column[(size_t)y] = (*field)[(size_t)(y * w + x)];
            std::vector<float> out((size_t)h);
            for (int y = 0; y < h; ++y)
                out[(size_t)y] = 0.25f * column[(size_t)((y + h - 1) % h)] + 0.5f * column[(size_t)y] +
                                 0.25f * column[(size_t)((y + 1) % h)];
            for (int y = 0; y < h; ++y)
                (*field)[(size_t)(y * w + x)] = out[(size_t)y];
        }
    }

    // Row-to-row sheen of the brushing, and a faint cloudiness with whole periods per tile.
    auto rows = ringNoise(rng, h, 1);
    const float p1 = 1.3f, p2 = 4.1f;

    juce::Image image(juce::Image::RGB, w, h, false);
    juce::Image::BitmapData data(image, juce::Image::BitmapData::writeOnly);

    for (int y = 0; y < h; ++y)
    {
        for (int x = 0; x < w; ++x)
        {
            const size_t k = (size_t)(y * w + x);
            const float u = (float)x / w, v = (float)y / h;
            const float cloud =
                0.5f * std::sin(2.0f * pi * (u + v) + p1) + 0.5f * std::sin(2.0f * pi * (2.0f * u - v) + p2);
            const float streak = 0.016f * coarse[k] + 0.026f * fine[k] + 0.012f * rows[(size_t)y];
            const float shade = 1.0f + streak + 0.010f * grain[k] + 0.012f * cloud;
            // Brighter fibres turn a little paler, darker ones a little warmer.
            const float pale = clamp01(0.5f + 6.0f * streak);
            const float r = shade * mix(0.790f, 0.815f, pale);
            const float g = shade * mix(0.690f, 0.725f, pale);
            const float b = shade * mix(0.470f, 0.525f, pale);
            data.setPixelColour(x, y, juce::Colour::fromFloatRGBA(clamp01(r), clamp01(g), clamp01(b), 1.0f));
        }
    }
    return image;
}

//==============================================================================
// rack_knob.png: black knob, body radius 100 px at the centre. A knurled skirt, a polished
// chamfer and a spun (concentrically brushed) conical top; a soft shadow falls down-right.
juce::Image makeKnob()
{
    constexpr float c = 160.0f, body = 100.0f, chamfer = 76.0f, top = 71.0f;
    constexpr int ridges = 48;
    Rng rng{0x6b6e6f62ULL};
    const auto spin = ringNoise(rng, 2048, 2); // concentric brushing, sampled by radius
    const auto spinSlow = ringNoise(rng, 512, 6);

    return render(
        320, 320,
        [&](float x, float y) -> Rgba
        {
            const float dx = x - c, dy = y - c;
            const float r = std::sqrt(dx * dx + dy * dy);
            const float ux = r > 0.0f ? dx / r : 0.0f, uy = r > 0.0f ? dy / r : 0.0f; // outward
            const float tx = -uy, ty = ux;                                            // clockwise

            // Shadow on the plate: a wide soft one and a tight contact one.
            const float sx = dx - 3.0f, sy = dy - 7.0f;
            const float sr = std::sqrt(sx * sx + sy * sy);
            const float soft = 0.50f * (1.0f - smoothstep(body - 8.0f, body + 26.0f, sr));
            const float contact = 0.45f * (1.0f - smoothstep(body - 1.0f, body + 5.0f,
                                                             std::sqrt(dx * dx + (dy - 2.0f) * (dy - 2.0f))));
            const Rgba shadow = grey(0.0f, clamp01(soft + contact - soft * contact));

            if (r > body)
                return shadow;

            Rgba colour;
            if (r > chamfer)
            {
                // Knurled skirt: ridges tilt the normal sideways; the rim rounds off outwards.
                const float angle = std::atan2(dx, -dy);
                const float phase = angle * (float)ridges / (2.0f * pi);
                const float ridge = std::sin(2.0f * pi * phase);
                const float groove = std::pow(std::abs(std::cos(pi * phase)), 6.0f); // dark valleys
                const float roundOff = smoothstep(body - 7.0f, body, r);
                const float wall = 0.55f + 0.9f * roundOff;
                const Vec3 n =
                    normalised({ux * wall + tx * 0.55f * ridge, uy * wall + ty * 0.55f * ridge, 1.0f});
                float v = lit(n, 0.030f, 0.13f, 0.40f, 24.0f);
                v *= 1.0f - 0.55f * groove;
                colour = tinted(1.0f, 1.0f, 1.04f, v);
            }
            else if (r > top)
            {
                // Polished chamfer between skirt and top, tilted 40 degrees outwards.
                const float t = (r - top) / (chamfer - top);
                const float tilt = mix(0.55f, 1.0f, t);
                const Vec3 n = normalised({ux * tilt, uy * tilt, 1.0f});
                const float v = lit(n, 0.045f, 0.16f, 0.75f, 40.0f);
                colour = tinted(1.0f, 1.0f, 1.05f, v);
            }
            else
            {
                // Spun conical top: highlights stretch along the light's direction through the
                // centre, on both sides (anisotropic reflection across the circular grain).
                const Vec3 n = normalised({ux * 0.12f, uy * 0.12f, 1.0f});
                const float th = halfway.x * tx + halfway.y * ty; // half vector along the grain
                const float aniso = std::pow(std::sqrt(juce::jmax(0.0f, 1.0f - th * th)), 60.0f);
                const float grain = sampleRing(spin, r * 9.0f) * 0.6f + sampleRing(spinSlow, r * 3.0f) * 0.4f;
                float v = lit(n, 0.050f, 0.10f, 0.0f, 1.0f);
                v += (0.34f + 0.10f * grain) * aniso;
                v *= 1.0f + 0.09f * grain;
                v *= 0.85f + 0.15f * smoothstep(0.0f, 10.0f, r); // the spindle mark at the centre
                colour = tinted(0.98f, 1.0f, 1.05f, v);
            }

            return over(colour, shadow);
        });
}

//==============================================================================
// button_up.png and button_down.png: dark push-button faces sitting in a cut-out of the
// plate. All shaping stays within 22 px of the edges, so the middle stretches cleanly.
juce::Image makeButton(bool pressed)
{
    constexpr float w = 200.0f, h = 64.0f;

    return render(
        200, 64,
        [&](float x, float y) -> Rgba
        {
            // The cut-out: a dark gap with a light lip along its lower edge (the plate is light).
            // Everything inside the cut-out is opaque, so the overlapping nine-patch pieces
            // cannot darken their seams.
            const auto hole = roundedBox(x, y, 0.0f, 0.0f, w, h, 15.0f);
            if (hole.distance > 0.5f)
                return {};
            const float holeCover = clamp01(0.5f - hole.distance);
            const float lip = smoothstep(-2.5f, -0.5f, hole.distance) * clamp01(hole.ny);
            float gap = mix(0.035f, 0.55f, 0.6f * lip);

            const float inset = pressed ? 4.0f : 3.0f;
            const auto face = roundedBox(x, y, inset, inset - 0.5f, w - inset, h - inset - 1.5f, 12.0f);

            // Shadow of the cap inside the gap, mostly below it.
            const auto drop =
                roundedBox(x, y - (pressed ? 0.5f : 2.0f), inset, inset, w - inset, h - inset, 12.0f);
            gap *= 1.0f - 0.7f * (1.0f - smoothstep(-1.0f, 3.0f, drop.distance));
            const Rgba base = tinted(1.0f, 0.95f, 0.85f, gap, holeCover);

            if (face.distance > 0.5f)
                return base;

            const float cover = clamp01(0.5f - face.distance);
            const float depth = -face.distance;               // distance inside the cap
            const float v = (y - inset) / (h - 2.0f * inset); // 0 at the top, 1 at the bottom

            float value;
            if (!pressed)
            {
                // Raised: rounded bevel catching the light on top, body graded top to bottom.
                const float bevel = 1.0f - smoothstep(0.0f, 4.5f, depth);
                const Vec3 n = normalised({face.nx * 1.6f * bevel, face.ny * 1.6f * bevel, 1.0f});
                value = mix(0.265f, 0.140f, v);
                value += 0.12f * (lit(n, 0.0f, 1.0f, 0.0f, 1.0f) - dot({0, 0, 1}, light)) * bevel;
                value +=
                    0.10f * std::pow(juce::jmax(0.0f, dot(n, halfway)), 12.0f) * bevel * clamp01(-face.ny);
                value +=
                    0.035f * (1.0f - smoothstep(4.0f, 12.0f, y)) * smoothstep(inset + 1.0f, inset + 5.0f, y);
            }
            else
            {
                // Pressed: sunk below the rim, so the upper edge shades it and the lower lip
                // catches a little light.
                const float shade = 1.0f - smoothstep(0.0f, 9.0f, depth);
                value = mix(0.075f, 0.150f, v);
                value *= 1.0f - 0.65f * shade * clamp01(-face.ny + 0.3f);
                value += 0.10f * (1.0f - smoothstep(0.0f, 2.5f, depth)) * clamp01(face.ny);
            }

            return over(tinted(1.0f, 0.97f, 0.93f, value, cover), base);
        });
}

//==============================================================================
// lamp_off.png: a dark smoked lens (radius 0.234 of the image) in a round bezel (0.3).
juce::Image makeLampOff()
{
    constexpr float c = 24.0f, bezel = 14.4f, lens = 11.23f;

    return render(
        48, 48,
        [&](float x, float y) -> Rgba
        {
            const float dx = x - c, dy = y - c;
            const float r = std::sqrt(dx * dx + dy * dy);
            const float ux = r > 0.0f ? dx / r : 0.0f, uy = r > 0.0f ? dy / r : 0.0f;

            const float sr = std::sqrt((dx - 0.6f) * (dx - 0.6f) + (dy - 1.4f) * (dy - 1.4f));
            const Rgba shadow = grey(0.0f, 0.45f * (1.0f - smoothstep(bezel - 1.0f, bezel + 3.0f, sr)));
            if (r > bezel)
                return shadow;

            Rgba colour;
            if (r > lens)
            {
                // Half-round bezel ring of dark chrome.
                const float t = (r - lens) / (bezel - lens);
                const float side = -std::cos(pi * t);
                const Vec3 n = normalised({ux * side, uy * side, std::sin(pi * t) + 0.15f});
                colour = tinted(1.0f, 0.98f, 0.95f, lit(n, 0.06f, 0.22f, 0.85f, 30.0f));
            }
            else
            {
                // Domed glass over an unlit filament cup: deep warm brown, darker at the rim,
                // with a soft reflection of the light.
                const float q = r / lens;
                const Vec3 n = normalised({ux * q * 0.8f, uy * q * 0.8f, 1.0f});
                const float body = mix(0.30f, 0.16f, q * q);
                const float spec = std::pow(juce::jmax(0.0f, dot(n, halfway)), 60.0f);
                const float ring =
                    0.10f * smoothstep(0.70f, 0.95f, q) * clamp01(uy + 0.2f); // light through the glass
                colour = {body * 0.62f + ring, body * 0.42f + ring * 0.7f, body * 0.26f + ring * 0.4f, 1.0f};
                colour.r = colour.r + 0.55f * spec;
                colour.g = colour.g + 0.55f * spec;
                colour.b = colour.b + 0.52f * spec;
            }
            return over(colour, shadow);
        });
}

// lamp_glow.png: white with a soft round alpha, full over the lens, fading out well before
// the image edge.
juce::Image makeLampGlow()
{
    constexpr float c = 24.0f, lens = 11.23f;

    return render(
        48, 48,
        [&](float x, float y) -> Rgba
        {
            const float dx = x - c, dy = y - c;
            const float r = std::sqrt(dx * dx + dy * dy);
            const float q = r / lens;
            const float core = (1.0f - 0.14f * q * q) * (1.0f - smoothstep(0.93f, 1.04f, q));
            const float halo = 0.55f * std::exp(-std::pow(juce::jmax(0.0f, r - lens * 0.85f) / 4.2f, 2.0f));
            return grey(1.0f, clamp01(juce::jmax(core, halo)) * (1.0f - smoothstep(21.0f, 23.5f, r)));
        });
}

//==============================================================================
// recess2.png: a black window sunk into the plate behind a rounded grey rim. The rim and
// the window's inner shadow lie within 28 px of the edges; the middle is plain black.
juce::Image makeRecess()
{
    constexpr float s = 320.0f, rim = 10.0f;

    return render(
        320, 320,
        [&](float x, float y) -> Rgba
        {
            const auto outer = roundedBox(x, y, 0.0f, 0.0f, s, s, 24.0f);
            if (outer.distance > 0.5f)
                return {};
            const float cover = clamp01(0.5f - outer.distance);
            const float depth = -outer.distance;

            if (depth < rim)
            {
                // Rounded rim: a half-round profile lit from the upper left.
                const float t = clamp01(depth / rim);
                const float side = std::cos(pi * t); // outwards at the outer edge, inwards at the inner
                const Vec3 n = normalised({outer.nx * side, outer.ny * side, std::sin(pi * t) + 0.2f});
                const float v = lit(n, 0.20f, 0.40f, 0.35f, 18.0f);
                return tinted(1.0f, 0.99f, 0.97f, v, cover);
            }

            // The window: the rim's upper edge throws a shadow into it; a faint lip at the bottom.
            const float inner = depth - rim;
            const float shade = (1.0f - smoothstep(0.0f, 12.0f, inner)) * clamp01(-outer.ny * 0.8f + 0.35f);
            const float lip = (1.0f - smoothstep(0.0f, 2.0f, inner)) * clamp01(outer.ny);
            const float v = 0.040f * (1.0f - 0.8f * shade) + 0.05f * lip;
            return tinted(1.0f, 1.0f, 1.03f, v);
        });
}

//==============================================================================
// screw.png: a slotted pan-head screw, head radius 0.33 of the width, slot at 30 degrees.
juce::Image makeScrew()
{
    constexpr float c = 28.0f, head = 0.33f * 56.0f, slotHalf = 2.1f;
    const float sa = std::sin(pi / 6.0f), ca = std::cos(pi / 6.0f);
    Rng rng{0x7363726577ULL};
    const auto turn = ringNoise(rng, 1024, 3);

    return render(
        56, 56,
        [&](float x, float y) -> Rgba
        {
            const float dx = x - c, dy = y - c;
            const float r = std::sqrt(dx * dx + dy * dy);
            const float ux = r > 0.0f ? dx / r : 0.0f, uy = r > 0.0f ? dy / r : 0.0f;

            const float sr = std::sqrt((dx - 1.0f) * (dx - 1.0f) + (dy - 2.2f) * (dy - 2.2f));
            const Rgba shadow = grey(0.0f, 0.55f * (1.0f - smoothstep(head - 1.5f, head + 4.5f, sr)));
            if (r > head)
                return shadow;

            // Pan head: flat in the middle, rounding off towards the edge.
            const float q = r / head;
            const float tilt = 1.6f * smoothstep(0.45f, 1.0f, q) + 0.15f * q;
            Vec3 n = normalised({ux * tilt, uy * tilt, 1.0f});
            float v = lit(n, 0.16f, 0.46f, 0.55f, 22.0f);
            v *= 1.0f + 0.05f * sampleRing(turn, std::atan2(dx, -dy) * 160.0f);
            v *= 1.0f - 0.30f * smoothstep(0.93f, 1.0f, q); // dark edge where the head meets the plate

            // The slot: across the head, its walls light up or fall into shadow by their side.
            const float across = -dx * sa + dy * ca; // distance across the slot
            const float along = dx * ca + dy * sa;
            if (std::abs(across) < slotHalf && std::abs(along) < head * 0.92f)
            {
                const float wall = std::abs(across) / slotHalf;
                const bool lower = across > 0.0f; // the wall facing the light
                v = 0.05f + (lower ? 0.30f * smoothstep(0.35f, 1.0f, wall) : 0.0f);
            }
            return over(tinted(0.98f, 0.98f, 1.0f, v), shadow);
        });
}

bool write(const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream out(file);
    if (!out.openedOk())
        return false;
    juce::PNGImageFormat png;
    return png.writeImageToStream(image, out);
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: tiru2_make_images <output directory>\n");
        return 2;
    }

    const juce::File dir = juce::File::getCurrentWorkingDirectory().getChildFile(argv[1]);
    if (!dir.createDirectory())
    {
        std::fprintf(stderr, "cannot create %s\n", dir.getFullPathName().toRawUTF8());
        return 1;
    }

    const struct
    {
        const char* name;
        std::function<juce::Image()> make;
    } images[] = {
        {"rack_plate.png", makePlate},
        {"rack_knob.png", makeKnob},
        {"button_up.png", [] { return makeButton(false); }},
        {"button_down.png", [] { return makeButton(true); }},
        {"lamp_off.png", makeLampOff},
        {"lamp_glow.png", makeLampGlow},
        {"recess2.png", makeRecess},
        {"screw.png", makeScrew},
    };

    for (const auto& entry : images)
    {
        const auto file = dir.getChildFile(entry.name);
        if (!write(entry.make(), file))
        {
            std::fprintf(stderr, "cannot write %s\n", file.getFullPathName().toRawUTF8());
            return 1;
        }
        std::printf("%s\n", file.getFullPathName().toRawUTF8());
    }
    return 0;
}
