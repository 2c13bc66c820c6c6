#include "controls/SkinArtwork.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <climits>
#include <memory>
#include <ostream>

#include "controls/QtPrinters.h"

namespace tavik::controls {
namespace {

struct Picture {
    int id;
    QSize size;  // the size the layouts draw it at
    bool bitmap;
};

// Every picture the screen layouts name, at the size they give it.
const Picture kPictures[] = {
    {128, {256, 256}, false},  // window icon, at its largest
    {129, {480, 360}, true},  {131, {480, 230}, true}, {134, {480, 87}, true},
    {153, {240, 93}, true},   {154, {240, 36}, true},

    {135, {30, 30}, false},   {136, {30, 30}, false},  {137, {30, 30}, false},
    {138, {30, 30}, false},   {139, {28, 28}, false},  {140, {28, 28}, false},
    {141, {28, 28}, false},   {142, {28, 28}, false},  {143, {28, 28}, false},
    {144, {28, 28}, false},   {145, {20, 28}, false},  {146, {88, 30}, false},
    {147, {88, 30}, false},   {148, {88, 30}, false},  {149, {56, 56}, false},
    {150, {182, 30}, false},

    {155, {16, 16}, false},   {156, {16, 16}, false},  {157, {13, 16}, false},
    {158, {92, 18}, false},   {159, {44, 18}, false},  {160, {44, 18}, false},
    {161, {44, 18}, false},   {162, {16, 16}, false},  {163, {16, 16}, false},
    {164, {25, 24}, false},   {165, {13, 13}, false},  {166, {13, 13}, false},
    {167, {16, 16}, false},   {168, {16, 16}, false},  {169, {13, 13}, false},
    {170, {13, 13}, false},
};

int OpaquePixels(const QImage& image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            count += qAlpha(image.pixel(x, y)) == 255 ? 1 : 0;
        }
    }
    return count;
}

// A picture with something drawn in it: opaque pixels of more than one colour.
::testing::AssertionResult HasArtwork(const QPixmap& pixmap) {
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    if (OpaquePixels(image) == 0) {
        return ::testing::AssertionFailure() << "nothing opaque";
    }
    const QRgb first = image.pixel(image.width() / 2, image.height() / 2);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) != first) {
                return ::testing::AssertionSuccess();
            }
        }
    }
    return ::testing::AssertionFailure() << "one flat colour";
}

TEST(SkinArtworkTest, EveryPictureOfTheLayoutsDrawsAtItsSize) {
    for (const Picture& p : kPictures) {
        SCOPED_TRACE(p.id);
        const QPixmap own = SkinBitmap(p.id);
        EXPECT_EQ(own.size(), p.size);
        EXPECT_TRUE(HasArtwork(own));

        const QIcon icon = SkinIcon(p.id);
        ASSERT_FALSE(icon.isNull());
        for (const QSize size : {p.size, p.size * 2}) {
            const QPixmap drawn = icon.pixmap(size);
            EXPECT_EQ(drawn.size(), size);
            EXPECT_TRUE(HasArtwork(drawn));
        }
    }
}

// Bitmaps are copied over their strip as they are, so nothing behind them may show through.
TEST(SkinArtworkTest, BitmapsCoverTheirWholeStrip) {
    for (const Picture& p : kPictures) {
        if (!p.bitmap) {
            continue;
        }
        SCOPED_TRACE(p.id);
        const QImage image = SkinBitmap(p.id).toImage().convertToFormat(QImage::Format_ARGB32);
        EXPECT_EQ(OpaquePixels(image), image.width() * image.height());
    }
}

// The window icon has drawings made for the sizes a desktop shows it at.
TEST(SkinArtworkTest, WindowIconAtDesktopSizes) {
    const QIcon icon = SkinIcon(128);
    for (const int side : {16, 32, 48, 256}) {
        SCOPED_TRACE(side);
        EXPECT_TRUE(icon.availableSizes().contains(QSize(side, side)));
        const QPixmap drawn = icon.pixmap(QSize(side, side));
        EXPECT_EQ(drawn.size(), QSize(side, side));
        EXPECT_TRUE(HasArtwork(drawn));
    }
}

// A button wider than its icon shows the icon at its own proportions in the middle.
TEST(SkinArtworkTest, IconPaintsCentredInAWiderButton) {
    QImage image(50, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    SkinIcon(145).paint(&painter, QRect(5, 5, 40, 28));
    painter.end();

    QRect drawn;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) != 0) {
                drawn |= QRect(x, y, 1, 1);
            }
        }
    }
    EXPECT_EQ(drawn, QRect(15, 5, 20, 28));
}

TEST(SkinArtworkTest, IdsWithoutAPictureGiveNull) {
    for (const int id : {INT_MIN, -1, 0, 1, 127, 130, 132, 133, 151, 152, 171, 1001, INT_MAX}) {
        SCOPED_TRACE(id);
        EXPECT_TRUE(SkinIcon(id).isNull());
        EXPECT_TRUE(SkinBitmap(id).isNull());
    }
}

}  // namespace
}  // namespace tavik::controls
