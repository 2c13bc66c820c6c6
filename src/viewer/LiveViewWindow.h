// The main window: the handheld's screen as a fixed-size window titled "Tavik Viewer",
// built from LiveViewTemplate, laid out by ScreenLayout for its size, and driven by a
// ViewerController that it owns. It closes only through the desktop (its close button
// or the session's close request); Enter and Escape do nothing. The controls sit on the
// viewport of its own scroll area, which a ScrollHelper scrolls when the layout is
// larger than the window. Its MessageFilter hands every press and release to the
// controller before the pressed widget sees it, and every key to its KeyboardControl
// (not while the DVR field is being typed in; a press anywhere else of the window gives
// the keys back), whose help shows over the video area; the video area has a context
// menu (VideoContextMenu), goes full screen on a double-click, F or F11 (Escape, F, F11
// or a double-click come back), zooms the picture (VideoArea) and shows the statistics
// over it (I); Config. opens the one SetupConfigDialog, made at the first press and
// shown again at every later one.
#pragma once

#include <QAbstractScrollArea>
#include <QLineEdit>
#include <QListWidget>

#include <map>
#include <memory>

#include "config/AppPaths.h"
#include "viewer/KeyCommand.h"
#include "viewer/ScreenLayout.h"
#include "viewer/ViewerView.h"

namespace tavik::controls {
class ScrollHelper;
class SkinButton;
}  // namespace tavik::controls

namespace tavik::viewer {

class FullScreenView;
class KeyHelpOverlay;
class KeyboardControl;
class MessageFilter;
class SetupConfigDialog;
class SkinStrip;
class StatisticsOverlay;
class StatusLine;
class VideoArea;
class ViewerController;
class WallWindow;

class LiveViewWindow : public QAbstractScrollArea, public ViewerView {
    Q_OBJECT

public:
    // screenWidth x screenHeight is the client area: the screen the layout is made for.
    LiveViewWindow(AppPaths paths, int screenWidth, int screenHeight);
    // Shuts the controller down (setup.bin saved, connection torn down) first.
    ~LiveViewWindow() override;

    ViewerController& controller() { return *controller_; }
    const ScreenLayout& layout() const { return layout_; }
    // The control with this id (ControlId), or null.
    QWidget* Control(int id) const;
    // Null until Config. was first pressed.
    SetupConfigDialog* configDialog() const { return configDialog_; }
    bool keyHelpShown() const;
    StatisticsOverlay* statisticsOverlay() const { return statistics_; }
    VideoArea* videoArea() const { return videoArea_; }

    // The camera wall (W, the video area's menu): opened, or brought to the front.
    void OpenWall();
    // Null until first opened.
    WallWindow* wall() const { return wall_.get(); }

    // Full screen: the video area alone in a window of its own over the whole screen
    // (maximised where the desktop refuses that), the window behind it as it was.
    bool fullScreen() const;
    void ToggleFullScreen();
    void EnterFullScreen();
    void LeaveFullScreen();
    // Null while not full screen.
    QWidget* fullScreenWindow() const;

    // ViewerView
    void SetDvrNames(const QStringList& names) override;
    void ShowDvrList(bool shown) override;
    void ShowChannelList(bool shown) override;
    QString DvrFieldText() const override;
    void SetDvrFieldText(const QString& text) override;
    void FillChannelList(int count) override;
    void SetChannelFieldText(const QString& text) override;
    void ShowStatus(const QString& text) override;
    void ShowRecording(bool recording, const QString& text) override;
    void ShowConnected(bool connected) override;
    void ShowListening(bool listening) override;
    void ShowTalking(bool talking) override;
    void ShowPicture(const QImage* picture, const PostedPicture& posted) override;
    QSize PictureRoom() const override;
    void RepaintSkinBitmaps() override;

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void BuildControls();
    void PlaceControls();
    void SetIcon(controls::SkinButton* button, const IconChoice& in, const IconChoice& out);
    // The in-icon that the button of id got at start-up.
    IconChoice StartUpIcon(int id) const;
    // The id of the main window's control target is, else 0.
    int IdOf(const QWidget* target) const;
    void OpenConfigDialog();
    // What a key aimed at target does; true when it was used.
    bool OnKey(QWidget* target, const QKeyEvent& key, bool pressed);
    void OnPointer(QWidget* target, bool pressed);
    // The DVR field while it takes typed text.
    bool Typing(const QWidget* widget) const;
    // Full screen, zoom and statistics keys.
    void OnPictureKey(KeyCommand::Kind kind);

    const ScreenLayout layout_;
    std::unique_ptr<controls::ScrollHelper> scroller_;
    std::map<int, QWidget*> controls_;  // by ControlId; children of this window
    controls::SkinButton* connectButton_ = nullptr;
    controls::SkinButton* listenButton_ = nullptr;
    controls::SkinButton* talkButton_ = nullptr;
    QLineEdit* dvrField_ = nullptr;
    QListWidget* dvrList_ = nullptr;
    QLineEdit* channelField_ = nullptr;
    QListWidget* channelList_ = nullptr;
    StatusLine* statusLine_ = nullptr;
    VideoArea* videoArea_ = nullptr;
    KeyHelpOverlay* keyHelp_ = nullptr;         // over the video area; hidden until F1 or "?"
    StatisticsOverlay* statistics_ = nullptr;   // the video area's; hidden until I
    FullScreenView* fullScreenView_ = nullptr;  // child window; holds the area full screen
    QRect normalVideoGeometry_;                 // the area's in the window, while full screen
    QWidget* aboveVideo_ = nullptr;             // stacked right above the area in the window
    KeyboardControl* keyboard_ = nullptr;       // child
    SkinStrip* topBar_ = nullptr;
    SkinStrip* controlPanel_ = nullptr;
    MessageFilter* messageFilter_ = nullptr;  // installed on the application; child
    std::unique_ptr<ViewerController> controller_;
    SetupConfigDialog* configDialog_ = nullptr;  // child window; made at the first Config.
    std::unique_ptr<WallWindow> wall_;           // a window of its own; made at the first W
};

}  // namespace tavik::viewer
