/*
 * Reduces a requested area to a clipped rectangle plus, for an ellipse or polygon, a per-pixel
 * test the library can call back. The ConfinedArea constructor works out the rectangle once and
 * stores the shapes; Contains later answers for single pixels from those stored copies.
 */
#include "Regions.h"

#include <algorithm>
#include <cmath>

namespace tool {

// In a 4x4 box both radii are 2, so the corner pixel (0, 0) has dx = dy = -0.75 and a sum of
// 1.125: outside. The casts come before the subtraction so that extreme coordinates cannot
// overflow int32_t.
bool InsideEllipse(const TRect &box, int32_t x, int32_t y) {
    const double rx = (static_cast<double>(box.Right) - box.Left) / 2.0;
    const double ry = (static_cast<double>(box.Bottom) - box.Top) / 2.0;
    if (rx <= 0.0 || ry <= 0.0) return false;
    const double dx = (x + 0.5 - (box.Left + rx)) / rx;
    const double dy = (y + 0.5 - (box.Top + ry)) / ry;
    return dx * dx + dy * dy <= 1.0;
}

bool InsidePolygon(const std::vector<PointF> &polygon, int32_t x, int32_t y) {
    // Even-odd rule: count the edges a ray to the right of the centre crosses.
    const double px = x + 0.5, py = y + 0.5;
    bool inside = false;
    const size_t n = polygon.size();
    for (size_t i = 0, j = n - 1; i < n; j = i++) {
        const PointF &a = polygon[i], &b = polygon[j];
        // True just for edges with ends on different sides of py. That skips horizontal edges,
        // which would divide by zero below, and counts a vertex shared by two edges correctly.
        if ((a.Y > py) != (b.Y > py)) {
            const double cross = a.X + (py - a.Y) * (b.X - a.X) / (b.Y - a.Y);
            if (px < cross) inside = !inside;
        }
    }
    return inside;
}

TRect ClipToImage(const TRect &rect, int32_t width, int32_t height) {
    TRect clipped;
    clipped.Left = std::clamp(rect.Left, 0, width);
    clipped.Top = std::clamp(rect.Top, 0, height);
    // Clamping from clipped.Left keeps the width from going negative: 12..20 in an image 10 wide
    // becomes 10..10.
    clipped.Right = std::clamp(rect.Right, clipped.Left, width);
    clipped.Bottom = std::clamp(rect.Bottom, clipped.Top, height);
    return clipped;
}

ConfinedArea::ConfinedArea(const AreaRequest &request, int32_t width, int32_t height) {
    rect_ = TRect{0, 0, width, height};
    if (request.Empty()) return;
    whole_ = false;
    TRect want = request.HasRect ? request.Rect : TRect{0, 0, width, height};
    if (!request.Polygon.empty()) {
        double minX = request.Polygon[0].X, maxX = minX, minY = request.Polygon[0].Y, maxY = minY;
        for (const PointF &p : request.Polygon) {
            minX = std::min(minX, p.X);
            maxX = std::max(maxX, p.X);
            minY = std::min(minY, p.Y);
            maxY = std::max(maxY, p.Y);
        }
        // The polygon's bounding box, kept inside the image before it becomes integers.
        const auto clampTo = [](double v, int32_t limit) {
            return static_cast<int32_t>(std::clamp(v, 0.0, static_cast<double>(limit)));
        };
        const TRect box{clampTo(std::floor(minX), width), clampTo(std::floor(minY), height),
                        clampTo(std::ceil(maxX), width), clampTo(std::ceil(maxY), height)};
        if (!request.HasRect) {
            want = box;
        } else {
            want = TRect{std::max(want.Left, box.Left), std::max(want.Top, box.Top),
                         std::min(want.Right, box.Right), std::min(want.Bottom, box.Bottom)};
        }
        polygon_ = request.Polygon;
    }
    // Stored unclipped, so an ellipse reaching past the image keeps its centre and radii instead
    // of being squeezed into the visible part.
    box_ = want;
    ellipse_ = request.Ellipse;
    rect_ = ClipToImage(want, width, height);
    SetAreaRect(area_, rect_);
    if (ellipse_ || !polygon_.empty()) {
        region_.Contains = &ConfinedArea::Contains;
        // Context and area_.Region point into this object, which is why copying is deleted.
        region_.Context = this;
        area_.Region = &region_;
    }
}

// The shapes combine as an intersection: with both set, a pixel has to pass both tests.
int32_t ConfinedArea::Contains(void *context, int32_t x, int32_t y) {
    const auto *self = static_cast<const ConfinedArea *>(context);
    if (self->ellipse_ && !InsideEllipse(self->box_, x, y)) return 0;
    if (!self->polygon_.empty() && !InsidePolygon(self->polygon_, x, y)) return 0;
    return 1;
}

}  // namespace tool
