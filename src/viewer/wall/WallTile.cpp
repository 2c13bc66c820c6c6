/*
 * Runs one wall tile: a video area showing one DVR channel over its own link. Show chooses the DVR
 * and channel, and while the tile is on show, Connect starts the link: a MAC lookup first for
 * CONNECT_MAC entries, then ConnectTo. ConnectTo adds the connection to the manager and starts a
 * PresentationLoop that fills mailbox_, and a LinkSupervisor that posts reports there. The mailbox
 * and the lookup hold the shared WakeSignal, and OnWake takes from them whatever was posted: the
 * lookup's result, the channel count, the caption, the link's state and the newest picture.
 * Disconnect takes all of it down in a fixed order. unseenTimer_ drops the link of a tile hidden
 * too long, and retryTimer_ reconnects after an unreachable DVR or a failed lookup.
 */
#include "viewer/wall/WallTile.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include <utility>

#include "config/Utf16Text.h"
#include "link/ReconnectStatus.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "viewer/CameraMove.h"
#include "viewer/StatisticsOverlay.h"
#include "viewer/Utf16QString.h"
#include "viewer/VideoArea.h"

namespace tavik::viewer {

namespace {

// The DVR's audio that listen switches on.
constexpr int kListenAudioChannel = 1;

const QColor kSelectedFrame(255, 214, 0);
const QColor kStateGround(0, 0, 0, 170);
const QColor kRecordingDot(230, 30, 30);

// The tile's state line for the supervisor's report.
QString StateFor(const LinkSupervisor::Report& report) {
    using State = LinkSupervisor::State;
    // The states on the way to a picture all show kConnecting. The first picture shown clears the
    // line in OnWake.
    switch (report.state) {
        case State::Waiting:
        case State::Lost:
            return QString::fromStdString(ReconnectStatus::Text(report)).trimmed();
        case State::Refused:
            return QString::fromLatin1(WallTile::kRefused);
        case State::Unreachable:
            return QString::fromLatin1(WallTile::kUnreached);
        case State::Idle:
        case State::Connecting:
        case State::Connected:
        case State::Reconnecting:
        case State::LoggedIn:
            break;
    }
    return QString::fromLatin1(WallTile::kConnecting);
}

// The test handed to recordingControl_ in ConnectTo; true only for Refused, Unreachable and Lost.
bool GivenUp(LinkSupervisor::State state) {
    using State = LinkSupervisor::State;
    return state == State::Refused || state == State::Unreachable || state == State::Lost;
}

// Over the tile's picture: the selection's frame, the state line while there is no picture,
// and the recording's dot and running time. Lets every press through to the picture.
class TileOverlay : public QWidget {
public:
    TileOverlay(QWidget* parent, const WallTile& tile) : QWidget(parent), tile_(tile) {
        // Presses pass through to video_, whose event filter in WallTile reports them.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

    bool recording = false;
    QString recordingText;

    // Shown only while it has something to draw: a covering widget that draws nothing still
    // costs a paint of its own at every picture.
    void Refresh() {
        setVisible(!tile_.stateText().isEmpty() || recording || !recordingText.isEmpty() ||
                   tile_.selected());
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QRect area = rect();
        // One twelfth of the height, kept between 14 and 28: a height of 240 gives 20, 120 gives
        // 14, and 480 gives 28.
        const int line = std::max(14, std::min(28, area.height() / 12));
        QFont font(QStringLiteral("Sans Serif"));
        font.setPixelSize(line * 3 / 4);
        painter.setFont(font);
        if (!tile_.stateText().isEmpty()) {
            // A band one line tall plus 2 pixels above and below, centred vertically across the
            // full width.
            const QRect band(area.left(), area.center().y() - line / 2 - 2, area.width(), line + 4);
            painter.fillRect(band, kStateGround);
            painter.setPen(Qt::white);
            painter.drawText(band, Qt::AlignCenter, tile_.stateText());
        }
        if (recording || !recordingText.isEmpty()) {
            // A box eight lines wide at the top right, with the text aligned to its right edge.
            const QRect corner(area.right() - 8 * line, area.top() + 4, 8 * line - 4, line);
            painter.setPen(Qt::white);
            painter.drawText(corner, Qt::AlignRight | Qt::AlignVCenter, recordingText);
            if (recording) {
                const int r = line / 3;
                const QFontMetrics metrics(font);
                // The dot is centred 3r left of where the text starts, which leaves a gap of 2r:
                // with a line of 21, r is 7 and the gap is 14 pixels.
                const int x = corner.right() - metrics.horizontalAdvance(recordingText) - 3 * r;
                painter.setBrush(kRecordingDot);
                painter.setPen(Qt::NoPen);
                painter.drawEllipse(QPoint(x, corner.center().y()), r, r);
            }
        }
        if (tile_.selected()) {
            painter.setPen(QPen(kSelectedFrame, 2));
            painter.setBrush(Qt::NoBrush);
            // Inset by one pixel, so the two-pixel pen stays inside the tile.
            painter.drawRect(area.adjusted(1, 1, -1, -1));
        }
    }

private:
    const WallTile& tile_;
};

}  // namespace

WallTile::WallTile(LinkManager& manager, WakeSignal& wake, const AppPaths& paths, QWidget* parent)
    : QWidget(parent),
      manager_(manager),
      paths_(paths),
      wake_(wake),
      mailbox_(wake),
      recordingControl_(paths, *this) {
    setAcceptDrops(true);
    // gate_ follows onShow_ from the start; SetOnShow keeps the two in step.
    gate_.Set(onShow_);
    video_ = new VideoArea(this);
    // Its shape kept, black bars beside it, the caption over its bottom edge.
    video_->SetFullScreen(true);
    // Lets eventFilter report presses on the picture through onPressed.
    video_->installEventFilter(this);
    video_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(video_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        if (onMenu) {
            // onMenu gets the point in the tile's coordinates, not the video area's.
            onMenu(video_->mapTo(this, at));
        }
    });
    video_->OnDoubleClicked([this] {
        if (onDoubleClicked) {
            // Queued: the double-click's own handling ends before the tiles move.
            QMetaObject::invokeMethod(
                this, [this] { onDoubleClicked(); }, Qt::QueuedConnection);
        }
    });
    // The view the area wants is stored in wantedView_, which ConnectTo hands to the
    // PresentationLoop.
    video_->OnViewChanged([this](const WantedView::View& view) { wantedView_.Set(view); });
    statisticsOverlay_ = new StatisticsOverlay(
        video_,
        [this] {
            // Without a connection (id_ 0), the statistics are sampled from empty numbers.
            return statistics_.Sample(
                id_ != 0 ? manager_.GetVideoStatistics(id_) : VideoStatistics{}, NowMs());
        },
        [this] { statistics_.Restart(); });
    statisticsOverlay_->hide();
    // Added through AddCoveringOverlay, so the video area keeps it over the picture.
    overlay_ = new TileOverlay(video_, *this);
    video_->AddCoveringOverlay(overlay_);

