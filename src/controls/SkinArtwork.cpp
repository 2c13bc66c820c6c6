/*
 * Renders the skin's SVG drawings, compiled into a Qt resource, by design id. SkinIcon and
 * SkinBitmap find an id's adjacent rows in kDrawings and register the resource once. SkinIcon then
 * wraps those rows in an icon engine that chooses a drawing for each requested size. SkinBitmap
 * renders the id's last row at its own size. Both paths draw through Render, which caches each
 * result in QPixmapCache under the file name and pixel size.
 */
#include "controls/SkinArtwork.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QPixmapCache>
#include <QSvgRenderer>

#include <algorithm>
#include <mutex>
#include <span>

// The compiled resources of a static library are only linked in when something calls their
// initialiser, which has to be named outside any namespace.
static void InitSkinResources() {
    Q_INIT_RESOURCE(skin);
}

namespace tavik::controls {
namespace {

// One row: a design id, the resource path of its SVG, and the pixel size that drawing is made for.
struct Drawing {
    int id;
    const char* file;
    int width;
    int height;
};

// Every picture of the skin. An id drawn for several sizes has one row per drawing, smallest
// first; its last row is its own size.
constexpr Drawing kDrawings[] = {
    {128, ":/skin/app-icon-16.svg", 16, 16},
    {128, ":/skin/app-icon-32.svg", 32, 32},
    {128, ":/skin/app-icon-48.svg", 48, 48},
    {128, ":/skin/app-icon-256.svg", 256, 256},
    {129, ":/skin/placeholder.svg", 480, 360},
    {131, ":/skin/large/panel.svg", 480, 230},
    {134, ":/skin/large/topbar.svg", 480, 87},
    {135, ":/skin/large/up.svg", 30, 30},
    {136, ":/skin/large/left.svg", 30, 30},
    {137, ":/skin/large/right.svg", 30, 30},
    {138, ":/skin/large/down.svg", 30, 30},
    {139, ":/skin/large/minus.svg", 28, 28},
    {140, ":/skin/large/plus.svg", 28, 28},
    {141, ":/skin/large/speaker.svg", 28, 28},
    {142, ":/skin/large/speaker-off.svg", 28, 28},
    {143, ":/skin/large/microphone.svg", 28, 28},
    {144, ":/skin/large/microphone-off.svg", 28, 28},
    {145, ":/skin/large/dropdown.svg", 20, 28},
    {146, ":/skin/large/connect.svg", 88, 30},
    {147, ":/skin/large/disconnect.svg", 88, 30},
    {148, ":/skin/large/config.svg", 88, 30},
    {149, ":/skin/large/autofocus.svg", 56, 56},
    {150, ":/skin/large/capture.svg", 182, 30},
    {153, ":/skin/small/panel.svg", 240, 93},
    {154, ":/skin/small/topbar.svg", 240, 36},
    {155, ":/skin/small/speaker-off.svg", 16, 16},
    {156, ":/skin/small/speaker.svg", 16, 16},
    {157, ":/skin/small/dropdown.svg", 13, 16},
    {158, ":/skin/small/capture.svg", 92, 18},
    {159, ":/skin/small/connect.svg", 44, 18},
    {160, ":/skin/small/disconnect.svg", 44, 18},
    {161, ":/skin/small/config.svg", 44, 18},
    {162, ":/skin/small/microphone-off.svg", 16, 16},
    {163, ":/skin/small/microphone.svg", 16, 16},
    {164, ":/skin/small/autofocus.svg", 25, 24},
    {165, ":/skin/small/down.svg", 13, 13},
    {166, ":/skin/small/left.svg", 13, 13},
    {167, ":/skin/small/minus.svg", 16, 16},
    {168, ":/skin/small/plus.svg", 16, 16},
    {169, ":/skin/small/right.svg", 13, 13},
    {170, ":/skin/small/up.svg", 13, 13},
};

std::span<const Drawing> DrawingsOf(int id) {
    // Assumes an id's rows sit next to each other; an unknown id makes first the end, so the span
    // is empty.
    const auto first = std::find_if(std::begin(kDrawings), std::end(kDrawings),
                                    [id](const Drawing& d) { return d.id == id; });
    const auto last =
        std::find_if(first, std::end(kDrawings), [id](const Drawing& d) { return d.id != id; });
    return {first, last};
}

void EnsureResources() {
    // call_once registers the resource exactly once, however many icons or bitmaps are asked for.
    static std::once_flag once;
    std::call_once(once, InitSkinResources);
}

// The drawing made for the smallest size that still covers the wanted one, so a small icon is
// drawn from the version shaped for the pixel grid instead of a scaled-down large one.
const Drawing& DrawingFor(std::span<const Drawing> drawings, QSize wanted) {
    // Id 128 asked for 24x24: 16x16 does not cover it and 32x32 does, so the 32 drawing is used;
    // asked for 300x300, none covers it and the 256 drawing is used.
    for (const Drawing& d : drawings) {
        if (d.width >= wanted.width() && d.height >= wanted.height()) {
            return d;
        }
    }
    return drawings.back();
}

QPixmap Render(const Drawing& drawing, QSize size) {
    // QPixmap aborts the process when no QGuiApplication exists.
    if (size.isEmpty() || qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) {
        return {};
    }
    // The key holds both the file and the pixel size, so one drawing cached at several sizes keeps
    // separate entries; an evicted entry is simply drawn again.
    const QString key = QStringLiteral("tavik-skin:%1:%2x%3")
                            .arg(QLatin1String(drawing.file))
                            .arg(size.width())
                            .arg(size.height());
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap)) {
        return pixmap;
    }
    // An invalid renderer (for instance a resource that is not registered) gives a null pixmap
    // rather than an empty picture.
    QSvgRenderer renderer{QString::fromLatin1(drawing.file)};
    if (!renderer.isValid()) {
        return {};
    }
    // A null image means the allocation failed, for example at a huge size.
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) {
        return {};
    }
    // The image's memory starts undefined; clearing it keeps whatever the SVG leaves unpainted
    // transparent, such as the corners of button faces.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    // Painting must finish before the image is handed over to the pixmap.
    painter.end();
    pixmap = QPixmap::fromImage(std::move(image));
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

