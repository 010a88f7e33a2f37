// Draws the launcher's three built-in pictures (banner, title, background)
// and writes them as 320x240 8-bit BMP files, and the 32x32 icon for the
// handheld's menu as icon.png.
//
//     draw_pictures OUTDIR
//
// Everything is drawn from shapes and the launcher's own 8x8 font: shapes
// are rendered in full colour with 4x4 supersampling, then reduced to a
// 256-colour palette by median cut, with entries 0 and 255 fixed per picture
// (the launcher draws text in 255 with a shadow in 0). The only randomness is
// a fixed-seed generator, and the only maths besides + - * / is sqrt, so the
// files come out the same byte for byte on every run.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int W = 320;
constexpr int H = 240;

const uint8_t font8x8[128 * 8] = {
#include "font8x8.inc"
};

// ---- Colour -----------------------------------------------------------------

struct Rgb {
    double r, g, b;
};

Rgb mix(Rgb a, Rgb b, double t)
{
    t = std::clamp(t, 0.0, 1.0);
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

Rgb scale(Rgb c, double f) { return {c.r * f, c.g * f, c.b * f}; }

using Paint = std::function<Rgb(double x, double y)>;
using Shape = std::function<bool(double x, double y)>;

Paint solid(Rgb c)
{
    return [c](double, double) { return c; };
}

Paint vertical(Rgb top, Rgb bottom, double y0, double y1)
{
    return [=](double, double y) { return mix(top, bottom, (y - y0) / (y1 - y0)); };
}

// ---- Shapes: predicates over canvas coordinates (pixel (i, j) covers [i, i+1) x [j, j+1)) ----

Shape circle(double cx, double cy, double r)
{
    return [=](double x, double y) { return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r; };
}

Shape ring(double cx, double cy, double outer, double inner)
{
    return [=](double x, double y) {
        double d = (x - cx) * (x - cx) + (y - cy) * (y - cy);
        return d <= outer * outer && d >= inner * inner;
    };
}

// Rectangle with each corner rounded by its own radius (top-left, top-right,
// bottom-right, bottom-left).
Shape rounded(double x0, double y0, double x1, double y1, double tl, double tr, double br, double bl)
{
    return [=](double x, double y) {
        if (x < x0 || x > x1 || y < y0 || y > y1)
            return false;
        auto corner = [&](double cx, double cy, double r) {
            return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r;
        };
        if (x < x0 + tl && y < y0 + tl)
            return corner(x0 + tl, y0 + tl, tl);
        if (x > x1 - tr && y < y0 + tr)
            return corner(x1 - tr, y0 + tr, tr);
        if (x > x1 - br && y > y1 - br)
            return corner(x1 - br, y1 - br, br);
        if (x < x0 + bl && y > y1 - bl)
            return corner(x0 + bl, y1 - bl, bl);
        return true;
    };
}

Shape rounded(double x0, double y0, double x1, double y1, double r)
{
    return rounded(x0, y0, x1, y1, r, r, r, r);
}

// A thick line with round ends.
Shape capsule(double ax, double ay, double bx, double by, double r)
{
    return [=](double x, double y) {
        double dx = bx - ax, dy = by - ay;
        double t = std::clamp(((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
        double px = ax + t * dx - x, py = ay + t * dy - y;
        return px * px + py * py <= r * r;
    };
}

Shape any_of(std::vector<Shape> parts)
{
    return [parts](double x, double y) {
        for (const Shape &s : parts)
            if (s(x, y))
                return true;
        return false;
    };
}

Shape moved(Shape s, double dx, double dy)
{
    return [=](double x, double y) { return s(x - dx, y - dy); };
}

// Places a shape drawn around (0, 0) at (cx, cy), enlarged by k.
Shape placed(Shape s, double cx, double cy, double k)
{
    return [=](double x, double y) { return s((x - cx) / k, (y - cy) / k); };
}

// ---- Lettering ----------------------------------------------------------------

// A line of 8x8 glyphs as a pixel mask, one cell of 8 per character.
struct TextMask {
    int w = 0;
    std::vector<uint8_t> bits; // w x 8

    explicit TextMask(const std::string &text) : w(8 * (int)text.size()), bits(w * 8, 0)
    {
        for (size_t i = 0; i < text.size(); i++) {
            unsigned c = (unsigned char)text[i] & 0x7F;
            for (int r = 0; r < 8; r++)
                for (int k = 0; k < 8; k++)
                    if (font8x8[c * 8 + r] & (0x80 >> k))
                        bits[r * w + (int)i * 8 + k] = 1;
        }
    }
    int at(int u, int v) const { return u < 0 || v < 0 || u >= w || v >= 8 ? 0 : bits[v * w + u]; }

    // Large lettering: the mask blown up by k with its stair steps smoothed
    // (the pixel grid interpolated and cut at one half, so outer corners are
    // bevelled and diagonals become straight edges).
    Shape smooth(double x0, double y0, double k) const
    {
        return [mask = *this, x0, y0, k](double x, double y) {
            const TextMask &m = mask;
            double u = (x - x0) / k - 0.5, v = (y - y0) / k - 0.5;
            int iu = (int)std::floor(u), iv = (int)std::floor(v);
            double fu = u - iu, fv = v - iv;
            double top = m.at(iu, iv) * (1 - fu) + m.at(iu + 1, iv) * fu;
            double bottom = m.at(iu, iv + 1) * (1 - fu) + m.at(iu + 1, iv + 1) * fu;
            return top * (1 - fv) + bottom * fv > 0.5;
        };
    }
};

// A narrow font for the background's help line, which must hold three help
// texts side by side: glyphs up to 4 pixels wide, capitals 6 rows high,
// spaced by their own width plus one.
const std::map<char, std::vector<std::string>> &narrow_font()
{
    static const std::map<char, std::vector<std::string>> glyphs = {
        {'S', {".###", "#...", ".##.", "...#", "...#", "###."}},
        {'E', {"####", "#...", "###.", "#...", "#...", "####"}},
        {'L', {"#...", "#...", "#...", "#...", "#...", "####"}},
        {'C', {".###", "#...", "#...", "#...", "#...", ".###"}},
        {'T', {"###", ".#.", ".#.", ".#.", ".#.", ".#."}},
        {'B', {"###.", "#..#", "###.", "#..#", "#..#", "###."}},
        {'A', {".##.", "#..#", "#..#", "####", "#..#", "#..#"}},
        {'R', {"###.", "#..#", "#..#", "###.", "#.#.", "#..#"}},
        {'a', {"", "", ".###", "#..#", "#..#", ".###"}},
        {'e', {"", "", ".##.", "####", "#...", ".###"}},
        {'g', {"", "", ".###", "#..#", "#..#", ".###", "...#", ".##."}},
        {'h', {"#...", "#...", "###.", "#..#", "#..#", "#..#"}},
        {'i', {"#", "", "#", "#", "#", "#"}},
        {'n', {"", "", "###.", "#..#", "#..#", "#..#"}},
        {'o', {"", "", ".##.", "#..#", "#..#", ".##."}},
        {'p', {"", "", "###.", "#..#", "#..#", "###.", "#...", "#..."}},
        {'s', {"", "", ".###", "##..", "..##", "###."}},
        {'t', {".#..", ".#..", "###.", ".#..", ".#..", "..##"}},
        {'u', {"", "", "#..#", "#..#", "#..#", ".###"}},
        {'x', {"", "", "#..#", ".##.", ".##.", "#..#"}},
        {'+', {"", "", ".#.", "###", ".#.", ""}},
        {'/', {"..#", "..#", ".#.", ".#.", "#..", "#.."}},
        {'-', {"", "", "", "###", "", ""}},
    };
    return glyphs;
}

int narrow_glyph_width(char c)
{
    size_t w = 0;
    for (const std::string &row : narrow_font().at(c))
        w = std::max(w, row.size());
    return (int)w;
}

int narrow_width(const std::string &text)
{
    int w = 0;
    for (char c : text)
        w += c == ' ' ? 3 : narrow_glyph_width(c) + 1;
    return w - 1;
}

// ---- Canvas -------------------------------------------------------------------

class Canvas {
public:
    explicit Canvas(Rgb background) : px_(W * H, background) {}

    Rgb &at(int x, int y) { return px_[y * W + x]; }
    const Rgb &at(int x, int y) const { return px_[y * W + x]; }

    // Covers the shape with the paint, antialiased by 4x4 samples per pixel,
    // within the box [x0, x1) x [y0, y1).
    void fill(const Shape &shape, const Paint &paint, double x0, double y0, double x1, double y1,
              double opacity = 1.0)
    {
        int ix0 = std::max(0, (int)std::floor(x0)), iy0 = std::max(0, (int)std::floor(y0));
        int ix1 = std::min(W, (int)std::ceil(x1)), iy1 = std::min(H, (int)std::ceil(y1));
        for (int y = iy0; y < iy1; y++)
            for (int x = ix0; x < ix1; x++) {
                int hits = 0;
                for (int sy = 0; sy < 4; sy++)
                    for (int sx = 0; sx < 4; sx++)
                        hits += shape(x + (sx + 0.5) / 4, y + (sy + 0.5) / 4);
                if (hits)
                    at(x, y) = mix(at(x, y), paint(x + 0.5, y + 0.5), opacity * hits / 16.0);
            }
    }

    void fill(const Shape &shape, const Paint &paint, double opacity = 1.0)
    {
        fill(shape, paint, 0, 0, W, H, opacity);
    }

    // Crisp one-colour 8x8 text, as the launcher itself draws it.
    void text(int x, int y, const std::string &s, Rgb colour)
    {
        TextMask mask(s);
        for (int v = 0; v < 8; v++)
            for (int u = 0; u < mask.w; u++)
                if (mask.at(u, v) && x + u >= 0 && x + u < W && y + v >= 0 && y + v < H)
                    at(x + u, y + v) = colour;
    }

    void shadowed_text(int x, int y, const std::string &s, Rgb colour, Rgb shadow)
    {
        text(x + 1, y + 1, s, shadow);
        text(x, y, s, colour);
    }

    void narrow_text(int x, int y, const std::string &s, Rgb colour)
    {
        for (char c : s) {
            if (c == ' ') {
                x += 3;
                continue;
            }
            const std::vector<std::string> &rows = narrow_font().at(c);
            for (size_t v = 0; v < rows.size(); v++)
                for (size_t u = 0; u < rows[v].size(); u++)
                    if (rows[v][u] == '#')
                        at(x + (int)u, y + (int)v) = colour;
            x += narrow_glyph_width(c) + 1;
        }
    }

    // A faint fixed-seed grain, so broad gradients keep no visible bands
    // once the colours are reduced to a palette.
    void grain(double amount, uint32_t seed)
    {
        for (Rgb &c : px_) {
            seed = seed * 1664525u + 1013904223u;
            double n = ((seed >> 8) & 0xFFFF) / 65535.0 - 0.5;
            c = {c.r + n * amount, c.g + n * amount, c.b + n * amount};
        }
    }

    void darken(double f)
    {
        for (Rgb &c : px_)
            c = scale(c, f);
    }

private:
    std::vector<Rgb> px_;
};

// ---- Palette reduction and BMP output --------------------------------------------

using Rgb8 = std::array<uint8_t, 3>;

uint8_t to_byte(double v) { return (uint8_t)std::clamp((int)std::lround(v), 0, 255); }

struct Indexed {
    std::array<Rgb8, 256> palette{};
    std::vector<uint8_t> pixels; // W x H, top row first
};

// Median cut over the picture's colours into the 254 free entries; every
// pixel then takes the nearest of all 256 entries, the fixed ones first, so
// a colour equal to entry 0 or 255 always gets that index.
Indexed reduce(const Canvas &canvas, Rgb8 entry0, Rgb8 entry255)
{
    std::map<Rgb8, uint32_t> counts;
    std::vector<Rgb8> colours(W * H);
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            const Rgb &c = canvas.at(x, y);
            Rgb8 c8 = {to_byte(c.r), to_byte(c.g), to_byte(c.b)};
            colours[y * W + x] = c8;
            counts[c8]++;
        }

    struct Entry {
        Rgb8 colour;
        uint32_t count;
    };
    using Box = std::vector<Entry>;
    std::vector<Box> boxes(1);
    for (const auto &[colour, count] : counts)
        boxes[0].push_back({colour, count});

    auto extent = [](const Box &box, int &axis) {
        int best = -1;
        for (int a = 0; a < 3; a++) {
            int lo = 255, hi = 0;
            for (const Entry &e : box) {
                lo = std::min<int>(lo, e.colour[a]);
                hi = std::max<int>(hi, e.colour[a]);
            }
            if (hi - lo > best) {
                best = hi - lo;
                axis = a;
            }
        }
        return best;
    };
    while (boxes.size() < 254) {
        // Split the box whose pixels are spread the most: pixel count times extent.
        int pick = -1, axis = 0;
        double worst = 0;
        for (size_t i = 0; i < boxes.size(); i++) {
            if (boxes[i].size() < 2)
                continue;
            int a = 0;
            double weight = 0;
            for (const Entry &e : boxes[i])
                weight += e.count;
            double score = std::sqrt(weight) * extent(boxes[i], a);
            if (score > worst) {
                worst = score;
                pick = (int)i;
                axis = a;
            }
        }
        if (pick < 0)
            break;
        Box &box = boxes[pick];
        std::sort(box.begin(), box.end(), [axis](const Entry &a, const Entry &b) {
            if (a.colour[axis] != b.colour[axis])
                return a.colour[axis] < b.colour[axis];
            return a.colour < b.colour;
        });
        uint64_t total = 0, half = 0;
        for (const Entry &e : box)
            total += e.count;
        size_t cut = 1;
        for (size_t i = 0; i + 1 < box.size(); i++) {
            half += box[i].count;
            cut = i + 1;
            if (2 * half >= total)
                break;
        }
        Box upper(box.begin() + (long)cut, box.end());
        box.resize(cut);
        boxes.push_back(std::move(upper));
    }

    Indexed out;
    out.palette[0] = entry0;
    out.palette[255] = entry255;
    std::vector<int> free_entries;
    for (int k = 1; k < 255; k++)
        free_entries.push_back(k);
    // Free entries ordered dark to light, which makes the palette easy to read.
    std::vector<Rgb8> means;
    for (const Box &box : boxes) {
        double r = 0, g = 0, b = 0, n = 0;
        for (const Entry &e : box) {
            r += e.colour[0] * (double)e.count;
            g += e.colour[1] * (double)e.count;
            b += e.colour[2] * (double)e.count;
            n += e.count;
        }
        means.push_back({to_byte(r / n), to_byte(g / n), to_byte(b / n)});
    }
    std::sort(means.begin(), means.end(), [](const Rgb8 &a, const Rgb8 &b) {
        int la = a[0] * 3 + a[1] * 6 + a[2], lb = b[0] * 3 + b[1] * 6 + b[2];
        return la != lb ? la < lb : a < b;
    });
    for (size_t i = 0; i < means.size(); i++)
        out.palette[free_entries[i]] = means[i];
    size_t used = 2 + means.size();

    std::map<Rgb8, uint8_t> nearest;
    for (const auto &entry : counts) {
        const Rgb8 colour = entry.first;
        auto distance = [&colour](const Rgb8 &p) {
            int dr = p[0] - colour[0], dg = p[1] - colour[1], db = p[2] - colour[2];
            return 3 * dr * dr + 6 * dg * dg + db * db;
        };
        int best = 0, best_d = distance(out.palette[0]);
        if (distance(out.palette[255]) < best_d) {
            best = 255;
            best_d = distance(out.palette[255]);
        }
        for (size_t i = 0; i + 2 < used; i++) {
            int k = free_entries[i];
            int d = distance(out.palette[k]);
            if (d < best_d) {
                best = k;
                best_d = d;
            }
        }
        nearest[colour] = (uint8_t)best;
    }
    out.pixels.resize(W * H);
    for (int i = 0; i < W * H; i++)
        out.pixels[i] = nearest[colours[i]];
    return out;
}

void put16(std::vector<uint8_t> &f, size_t at, uint32_t v)
{
    f[at] = (uint8_t)v;
    f[at + 1] = (uint8_t)(v >> 8);
}

void put32(std::vector<uint8_t> &f, size_t at, uint32_t v)
{
    put16(f, at, v & 0xFFFF);
    put16(f, at + 2, v >> 16);
}

bool write_bmp(const std::string &path, const Indexed &picture)
{
    constexpr uint32_t pixel_offset = 14 + 40 + 256 * 4;
    constexpr uint32_t file_size = pixel_offset + W * H;
    std::vector<uint8_t> f(file_size, 0);
    f[0] = 'B';
    f[1] = 'M';
    put32(f, 2, file_size);
    put32(f, 10, pixel_offset);
    put32(f, 14, 40);
    put32(f, 18, W);
    put32(f, 22, H);
    put16(f, 26, 1);
    put16(f, 28, 8);
    put32(f, 30, 0);
    put32(f, 34, W * H);
    put32(f, 46, 256);
    put32(f, 50, 256);
    for (int k = 0; k < 256; k++) {
        f[54 + 4 * k] = picture.palette[k][2];
        f[54 + 4 * k + 1] = picture.palette[k][1];
        f[54 + 4 * k + 2] = picture.palette[k][0];
    }
    for (int y = 0; y < H; y++)
        std::copy_n(&picture.pixels[y * W], W, &f[pixel_offset + (H - 1 - y) * W]);
    FILE *out = std::fopen(path.c_str(), "wb");
    if (!out)
        return false;
    bool ok = std::fwrite(f.data(), 1, f.size(), out) == f.size();
    return std::fclose(out) == 0 && ok;
}

// ---- PNG output ---------------------------------------------------------------

// A minimal PNG writer for the icon: 8-bit RGBA, no filtering, and the image
// data in stored (uncompressed) deflate blocks, so the bytes depend on the
// pixels alone and not on a compression library's version.
uint32_t crc32(const uint8_t *data, size_t n, uint32_t crc = 0)
{
    crc = ~crc;
    for (size_t i = 0; i < n; i++) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; bit++)
            crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return ~crc;
}

uint32_t adler32(const std::vector<uint8_t> &data)
{
    uint32_t a = 1, b = 0;
    for (uint8_t byte : data) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    return b << 16 | a;
}

void put_be32(std::vector<uint8_t> &f, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        f.push_back((uint8_t)(v >> shift));
}

void put_chunk(std::vector<uint8_t> &f, const char type[4], const std::vector<uint8_t> &data)
{
    put_be32(f, (uint32_t)data.size());
    size_t start = f.size();
    f.insert(f.end(), type, type + 4);
    f.insert(f.end(), data.begin(), data.end());
    put_be32(f, crc32(&f[start], f.size() - start));
}

// rgba: width x height pixels, top row first, 4 bytes each.
bool write_png(const std::string &path, int width, int height, const std::vector<uint8_t> &rgba)
{
    std::vector<uint8_t> raw; // each row: filter type 0, then the row's bytes
    for (int y = 0; y < height; y++) {
        raw.push_back(0);
        raw.insert(raw.end(), rgba.begin() + (long)y * width * 4, rgba.begin() + (long)(y + 1) * width * 4);
    }
    std::vector<uint8_t> zlib = {0x78, 0x01};
    for (size_t at = 0; at < raw.size() || at == 0; at += 65535) {
        size_t n = std::min<size_t>(65535, raw.size() - at);
        zlib.push_back(at + n == raw.size() ? 1 : 0); // final block flag, stored
        zlib.push_back((uint8_t)n);
        zlib.push_back((uint8_t)(n >> 8));
        zlib.push_back((uint8_t)~n);
        zlib.push_back((uint8_t)(~n >> 8));
        zlib.insert(zlib.end(), raw.begin() + (long)at, raw.begin() + (long)(at + n));
    }
    put_be32(zlib, adler32(raw));

    std::vector<uint8_t> f = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header;
    put_be32(header, (uint32_t)width);
    put_be32(header, (uint32_t)height);
    header.insert(header.end(), {8, 6, 0, 0, 0}); // 8 bits, RGBA, deflate, no filter, no interlace
    put_chunk(f, "IHDR", header);
    put_chunk(f, "IDAT", zlib);
    put_chunk(f, "IEND", {});
    FILE *out = std::fopen(path.c_str(), "wb");
    if (!out)
        return false;
    bool ok = std::fwrite(f.data(), 1, f.size(), out) == f.size();
    return std::fclose(out) == 0 && ok;
}

// ---- Shared drawings ------------------------------------------------------------------

// The korvalen emblem: a disc in a teal-to-violet sweep with a groove, a
// centre hole and a diagonal shine.
void draw_emblem(Canvas &c, double cx, double cy, double r)
{
    const Rgb teal = {24, 206, 196}, violet = {168, 76, 226};
    Paint sweep = [=](double x, double y) { return mix(teal, violet, ((x - cx) + (y - cy)) / (2.6 * r) + 0.5); };
    c.fill(circle(cx + r * 0.08, cy + r * 0.12, r), solid({0, 0, 0}), cx - r, cy - r, cx + r * 1.3, cy + r * 1.3, 0.45);
    c.fill(ring(cx, cy, r, r * 0.24), sweep, cx - r - 1, cy - r - 1, cx + r + 1, cy + r + 1);
    c.fill(ring(cx, cy, r * 0.66, r * 0.60), solid({255, 255, 255}), cx - r, cy - r, cx + r, cy + r, 0.35);
    c.fill(ring(cx, cy, r * 0.36, r * 0.24), solid({255, 255, 255}), cx - r, cy - r, cx + r, cy + r, 0.55);
    Shape shine = [=](double x, double y) {
        double u = x - cx, v = y - cy;
        return std::abs(u - v) < r * 0.22 && u + v < 0;
    };
    Shape face = ring(cx, cy, r * 0.94, r * 0.3);
    c.fill([=](double x, double y) { return shine(x, y) && face(x, y); }, solid({255, 255, 255}), cx - r, cy - r,
           cx + r, cy + r, 0.4);
}

// A word in smooth large lettering with a soft shadow; returns its width.
double draw_word(Canvas &c, const std::string &word, double x, double y, double k, Rgb colour, Rgb shadow)
{
    const TextMask mask(word);
    double w = mask.w * k;
    c.fill(mask.smooth(x + k * 0.35, y + k * 0.45, k), solid(shadow), x, y, x + w + k, y + 9 * k, 0.8);
    c.fill(mask.smooth(x, y, k), solid(colour), x - 1, y - 1, x + w + 1, y + 8 * k + 1);
    return w;
}

// A generic handheld: landscape body, screen in the middle, cross pad on
// the left, two buttons on the right. (x, y) is the top left; 48 x 26 at k = 1.
void draw_handheld(Canvas &c, double x, double y, double k, Rgb body, Rgb edge, Rgb screen, Rgb keys)
{
    auto box = [&](double x0, double y0, double x1, double y1, double r) {
        return rounded(x + x0 * k, y + y0 * k, x + x1 * k, y + y1 * k, r * k);
    };
    double bx0 = x - 2, by0 = y - 2, bx1 = x + 48 * k + 2, by1 = y + 26 * k + 2;
    c.fill(box(0, 0, 48, 26, 9), solid(edge), bx0, by0, bx1, by1);
    c.fill(box(1.2, 1.2, 46.8, 24.8, 8), vertical(mix(body, {255, 255, 255}, 0.25), body, y, y + 26 * k), bx0, by0,
           bx1, by1);
    c.fill(box(13, 4, 35, 20, 1.5), solid(edge), bx0, by0, bx1, by1);
    c.fill(box(14, 5, 34, 19, 1), vertical(mix(screen, {255, 255, 255}, 0.25), screen, y + 5 * k, y + 19 * k), bx0,
           by0, bx1, by1);
    c.fill(any_of({box(4, 11, 11, 14, 0.6), box(6, 9, 9, 16, 0.6)}), solid(keys), bx0, by0, bx1, by1);
    c.fill(circle(x + 39.5 * k, y + 10.5 * k, 2 * k), solid(keys), bx0, by0, bx1, by1);
    c.fill(circle(x + 43 * k, y + 14.5 * k, 2 * k), solid(keys), bx0, by0, bx1, by1);
}

// The backdrop of the title and background: a game controller, lit from
// above, filling the screen against a dark blue-grey vignette.
void draw_backdrop(Canvas &c)
{
    const Rgb top = {30, 42, 58}, bottom = {12, 18, 30};
    c.fill([](double, double) { return true; }, [=](double x, double y) {
        double dx = (x - 160) / 200, dy = (y - 110) / 170;
        return scale(mix(top, bottom, y / H), 1.0 - 0.55 * (dx * dx + dy * dy));
    });

    const double cx = 160, cy = 124, k = 1.38;
    auto at = [&](Shape s) { return placed(std::move(s), cx, cy, k); };
    Shape arch = [](double x, double y) { return (x / 46) * (x / 46) + ((y - 40) / 16) * ((y - 40) / 16) <= 1.0; };
    Shape middle = rounded(-82, -44, 82, 34, 34, 34, 6, 6);
    Shape body = any_of({[=](double x, double y) { return middle(x, y) && !arch(x, y); }, capsule(-62, 0, -84, 66, 30),
                         capsule(62, 0, 84, 66, 30)});
    Shape shoulders = any_of({rounded(-80, -56, -30, -30, 12, 8, 0, 0), rounded(30, -56, 80, -30, 8, 12, 0, 0)});
    const Rgb shell = {52, 68, 90}, shell_dark = {30, 40, 56}, rim = {96, 116, 142}, recess = {22, 30, 44};

    c.fill(at(shoulders), vertical(rim, shell_dark, cy - 56 * k, cy - 30 * k));
    c.fill(moved(at(body), 4, 7), solid({0, 0, 0}), 0.5);
    c.fill(at(body), solid(rim));
    c.fill(moved(at(body), 0, 2.2), vertical(shell, shell_dark, cy - 40 * k, cy + 90 * k));

    // Cross pad on the left, four plain round buttons on the right.
    Shape pad = any_of({rounded(-70, -20, -36, -9, 3), rounded(-58.5, -32, -47.5, 3, 3)});
    c.fill(at(circle(-53, -14.5, 24)), solid(shell_dark), 0.6);
    c.fill(at(pad), solid(recess));
    c.fill(moved(at(pad), 0, 1.5), solid({40, 52, 70}), 0.9);
    c.fill(at(circle(53, -14.5, 24)), solid(shell_dark), 0.6);
    for (auto [bx, by] : {std::pair{53.0, -29.0}, {68.0, -14.5}, {53.0, 0.0}, {38.0, -14.5}}) {
        c.fill(at(circle(bx, by, 7)), solid(recess));
        c.fill(at(circle(bx, by + 0.8, 6)), vertical({70, 88, 112}, {36, 48, 64}, cy + (by - 6) * k, cy + (by + 6) * k));
    }
    // Two sticks and the two small buttons between the pads.
    for (double sx : {-27.0, 27.0}) {
        c.fill(at(circle(sx, 18, 17)), solid(recess));
        c.fill(at(circle(sx, 18, 13)), vertical({74, 92, 116}, {34, 44, 60}, cy + 5 * k, cy + 31 * k));
        c.fill(at(circle(sx, 18.5, 9)), vertical({30, 40, 56}, {58, 74, 96}, cy + 9 * k, cy + 28 * k));
    }
    c.fill(at(capsule(-16, -24, -8, -24, 2.6)), solid(recess));
    c.fill(at(capsule(8, -24, 16, -24, 2.6)), solid(recess));
}

// ---- The three pictures ---------------------------------------------------------------

Indexed draw_banner()
{
    const Rgb white = {255, 255, 255}, grey = {232, 235, 240};
    const Rgb blue = {22, 44, 112}, blue_light = {44, 78, 158};
    Canvas c(white);

    // Light grey sweep behind the lettering and a grey band at the foot.
    c.fill([](double x, double y) { return y > 60 + x * 0.18 && y < 206; }, vertical(white, grey, 60, 206));
    c.fill(rounded(-10, 208, 330, 250, 0), solid(grey));
    c.fill(rounded(-10, 208, 330, 209, 0), solid({210, 214, 222}));

    // A large faint handheld on the right.
    draw_handheld(c, 206, 92, 2.25, {238, 240, 244}, {206, 211, 219}, {222, 226, 233}, {206, 211, 219});

    // The organiser's mark: a hexagon with the guild's initials, its name
    // beside it, a thin rule beneath.
    const double hx = 290, hy = 27, hr = 19;
    Shape hexagon = [=](double x, double y) {
        double u = std::abs(x - hx), v = std::abs(y - hy);
        return v <= hr * 0.866 && u * 0.866 + v * 0.5 <= hr * 0.866;
    };
    c.fill(moved(hexagon, 1.5, 2), solid({180, 186, 196}), 260, 0, 320, 60);
    c.fill(hexagon, vertical(blue_light, blue, hy - hr, hy + hr), 260, 0, 320, 60);
    c.text((int)hx - 12, (int)hy - 4, "HMG", white);
    c.text(144, 16, "handheld makers", blue);
    c.text(224, 28, "guild", blue);
    c.fill(rounded(12, 52, 308, 53, 0), solid({120, 132, 150}));

    // Four lines of large lettering.
    const char *lines[] = {"HANDHELD", "CODING", "CONTEST", "ENTRY"};
    for (int i = 0; i < 4; i++)
        draw_word(c, lines[i], 16, 64 + i * 35, 3.0, i == 3 ? blue_light : blue, {196, 202, 214});

    // The organiser's address, spelt out along the bottom edge.
    const std::string address = "w w w . e x a m p l e . o r g";
    c.text((W - 8 * (int)address.size()) / 2, 221, address, {64, 74, 96});
    return reduce(c, {255, 255, 255}, {0, 0, 0});
}

Indexed draw_title()
{
    const Rgb white = {255, 255, 255}, navy = {8, 16, 28};
    Canvas c(navy);
    draw_backdrop(c);
    c.grain(5, 0x6B6F7276u);

    // The logo above the middle: emblem and name, the subtitle beneath on the right.
    const double k = 4.0, word_x = 52, word_y = 48;
    for (int i = 0; i < 8; i++)
        c.fill(rounded(-10, 36 + 2 * i, 330, 102 - 2 * i, 0), solid(navy), 0.06);
    draw_emblem(c, 30, word_y + 14, 19);
    double w = draw_word(c, "korvalen", word_x, word_y, k, white, navy);
    const std::string subtitle = "Playstation Emulator";
    c.shadowed_text((int)(word_x + w) - 8 * (int)subtitle.size() - 4, (int)word_y + 40, subtitle, {190, 214, 236},
                    navy);

    // A quiet strip across the middle, where the launcher writes its message
    // when the card holds no game (white text from y 110, its shadow to 118):
    // nearly flat dark navy with soft edges and a thin lit rule above and below.
    const Rgb strip = {12, 22, 36};
    for (int i = 0; i < 4; i++)
        c.fill(rounded(-10, 100 + i, 330, 128 - i, 0), solid(strip), 0.35);
    c.fill(rounded(-10, 104, 330, 124, 0), solid(strip));
    Paint rule = [](double x, double) { return mix({70, 96, 112}, {8, 16, 28}, std::abs(x - 160) / 170); };
    c.fill(rounded(-10, 103, 330, 104, 0), rule, 0.8);
    c.fill(rounded(-10, 124, 330, 125, 0), rule, 0.8);

    draw_handheld(c, 268, 210, 1.0, {196, 204, 216}, {16, 22, 34}, {60, 110, 160}, {40, 50, 66});
    return reduce(c, {8, 16, 28}, {255, 255, 255});
}

Indexed draw_background()
{
    const Rgb white = {255, 255, 255}, near_black = {0, 8, 8};
    Canvas c(near_black);
    draw_backdrop(c);
    c.darken(0.55);
    c.grain(4, 0x6267726Eu);

    // Small logo at the top left, "SELECT ISO" with an arrow at the top right.
    draw_emblem(c, 17, 16, 10);
    draw_word(c, "korvalen", 32, 8, 2.0, white, near_black);
    c.shadowed_text(230, 12, "SELECT ISO", white, near_black);
    Shape arrow = [](double x, double y) { return x >= 214 && x <= 223 && std::abs(y - 16) <= (223 - x) * 0.6; };
    c.fill(moved(arrow, 1, 1), solid(near_black), 210, 8, 228, 26);
    c.fill(arrow, solid({24, 206, 196}), 210, 8, 228, 26);

    // The panel for the list and the options: nearly black, a thin lit rim.
    const Rgb panel_top = {8, 20, 24}, panel_bottom = {2, 10, 12};
    c.fill(rounded(15, 35, 305, 219, 10), solid({0, 0, 0}), 0.5);
    c.fill(rounded(14, 33, 303, 216, 10), solid({70, 96, 112}));
    c.fill(rounded(15, 34, 302, 215, 9), vertical(panel_top, panel_bottom, 34, 215));

    // The help line: three hints, L and R as shoulder buttons, and the
    // handheld at the bottom right.
    const Rgb hint = {214, 224, 232}, key = {196, 206, 218}, key_text = {16, 24, 34};
    int x = 10, y = 226;
    c.narrow_text(x, y, "SELECT/B/A - Run", hint);
    x += narrow_width("SELECT/B/A - Run") + 12;
    auto shoulder = [&](int at, bool left, const std::string &letter) {
        Shape s = left ? rounded(at, y - 2, at + 12, y + 7.5, 5, 1, 1, 1) : rounded(at, y - 2, at + 12, y + 7.5, 1, 5, 1, 1);
        c.fill(s, vertical({236, 242, 248}, key, y - 2, y + 8), at - 1, y - 3, at + 14, y + 9);
        c.narrow_text(at + (left ? 5 : 4), y, letter, key_text);
    };
    shoulder(x, true, "L");
    x += 14;
    c.narrow_text(x, y, "/", hint);
    x += 5;
    shoulder(x, false, "R");
    x += 15;
    c.narrow_text(x, y, "- Change options", hint);
    x += narrow_width("- Change options") + 12;
    c.narrow_text(x, y, "L+R - Exit", hint);

    draw_handheld(c, 276, 219, 0.8, {176, 186, 200}, {8, 14, 20}, {50, 96, 140}, {40, 50, 66});
    return reduce(c, {0, 8, 8}, {255, 255, 255});
}

// The icon for the handheld's menu, 32 x 32: the emblem on a dark tile with
// rounded corners and a thin lit rim, like the background's panel. Outside
// the tile it is transparent; those pixels still carry the tile's dark
// colour, for a menu that ignores transparency.
constexpr int ICON_SIZE = 32;

std::vector<uint8_t> draw_icon()
{
    const Rgb dark = {8, 16, 28};
    const double n = ICON_SIZE;
    Shape tile = rounded(0.5, 0.5, n - 0.5, n - 0.5, 7);
    Canvas c(dark);
    c.fill(tile, solid({70, 96, 112}), 0, 0, n, n);
    c.fill(rounded(1.5, 1.5, n - 1.5, n - 1.5, 6), vertical({20, 34, 50}, {6, 12, 20}, 1.5, n - 1.5), 0, 0, n, n);
    draw_emblem(c, n / 2 - 0.5, n / 2 - 0.5, 11.5);

    Canvas coverage({0, 0, 0});
    coverage.fill(tile, solid({255, 255, 255}), 0, 0, n, n);
    std::vector<uint8_t> rgba;
    for (int y = 0; y < ICON_SIZE; y++)
        for (int x = 0; x < ICON_SIZE; x++) {
            const Rgb &p = c.at(x, y);
            rgba.insert(rgba.end(), {to_byte(p.r), to_byte(p.g), to_byte(p.b), to_byte(coverage.at(x, y).r)});
        }
    return rgba;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: draw_pictures OUTDIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    const std::pair<const char *, Indexed (*)()> pictures[] = {
        {"banner", draw_banner}, {"title", draw_title}, {"background", draw_background}};
    for (const auto &[name, draw] : pictures) {
        std::string path = dir + "/" + name + ".bmp";
        if (!write_bmp(path, draw())) {
            std::fprintf(stderr, "draw_pictures: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    const std::string icon = dir + "/icon.png";
    if (!write_png(icon, ICON_SIZE, ICON_SIZE, draw_icon())) {
        std::fprintf(stderr, "draw_pictures: cannot write %s\n", icon.c_str());
        return 1;
    }
    return 0;
}
