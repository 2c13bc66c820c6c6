// The main window's controller: owns the DVR list and its store, the LinkManager, the
// link supervisor with its display thread, and the IP-server lookup; runs start-up,
// connect, disconnect, the skin repaint and shutdown; acts on the control panel (drop-down
// lists, camera buttons, channel choice, listen, talk, Capture) and the keys that stand
// for its buttons; records the live stream on request; and carries what the display
// thread and the supervisor post to the window. While connected, the supervisor makes
// the link again when it is lost, with the channel, listening and talk-back restored, and
// says so in the status line.
//
// GUI thread only. The display thread, the supervisor and the lookup never call in here:
// they leave their results in a DisplayMailbox or a MacLookup and wake the GUI thread
// through a WakeSignal, whose descriptor a QSocketNotifier watches. Nothing here waits
// for the GUI thread, so a disconnect cannot deadlock with a post.
#pragma once

#include <QImage>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "config/AppPaths.h"
#include "config/ConfigStore.h"
#include "config/DvrList.h"
#include "link/LinkManager.h"
#include "link/LinkSupervisor.h"
#include "viewer/DisplayMailbox.h"
#include "viewer/KeyTarget.h"
#include "viewer/MacLookup.h"
#include "viewer/PresentationLoop.h"
#include "viewer/RecordingControl.h"
#include "viewer/StatisticsSampler.h"
#include "viewer/ViewerView.h"
#include "viewer/WakeSignal.h"
#include "viewer/WantedView.h"

namespace tavik::viewer {

class ViewerController : public QObject, public KeyTarget {
    Q_OBJECT

public:
    // The viewer's one connection.
    static constexpr uint32_t kConnectionId = 1;

    // How a lost link is handled; taken at each connect.
    struct LinkPolicy {
        bool reconnect = true;  // false: a loss is only said in the status line
        // Pause before the next attempt after failures attempts since the last login.
        uint32_t (*retryDelaySeconds)(uint32_t failures) = &LinkSupervisor::RetryDelaySeconds;
        // Each picture shown as soon as its last byte is in (LinkManager::SetLowLatency)
        // rather than once the next frame has come.
        bool lowLatency = false;
    };

    ViewerController(AppPaths paths, ViewerView& view);
    // Shuts down if that has not been done.
    ~ViewerController() override;

    // Start-up's share of the controller, in order: the Picture folder, the DVR list
    // filled from setup.bin, the LinkManager.
    void StartUp();
    // Puts the names of the DVR list (without the template) into the view's list, and
    // the first of them into the DVR field.
    void FillDvrList();
    // Connect: disconnects while connected, else connects.
    void ToggleConnection();
    void ConnectDvr();
    // Stops the display thread and tears the connection down; returns within a moment
    // even while the connection is still being made.
    void DisconnectDvr();
    // The skin bitmaps again; while not connected also the placeholder and "Ready...".
    void RepaintSkin();
    // Capture: the next good picture is saved as a JPEG file.
    void RequestSnapshot() override;
    void SetLinkPolicy(const LinkPolicy& policy) { linkPolicy_ = policy; }
    // Which part of the picture the display thread converts, at which size.
    void SetWantedView(const WantedView::View& view) { wantedView_.Set(view); }
    // The statistics overlay's figures since the last call.
    StatisticsFigures SampleStatistics();
    void RestartStatistics() { statistics_.Restart(); }

