// The skin's artwork (SVG drawings built into the program), found by design id.
#pragma once

#include <QIcon>
#include <QPixmap>

namespace tavik::controls {

// The skin's pictures by their design id: bitmaps 129, 131, 134, 153, 154, the window
// icon 128 and the button icons 135..170. Null when the id has no picture.
// A button icon is the whole button face (corners left transparent), drawn to lie exactly over
// the face painted into the strip bitmap beneath it. GUI thread only, once a QGuiApplication
// exists.
QIcon SkinIcon(int id);      // scalable; draw at the button's layout size
QPixmap SkinBitmap(int id);  // at the bitmap's own size (e.g. 480x87 for 134)

}  // namespace tavik::controls
