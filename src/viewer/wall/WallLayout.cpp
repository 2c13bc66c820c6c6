/*
 * Turns a wall grid into its tile count, its name and its tile rectangles. GridNamed reverses
 * GridName by searching kWallGrids, so each name is written only in GridName. TileRects cuts the
 * area with Cell's integer edges, so neighbouring tiles share edges without gaps.
 */
#include "viewer/wall/WallLayout.h"

namespace tavik::viewer {

namespace {

// Cell (column, row) of an n x n division of area; the last column and row take what
// the division leaves, so the cells cover the area exactly.
QRect Cell(const QRect& area, int n, int column, int row, int span = 1) {
    // The edges come from integer division: width 100 with n 3 gives edges 0, 33, 66 and 100, so
    // the widths are 33, 33 and 34.
    const int x0 = area.x() + area.width() * column / n;
    const int x1 = area.x() + area.width() * (column + span) / n;
    const int y0 = area.y() + area.height() * row / n;
    const int y1 = area.y() + area.height() * (row + span) / n;
    return QRect(x0, y0, x1 - x0, y1 - y0);
}

}  // namespace

WallLayout WallLayout::Default(const QString& dvr) {
    WallLayout layout;
    // An empty name leaves all sixteen tiles empty.
    if (!dvr.isEmpty()) {
        for (int i = 0; i < 4; ++i) {
            // Tiles 0 to 3 get channels 1 to 4.
            layout.tiles[static_cast<size_t>(i)] = {dvr, i + 1};
        }
    }
    return layout;
}

int TileCount(WallGrid grid) {
    switch (grid) {
        case WallGrid::One:
            return 1;
        case WallGrid::TwoByTwo:
            return 4;
        case WallGrid::ThreeByThree:
            return 9;
        case WallGrid::FourByFour:
            return 16;
        case WallGrid::OnePlusFive:
            return 6;
    }
    // Reached only by a value outside the enumerators.
    return 1;
}

const char* GridName(WallGrid grid) {
    switch (grid) {
        case WallGrid::One:
            return "1";
        case WallGrid::TwoByTwo:
            return "2x2";
        case WallGrid::ThreeByThree:
            return "3x3";
        case WallGrid::FourByFour:
            return "4x4";
        case WallGrid::OnePlusFive:
            return "1+5";
    }
    return "1";
}

std::optional<WallGrid> GridNamed(const QString& name) {
    for (WallGrid grid : kWallGrids) {
        if (name == QLatin1String(GridName(grid))) {
            return grid;
        }
    }
    return std::nullopt;
}

std::vector<QRect> TileRects(WallGrid grid, const QRect& area) {
    std::vector<QRect> rects;
    if (grid == WallGrid::OnePlusFive) {
        // The large tile spans two of three columns and rows: with width 300, it covers 0 to 200.
        rects.push_back(Cell(area, 3, 0, 0, 2));
        rects.push_back(Cell(area, 3, 2, 0));
        rects.push_back(Cell(area, 3, 2, 1));
        for (int column = 0; column < 3; ++column) {
            rects.push_back(Cell(area, 3, column, 2));
        }
        return rects;
    }
    // FourByFour is the only grid left here, so it gets 4.
    const int n = grid == WallGrid::One            ? 1
                  : grid == WallGrid::TwoByTwo     ? 2
                  : grid == WallGrid::ThreeByThree ? 3
                                                   : 4;
    for (int row = 0; row < n; ++row) {
        for (int column = 0; column < n; ++column) {
            rects.push_back(Cell(area, n, column, row));
        }
    }
    return rects;
}

}  // namespace tavik::viewer
