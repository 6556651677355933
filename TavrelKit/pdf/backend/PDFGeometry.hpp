#pragma once
// Points, rectangles and affine transforms of PDF page space (points, y upward), with the
// semantics of the platform geometry the PDF reader was designed against.

#include <algorithm>
#include <cmath>
#include <limits>

namespace tavrel::pdf {

struct Point {
    double x = 0;
    double y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

// A rectangle by origin and size. A null rectangle (the empty intersection) has infinite origin.
struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    static Rect null() {
        constexpr double inf = std::numeric_limits<double>::infinity();
        return {inf, inf, 0, 0};
    }
    // The smallest rectangle holding both corners.
    static Rect spanning(Point a, Point b) {
        return {std::min(a.x, b.x), std::min(a.y, b.y), std::fabs(b.x - a.x), std::fabs(b.y - a.y)};
    }

    bool isNull() const { return std::isinf(x) || std::isinf(y); }
    // Null, or zero (or negative) in either dimension.
    bool isEmpty() const { return isNull() || width <= 0 || height <= 0; }
    // The same rectangle with a non-negative width and height.
    Rect standardized() const {
        Rect r = *this;
        if (r.width < 0) { r.x += r.width; r.width = -r.width; }
        if (r.height < 0) { r.y += r.height; r.height = -r.height; }
        return r;
    }
    double minX() const { return standardized().x; }
    double minY() const { return standardized().y; }
    double maxX() const { Rect r = standardized(); return r.x + r.width; }
    double maxY() const { Rect r = standardized(); return r.y + r.height; }
    double midX() const { Rect r = standardized(); return r.x + r.width / 2; }
    double midY() const { Rect r = standardized(); return r.y + r.height / 2; }
    double area() const { return isNull() ? 0 : std::fabs(width * height); }

    // Minimum edges inside, maximum edges outside.
    bool contains(Point p) const {
        if (isNull()) return false;
        return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY();
    }
    // The common part; null when the two do not meet (touching edges meet in an empty rectangle).
    Rect intersection(const Rect& o) const {
        if (isNull() || o.isNull()) return null();
        const double x0 = std::max(minX(), o.minX()), y0 = std::max(minY(), o.minY());
        const double x1 = std::min(maxX(), o.maxX()), y1 = std::min(maxY(), o.maxY());
        if (x1 < x0 || y1 < y0) return null();
        return {x0, y0, x1 - x0, y1 - y0};
    }
    bool intersects(const Rect& o) const { return !intersection(o).isNull(); }
    // The smallest rectangle holding both; a null rectangle adds nothing.
    Rect united(const Rect& o) const {
        if (isNull()) return o.standardized();
        if (o.isNull()) return standardized();
        const double x0 = std::min(minX(), o.minX()), y0 = std::min(minY(), o.minY());
        const double x1 = std::max(maxX(), o.maxX()), y1 = std::max(maxY(), o.maxY());
        return {x0, y0, x1 - x0, y1 - y0};
    }
    // Grown by d on every side (shrunk when d is negative).
    Rect insetBy(double d) const {
        Rect r = standardized();
        return {r.x + d, r.y + d, r.width - 2 * d, r.height - 2 * d};
    }
    friend bool operator==(const Rect&, const Rect&) = default;
};

// The affine map (x, y) → (a x + c y + tx, b x + d y + ty).
struct Transform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    static Transform identity() { return {}; }
    static Transform translation(double x, double y) { return {1, 0, 0, 1, x, y}; }
    static Transform scaling(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }

    // This transform followed by `then` (PDF's "this × then").
    Transform concatenating(const Transform& then) const {
        return {a * then.a + b * then.c,   a * then.b + b * then.d,
                c * then.a + d * then.c,   c * then.b + d * then.d,
                tx * then.a + ty * then.c + then.tx, tx * then.b + ty * then.d + then.ty};
    }
    Point apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    // The bounding box of the rectangle's four transformed corners.
    Rect apply(const Rect& r) const {
        if (r.isNull()) return r;
        const Rect s = r.standardized();
        const Point p[4] = {apply(Point{s.x, s.y}), apply(Point{s.x + s.width, s.y}),
                            apply(Point{s.x, s.y + s.height}), apply(Point{s.x + s.width, s.y + s.height})};
        double x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
        for (const Point& q : p) {
            x0 = std::min(x0, q.x); x1 = std::max(x1, q.x);
            y0 = std::min(y0, q.y); y1 = std::max(y1, q.y);
        }
        return {x0, y0, x1 - x0, y1 - y0};
    }
    friend bool operator==(const Transform&, const Transform&) = default;
};

}  // namespace tavrel::pdf
