// The camera wall: a resizable window of many tiles, each one channel of one DVR over a
// link of its own (WallTile), all in one LinkManager. A toolbar switches the grid (1, 2x2,
// 3x3, 4x4, 1+5) and the named layouts, and holds the camera pad; the side panel
// (WallSourcePanel) lists the DVRs and their channels, to drag onto a tile; a tile's menu
// shows a channel or clears it. A click selects a tile, on which the pad and the keys act
// as in the window (camera, listen, talk, capture, record, statistics, zoom); Enter or a
// double-click enlarges it over the whole wall and back; F11 shows the wall full screen.
// The layouts, the one on show and the window's place live in the layouts file
// (WallLayoutFile); the DVR list is read from setup.bin and never written.
//
// GUI thread only. The tiles' threads wake it through one WakeSignal, and one pass then
// takes every tile's pictures, at most once per screen refresh, so the tiles repaint
// together.
#pragma once

#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>

#include <array>
#include <map>
#include <memory>
#include <optional>

#include "config/AppPaths.h"
#include "config/ConfigStore.h"
#include "config/DvrList.h"
#include "link/LinkManager.h"
#include "viewer/KeyCommand.h"
#include "viewer/KeyTarget.h"
#include "viewer/WakeSignal.h"
#include "viewer/wall/WallLayout.h"
#include "viewer/wall/WallLayoutFile.h"

class QActionGroup;
class QComboBox;
class QSplitter;
class QToolBar;
class QToolButton;

namespace tavik::viewer {

class KeyHelpOverlay;
class KeyboardControl;
class WallSourcePanel;
class WallTile;

class WallWindow : public QWidget, public KeyTarget {
    Q_OBJECT

public:
    static constexpr const char* kTitle = "Tavik Viewer - Wall";

    explicit WallWindow(AppPaths paths);
    // The layout on show and the window's place saved; every tile's link taken down.
    ~WallWindow() override;

    // The DVR list read again from setup.bin (the configuration dialog changed it). A DVR
    // renamed there (gone, and one new name reached the same way) is followed by every
    // layout's tiles.
    void ReloadDvrs();
    // Shows the layout saved as name; false when there is none.
    bool ChooseLayout(const QString& name);
    // The layout on show saved as name, and the file written; false with a message shown
    // when it could not be.
    bool SaveLayout(const QString& name);
    void SetGrid(WallGrid grid);
    // What tile index (0-based) shows; an empty choice clears it.
    void ShowOnTile(int index, const WallTileChoice& choice);
    void SelectTile(int index);
    // Enlarges the selected tile over the whole wall, or brings the grid back.
    void ToggleEnlarged();
    // Full screen: the tiles alone over the whole screen, toolbar and panel hidden.
    void ToggleFullScreen();
    void LeaveFullScreen();
    bool fullScreen() const { return fullScreen_; }
    // How long a tile not on show keeps its link.
    void SetUnseenLimit(int ms);
    // Writes the layouts file now, the layout on show as the last one.
    bool SaveFile();

    const WallLayout& layout() const { return layout_; }
    const WallLayouts& layouts() const { return layouts_; }
    WallTile* tile(int index) const { return tiles_[static_cast<size_t>(index)]; }
    int selected() const { return selected_; }
    int enlarged() const { return enlarged_; }
    WallSourcePanel* sourcePanel() const { return panel_; }
    QWidget* gridArea() const { return gridArea_; }
    LinkManager& linkManager() { return manager_; }
    bool keyHelpShown() const;
    // The toolbar's camera pad button standing for camera button id (ControlId), or null.
    QToolButton* PadButton(int id) const;
    // What the user was told last (a layouts file set aside, a save that failed).
    const QString& message() const { return message_; }
    // Update passes run so far: each takes what every tile posted.
    uint64_t passes() const { return passes_; }

    // KeyTarget: the selected tile's.
    void CameraKeyPressed(int id) override;
    void CameraKeyReleased(int id) override;
    void ReleaseCameraKeys() override;
    void ChannelKey(int channel) override;
    void RequestSnapshot() override;
    void ToggleListen() override;
    void ToggleTalk() override;
    void ToggleRecording() override;

    // The wall's keys, for its help.
    static std::span<const KeyCommand::HelpLine> Help();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildToolBar();
    void OnWake();
    void RunPass();
    std::map<QString, DvrEntry> DvrsByName() const;
    void RenameInLayouts(const QString& from, const QString& to);
    void OnPaceTimer();
    void ApplyLayout();
    void PlaceTiles();
    // Tells each tile whether it is seen now.
    void UpdateOnShow();
    std::optional<DvrEntry> EntryFor(const QString& dvr);
    void OnPictureKey(KeyCommand::Kind kind);
    void OpenTileMenu(int index, const QPoint& pos);
    void AskLayoutName();
    void FillLayoutChoice();
    void Tell(const QString& message);
    WallTile* SelectedTile() const;

    const AppPaths paths_;
    std::unique_ptr<DvrList> dvrList_;
    std::unique_ptr<ConfigStore> store_;  // read only: the window owns setup.bin
    LinkManager manager_;
    WakeSignal wake_;
    QSocketNotifier wakeNotifier_;  // off from a pass until the pacing timer finds nothing
    QTimer passTimer_;              // paces the passes: one a screen refresh at most
    uint64_t passes_ = 0;

    WallLayouts layouts_;
    bool mayWriteFile_ = true;  // false when a bad file could not be set aside
    WallLayout layout_;         // on show
    std::array<WallTile*, WallLayout::kMaxTiles> tiles_{};  // children of gridArea_
    int selected_ = 0;
    int enlarged_ = -1;  // the tile over the whole wall; -1: none
    // The tile each held camera key's press went to.
    std::map<int, WallTile*> pressedTiles_;

    QToolBar* toolBar_ = nullptr;
    QActionGroup* gridActions_ = nullptr;
    QComboBox* layoutChoice_ = nullptr;
    QSplitter* splitter_ = nullptr;
    WallSourcePanel* panel_ = nullptr;
    QWidget* gridArea_ = nullptr;
    KeyHelpOverlay* keyHelp_ = nullptr;
    KeyboardControl* keyboard_ = nullptr;
    QString message_;
    bool fullScreen_ = false;
    QRect normalGeometry_;  // while full screen: where the window was
};

}  // namespace tavik::viewer
