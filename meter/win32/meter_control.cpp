/*
 * Paints a meter that has no window of its own, and hands it mouse input, through its parent
 * window. Invalidate queues the meter's area for the parent's WM_PAINT, which calls PaintIn.
 * Repaint draws at once on a DC fetched from the parent. Both first go through LeavePreviousPlace,
 * which compares the bounds with placed_ and has the parent repaint the old area once the meter
 * has moved or changed size. MouseMessage turns the parent's mouse messages into the On* events.
 * It keeps captured_ and pressed_ between a press and its release, with the parent holding the
 * capture.
 */
#include "meter/win32/meter_control.h"

#include <algorithm>
#include <iterator>

#include "host/host.h"
#include "meter/win32/gdi_canvas.h"

namespace zipkit {

TAbWin32Meter::TAbWin32Meter(HWND Parent, int32_t Left, int32_t Top)
    : parent_(Parent), left_(Left), top_(Top), placed_(BoundsRect()) {
  ProcessMessages = host::ProcessMessages;
  // Called in the constructor, this reaches this class's Invalidate and queues the first paint.
  Invalidate();
}

TAbWin32Meter::~TAbWin32Meter() {
  // The parent may already be destroyed.
  if (IsWindow(parent_)) InvalidateRect(parent_, &placed_, TRUE);
}

RECT TAbWin32Meter::BoundsRect() const { return {left_, top_, left_ + Width(), top_ + Height()}; }

void TAbWin32Meter::SetBounds(int32_t Left, int32_t Top, int32_t Width, int32_t Height) {
  left_ = Left;
  top_ = Top;
  SetBounds(Width, Height);  // asks for the repaint
}

void TAbWin32Meter::PaintIn(HDC Dc, const RECT& Update) const {
  const RECT bounds = BoundsRect();
  RECT common;
  if (!Visible() || !IntersectRect(&common, &bounds, &Update)) return;
  // SaveDC and RestoreDC keep the clip from staying on the parent's DC for its later painting.
  const int saved = SaveDC(Dc);
  IntersectClipRect(Dc, bounds.left, bounds.top, bounds.right, bounds.bottom);
  // The origin lets Paint draw in the meter's own coordinates, with (0, 0) at its top left.
  TAbGdiCanvas canvas(Dc, left_, top_);
  Paint(canvas);
  RestoreDC(Dc, saved);
}

bool TAbWin32Meter::MouseMessage(UINT Message, WPARAM WParam, LPARAM LParam) {
  if (Message == WM_CAPTURECHANGED) {  // the mouse went to another window: the press is over
    captured_ = pressed_ = false;
    return false;
  }
  enum TKind : uint8_t { kMove, kDown, kUp, kDouble };
  static constexpr struct {
    UINT message;
    TKind kind;
    TMouseButton button;
  } kMessages[] = {
      {WM_MOUSEMOVE, kMove, mbLeft},        {WM_LBUTTONDOWN, kDown, mbLeft},
      {WM_RBUTTONDOWN, kDown, mbRight},     {WM_MBUTTONDOWN, kDown, mbMiddle},
      {WM_LBUTTONUP, kUp, mbLeft},          {WM_RBUTTONUP, kUp, mbRight},
      {WM_MBUTTONUP, kUp, mbMiddle},        {WM_LBUTTONDBLCLK, kDouble, mbLeft},
      {WM_RBUTTONDBLCLK, kDouble, mbRight}, {WM_MBUTTONDBLCLK, kDouble, mbMiddle},
  };
  // Messages not in the table are left to the parent.
  const auto* entry = std::find_if(std::begin(kMessages), std::end(kMessages),
                                   [&](const auto& e) { return e.message == Message; });
  if (entry == std::end(kMessages)) return false;
  const TKind kind = entry->kind;
  const TMouseButton button = entry->button;
  // Client coordinates are signed 16-bit values (negative left of or above a captured window).
  const POINT at = {int16_t(LOWORD(LParam)), int16_t(HIWORD(LParam))};
  const RECT bounds = BoundsRect();
  const bool over = Visible() && PtInRect(&bounds, at);
  // Off the meter, a message is the meter's only while it holds the capture from a press on it.
  if (!over && !captured_) return false;
  const uint32_t keys = uint32_t(WParam);
  // While captured these may be negative or past Width and Height.
  const int32_t x = at.x - left_, y = at.y - top_;
  switch (kind) {
    case kMove:
      if (OnMouseMove) OnMouseMove(this, keys, x, y);
      break;
    case kDown:
    case kDouble:
      // The capture goes to the parent, the only window here, so moves and the release still
      // arrive when the pointer leaves it.
      if (!captured_) SetCapture(parent_);
      captured_ = true;
      if (button == mbLeft && kind == kDown) pressed_ = true;  // a double click is no click
      if (kind == kDouble && button == mbLeft && OnDblClick) OnDblClick(this);
      if (OnMouseDown) OnMouseDown(this, button, keys, x, y);
      break;
    case kUp: {
      // Pressing on the meter, dragging off and releasing there gives no click; pressed_ is set
      // only by a plain left down.
      const bool click = button == mbLeft && pressed_ && over;
      if (button == mbLeft) pressed_ = false;
      // On a button-up the MK_ bits show the buttons still held, so releasing the left while the
      // right is held keeps the capture.
      if (!(keys & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON))) {
        captured_ = false;
        // The WM_CAPTURECHANGED that ReleaseCapture sends comes back here and clears both flags
        // again.
        if (GetCapture() == parent_) ReleaseCapture();  // sends WM_CAPTURECHANGED
      }
      // The events run after the capture state is settled.
      if (click && OnClick) OnClick(this);
      if (OnMouseUp) OnMouseUp(this, button, keys, x, y);
      break;
    }
  }
  return true;
}

void TAbWin32Meter::Invalidate() {
  // The old area is queued first, so a moved meter leaves no stale image.
  LeavePreviousPlace();
  const RECT bounds = BoundsRect();
  // The meter paints every pixel of its area; only a hidden one needs the parent's background.
  InvalidateRect(parent_, &bounds, !Visible());
}

void TAbWin32Meter::Repaint() {
  LeavePreviousPlace();
  // The old area is already queued by now, even when nothing is painted.
  if (!Visible() || !IsWindowVisible(parent_)) return;
  HDC dc = GetDC(parent_);
  if (!dc) return;
  PaintIn(dc, BoundsRect());
  ReleaseDC(parent_, dc);
}

void TAbWin32Meter::LeavePreviousPlace() {
  const RECT bounds = BoundsRect();
  // When the bounds are unchanged nothing is queued; otherwise the parent erases the old area to
  // its background, and placed_ follows the meter.
  if (EqualRect(&bounds, &placed_)) return;
  InvalidateRect(parent_, &placed_, TRUE);
  placed_ = bounds;
}

}  // namespace zipkit
