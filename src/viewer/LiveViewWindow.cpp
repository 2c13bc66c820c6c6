/*
 * Builds the main window from the control table, sizes and skins it by the screen layout, and
 * passes user input on to the controller and the keyboard control. The constructor builds every
 * widget, starts the controller and places the controls. It then installs the message filter on
 * the application, with OnPointer and OnKey as its callbacks. The controller writes back through
 * the ViewerView overrides. Full screen moves the video area into the FullScreenView and back,
 * keeping its geometry and its place in the stacking. The destructor closes the wall and full
 * screen before the controller shuts down.
 */
#include "viewer/LiveViewWindow.h"

#include <QApplication>
#include <QFont>
#include <QScreen>
#include <QScrollBar>

#include "controls/ScrollHelper.h"
#include "controls/SkinArtwork.h"
#include "controls/SkinButton.h"
#include "viewer/ControlId.h"
#include "viewer/FullScreenView.h"
#include "viewer/KeyHelpOverlay.h"
#include "viewer/KeyboardControl.h"
#include "viewer/LiveViewTemplate.h"
#include "viewer/MessageFilter.h"
#include "viewer/SetupConfigDialog.h"
#include "viewer/SkinStrip.h"
#include "viewer/StatisticsOverlay.h"
#include "viewer/StatusLine.h"
#include "viewer/VideoArea.h"
#include "viewer/VideoContextMenu.h"
#include "viewer/ViewerController.h"
#include "viewer/wall/WallWindow.h"