    unseenTimer_.setSingleShot(true);
    unseenTimer_.setInterval(kDefaultUnseenLimitMs);
    // Single shot: a hidden tile is disconnected once, when the limit runs out.
    connect(&unseenTimer_, &QTimer::timeout, this, [this] { Disconnect(); });
    retryTimer_.setSingleShot(true);
    retryTimer_.setInterval(kUnreachedRetryMs);
    // Disconnect stops the timers and drops the old link first. A hidden tile is not reconnected
    // here: with the retry timer no longer active, SetOnShow connects once the tile is shown.
    connect(&retryTimer_, &QTimer::timeout, this, [this] {
        Disconnect();
        if (onShow_) {
            Connect();
        }
    });
    // Ticks every second to update the countdown in the state line while a retry waits.
    countdown_.setInterval(1000);
    connect(&countdown_, &QTimer::timeout, this, [this] { ShowRetry(); });
    SetState(QString::fromLatin1(kNoDvr));
}

WallTile::~WallTile() {
    // Stops the recording even when there is no supervisor, since Disconnect stops it only when
    // there is one.
    recordingControl_.Stop();
    Disconnect();
}

void WallTile::Show(const WallTileChoice& choice, const std::optional<DvrEntry>& entry) {
    // Compares only the fields used for connecting, not the entry's name, so a renamed DVR keeps
    // its link.
    const bool same =
        choice == choice_ && entry.has_value() == entry_.has_value() &&
        (!entry ||
         (entry->address == entry_->address && entry->port == entry_->port &&
          entry->password == entry_->password && entry->connectType == entry_->connectType &&
          entry->mac == entry_->mac && entry->serverAddress == entry_->serverAddress));
    if (same) {
        return;
    }
    // Anything else drops the old link, count and caption, because they belong to the old choice.
    recordingControl_.Stop();
    Disconnect();
    choice_ = choice;
    // An empty choice drops any entry, so the tile shows kNoDvr.
    entry_ = choice.empty() ? std::nullopt : entry;
    channelCount_ = 0;
    caption_.clear();
    video_->SetCaption(QString());
    if (!entry_) {
        SetState(QString::fromLatin1(kNoDvr));
        return;
    }
    SetState(QString::fromLatin1(kConnecting));
    // A hidden tile only shows kConnecting; SetOnShow connects it later.
    if (onShow_) {
        Connect();
    }
}

void WallTile::SetOnShow(bool onShow) {
    // True only on a change from hidden to shown.
    const bool shownAgain = onShow && !onShow_;
    onShow_ = onShow;
    gate_.Set(onShow);
    if (onShow) {
        unseenTimer_.stop();
        // The frames queued meanwhile are stale; choosing the channel again has the DVR
        // start afresh at a key frame.
        if (shownAgain && supervisor_) {
            supervisor_->SelectChannel(choice_.channel);
        }
        // With a retry pending, the tile waits for the retry timer instead of connecting now.
        if (!linked() && !lookup_ && !retryTimer_.isActive()) {
            Connect();
        }
    } else if (linked() || lookup_) {
        // A hidden tile keeps its link or lookup until unseenTimer_ runs out.
        unseenTimer_.start();
    }
}

void WallTile::SetUnseenLimit(int ms) {
    unseenTimer_.setInterval(ms);
}

void WallTile::SetSelected(bool selected) {
    selected_ = selected;
    static_cast<TileOverlay*>(overlay_)->Refresh();
}

void WallTile::Connect() {
    // Returns while already linked or looking up, so a second call starts nothing.
    if (linked() || lookup_ || !entry_) {
        return;
    }
    const DvrEntry& entry = *entry_;
    if (entry.connectType != CONNECT_MAC) {
        ConnectTo(entry);
        return;
    }
    uint8_t mac[6];
    MacLookup::ParseMac(Utf16Text::ToUtf8(entry.mac), mac);
    auto lookup = std::make_unique<MacLookup>(wake_);
    // If the lookup cannot start, the tile shows kLookupFailed with no retry. Being shown again
    // calls Connect once more.
    if (!lookup->Start(Utf16Text::ToUtf8(entry.serverAddress), mac)) {
        SetState(QString::fromLatin1(kLookupFailed));
        return;
    }
    lookup_ = std::move(lookup);
    SetState(QString::fromLatin1(kConnecting));
}

void WallTile::FinishLookup(const MacLookup::Result& result) {
    // Only code 1 goes on to connect; any other code, or a choice cleared meanwhile, starts the
    // retry countdown.
    if (result.code != 1 || !entry_) {
        StartRetry(kLookupFailed);
        return;
    }
    DvrEntry found = *entry_;
    const std::string address =
        std::to_string(result.address[0]) + "." + std::to_string(result.address[1]) + "." +
        std::to_string(result.address[2]) + "." + std::to_string(result.address[3]);
    found.address = Utf16Text::FromUtf8(address);
    // Without a reported port, the entry's own port is kept.
    if (result.hasPort) {
        found.port = result.port;
    }
    ConnectTo(found);
}

void WallTile::ConnectTo(const DvrEntry& entry) {
    // Room for the tile at its largest: the whole screen, once the wall is full screen. Rows
    // are touched only as far as a picture fills them.
    const QScreen* screen = this->screen();
    // For example, a 1920x1080 screen at ratio 2 gives 3840x2160, and the rows need
    // PictureTargetStride(3840) * 2160 bytes.
    const QSize room = screen != nullptr ? screen->size() * screen->devicePixelRatio()
                                         : QSize(kMaxPictureWidth, kMaxPictureHeight);
    const size_t bytes =
        static_cast<size_t>(PictureTargetStride(room.width())) * static_cast<size_t>(room.height());
    // The QImages wrap the mailbox's rows without copying them. Dropping them before the rows grow
    // leaves none pointing at the old rows.
    if (mailbox_.RowBytes() < bytes) {
        pictures_.fill(QImage());
    }
    // On failure the tile stays without a connection and keeps its current state line.
    if (!mailbox_.MakeRows(bytes)) {
        LogError("viewer: no memory for the pictures of a wall tile");
        return;
    }
    // A port outside 1 to 65535 is logged and shown as kUnreached, with no retry.
    if (entry.port >= 1 && entry.port <= 65535) {
        id_ = manager_.AddConnection(Utf16Text::ToUtf8(entry.address),
                                     static_cast<uint32_t>(entry.port), "",
                                     Utf16Text::ToUtf8(entry.password));
    } else {
        LogError("viewer: not connecting to %s: its port %d is not a TCP port (1 to 65535)",
                 Utf16Text::ToUtf8(entry.name).c_str(), entry.port);
        SetState(QString::fromLatin1(kUnreached));
        return;
    }
    // Each picture on show as soon as its last byte is in.
    manager_.SetLowLatency(id_, true);
    // Cleared before the loop that writes into it is created.
    mailbox_.Reset();
    PresentationLoop::Setup setup;
    setup.manager = &manager_;
    setup.id = id_;
    setup.mailbox = &mailbox_;
    setup.view = &wantedView_;
    setup.snapshotRequested = &snapshotRequested_;
    setup.pictureFolder = paths_.PictureFolder();
    setup.gate = &gate_;
    presentation_ = std::make_unique<PresentationLoop>(std::move(setup));

    LinkSupervisor::Setup link;
    link.manager = &manager_;
    link.id = id_;
    link.choices.channel = choice_.channel;
    link.choices.listening = listening_;
    link.choices.audioChannel = kListenAudioChannel;
    link.choices.talking = talking_;
    // Raw pointers are captured. Disconnect resets the supervisor before the loop and the mailbox
    // go, so neither callback outlives what it uses.
    PresentationLoop* loop = presentation_.get();
    link.present = [loop] { loop->Pass(); };
    DisplayMailbox* mailbox = &mailbox_;
    // The state line is posted as text into the mailbox instead of touching the tile's widgets;
    // OnWake shows it.
    link.onReport = [mailbox](const LinkSupervisor::Report& report) {
        const std::string text = StateFor(report).toStdString();
        mailbox->PostReport(text.data(), text.size());
    };
    supervisor_ = std::make_unique<LinkSupervisor>(std::move(link));
    LinkSupervisor* supervisor = supervisor_.get();
    // The test reaches the supervisor through a raw pointer. Disconnect detaches the recording
    // control before it resets the supervisor.
    recordingControl_.Attach(&manager_, id_,
                             [supervisor] { return GivenUp(supervisor->CurrentReport().state); });
    SetState(QString::fromLatin1(kConnecting));
    // A failure is only logged; the tile keeps showing kConnecting.
    if (!supervisor_->Start()) {
        LogError("viewer: a wall tile's link could not be started");
    }
    // A tile connected while hidden starts its unseen limit at once.
    if (!onShow_) {
        unseenTimer_.start();
    }
}

void WallTile::Disconnect() {
    // The order of these steps matters. Camera moves and the recording stop while the supervisor
    // still exists. The supervisor stops before its connection is removed. The recording control
    // is detached before the supervisor it tests goes, and the loop goes after the supervisor that
    // calls it.
    unseenTimer_.stop();
    retryTimer_.stop();
    countdown_.stop();
    lookup_.reset();
    if (supervisor_) {
        ReleaseCameraKeys();
        recordingControl_.Stop();
        supervisor_->Stop();
        manager_.RemoveConnection(id_);
        recordingControl_.Attach(nullptr, 0, {});
        supervisor_.reset();
        presentation_.reset();
        mailbox_.Reset();
    }
    id_ = 0;
    // The picture on show may wrap the mailbox's rows, so it is taken off.
    video_->ShowPicture(nullptr);
    // With an entry, the tile shows kConnecting; without one, it keeps the line Show set.
    if (entry_) {
        SetState(QString::fromLatin1(kConnecting));
    }
}

void WallTile::OnWake() {
    MacLookup::Result result;
    // lookup_ is dropped first, so the tile no longer counts as looking up while FinishLookup
    // connects or schedules a retry.
    if (lookup_ && lookup_->Finished(&result)) {
        lookup_.reset();
        FinishLookup(result);
    }
    if (!supervisor_) {
        return;
    }
    DisplayMailbox::Taken taken;
    mailbox_.Take(&taken);
    // A negative count means none was posted in this pass.
    if (taken.channelCount >= 0) {
        channelCount_ = taken.channelCount;
        if (onChannelCount) {
            onChannelCount(choice_.dvr, channelCount_);
        }
    }
    const auto dvrCaption = [this](const DisplayMailbox::Text& text) {
        // The DVR's name, two spaces, then the trimmed text: DVR "Gate" with the text "CAM1  "
        // gives "Gate  CAM1".
        return choice_.dvr + QStringLiteral("  ") +
               QString::fromLatin1(text.text, static_cast<qsizetype>(text.length)).trimmed();
    };
    if (taken.caption.posted) {
        caption_ = dvrCaption(taken.caption);
        video_->SetCaption(caption_);
    }
    bool lost = false;
    if (taken.ReportIsNewest()) {
        // The report as it stands now: never older than the text posted.
        const LinkSupervisor::State state = supervisor_->CurrentReport().state;
        // Any state but LoggedIn blanks the picture and shows the report's text. lost also keeps a
        // picture taken in this same pass off the screen.
        if (state != LinkSupervisor::State::LoggedIn) {
            // No picture of this link is on show any more.
            lost = true;
            video_->ShowPicture(nullptr);
            SetState(QString::fromLatin1(taken.report.text,
                                         static_cast<qsizetype>(taken.report.length)));
        }
        // StartRetry reconnects after kUnreachedRetryMs; the retry's Disconnect drops the current
        // link first.
        if (state == LinkSupervisor::State::Unreachable) {
            StartRetry(kUnreached);
        }
    }
    const PostedPicture& posted = taken.posted;
    // PictureFits checks the posted picture against the mailbox's row size before its rows are
    // wrapped.
    if (!lost && taken.PictureFits(mailbox_.RowBytes())) {
        // Each buffer has its own QImage over the mailbox's rows. It is rebuilt only when the
        // width, height or stride changes, so most pictures are shown without allocating.
        const size_t front = static_cast<size_t>(mailbox_.FrontBuffer());
        QImage& picture = pictures_[front];
        if (picture.width() != posted.width || picture.height() != posted.height ||
            picture.bytesPerLine() != posted.stride) {
            picture = QImage(mailbox_.Rows(static_cast<int>(front)), posted.width, posted.height,
                             posted.stride, QImage::Format_RGB32);
        }
        video_->ShowPicture(&picture, posted);
        // A picture clears the state line, which hides the overlay when nothing else is drawn on
        // it.
        SetState(QString());
        // An arrivalMs of 0 is passed as having no arrival time.
        statistics_.PictureShown(posted.pictureWidth, posted.pictureHeight, posted.arrivalMs != 0,
                                 ElapsedMs(posted.arrivalMs, NowMs()));
        if (onPicture) {
            onPicture();
        }
    }
}

void WallTile::StartRetry(const char* what) {
    // Keeps the pointer, not a copy; both callers pass the tile's constant texts.
    retryWhat_ = what;
    retryTimer_.start();
    countdown_.start();
    ShowRetry();
}

void WallTile::ShowRetry() {
    if (!retryTimer_.isActive()) {
        countdown_.stop();
        return;
    }
    // Rounds up to whole seconds: 4001 ms left shows 5, and 0 shows 1.
    const int seconds = std::max(1, (retryTimer_.remainingTime() + 999) / 1000);
    SetState(QStringLiteral("%1 - retry in %2 s...").arg(QLatin1String(retryWhat_)).arg(seconds));
}

void WallTile::SetState(const QString& text) {
    // Unchanged text returns early, so repeated reports cost no repaint.
    if (text == state_) {
        return;
    }
    state_ = text;
    static_cast<TileOverlay*>(overlay_)->Refresh();
}

void WallTile::CameraKeyPressed(int button) {
    // The button is remembered against the channel only when the move was sent.
    if (linked() && SendCameraMove(manager_, id_, button, choice_.channel)) {
        keyMoves_[choice_.channel] = button;
    }
}

void WallTile::CameraKeyReleased(int button) {
    // Stops the first channel moved by that button, then returns after one erase, before the
    // loop's iterator is used again.
    for (auto moved = keyMoves_.begin(); moved != keyMoves_.end(); ++moved) {
        if (moved->second == button) {
            if (supervisor_) {
                supervisor_->StopCamera(moved->first);
            }
            keyMoves_.erase(moved);
            return;
        }
    }
}

void WallTile::ReleaseCameraKeys() {
    // Stops each camera a held key moved, so no camera keeps moving after the link is dropped.
    for (const auto& moved : keyMoves_) {
        if (supervisor_) {
            supervisor_->StopCamera(moved.first);
        }
    }
    keyMoves_.clear();
}

void WallTile::ToggleListen() {
    if (!supervisor_) {
        return;
    }
    // listening_ flips only while a supervisor exists, and ConnectTo passes it to the next link as
    // well.
    listening_ = !listening_;
    if (listening_) {
        supervisor_->ListenOn(kListenAudioChannel);
    } else {
        supervisor_->ListenOff();
    }
}

void WallTile::ToggleTalk() {
    if (!supervisor_) {
        return;
    }
    talking_ = !talking_;
    if (talking_) {
        supervisor_->TalkOn();
    } else {
        supervisor_->TalkOff();
    }
}

void WallTile::ToggleStatistics() {
    statisticsOverlay_->Toggle();
}

void WallTile::ShowRecording(bool recording, const QString& text) {
    auto* overlay = static_cast<TileOverlay*>(overlay_);
    overlay->recording = recording;
    overlay->recordingText = text;
    overlay->Refresh();
}

void WallTile::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The video area always fills the whole tile.
    video_->setGeometry(rect());
}