    // A left-button press or release on the window's control id (ControlId), or on
    // anything else of the window or its dialogs (id 0), before the control sees it. The
    // drop-down buttons open and close their lists; any other press closes both; the
    // camera buttons move the camera (zoom, focus) from press to release: the release
    // stops the camera that the press moved, also when another channel was chosen since.
    void PointerPressed(int id);
    void PointerReleased(int id);
    // A line of the DVR list tapped (-1: none): its text goes into the DVR field and the
    // list closes; the DVR is connected only by Connect.
    void DvrChosen(int line, const QString& text);
    // A line of the channel list tapped (-1: none): line i is channel i + 1, which the DVR
    // is asked to show and whose camera the camera buttons steer from now on.
    void ChannelChosen(int line, const QString& text);
    // The listen and talk switches; nothing while not connected.
    void ToggleListen() override;
    void ToggleTalk() override;
    // A key standing for camera button id pressed or released (its repeats are not
    // reported): the button's command from press to release, on the camera of the
    // channel shown at the press, also when another was chosen meanwhile. Only the
    // release of the key that moved a camera last stops it, so a second key pressed
    // meanwhile keeps its move.
    void CameraKeyPressed(int id) override;
    void CameraKeyReleased(int id) override;
    // The window lost the keyboard, so the held camera keys' releases will not come: the
    // cameras they move are stopped now.
    void ReleaseCameraKeys() override;
    // R and the video area's menu: starts recording the live stream into the Video
    // folder, or stops it. Nothing while not connected, nor while the link is down and
    // being made again. A recording goes on over a lost link: the loss closes its file
    // properly, and once the link is made again the next file begins at its first key
    // frame. It ends with Disconnect, a link given up for good, or a failure, which the
    // status line then tells; live pictures go on.
    void ToggleRecording() override { recordingControl_.Toggle(); }
    // Whether ToggleRecording would do something now.
    bool CanToggleRecording() { return recordingControl_.CanToggle(); }
    bool recording() const { return recordingControl_.recording(); }
    // Key 1 to 9: channel n, as if line n - 1 of the channel list were tapped; nothing
    // when the list has no such line.
    void ChannelKey(int channel) override;
    // setup.bin saved, the connection torn down, the list and the LinkManager freed.
    void Shutdown();

    bool connected() const { return supervisor_ != nullptr; }
    bool lookingUp() const { return lookup_ != nullptr; }
    bool snapshotPending() const { return snapshotRequested_.load(); }
    int channelCount() const { return channelCount_; }
    const AppPaths& paths() const { return paths_; }
    ConfigStore* store() { return store_.get(); }
    LinkManager* linkManager() { return linkManager_.get(); }

signals:
    // A new picture has been handed to the view.
    void PictureShown();

private:
    // Stops the supervisor (the display thread first, then the link), then removes
    // connection 1; nothing when not connected.
    void EndConnection();
    void OnWake();
    void FinishLookup(const MacLookup::Result& result);
    void ConnectTo(const DvrEntry& entry);
    void ShowStatus(const char* text);
    bool MakePictureBuffers();
    void CloseDropDownLists();
    // The press command of camera button id, on camera; false for ids of other controls.
    bool MoveCamera(int id, int camera);
    // Through the supervisor, which sends it once the link is back when it cannot go now.
    void StopCamera(int camera);

    const AppPaths paths_;
    ViewerView& view_;
    std::unique_ptr<DvrList> dvrList_;
    std::unique_ptr<ConfigStore> store_;
    std::unique_ptr<LinkManager> linkManager_;

    WakeSignal wake_;
    QSocketNotifier wakeNotifier_;
    // Its rows are made at the first connect with room for the view's largest picture
    // (the screen's size, for full screen), the same size ever after, so the display
    // thread may write any size up to it.
    DisplayMailbox mailbox_{wake_};
    // An image over each of the mailbox's buffers, painted by the view; made again only
    // when the size posted changes.
    std::array<QImage, DisplayMailbox::kBuffers> pictures_;
    WantedView wantedView_;    // set here, read by the display thread
    StatisticsSampler statistics_;
    std::unique_ptr<PresentationLoop> presentation_;  // exactly while connected
    // Exactly while connected; its display thread runs presentation_.
    std::unique_ptr<LinkSupervisor> supervisor_;
    LinkPolicy linkPolicy_;

    // The posted text on show (a caption or a link report); empty after one of the
    // controller's own.
    std::string postedText_;
    std::unique_ptr<MacLookup> lookup_;  // exactly while a lookup runs
    DvrEntry lookupEntry_;               // the DVR being looked up, as it was at Connect

    // Set by Capture, cleared by the display thread once a snapshot is written. Outlives
    // connections: a request made while idle is served by the next connection.
    std::atomic<bool> snapshotRequested_{false};
    int channelCount_ = 0;
    // The control panel's state; GUI thread.
    bool dvrListShown_ = false;
    bool channelListShown_ = false;
    bool listenOn_ = false;
    bool talkOn_ = false;
    int ptzChannel_ = 1;  // the camera the camera buttons steer, 1-based
    // The camera buttons held with the pointer: the camera each press moved, by button.
    std::map<int, int> pointerMoves_;
    // The held camera keys: by camera, the key (its button's id) that moved it last.
    std::map<int, int> keyMoves_;
    RecordingControl recordingControl_{paths_, view_};
    bool shutDown_ = false;
};

}  // namespace tavik::viewer
