#pragma once

class QByteArray;

// Windows hands a per-monitor DPI aware window that reaches a monitor of another DPI a rectangle
// rescaled for that DPI (WM_DPICHANGED), and Qt applies it. The bar and the overlay cover the
// region in screen pixels, each crossing the monitors' border at its own moment: they keep their
// rectangles. For their nativeEvent(): a WM_DPICHANGED's suggestion becomes the window's present
// rectangle, which Qt then applies without effect while it still follows the window to its new
// screen.
namespace dpichange {

void keepRectangle(const QByteArray& eventType, void* message);

} // namespace dpichange
