// Confining areas: a rectangle, optionally narrowed to the ellipse inscribed
// in it or to a polygon, handed to the library as a rectangle and a region.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "tintora.h"

namespace tool {

struct PointF {
    double X;
    double Y;
};

// What the command line asked for; nothing set means the whole image.
struct AreaRequest {
    bool HasRect = false;
    TRect Rect{};
    bool Ellipse = false;
    std::vector<PointF> Polygon;  // at least 3 vertices when used

    bool Empty() const { return !HasRect && !Ellipse && Polygon.empty(); }
};

// The library's area records (TReferenceArea, TSampleArea, TClipArea) start
// with the same four rectangle fields.
template <class Area>
void SetAreaRect(Area &area, const TRect &rect) {
    area.Left = rect.Left;
    area.Top = rect.Top;
    area.Right = rect.Right;
    area.Bottom = rect.Bottom;
}

// rect inside a width x height image: every coordinate clamped into it, so
// that an empty result lies inside too.
TRect ClipToImage(const TRect &rect, int32_t width, int32_t height);

// A pixel (x, y) belongs to a shape when its centre (x + 0.5, y + 0.5) does.
bool InsideEllipse(const TRect &box, int32_t x, int32_t y);
bool InsidePolygon(const std::vector<PointF> &polygon, int32_t x, int32_t y);

// Owns the TClipArea and the region behind it for as long as the library
// may ask; Get() is null for the whole image.
class ConfinedArea {
public:
    ConfinedArea(const AreaRequest &request, int32_t width, int32_t height);
    ConfinedArea(const ConfinedArea &) = delete;
    ConfinedArea &operator=(const ConfinedArea &) = delete;
    const TClipArea *Get() const { return whole_ ? nullptr : &area_; }
    // The rectangle after clipping to the image; empty when nothing is left.
    const TRect &Rect() const { return rect_; }
    // The rectangle asked for (narrowed to a polygon's box), before clipping.
    const TRect &Requested() const { return box_; }

private:
    static int32_t Contains(void *context, int32_t x, int32_t y);

    bool whole_ = true;
    TRect rect_{};
    TClipArea area_{};
    TRegion region_{};
    bool ellipse_ = false;
    TRect box_{};
    std::vector<PointF> polygon_;
};

}  // namespace tool
