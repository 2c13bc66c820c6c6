// One tile of the camera wall: one channel of one DVR over a link of its own. It holds the
// connection in the wall's LinkManager, a LinkSupervisor that logs in, selects the channel
// and makes the link again when it is lost, a display pass (PresentationLoop) converting
// each picture once, straight to the tile's size on screen, and a mailbox of its own. Its
// picture keeps its shape with black bars, the caption (DVR name, channel, date and time)
// over its bottom edge, and while there is no picture a one-line state over it. A DVR of
// connect type MAC is looked up through its IP server first (MacLookup).
//
// A tile not on show (another grid, a minimised wall, behind an enlarged tile) decodes and
// draws nothing; it keeps its link for a while (SetUnseenLimit), then closes it; shown
// again, it makes it again.
//
// GUI thread only. The display thread and the supervisor post to the mailbox and wake
// the wall through the WakeSignal it shares among its tiles; the wall then calls OnWake
// for every tile in one pass.
#pragma once

#include <QImage>
#include <QTimer>
#include <QWidget>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "config/AppPaths.h"
#include "config/DvrEntry.h"
#include "link/LinkManager.h"
#include "link/LinkSupervisor.h"
#include "viewer/DisplayMailbox.h"
#include "viewer/MacLookup.h"
#include "viewer/PresentationLoop.h"
#include "viewer/RecordingControl.h"
#include "viewer/RecordingView.h"
#include "viewer/ShowGate.h"
#include "viewer/StatisticsSampler.h"
#include "viewer/WakeSignal.h"
#include "viewer/WantedView.h"
#include "viewer/wall/WallLayout.h"

namespace tavik::viewer {

class StatisticsOverlay;
class VideoArea;

class WallTile : public QWidget, public RecordingView {
    Q_OBJECT

public:
    static constexpr int kDefaultUnseenLimitMs = 30000;
    // A DVR not reached at all is tried again after this long.
    static constexpr int kUnreachedRetryMs = 5000;

    static constexpr const char* kConnecting = "Connecting...";
    static constexpr const char* kRefused = "Login refused";
    static constexpr const char* kNoDvr = "No DVR";
    // Each followed by " - retry in N s..." while the tile waits to try again.
    static constexpr const char* kUnreached = "DVR not reached";
    static constexpr const char* kLookupFailed = "IP server lookup failed";

    // manager, wake and paths outlive the tile.
    WallTile(LinkManager& manager, WakeSignal& wake, const AppPaths& paths, QWidget* parent);
    ~WallTile() override;  // the link stopped

    // What the tile shows: choice's channel of entry (null: the DVR is not in the list).
    // Another DVR, entry or channel takes the old link down and, while the tile is on
    // show, makes the new one.
    void Show(const WallTileChoice& choice, const std::optional<DvrEntry>& entry);
    const WallTileChoice& choice() const { return choice_; }
    // Whether the tile is seen (its grid shows it, nothing covers it, the wall is not
    // minimised).
    void SetOnShow(bool onShow);
    void SetUnseenLimit(int ms);
    void SetSelected(bool selected);
    bool selected() const { return selected_; }

    // What the display thread, the supervisor and the lookup posted; the wall calls it for
    // every tile at each wake.
    void OnWake();

    bool linked() const { return supervisor_ != nullptr; }
    uint32_t connectionId() const { return id_; }
    // The one-line state over the tile; empty while a picture shows.
    const QString& stateText() const { return state_; }
    const QString& caption() const { return caption_; }
    int channelCount() const { return channelCount_; }
    VideoArea* video() const { return video_; }
    StatisticsOverlay* statisticsOverlay() const { return statisticsOverlay_; }
    bool recording() const { return recordingControl_.recording(); }
    bool CanToggleRecording() { return recordingControl_.CanToggle(); }

    // What the keys do to the tile, as in the window (KeyTarget), on its DVR and channel.
    void CameraKeyPressed(int button);
    void CameraKeyReleased(int button);
    void ReleaseCameraKeys();
    void RequestSnapshot() { snapshotRequested_ = true; }
    void ToggleListen();
    void ToggleTalk();
    void ToggleRecording() { recordingControl_.Toggle(); }
    void ToggleStatistics();

    // RecordingView
    void ShowRecording(bool recording, const QString& text) override;

    // A channel count came for the DVR the tile shows.
    std::function<void(const QString& dvr, int count)> onChannelCount;
    // A new picture is on show.
    std::function<void()> onPicture;
    // A press on the tile (which selects it), a double-click, a channel dropped on it,
    // its menu asked for at pos (the tile's coordinates).
    std::function<void()> onPressed;
    std::function<void()> onDoubleClicked;
    std::function<void(const WallTileChoice& choice)> onDropped;
    std::function<void(const QPoint& pos)> onMenu;

    // What a dragged channel carries: its DVR's name and its number.
    static constexpr const char* kChannelMime = "application/x-tavik-channel";
    static QByteArray EncodeChannel(const WallTileChoice& choice);
    static std::optional<WallTileChoice> DecodeChannel(const QByteArray& data);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void Connect();
    void ConnectTo(const DvrEntry& entry);
    void Disconnect();
    void FinishLookup(const MacLookup::Result& result);
    void SetState(const QString& text);
    // what, and the seconds until the DVR is tried again, counting down.
    void StartRetry(const char* what);
    void ShowRetry();

    LinkManager& manager_;
    const AppPaths& paths_;
    WakeSignal& wake_;
    WallTileChoice choice_;
    std::optional<DvrEntry> entry_;
    bool onShow_ = false;
    bool selected_ = false;

    VideoArea* video_ = nullptr;                      // child
    QWidget* overlay_ = nullptr;                      // child of video_: state, frame, record dot
    StatisticsOverlay* statisticsOverlay_ = nullptr;  // child of video_; hidden until I

    uint32_t id_ = 0;  // the connection, while linked or looking up
    DisplayMailbox mailbox_;
    std::array<QImage, DisplayMailbox::kBuffers> pictures_;  // over the mailbox's rows
    WantedView wantedView_;                                  // set here, read by the display thread
    ShowGate gate_;  // open exactly while on show; the display thread waits on it
    std::atomic<bool> snapshotRequested_{false};
    StatisticsSampler statistics_;
    std::unique_ptr<PresentationLoop> presentation_;  // exactly while linked
    std::unique_ptr<LinkSupervisor> supervisor_;      // exactly while linked
    std::unique_ptr<MacLookup> lookup_;               // exactly while a lookup runs
    RecordingControl recordingControl_;
    QTimer unseenTimer_;                  // runs while not on show and linked
    QTimer retryTimer_;                   // runs while a DVR not reached waits to be tried again
    QTimer countdown_;                    // ticks each second while retryTimer_ runs
    const char* retryWhat_ = kUnreached;  // why it waits

    QString state_;
    QString caption_;
    int channelCount_ = 0;
    bool listening_ = false;
    bool talking_ = false;
    // The held camera keys: by camera, the key (its button's id) that moved it last.
    std::map<int, int> keyMoves_;
};

}  // namespace tavik::viewer
