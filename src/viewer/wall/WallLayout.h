// What the camera wall shows: its grid, and the DVR and channel of each tile. Tile i keeps
// its choice when the grid changes, so a smaller grid and back loses nothing; a grid shows
// its first TileCount tiles. Pure data and arithmetic; GUI thread.
#pragma once

#include <QRect>
#include <QString>

#include <array>
#include <optional>
#include <vector>

namespace tavik::viewer {

enum class WallGrid { One, TwoByTwo, ThreeByThree, FourByFour, OnePlusFive };

struct WallTileChoice {
    QString dvr;      // the DVR's name in the DVR list; empty: the tile shows nothing
    int channel = 0;  // 1-based

    bool empty() const { return dvr.isEmpty(); }
    bool operator==(const WallTileChoice&) const = default;
};

struct WallLayout {
    static constexpr int kMaxTiles = 16;
    // A DVR carries at most this many channels.
    static constexpr int kMaxChannel = 16;

    WallGrid grid = WallGrid::TwoByTwo;
    std::array<WallTileChoice, kMaxTiles> tiles;

    bool operator==(const WallLayout&) const = default;

    // A first start: 2x2 with channels 1 to 4 of dvr (none: empty tiles).
    static WallLayout Default(const QString& dvr);
};

// Every grid, in the order of the toolbar and of the keys that choose them.
inline constexpr std::array<WallGrid, 5> kWallGrids = {WallGrid::One, WallGrid::TwoByTwo,
                                                       WallGrid::ThreeByThree, WallGrid::FourByFour,
                                                       WallGrid::OnePlusFive};

int TileCount(WallGrid grid);
// "1", "2x2", "3x3", "4x4", "1+5": the toolbar's text and the layouts file's.
const char* GridName(WallGrid grid);
std::optional<WallGrid> GridNamed(const QString& name);
// Where each shown tile lies in area, in tile order. 1+5: one tile of two thirds by two
// thirds in the top left corner, two beside it on the right, three along the bottom.
std::vector<QRect> TileRects(WallGrid grid, const QRect& area);

}  // namespace tavik::viewer