bool WallTile::eventFilter(QObject* watched, QEvent* event) {
    // The press is reported but not consumed, so the video area still gets it.
    if (watched == video_ && event->type() == QEvent::MouseButtonPress && onPressed) {
        onPressed();
    }
    return QWidget::eventFilter(watched, event);
}

QByteArray WallTile::EncodeChannel(const WallTileChoice& choice) {
    // Channel 3 of "Gate" becomes "3\nGate".
    return (QString::number(choice.channel) + QLatin1Char('\n') + choice.dvr).toUtf8();
}

std::optional<WallTileChoice> WallTile::DecodeChannel(const QByteArray& data) {
    const QString text = QString::fromUtf8(data);
    const int newline = text.indexOf(QLatin1Char('\n'));
    bool ok = false;
    const int channel = text.left(newline).toInt(&ok);
    // Rejects a missing newline, a channel that is not a number or is outside 1 to 16, and an
    // empty DVR name.
    if (newline < 0 || !ok || channel < 1 || channel > WallLayout::kMaxChannel ||
        newline + 1 >= text.size()) {
        return std::nullopt;
    }
    return WallTileChoice{text.mid(newline + 1), channel};
}

void WallTile::dragEnterEvent(QDragEnterEvent* event) {
    // Only drags that carry a channel are accepted.
    if (event->mimeData()->hasFormat(QString::fromLatin1(kChannelMime))) {
        event->acceptProposedAction();
    }
}

void WallTile::dropEvent(QDropEvent* event) {
    const std::optional<WallTileChoice> choice =
        DecodeChannel(event->mimeData()->data(QString::fromLatin1(kChannelMime)));
    // The drop is accepted only when a handler is there to take it.
    if (choice && onDropped) {
        event->acceptProposedAction();
        onDropped(*choice);
    }
}

}  // namespace tavik::viewer