// Draws an id's SVG drawings at whatever size is asked for, keeping their proportions. Every
// mode and state shows the same picture: a skin button changes its look by changing icons.
class SkinIconEngine final : public QIconEngine {
public:
    explicit SkinIconEngine(std::span<const Drawing> drawings) : drawings_(drawings) {}

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override {
        const Drawing& d = DrawingFor(drawings_, size);
        // Id 145 (20x28) asked for 40x40 keeps its proportions and gives about 28x40, so the
        // result may be narrower than the request on one axis.
        return QSize(d.width, d.height).scaled(size, Qt::KeepAspectRatio);
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        const QSize fitted = actualSize(size, mode, state);
        // The drawing is chosen again for the fitted size, so the one rendered is the smallest
        // that covers the pixels actually drawn.
        return Render(DrawingFor(drawings_, fitted), fitted);
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
               QIcon::State state) override {
        // Rendering in device pixels keeps the picture sharp: at ratio 2 a 30x30 rect asks for a
        // 60x60 pixmap, which setDevicePixelRatio then shows as 30x30.
        const qreal ratio =
            painter->device() != nullptr ? painter->device()->devicePixelRatioF() : 1.0;
        QPixmap picture = pixmap(rect.size() * ratio, mode, state);
        if (picture.isNull()) {
            return;
        }
        picture.setDevicePixelRatio(ratio);
        const QSizeF shown = picture.deviceIndependentSize();
        // The fitted picture can be smaller than rect on one axis, so it is centred inside rect.
        const QPointF topLeft(rect.x() + (rect.width() - shown.width()) / 2,
                              rect.y() + (rect.height() - shown.height()) / 2);
        painter->drawPixmap(topLeft, picture);
    }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override {
        QList<QSize> sizes;
        for (const Drawing& d : drawings_) {
            sizes.append(QSize(d.width, d.height));
        }
        return sizes;
    }

    // The copy shares the span, which points into the static table, so it stays valid for as long
    // as the program runs.
    QIconEngine* clone() const override { return new SkinIconEngine(drawings_); }
    QString key() const override { return QStringLiteral("tavik-skin"); }

private:
    std::span<const Drawing> drawings_;
};

}  // namespace

QIcon SkinIcon(int id) {
    const std::span<const Drawing> drawings = DrawingsOf(id);
    // An unknown id returns before the resource is registered.
    if (drawings.empty()) {
        return {};
    }
    EnsureResources();
    return QIcon(new SkinIconEngine(drawings));
}

QPixmap SkinBitmap(int id) {
    const std::span<const Drawing> drawings = DrawingsOf(id);
    if (drawings.empty()) {
        return {};
    }
    EnsureResources();
    // By the table's rule the last row of an id is drawn at its own size.
    const Drawing& own = drawings.back();
    return Render(own, QSize(own.width, own.height));
}

}  // namespace tavik::controls
