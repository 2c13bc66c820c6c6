/*
 * Builds and runs the camera wall window: a toolbar with grid choices, saved layouts and a camera
 * pad, a splitter holding the DVR panel and a black grid area, and a message line that stays
 * hidden until something is told. Every tile is made once in the constructor and stays hidden
 * until placed. The DVR list comes from the ConfigStore and the layouts from WallLayoutFile, and
 * SaveFile writes them back. ApplyLayout hands each layout choice to its tile, PlaceTiles sizes
 * and shows the tiles of the current grid, and UpdateOnShow tells each tile whether it is seen.
 * Tile wake-ups are handled in passes paced to the screen's refresh, and every key acts on the
 * selected tile.
 */
#include "viewer/wall/WallWindow.h"

#include <QActionGroup>
#include <QComboBox>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QSplitter>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "platform/Log.h"
#include "viewer/ControlId.h"
#include "viewer/KeyHelpOverlay.h"
#include "viewer/KeyboardControl.h"
#include "viewer/Utf16QString.h"
#include "viewer/VideoArea.h"
#include "viewer/wall/WallSourcePanel.h"
#include "viewer/wall/WallTile.h"

namespace tavik::viewer {

namespace {

// The help text that Help() returns for KeyHelpOverlay; the grid line matches keyPressEvent, which
// maps Ctrl+digit by position in kWallGrids.
constexpr KeyCommand::HelpLine kWallHelp[] = {
    {"Click", "select a tile"},
    {"Arrow keys (hold)", "pan and tilt the tile's camera"},
    {"Page Up / Down (hold)", "zoom in / out"},
    {"Home", "auto focus"},
    {"1 ... 9", "channel of the tile's DVR"},
    {"C", "capture a picture"},
    {"L", "listen on / off"},
    {"T", "talk on / off"},
    {"R", "record on / off"},
    {"Enter or double-click", "enlarge the tile / back"},
    {"Ctrl+1 ... Ctrl+5", "grid 1, 2x2, 3x3, 4x4, 1+5"},
    {"F or F11", "full screen on / off (Esc leaves)"},
    {"+ / - or wheel", "zoom the picture in / out"},
    {"Drag", "move the zoomed picture"},
    {"0", "whole picture"},
    {"I", "statistics on / off"},
    {"F1 or ?", "these keys"},
};

constexpr int kDefaultWidth = 1024;
constexpr int kDefaultHeight = 640;
// The panel's starting width in the splitter; the grid area gets the rest of the default width,
// 1024 - 180 = 844.
constexpr int kPanelWidth = 180;
// Used when the screen is unknown or reports 1 Hz or less; passes then run about 1000 / 60 = 17 ms
// apart.
constexpr int kFallbackRefreshHz = 60;

}  // namespace

std::span<const KeyCommand::HelpLine> WallWindow::Help() {
    return kWallHelp;
}

WallWindow::WallWindow(AppPaths paths)
    : paths_(std::move(paths)), wakeNotifier_(wake_.Fd(), QSocketNotifier::Read) {
    setWindowTitle(QString::fromLatin1(kTitle));
    // Closing only hides the wall, so its tiles and their links outlive a close.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setFocusPolicy(Qt::StrongFocus);
    connect(&wakeNotifier_, &QSocketNotifier::activated, this, &WallWindow::OnWake);
    // Single-shot: RunPass arms it once per pass, and OnPaceTimer decides whether another pass
    // follows.
    passTimer_.setSingleShot(true);
    passTimer_.setTimerType(Qt::PreciseTimer);
    connect(&passTimer_, &QTimer::timeout, this, &WallWindow::OnPaceTimer);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    toolBar_ = new QToolBar(this);
    column->addWidget(toolBar_);
    splitter_ = new QSplitter(Qt::Horizontal, this);
    column->addWidget(splitter_, 1);
    // Tell finds this label by its object name.
    auto* messageLine = new QLabel(this);
    messageLine->setObjectName(QStringLiteral("message"));
    messageLine->setWordWrap(true);
    messageLine->hide();
    column->addWidget(messageLine);

    panel_ = new WallSourcePanel(splitter_);
    gridArea_ = new QWidget(splitter_);
    gridArea_->setAutoFillBackground(true);
    QPalette black = gridArea_->palette();
    black.setColor(QPalette::Window, Qt::black);
    gridArea_->setPalette(black);
    // Lets eventFilter re-place the tiles whenever the grid area is resized.
    gridArea_->installEventFilter(this);
    // Only the grid area, the splitter's second widget, takes extra width when the window grows.
    splitter_->setStretchFactor(1, 1);
    splitter_->setSizes({kPanelWidth, kDefaultWidth - kPanelWidth});

    // Each lambda captures its tile's fixed index. keyHelp_ is only made after this loop, which is
    // fine because onPressed runs only on a later press.
    for (size_t i = 0; i < tiles_.size(); ++i) {
        auto* tile = new WallTile(manager_, wake_, paths_, gridArea_);
        const int index = static_cast<int>(i);
        tile->onPressed = [this, index] {
            keyHelp_->hide();
            SelectTile(index);
        };
        tile->onDoubleClicked = [this, index] {
            SelectTile(index);
            ToggleEnlarged();
        };
        tile->onDropped = [this, index](const WallTileChoice& choice) {
            SelectTile(index);
            ShowOnTile(index, choice);
        };
        tile->onMenu = [this, index](const QPoint& pos) {
            SelectTile(index);
            OpenTileMenu(index, pos);
        };
        tile->onChannelCount = [this](const QString& dvr, int count) {
            panel_->SetChannelCount(dvr, count);
        };
        // Stays hidden until PlaceTiles places it in the grid.
        tile->hide();
        tiles_[i] = tile;
    }
    keyHelp_ = new KeyHelpOverlay(gridArea_, Help());
    keyHelp_->hide();
    // The window is the key target; picture keys such as zoom and full screen come back through
    // OnPictureKey.
    keyboard_ = new KeyboardControl(
        *this, keyHelp_, [this](KeyCommand::Kind kind) { OnPictureKey(kind); }, this);
    BuildToolBar();

    // A folder that cannot be made only means that snapshots fail later.
    paths_.CreatePictureFolder();
    dvrList_ = std::make_unique<DvrList>();
    store_ = std::make_unique<ConfigStore>(paths_.SetupFile(), dvrList_.get());
    store_->Load();
    QStringList names;
    // Store index 0 is not offered as a DVR, here or in DvrsByName and ReloadDvrs.
    for (int i = 1; i < store_->Count(); ++i) {
        names.push_back(FromUtf16(store_->NameAt(i)));
    }
    panel_->SetDvrs(names);

    WallLayoutFile::Loaded loaded = WallLayoutFile::Load(paths_.WallFile());
    layouts_ = std::move(loaded.layouts);
    // When false, SaveFile writes nothing for the rest of the session.
    mayWriteFile_ = loaded.mayWrite;
    if (!loaded.message.isEmpty()) {
        Tell(loaded.message);
    }
    // With no saved last layout, the default layout starts from the first DVR, or from an empty
    // name when there is none.
    layout_ = layouts_.hasLast ? layouts_.last
                               : WallLayout::Default(names.isEmpty() ? QString() : names.front());
    FillLayoutChoice();
    // No saved geometry, or geometry that Qt cannot restore, gives the default size.
    if (layouts_.window.isEmpty() || !restoreGeometry(layouts_.window)) {
        resize(kDefaultWidth, kDefaultHeight);
    }
    ApplyLayout();
    SelectTile(0);
}

// Saved first, while the layout and window state are still whole.
WallWindow::~WallWindow() {
    SaveFile();
    // The tiles go before the manager: each takes its link down.
    for (WallTile*& tile : tiles_) {
        delete tile;
        tile = nullptr;
    }
}

// Grid actions sit in an exclusive group; each one's data is its index in kWallGrids, which
// ApplyLayout reads back to check the action for the current grid.
void WallWindow::BuildToolBar() {
    toolBar_->setFocusPolicy(Qt::NoFocus);
    gridActions_ = new QActionGroup(this);
    for (size_t i = 0; i < kWallGrids.size(); ++i) {
        const WallGrid grid = kWallGrids[i];
        QAction* action = toolBar_->addAction(QString::fromLatin1(GridName(grid)));
        action->setCheckable(true);
        action->setData(static_cast<int>(i));
        action->setToolTip(QStringLiteral("Grid %1 (Ctrl+%2)")
                               .arg(QString::fromLatin1(GridName(grid)))
                               .arg(i + 1));
        gridActions_->addAction(action);
        connect(action, &QAction::triggered, this, [this, grid] { SetGrid(grid); });
    }
    toolBar_->addSeparator();
    layoutChoice_ = new QComboBox(toolBar_);
    layoutChoice_->setFocusPolicy(Qt::NoFocus);
    layoutChoice_->setMinimumContentsLength(12);
    layoutChoice_->setToolTip(QStringLiteral("Saved layouts"));
    toolBar_->addWidget(layoutChoice_);
    // Index 0 is the "(layouts)" placeholder and chooses nothing.
    connect(layoutChoice_, &QComboBox::activated, this, [this](int index) {
        if (index > 0) {
            ChooseLayout(layoutChoice_->itemText(index));
        }
    });
    QAction* save = toolBar_->addAction(QStringLiteral("Save layout..."));
    connect(save, &QAction::triggered, this, [this] { AskLayoutName(); });
    QAction* remove = toolBar_->addAction(QStringLiteral("Delete layout"));
    // Only a named layout can be deleted; if it was the last chosen one, lastName is cleared so
    // the box falls back to the placeholder, and the file is written.
    connect(remove, &QAction::triggered, this, [this] {
        const QString name =
            layoutChoice_->currentIndex() > 0 ? layoutChoice_->currentText() : QString();
        if (!name.isEmpty() && layouts_.named.erase(name) > 0) {
            if (layouts_.lastName == name) {
                layouts_.lastName.clear();
            }
            FillLayoutChoice();
            SaveFile();
        }
    });
    toolBar_->addSeparator();
    // The camera pad: each button moves the selected tile's camera from press to release.
    struct PadButton {
        const char* text;
        const char* tip;
        int id;
    };
    // The button's id becomes its object name, which PadButton looks up.
    static constexpr PadButton kPad[] = {
        {"\u25C0", "Pan left", ID_CAMERA_LEFT}, {"\u25B6", "Pan right", ID_CAMERA_RIGHT},
        {"\u25B2", "Tilt up", ID_CAMERA_UP},    {"\u25BC", "Tilt down", ID_CAMERA_DOWN},
        {"Zoom+", "Zoom in", ID_ZOOM_IN},       {"Zoom-", "Zoom out", ID_ZOOM_OUT},
        {"Focus+", "Focus in", ID_FOCUS_IN},    {"Focus-", "Focus out", ID_FOCUS_OUT},
        {"AF", "Auto focus", ID_AUTO_FOCUS},
    };
    for (const PadButton& pad : kPad) {
        auto* button = new QToolButton(toolBar_);
        button->setText(QString::fromUtf8(pad.text));
        button->setToolTip(QString::fromLatin1(pad.tip));
        button->setObjectName(QString::number(pad.id));
        toolBar_->addWidget(button);
        const int id = pad.id;
        // Press and release go through the window, so the release reaches the tile that got the
        // press.
        connect(button, &QToolButton::pressed, this, [this, id] { CameraKeyPressed(id); });
        connect(button, &QToolButton::released, this, [this, id] { CameraKeyReleased(id); });
    }
    // No toolbar child takes focus, so keys keep going to the window.
    for (QWidget* button : toolBar_->findChildren<QWidget*>()) {
        button->setFocusPolicy(Qt::NoFocus);
    }
}

QToolButton* WallWindow::PadButton(int id) const {
    return toolBar_->findChild<QToolButton*>(QString::number(id));
}

// findText gives -1 for a name not in the list and 0 would be the placeholder; in both cases the
// placeholder is shown.
void WallWindow::FillLayoutChoice() {
    layoutChoice_->clear();
    layoutChoice_->addItem(QStringLiteral("(layouts)"));
    for (const auto& named : layouts_.named) {
        layoutChoice_->addItem(named.first);
    }
    const int at = layoutChoice_->findText(layouts_.lastName);
    layoutChoice_->setCurrentIndex(at > 0 ? at : 0);
}

void WallWindow::AskLayoutName() {
    bool ok = false;
    // Proposes the last chosen name; cancel or a blank name saves nothing, and an existing name is
    // overwritten by SaveLayout.
    const QString name = QInputDialog::getText(this, QStringLiteral("Save layout"),
                                               QStringLiteral("Name of the layout:"),
                                               QLineEdit::Normal, layouts_.lastName, &ok)
                             .trimmed();
    if (ok && !name.isEmpty()) {
        SaveLayout(name);
    }
}

namespace {

// Where a DVR is reached: what tells a renamed DVR from a new one.
bool SameDvr(const DvrEntry& a, const DvrEntry& b) {
    // Compares how a DVR is reached, never its name.
    return a.address == b.address && a.port == b.port && a.connectType == b.connectType &&
           a.mac == b.mac && a.serverAddress == b.serverAddress;
}

}  // namespace

// Each DVR's first entry, keyed by name; items without entries are left out, and for a repeated
// name emplace keeps the first.
std::map<QString, DvrEntry> WallWindow::DvrsByName() const {
    std::map<QString, DvrEntry> dvrs;
    for (int i = 1; i < store_->Count(); ++i) {
        const DvrListItem* item = store_->ItemAt(i);
        if (item != nullptr && !item->entries.empty()) {
            dvrs.emplace(FromUtf16(store_->NameAt(i)), item->entries[0]);
        }
    }
    return dvrs;
}

void WallWindow::ReloadDvrs() {
    const std::map<QString, DvrEntry> before = DvrsByName();
    store_->Load();
    const std::map<QString, DvrEntry> after = DvrsByName();
    QStringList names;
    for (int i = 1; i < store_->Count(); ++i) {
        names.push_back(FromUtf16(store_->NameAt(i)));
    }
    panel_->SetDvrs(names);
    // A DVR that has gone, where exactly one new one is reached the same way, was renamed:
    // the layouts follow it.
    bool renamed = false;
    // Example: before has A, after has B instead, and B is reached just like A, so A is renamed to
    // B in every layout. Only names that are new after the reload can match, and with two such
    // matches nothing is renamed.
    for (const auto& [oldName, entry] : before) {
        if (after.count(oldName) != 0) {
            continue;
        }
        QString newName;
        int matches = 0;
        for (const auto& [name, candidate] : after) {
            if (before.count(name) == 0 && SameDvr(entry, candidate)) {
                newName = name;
                ++matches;
            }
        }
        if (matches == 1) {
            RenameInLayouts(oldName, newName);
            renamed = true;
        }
    }
    // Written only when a rename changed a layout.
    if (renamed) {
        SaveFile();
    }
    // A DVR moved or deleted: each tile follows its entry as it is now.
    ApplyLayout();
}

// Changes the current and the named layouts; layouts_.last is not touched because SaveFile
// overwrites it from layout_.
void WallWindow::RenameInLayouts(const QString& from, const QString& to) {
    const auto rename = [&](WallLayout& layout) {
        for (WallTileChoice& choice : layout.tiles) {
            if (choice.dvr == from) {
                choice.dvr = to;
            }
        }
    };
    rename(layout_);
    for (auto& named : layouts_.named) {
        rename(named.second);
    }
}

// Returns false, changing nothing, for an unknown name; otherwise copies the layout and leaves any
// enlarged tile.
bool WallWindow::ChooseLayout(const QString& name) {
    const auto found = layouts_.named.find(name);
    if (found == layouts_.named.end()) {
        return false;
    }
    layout_ = found->second;
    layouts_.lastName = name;
    enlarged_ = -1;
    FillLayoutChoice();
    ApplyLayout();
    return true;
}

bool WallWindow::SaveLayout(const QString& name) {
    // An existing layout of that name is replaced.
    layouts_.named[name] = layout_;
    layouts_.lastName = name;
    FillLayoutChoice();
    return SaveFile();
}

bool WallWindow::SaveFile() {
    // With writing forbidden, not even the last layout or the window geometry is kept.
    if (!mayWriteFile_) {
        return false;
    }
    layouts_.last = layout_;
    layouts_.hasLast = true;
    // The place of the window as it is when not full screen.
    if (!fullScreen_) {
        layouts_.window = saveGeometry();
    }
    paths_.CreateConfigFolder();
    QString error;
    if (!WallLayoutFile::Save(paths_.WallFile(), layouts_, &error)) {
        Tell(QStringLiteral("The layouts could not be saved: %1.").arg(error));
        return false;
    }
    return true;
}

// Leaves any enlarged tile; a selection beyond the new grid moves to the first tile, e.g. selected
// 5 with a 4-tile grid gives 0. SelectTile reads layout_.grid, so the grid must be set first.
void WallWindow::SetGrid(WallGrid grid) {
    layout_.grid = grid;
    enlarged_ = -1;
    if (selected_ >= TileCount(grid)) {
        SelectTile(0);
    }
    ApplyLayout();
}

// Kept in layout_ so the choice is saved. Which tiles are placed does not change here, so no
// PlaceTiles.
void WallWindow::ShowOnTile(int index, const WallTileChoice& choice) {
    if (index < 0 || index >= WallLayout::kMaxTiles) {
        return;
    }
    layout_.tiles[static_cast<size_t>(index)] = choice;
    tiles_[static_cast<size_t>(index)]->Show(choice, EntryFor(choice.dvr));
}

// Only tiles of the current grid can be selected; every tile is told whether it is the one.
void WallWindow::SelectTile(int index) {
    if (index < 0 || index >= TileCount(layout_.grid)) {
        return;
    }
    selected_ = index;
    for (size_t i = 0; i < tiles_.size(); ++i) {
        tiles_[i]->SetSelected(static_cast<int>(i) == index);
    }
}

void WallWindow::ToggleEnlarged() {
    // -1 means no tile enlarged; otherwise the selected tile fills the grid area.
    enlarged_ = enlarged_ >= 0 ? -1 : selected_;
    PlaceTiles();
}

void WallWindow::ToggleFullScreen() {
    if (fullScreen_) {
        LeaveFullScreen();
        return;
    }
    fullScreen_ = true;
    // Restored by LeaveFullScreen.
    normalGeometry_ = geometry();
    // The tiles alone over the whole screen.
    toolBar_->hide();
    panel_->hide();
    // Also where no window manager sizes full screen windows.
    if (const QScreen* shown = screen()) {
        setGeometry(shown->geometry());
    }
    showFullScreen();
}

void WallWindow::LeaveFullScreen() {
    if (!fullScreen_) {
        return;
    }
    fullScreen_ = false;
    // Back to normal state first, so the saved geometry is not overridden by full screen.
    showNormal();
    setGeometry(normalGeometry_);
    toolBar_->show();
    panel_->show();
}

void WallWindow::SetUnseenLimit(int ms) {
    for (WallTile* tile : tiles_) {
        tile->SetUnseenLimit(ms);
    }
}

// Empty or unknown names, and DVRs without entries, give nullopt, which the tile shows as not in
// the list.
std::optional<DvrEntry> WallWindow::EntryFor(const QString& dvr) {
    int index = 0;
    if (dvr.isEmpty() || !store_->FindIndex(ToUtf16(dvr), &index)) {
        return std::nullopt;
    }
    const DvrListItem* item = store_->ItemAt(index);
    if (item == nullptr || item->entries.empty()) {
        return std::nullopt;
    }
    return item->entries[0];
}

void WallWindow::ApplyLayout() {
    for (QAction* action : gridActions_->actions()) {
        action->setChecked(kWallGrids[static_cast<size_t>(action->data().toInt())] == layout_.grid);
    }
    // Every tile, placed or not, gets its choice; hidden tiles are not on show, so they make no
    // link.
    for (size_t i = 0; i < tiles_.size(); ++i) {
        tiles_[i]->Show(layout_.tiles[i], EntryFor(layout_.tiles[i].dvr));
    }
    PlaceTiles();
}

void WallWindow::PlaceTiles() {
    const int count = TileCount(layout_.grid);
    // An enlarged index beyond a smaller grid is dropped.
    if (enlarged_ >= count) {
        enlarged_ = -1;
    }
    const std::vector<QRect> rects = TileRects(layout_.grid, gridArea_->rect());
    for (int i = 0; i < WallLayout::kMaxTiles; ++i) {
        WallTile* tile = tiles_[static_cast<size_t>(i)];
        const bool placed = i < count && (enlarged_ < 0 || enlarged_ == i);
        if (placed) {
            // A pixel of black between tiles.
            tile->setGeometry(enlarged_ == i
                                  ? gridArea_->rect()
                                  : rects[static_cast<size_t>(i)].adjusted(0, 0, -1, -1));
        }
        tile->setVisible(placed);
    }
    keyHelp_->setGeometry(gridArea_->rect());
    // Kept above the tiles.
    keyHelp_->raise();
    UpdateOnShow();
}

void WallWindow::UpdateOnShow() {
    // A tile is seen only while the window is visible and not minimised and the tile itself is not
    // hidden, whether because it is outside the grid or behind an enlarged tile.
    const bool seen = isVisible() && !isMinimized();
    for (WallTile* tile : tiles_) {
        tile->SetOnShow(seen && !tile->isHidden());
    }
}

// Reached only while the notifier is enabled, which OnPaceTimer allows only after a refresh with
// nothing posted.
void WallWindow::OnWake() {
    // The pacing timer had gone idle, so a whole refresh has passed since the last pass.
    RunPass();
}

void WallWindow::RunPass() {
    // Cleared before the tiles look: what is posted while they do is the next pass's.
    wake_.Clear();
    ++passes_;
    for (WallTile* tile : tiles_) {
        tile->OnWake();
    }
    // Until the screen's next refresh, posts only raise the signal's flag and wake nobody:
    // the pacing timer then runs the next pass for everything they posted together.
    const QScreen* screen = this->screen();
    // Example: 60 Hz gives lround(16.67) = 17 ms, 144 Hz gives 7 ms; max keeps at least 1 ms for
    // very high rates.
    const double hz =
        screen != nullptr && screen->refreshRate() > 1 ? screen->refreshRate() : kFallbackRefreshHz;
    // The notifier stays off until OnPaceTimer finds a pass with nothing pending.
    wakeNotifier_.setEnabled(false);
    passTimer_.start(std::max(1, static_cast<int>(std::lround(1000.0 / hz))));
}

void WallWindow::OnPaceTimer() {
    if (wake_.Pending()) {
        RunPass();
        return;
    }
    // Nothing came for a whole refresh: the next post wakes the GUI thread itself. One that
    // came since the look above has left the descriptor readable, which wakes it at once.
    wakeNotifier_.setEnabled(true);
}

WallTile* WallWindow::SelectedTile() const {
    return tiles_[static_cast<size_t>(selected_)];
}

// The pressed tile is remembered by key, so its release reaches it even if the selection changes
// while the key is held.
void WallWindow::CameraKeyPressed(int id) {
    WallTile* tile = SelectedTile();
    tile->CameraKeyPressed(id);
    pressedTiles_[id] = tile;
}

void WallWindow::CameraKeyReleased(int id) {
    const auto pressed = pressedTiles_.find(id);
    if (pressed != pressedTiles_.end()) {
        pressed->second->CameraKeyReleased(id);
        pressedTiles_.erase(pressed);
    }
}

// Every tile, not just the selected one, since keys may be held on several.
void WallWindow::ReleaseCameraKeys() {
    for (WallTile* tile : tiles_) {
        tile->ReleaseCameraKeys();
    }
    pressedTiles_.clear();
}

void WallWindow::ChannelKey(int channel) {
    const WallTileChoice& shown = layout_.tiles[static_cast<size_t>(selected_)];
    // Keeps the tile's DVR and changes only its channel; e.g. on a 4-channel DVR, key 6 is
    // ignored, and a tile showing nothing ignores all.
    if (!shown.empty() && channel >= 1 && channel <= panel_->ChannelsOf(shown.dvr)) {
        ShowOnTile(selected_, {shown.dvr, channel});
    }
}

void WallWindow::RequestSnapshot() {
    SelectedTile()->RequestSnapshot();
}

void WallWindow::ToggleListen() {
    SelectedTile()->ToggleListen();
}

void WallWindow::ToggleTalk() {
    SelectedTile()->ToggleTalk();
}

void WallWindow::ToggleRecording() {
    SelectedTile()->ToggleRecording();
}

void WallWindow::OnPictureKey(KeyCommand::Kind kind) {
    using Kind = KeyCommand::Kind;
    VideoArea* video = SelectedTile()->video();
    switch (kind) {
        case Kind::FullScreen:
            ToggleFullScreen();
            break;
        // One Esc first leaves full screen, a second one leaves the enlarged tile.
        case Kind::LeaveFullScreen:
            if (fullScreen_) {
                LeaveFullScreen();
            } else if (enlarged_ >= 0) {
                ToggleEnlarged();
            }
            break;
        // Zoom and whole-picture act on the selected tile's video area only.
        case Kind::ZoomIn:
            video->ZoomAtCentre(VideoArea::kZoomStep);
            break;
        case Kind::ZoomOut:
            video->ZoomAtCentre(1.0 / VideoArea::kZoomStep);
            break;
        case Kind::WholePicture:
            video->ResetZoom();
            break;
        case Kind::Statistics:
            SelectedTile()->ToggleStatistics();
            break;
        // Other kinds are handled by the KeyboardControl itself, not here.
        default:
            break;
    }
}

void WallWindow::OpenTileMenu(int index, const QPoint& pos) {
    WallTile* tile = tiles_[static_cast<size_t>(index)];
    // A fresh menu each time, deleted when it closes.
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QMenu* show = menu->addMenu(QStringLiteral("Show"));
    // One submenu per DVR in the panel, with as many channels as the panel knows for it; a DVR
    // with no known count gets an empty submenu.
    for (int i = 0; i < panel_->topLevelItemCount(); ++i) {
        const QString dvr = panel_->topLevelItem(i)->text(0);
        QMenu* channels = show->addMenu(dvr);
        for (int channel = 1; channel <= panel_->ChannelsOf(dvr); ++channel) {
            QAction* action = channels->addAction(QStringLiteral("Channel %1").arg(channel));
            connect(action, &QAction::triggered, this, [this, index, dvr, channel] {
                ShowOnTile(index, {dvr, channel});
            });
        }
    }
    QAction* clear = menu->addAction(QStringLiteral("Clear"));
    // Clear is offered only for a tile that shows something.
    clear->setEnabled(!tile->choice().empty());
    connect(clear, &QAction::triggered, this, [this, index] { ShowOnTile(index, {}); });
    menu->addSeparator();
    QAction* record = menu->addAction(tile->recording() ? QStringLiteral("Stop recording")
                                                        : QStringLiteral("Start recording"));
    record->setEnabled(tile->CanToggleRecording());
    // Captures the tile pointer itself; tiles live as long as the window.
    connect(record, &QAction::triggered, this, [tile] { tile->ToggleRecording(); });
    QAction* enlarge = menu->addAction(enlarged_ >= 0 ? QStringLiteral("Back to the grid")
                                                      : QStringLiteral("Enlarge"));
    connect(enlarge, &QAction::triggered, this, [this] { ToggleEnlarged(); });
    // No nested event loop: pictures keep coming while it is open.
    menu->popup(tile->mapToGlobal(pos));
}

void WallWindow::Tell(const QString& message) {
    message_ = message;
    LogError("viewer: %s", message.toLocal8Bit().constData());
    // The label was given this object name in the constructor; an empty message hides it.
    auto* line = findChild<QLabel*>(QStringLiteral("message"));
    line->setText(message);
    line->setVisible(!message.isEmpty());
}

bool WallWindow::keyHelpShown() const {
    return keyHelp_->isVisible();
}

void WallWindow::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    // Keypad is ignored, so both Enter keys count as plain.
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    // Enlarges or restores the selected tile; not on auto-repeat, so holding Enter does not flip
    // it back and forth, and not while help is showing.
    if (!event->isAutoRepeat() && plain && (key == Qt::Key_Return || key == Qt::Key_Enter) &&
        !keyHelp_->isVisible()) {
        ToggleEnlarged();
        return;
    }
    // Ctrl+1 gives kWallGrids[0] and so on; digits beyond the grids fall through to the keyboard
    // control.
    if (!event->isAutoRepeat() && (event->modifiers() & Qt::ControlModifier) != 0 &&
        key >= Qt::Key_1 && key < Qt::Key_1 + static_cast<int>(kWallGrids.size())) {
        SetGrid(kWallGrids[static_cast<size_t>(key - Qt::Key_1)]);
        return;
    }
    // What the keyboard control does not take goes to QWidget.
    if (!keyboard_->OnKey(*event, true, false)) {
        QWidget::keyPressEvent(event);
    }
}

void WallWindow::keyReleaseEvent(QKeyEvent* event) {
    if (!keyboard_->OnKey(*event, false, false)) {
        QWidget::keyReleaseEvent(event);
    }
}

void WallWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Minimising or restoring changes which tiles are seen.
    if (event->type() == QEvent::WindowStateChange) {
        UpdateOnShow();
    } else if (event->type() == QEvent::ActivationChange && !isActiveWindow()) {
        // A held key's release goes to the window that has the keyboard now.
        keyboard_->OnKeyboardLost();
    }
}

void WallWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Focus on the window so keys reach keyPressEvent.
    setFocus();
    UpdateOnShow();
}

void WallWindow::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    UpdateOnShow();
}

void WallWindow::closeEvent(QCloseEvent* event) {
    // Closed, the wall is only hidden: its tiles close their links once unseen long enough.
    SaveFile();
    QWidget::closeEvent(event);
}

bool WallWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == gridArea_ && event->type() == QEvent::Resize) {
        PlaceTiles();
    }
    // Passes the event on, so the grid area still gets its resize.
    return QWidget::eventFilter(watched, event);
}

}  // namespace tavik::viewer
