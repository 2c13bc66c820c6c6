// The wall's grids and its layouts file's text, without a display.
#include <gtest/gtest.h>

#include "viewer/wall/WallLayout.h"
#include "viewer/wall/WallLayoutFile.h"

namespace tavik::viewer {
namespace {

TEST(WallLayoutTest, EveryGridCoversItsAreaWithItsTilesExactlyOnce) {
    // An odd size at an offset leaves remainders when the area is split, so the test also proves
    // those remainder pixels land in some tile.
    const QRect area(10, 20, 1001, 667);
    for (WallGrid grid : kWallGrids) {
        const std::vector<QRect> rects = TileRects(grid, area);
        ASSERT_EQ(static_cast<int>(rects.size()), TileCount(grid)) << GridName(grid);
        // With every tile inside the area and no two overlapping, their areas add up to the whole
        // only if there is no gap.
        long covered = 0;
        for (size_t i = 0; i < rects.size(); ++i) {
            EXPECT_TRUE(area.contains(rects[i])) << GridName(grid) << " tile " << i;
            covered += static_cast<long>(rects[i].width()) * rects[i].height();
            for (size_t j = i + 1; j < rects.size(); ++j) {
                EXPECT_FALSE(rects[i].intersects(rects[j])) << GridName(grid) << " " << i << j;
            }
        }
        EXPECT_EQ(covered, static_cast<long>(area.width()) * area.height()) << GridName(grid);
        // Each grid's name reads back to the same grid.
        EXPECT_EQ(GridNamed(QString::fromLatin1(GridName(grid))), grid);
    }
    // 1+5: the first tile is the large one.
    const std::vector<QRect> rects = TileRects(WallGrid::OnePlusFive, QRect(0, 0, 900, 600));
    // In a 900 by 600 area the large tile takes two thirds each way, 600 by 400, and tile 5 is the
    // bottom-right 300 by 200.
    EXPECT_EQ(rects[0], QRect(0, 0, 600, 400));
    EXPECT_EQ(rects[5], QRect(600, 400, 300, 200));
}

TEST(WallLayoutFileTest, WhatIsEncodedDecodesToTheSameLayouts) {
    WallLayouts layouts;
    WallLayout lobby = WallLayout::Default(QStringLiteral("Front door"));
    lobby.grid = WallGrid::OnePlusFive;
    // A name outside ASCII, to check the text is encoded and decoded without loss.
    lobby.tiles[5] = {QStringLiteral("Garage \u00e9"), 16};
    layouts.named[QStringLiteral("Lobby")] = lobby;
    // A default-constructed layout must come back equal as well.
    layouts.named[QStringLiteral("Empty")] = WallLayout{};
    layouts.last = lobby;
    // The last layout is made to differ from Lobby, so it is shown to be stored apart from the
    // named ones.
    layouts.last.grid = WallGrid::FourByFour;
    layouts.hasLast = true;
    layouts.lastName = QStringLiteral("Lobby");
    // Length 10 is given explicitly: two control bytes and eight letters, with no terminating
    // zero.
    layouts.window = QByteArray("\x01\x02geometry", 10);

    WallLayouts read;
    QString error;
    // Decode fills error when it fails, and the message is printed with the failure.
    ASSERT_TRUE(WallLayoutFile::Decode(WallLayoutFile::Encode(layouts), &read, &error))
        << error.toStdString();
    EXPECT_EQ(read.named, layouts.named);
    EXPECT_EQ(read.last, layouts.last);
    EXPECT_TRUE(read.hasLast);
    EXPECT_EQ(read.lastName, layouts.lastName);
    EXPECT_EQ(read.window, layouts.window);
}

}  // namespace
}  // namespace tavik::viewer