namespace tavik::viewer {

namespace {

// Field for field: left and top are the corner, width and height the size.
QRect ToRect(const LayoutRect& r) {
    return QRect(r.left, r.top, r.width, r.height);
}

}  // namespace

LiveViewWindow::LiveViewWindow(AppPaths paths, int screenWidth, int screenHeight)
    : layout_(ScreenLayout::ForScreen(screenWidth, screenHeight)),
      scroller_(std::make_unique<controls::ScrollHelper>()),
      controller_(std::make_unique<ViewerController>(std::move(paths), *this)) {
    // Construction: every control, the window icon, the scroller.
    BuildControls();
    setWindowTitle(QStringLiteral("Tavik Viewer"));
    setWindowIcon(controls::SkinIcon(ScreenLayout::kWindowIcon));
    scroller_->Attach(this);

    // Start-up. The window is the handheld's screen: its client area never changes.
    setFrameShape(QFrame::NoFrame);
    setFixedSize(screenWidth, screenHeight);
    // Where the screen is larger than the skin, the skin's own dark ground goes on (the
    // colour the control panel ends in), so the window looks finished to its edges.
    QPalette background = viewport()->palette();
    background.setColor(QPalette::Window, QColor(0x18, 0x1b, 0x20));
    viewport()->setPalette(background);
    viewport()->setBackgroundRole(QPalette::Window);
    viewport()->setAutoFillBackground(true);
    controller_->StartUp();
    PlaceControls();
    ViewerController* controller = controller_.get();
    // Each view the area reports goes on to the controller.
    videoArea_->OnViewChanged(
        [controller](const WantedView::View& view) { controller->SetWantedView(view); });
    scroller_->SetDisplaySize(layout_.metrics().videoWidth, layout_.metrics().videoHeight);
    for (QScrollBar* bar : {horizontalScrollBar(), verticalScrollBar()}) {
        // After the helper has moved the controls.
        connect(
            bar, &QAbstractSlider::actionTriggered, this, [this] { controller_->RepaintSkin(); },
            Qt::QueuedConnection);
    }
    messageFilter_ = new MessageFilter(
        this, [this](QWidget* target, bool pressed) { OnPointer(target, pressed); },
        [this](QWidget* target, const QKeyEvent& key, bool pressed) {
            return OnKey(target, key, pressed);
        },
        this);
    messageFilter_->KeysAlsoOf(fullScreenView_);
    // On the application rather than this window, so the filter gets events before the widgets
    // they are aimed at.
    qApp->installEventFilter(messageFilter_);
}

LiveViewWindow::~LiveViewWindow() {
    // Teardown runs in reverse: the wall goes first, full screen gives the video area back to the
    // viewport, and the filter is removed before the members it calls into are destroyed.
    wall_.reset();
    LeaveFullScreen();
    qApp->removeEventFilter(messageFilter_);
    // The dialog edits the controller's list, which goes with the shutdown.
    delete configDialog_;
    configDialog_ = nullptr;
    controller_->Shutdown();
    scroller_->Attach(nullptr);
}

// One widget per template entry, each a child of the viewport, recorded in controls_ by id; a
// duplicate id would replace the earlier pointer in the map.
void LiveViewWindow::BuildControls() {
    for (const ControlTemplate& t : LiveViewTemplate()) {
        QWidget* widget = nullptr;
        // Every ControlKind needs a case, since widget is used below without a null check.
        switch (t.kind) {
            case ControlKind::Button: {
                auto* button = new controls::SkinButton(viewport());
                // Buttons never take focus, so a press on one leaves the keyboard focus where it
                // was.
                button->setFocusPolicy(Qt::NoFocus);
                // The skin bitmap is the button's face; the pointer over it lights it.
                button->SetBackgroundColors(QColor(255, 255, 255, 48), Qt::transparent,
                                            Qt::transparent);
                widget = button;
                break;
            }
            case ControlKind::Edit: {
                auto* edit = new QLineEdit(viewport());
                edit->setFrame(false);  // the skin bitmap draws the field's frame
                edit->setReadOnly((t.style & STYLE_READ_ONLY) != 0);
                edit->setFocusPolicy(Qt::ClickFocus);  // no blinking cursor at start
                widget = edit;
                break;
            }
            case ControlKind::ListBox:
                widget = new QListWidget(viewport());
                break;
            case ControlKind::TopBar:
            case ControlKind::ControlPanel:
                widget = new SkinStrip(viewport());
                break;
            case ControlKind::StatusLine:
                widget = new StatusLine(viewport());
                break;
            case ControlKind::VideoArea:
                widget = new VideoArea(viewport());
                break;
        }
        // The object name is the id as digits, e.g. "12" for id 12.
        widget->setObjectName(QString::number(t.id));
        const QString text = QString::fromUtf8(t.text);
        if (!text.isEmpty()) {
            widget->setAccessibleName(text);
            widget->setToolTip(text);
        }
        // Only the two list boxes carry STYLE_HIDDEN, so they start hidden.
        widget->setVisible((t.style & STYLE_HIDDEN) == 0);
        controls_[t.id] = widget;
    }
    // Each cast rests on the table's kind for that id (ID_CONNECT a Button, ID_DVR_FIELD an Edit,
    // and so on); at() throws std::out_of_range if an id is missing from the table.
    connectButton_ = static_cast<controls::SkinButton*>(controls_.at(ID_CONNECT));
    dvrField_ = static_cast<QLineEdit*>(controls_.at(ID_DVR_FIELD));
    dvrList_ = static_cast<QListWidget*>(controls_.at(ID_DVR_LIST));
    channelField_ = static_cast<QLineEdit*>(controls_.at(ID_CHANNEL_FIELD));
    channelList_ = static_cast<QListWidget*>(controls_.at(ID_CHANNEL_LIST));
    statusLine_ = static_cast<StatusLine*>(controls_.at(ID_STATUS_LINE));
    videoArea_ = static_cast<VideoArea*>(controls_.at(ID_VIDEO_AREA));
    topBar_ = static_cast<SkinStrip*>(controls_.at(ID_TOP_BAR));
    controlPanel_ = static_cast<SkinStrip*>(controls_.at(ID_CONTROL_PANEL));

    // The overlays are the video area's, so they go full screen with it.
    keyHelp_ = new KeyHelpOverlay(videoArea_);
    keyHelp_->hide();
    videoArea_->AddCoveringOverlay(keyHelp_);
    ViewerController* owner = controller_.get();
    statistics_ = new StatisticsOverlay(
        videoArea_, [owner] { return owner->SampleStatistics(); },
        [owner] { owner->RestartStatistics(); });
    // The controller is handed over as the KeyTarget, so keys act on it as its buttons do; picture
    // keys come back to OnPictureKey.
    keyboard_ = new KeyboardControl(
        *controller_, keyHelp_, [this](KeyCommand::Kind kind) { OnPictureKey(kind); }, this);
    // Kept by no member; its wall entry opens the same wall as W.
    new VideoContextMenu(*controller_, videoArea_, [this] { OpenWall(); });
    // A key held while the keyboard goes to another window is released there, unseen.
    fullScreenView_ = new FullScreenView(
        this, [this] { LeaveFullScreen(); }, [this] { keyboard_->OnKeyboardLost(); });
    // Queued: the double-click's own handling ends before the area changes windows.
    videoArea_->OnDoubleClicked([this] {
        QMetaObject::invokeMethod(
            this, [this] { ToggleFullScreen(); }, Qt::QueuedConnection);
    });

    listenButton_ = static_cast<controls::SkinButton*>(controls_.at(ID_LISTEN));
    talkButton_ = static_cast<controls::SkinButton*>(controls_.at(ID_TALK));

    ViewerController* controller = controller_.get();
    // The controller is the context object, so each connection goes away with the controller.
    connect(connectButton_, &QPushButton::clicked, controller,
            [controller] { controller->ToggleConnection(); });
    connect(static_cast<QPushButton*>(controls_.at(ID_CAPTURE)), &QPushButton::clicked, controller,
            [controller] { controller->RequestSnapshot(); });
    connect(listenButton_, &QPushButton::clicked, controller,
            [controller] { controller->ToggleListen(); });
    connect(talkButton_, &QPushButton::clicked, controller,
            [controller] { controller->ToggleTalk(); });
    connect(static_cast<QPushButton*>(controls_.at(ID_CONFIG)), &QPushButton::clicked, this,
            &LiveViewWindow::OpenConfigDialog);
    // A tap on a line chooses it, even the line chosen before; the message filter has
    // hidden the list by then. The lists are pop-ups of their drop-down buttons and take
    // no keyboard focus.
    for (QListWidget* list : {dvrList_, channelList_}) {
        list->setFocusPolicy(Qt::NoFocus);
    }
    connect(dvrList_, &QListWidget::pressed, controller, [this](const QModelIndex& index) {
        // The row is the line's index and the text its label, e.g. row 0 with "1" for the first
        // channel.
        controller_->DvrChosen(index.row(), index.data().toString());
    });
    connect(channelList_, &QListWidget::pressed, controller, [this](const QModelIndex& index) {
        controller_->ChannelChosen(index.row(), index.data().toString());
    });
}

// Bitmaps and strip geometry come first, then the icons, then each placed control's rectangle and,
// for line edits, its font.
void LiveViewWindow::PlaceControls() {
    const ScreenMetrics& m = layout_.metrics();
    topBar_->SetBitmap(controls::SkinBitmap(layout_.TopBarBitmap()));
    controlPanel_->SetBitmap(controls::SkinBitmap(layout_.ControlPanelBitmap()));
    videoArea_->SetPlaceholder(controls::SkinBitmap(ScreenLayout::kPlaceholderBitmap));
    videoArea_->setGeometry(ToRect(layout_.VideoArea()));
    topBar_->setGeometry(ToRect(layout_.TopBar()));
    controlPanel_->setGeometry(ToRect(layout_.ControlPanel()));
    statusLine_->setGeometry(ToRect(layout_.StatusLine()));
    statusLine_->SetFontHeight(m.fontHeight);

    const std::vector<ControlPlacement> placements = layout_.Controls();
    for (const ControlPlacement& p : placements) {
        // An inIcon id of 0 means the control has no icon of its own.
        if (p.inIcon.id != 0) {
            SetIcon(static_cast<controls::SkinButton*>(controls_.at(p.id)), p.inIcon, p.outIcon);
        }
    }
    for (const ControlPlacement& p : placements) {
        QWidget* widget = controls_.at(p.id);
        widget->setGeometry(ToRect(p.rect));
        if (qobject_cast<QLineEdit*>(widget) != nullptr) {
            QFont font = widget->font();
            // At most 5 px under the field's height: fontHeight 16 in a field 18 px high gives 13
            // px, and in one 24 px high gives 16 px.
            font.setPixelSize(std::min(m.fontHeight, p.rect.height - 5));
            widget->setFont(font);
        }
    }
    // The lists' lines as large as their fields' text, easy to tap.
    for (QListWidget* list : {dvrList_, channelList_}) {
        // After the loop above, so the lists take the field font just set.
        list->setFont(dvrField_->font());
    }
}

void LiveViewWindow::SetIcon(controls::SkinButton* button, const IconChoice& in,
                             const IconChoice& out) {
    button->SetIcons(in.id, QSize(in.width, in.height), out.id, QSize(out.width, out.height), 0,
                     QSize());
}

// Returns an empty IconChoice when the layout places no control with that id.
IconChoice LiveViewWindow::StartUpIcon(int id) const {
    for (const ControlPlacement& p : layout_.Controls()) {
        if (p.id == id) {
            return p.inIcon;
        }
    }
    return {};
}

// Exact pointer match: a child of a control, or any widget not in the table, gives 0.
int LiveViewWindow::IdOf(const QWidget* target) const {
    for (const auto& [id, widget] : controls_) {
        if (widget == target) {
            return id;
        }
    }
    return 0;
}

void LiveViewWindow::OpenConfigDialog() {
    // Made once and kept; later presses only refill and show it.
    if (configDialog_ == nullptr) {
        configDialog_ = new SetupConfigDialog(this);
        configDialog_->Initialise(controller_->store(), layout_.large(), size());
        // Closing refills the window's DVR list at once; the wall's list waits for the queued
        // connection below.
        connect(configDialog_, &SetupConfigDialog::Closing, controller_.get(),
                &ViewerController::FillDvrList);
        // Queued: the dialog saves setup.bin once Closing has been handled.
        connect(
            configDialog_, &SetupConfigDialog::Closing, this,
            [this] {
                if (wall_) {
                    wall_->ReloadDvrs();
                }
            },
            Qt::QueuedConnection);
    }
    configDialog_->ShowRefilled();
}

void LiveViewWindow::OnPointer(QWidget* target, bool pressed) {
    if (pressed) {
        // Closes the help and delivers any waiting camera-key release before the controller hears
        // of the press.
        keyboard_->OnPointerPressed();
        // The keys drive the camera again once the user is done with the DVR field.
        QWidget* focus = focusWidget();
        // Only a press elsewhere in this window takes focus from the editable DVR field; a press
        // in the field itself or in another window leaves the typing alone.
        if (target->window() == this && focus != nullptr && focus != target && Typing(focus)) {
            focus->clearFocus();
        }
        // Widgets outside the table are reported as id 0.
        controller_->PointerPressed(IdOf(target));
    } else {
        controller_->PointerReleased(IdOf(target));
    }
}

bool LiveViewWindow::Typing(const QWidget* widget) const {
    // False for null and for every widget but the DVR field, and for that field while it is
    // read-only.
    return widget == dvrField_ && !dvrField_->isReadOnly();
}

bool LiveViewWindow::OnKey(QWidget* target, const QKeyEvent& key, bool pressed) {
    // A key that went on from the field to the window is still the field's.
    return keyboard_->OnKey(key, pressed, Typing(target) || Typing(QApplication::focusWidget()));
}

bool LiveViewWindow::keyHelpShown() const {
    return keyHelp_->isVisible();
}

// Unlike the at() lookups used elsewhere in this class, an unknown id gives null here.
QWidget* LiveViewWindow::Control(int id) const {
    const auto found = controls_.find(id);
    return found == controls_.end() ? nullptr : found->second;
}

void LiveViewWindow::SetDvrNames(const QStringList& names) {
    dvrList_->clear();
    dvrList_->addItems(names);
}

void LiveViewWindow::ShowDvrList(bool shown) {
    dvrList_->setVisible(shown);
}

void LiveViewWindow::ShowChannelList(bool shown) {
    channelList_->setVisible(shown);
}

QString LiveViewWindow::DvrFieldText() const {
    return dvrField_->text();
}

void LiveViewWindow::SetDvrFieldText(const QString& text) {
    dvrField_->setText(text);
}

void LiveViewWindow::FillChannelList(int count) {
    channelList_->clear();
    // The lines read 1 to count; a count of 0 or less leaves the list empty.
    for (int i = 1; i <= count; ++i) {
        channelList_->addItem(QString::number(i));
    }
}

void LiveViewWindow::SetChannelFieldText(const QString& text) {
    channelField_->setText(text);
}

void LiveViewWindow::ShowStatus(const QString& text) {
    statusLine_->SetText(text);
    // The same text also goes to the video area as its caption.
    videoArea_->SetCaption(text);
}

void LiveViewWindow::ShowRecording(bool recording, const QString& text) {
    statusLine_->SetRightText(recording, text);
}

void LiveViewWindow::ShowConnected(bool connected) {
    // Only the in-icon changes; the out-icon is left empty.
    SetIcon(connectButton_, layout_.ConnectIcon(connected), IconChoice{});
}

void LiveViewWindow::ShowListening(bool listening) {
    // The start-up icon is the listening one, so switching off swaps in the layout's other icon;
    // for talk it is the other way round.
    SetIcon(listenButton_, listening ? StartUpIcon(ID_LISTEN) : layout_.ListenSwitchedOffIcon(),
            IconChoice{});
}

void LiveViewWindow::ShowTalking(bool talking) {
    SetIcon(talkButton_, talking ? layout_.TalkSwitchedOnIcon() : StartUpIcon(ID_TALK),
            IconChoice{});
}

void LiveViewWindow::ShowPicture(const QImage* picture, const PostedPicture& posted) {
    videoArea_->ShowPicture(picture, posted);
}

QSize LiveViewWindow::PictureRoom() const {
    // Device pixels, the larger of the area and the whole screen in each direction: an area of
    // 320x240 at ratio 2 is 640x480, and a 1920x1080 screen at ratio 1 is larger, giving
    // 1920x1080. While full screen, the area's normal size is used, not its full-screen size.
    const QSize area = (fullScreen() ? normalVideoGeometry_.size() : videoArea_->size()) *
                       videoArea_->devicePixelRatioF();
    const QScreen* shown = screen();
    // With no screen, whole stays empty and the area alone counts.
    const QSize whole = shown != nullptr ? shown->size() * shown->devicePixelRatio() : QSize();
    return area.expandedTo(whole);
}

bool LiveViewWindow::fullScreen() const {
    return videoArea_->fullScreen();
}

QWidget* LiveViewWindow::fullScreenWindow() const {
    return fullScreen() ? fullScreenView_ : nullptr;
}

void LiveViewWindow::ToggleFullScreen() {
    if (fullScreen()) {
        LeaveFullScreen();
    } else {
        EnterFullScreen();
    }
}

void LiveViewWindow::EnterFullScreen() {
    if (fullScreen()) {
        return;
    }
    // Saved for LeaveFullScreen, which puts the area back where it was.
    normalVideoGeometry_ = videoArea_->geometry();
    // The control stacked right above the area, so it goes back under it.
    const QObjectList& siblings = viewport()->children();
    aboveVideo_ = nullptr;
    // Viewport children are kept in stacking order; the scan skips non-widget children, and
    // finding none leaves aboveVideo_ null.
    for (qsizetype i = siblings.indexOf(videoArea_) + 1; i < siblings.size(); ++i) {
        if ((aboveVideo_ = qobject_cast<QWidget*>(siblings[i])) != nullptr) {
            break;
        }
    }
    fullScreenView_->Hold(videoArea_);
    videoArea_->SetFullScreen(true);
    // The whole screen the window is on, also where no window manager sizes full screen
    // windows.
    if (const QScreen* shown = screen()) {
        fullScreenView_->setGeometry(shown->geometry());
    }
    fullScreenView_->showFullScreen();
    // A desktop that will not give a window the whole screen gives it the most it can.
    if ((fullScreenView_->windowState() & Qt::WindowFullScreen) == 0) {
        fullScreenView_->showMaximized();
    }
    fullScreenView_->raise();
    fullScreenView_->activateWindow();
}

void LiveViewWindow::LeaveFullScreen() {
    if (!fullScreen()) {
        return;
    }
    fullScreenView_->Hold(nullptr);
    // Reparenting hides a widget, hence the show() below; stackUnder then restores the area's
    // place under the control recorded on entry.
    videoArea_->setParent(viewport());
    if (aboveVideo_ != nullptr) {
        videoArea_->stackUnder(aboveVideo_);
    }
    videoArea_->setGeometry(normalVideoGeometry_);
    videoArea_->SetFullScreen(false);
    videoArea_->show();
    fullScreenView_->hide();
    // Gives the main window the keyboard back from the full-screen view.
    activateWindow();
}

void LiveViewWindow::OnPictureKey(KeyCommand::Kind kind) {
    using Kind = KeyCommand::Kind;
    switch (kind) {
        case Kind::FullScreen:
            ToggleFullScreen();
            break;
        case Kind::LeaveFullScreen:
            LeaveFullScreen();
            break;
        case Kind::ZoomIn:
            videoArea_->ZoomAtCentre(VideoArea::kZoomStep);
            break;
        case Kind::ZoomOut:
            // The reciprocal, so one zoom in and one zoom out return to the same scale.
            videoArea_->ZoomAtCentre(1.0 / VideoArea::kZoomStep);
            break;
        case Kind::WholePicture:
            videoArea_->ResetZoom();
            break;
        case Kind::Statistics:
            statistics_->Toggle();
            break;
        case Kind::Wall:
            OpenWall();
            break;
        // The other kinds are not picture keys and are ignored.
        default:
            break;
    }
}

void LiveViewWindow::OpenWall() {
    // Made at the first call with no parent and owned by wall_; later calls only show it and bring
    // it forward.
    if (!wall_) {
        wall_ = std::make_unique<WallWindow>(controller_->paths());
    }
    wall_->show();
    wall_->raise();
    wall_->activateWindow();
}

void LiveViewWindow::RepaintSkinBitmaps() {
    topBar_->update();
    controlPanel_->update();
}

void LiveViewWindow::showEvent(QShowEvent* event) {
    QAbstractScrollArea::showEvent(event);
    // The controller repaints the skin once the window is on screen.
    controller_->RepaintSkin();
}

void LiveViewWindow::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    // A key held while the keyboard goes to another window is released there, unseen.
    if (event->type() == QEvent::ActivationChange && !isActiveWindow()) {
        keyboard_->OnKeyboardLost();
    }
}

}  // namespace tavik::viewer
