#include "viewer/ViewerController.h"

#include <new>
#include <string_view>
#include <utility>

#include "config/Utf16Text.h"
#include "link/ReconnectStatus.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "viewer/CameraMove.h"
#include "viewer/ControlId.h"
#include "viewer/StatusText.h"
#include "viewer/Utf16QString.h"

namespace tavik::viewer {

namespace {

// The DVR's audio that listen switches on.
constexpr int kListenAudioChannel = 1;

// The status-line text for the supervisor's report; empty when the line stays as it is.
std::string LinkStatusText(const LinkSupervisor::Report& report) {
    switch (report.state) {
        case LinkSupervisor::State::Connected:
            return StatusText::Padded(StatusText::kImageWait);
        case LinkSupervisor::State::Unreachable:
            return StatusText::Padded(StatusText::kDvrDisconnect);
        default:
            return ReconnectStatus::Text(report);
    }
}

// A lookup for entry asks what the one for asked did: the same MAC at the same IP server.
bool FindsTheSameDvr(const DvrEntry& entry, const DvrEntry& asked) {
    return entry.connectType == CONNECT_MAC && entry.mac == asked.mac &&
           entry.serverAddress == asked.serverAddress;
}

// The supervisor has given the link up: no link will be made again.
bool GivenUp(LinkSupervisor::State state) {
    using State = LinkSupervisor::State;
    return state == State::Refused || state == State::Unreachable || state == State::Lost;
}

}  // namespace

ViewerController::ViewerController(AppPaths paths, ViewerView& view)
    : paths_(std::move(paths)), view_(view), wakeNotifier_(wake_.Fd(), QSocketNotifier::Read) {
    connect(&wakeNotifier_, &QSocketNotifier::activated, this, &ViewerController::OnWake);
}

ViewerController::~ViewerController() {
    Shutdown();
}

void ViewerController::StartUp() {
    // A folder that cannot be made only means that snapshots fail later.
    paths_.CreatePictureFolder();
    channelCount_ = 0;
    ptzChannel_ = 1;
    snapshotRequested_ = false;
    dvrList_ = std::make_unique<DvrList>();
    FillDvrList();
    linkManager_ = std::make_unique<LinkManager>();
}

void ViewerController::FillDvrList() {
    if (!store_) {
        store_ = std::make_unique<ConfigStore>(paths_.SetupFile(), dvrList_.get());
        store_->Load();
    }
    QStringList names;
    for (int i = 1; i < store_->Count(); ++i) {
        names.push_back(FromUtf16(store_->NameAt(i)));
    }
    view_.SetDvrNames(names);
    if (!names.isEmpty()) {
        view_.SetDvrFieldText(names.front());
    }
}

void ViewerController::ToggleConnection() {
    if (connected()) {
        DisconnectDvr();
    } else {
        ConnectDvr();
    }
}

void ViewerController::ConnectDvr() {
    // A lookup under way will go on to connect by itself.
    if (connected() || lookingUp() || !store_ || !linkManager_) {
        return;
    }
    const std::u16string name = ToUtf16(view_.DvrFieldText());
    int index = 0;
    if (name.empty() || !store_->FindIndex(name, &index)) {
        return;
    }
    const DvrListItem* item = store_->ItemAt(index);
    if (item == nullptr || item->entries.empty()) {
        return;
    }
    const DvrEntry& entry = item->entries[0];
    if (entry.connectType != CONNECT_MAC) {
        ConnectTo(entry);
        return;
    }
    ShowStatus(StatusText::kIpServerFinding);
    uint8_t mac[6];
    MacLookup::ParseMac(Utf16Text::ToUtf8(entry.mac), mac);
    auto lookup = std::make_unique<MacLookup>(wake_);
    if (!lookup->Start(Utf16Text::ToUtf8(entry.serverAddress), mac)) {
        ShowStatus(StatusText::kIpServerError);
        return;
    }
    lookup_ = std::move(lookup);
    lookupEntry_ = entry;
}

void ViewerController::FinishLookup(const MacLookup::Result& result) {
    // Ends in what Connect asked for, whatever the configuration dialog did to the entry
    // meanwhile, as a connect to a fixed address goes on when its entry changes.
    if (result.code != 1) {
        ShowStatus(StatusText::kIpServerError);
        return;
    }
    DvrEntry found = lookupEntry_;
    const std::string address =
        std::to_string(result.address[0]) + "." + std::to_string(result.address[1]) + "." +
        std::to_string(result.address[2]) + "." + std::to_string(result.address[3]);
    found.address = Utf16Text::FromUtf8(address);
    // A reply without a DVR port leaves the entry's own port, which is then used.
    if (result.hasPort) {
        found.port = result.port;
    }
    // Kept in each entry that finds this DVR, its name changed or not; one that took
    // its name may be another DVR.
    for (int i = 0; i < store_->Count(); ++i) {
        DvrListItem* item = store_->ItemAt(i);
        if (!item->entries.empty() && FindsTheSameDvr(item->entries[0], lookupEntry_)) {
            item->entries[0].address = found.address;
            if (result.hasPort) {
                item->entries[0].port = result.port;
            }
        }
    }
    ConnectTo(found);
}

void ViewerController::ConnectTo(const DvrEntry& entry) {
    if (!MakePictureBuffers()) {
        LogError("viewer: no memory for the pictures of a %dx%d video area",
                 view_.PictureRoom().width(), view_.PictureRoom().height());
        return;
    }
    view_.ShowConnected(true);
    ShowStatus(StatusText::kDvrConnect);
    // A port that TCP does not have gets no connection; the supervisor's StartLive
    // then fails as for an address that does not answer.
    if (entry.port >= 1 && entry.port <= 65535) {
        linkManager_->AddConnection(Utf16Text::ToUtf8(entry.address),
                                    static_cast<uint32_t>(entry.port), "",
                                    Utf16Text::ToUtf8(entry.password));
        linkManager_->SetLowLatency(kConnectionId, linkPolicy_.lowLatency);
    } else {
        LogError("viewer: not connecting to %s: its port %d is not a TCP port (1 to 65535)",
                 Utf16Text::ToUtf8(entry.name).c_str(), entry.port);
    }
    mailbox_.Reset();
    PresentationLoop::Setup setup;
    setup.manager = linkManager_.get();
    setup.id = kConnectionId;
    setup.mailbox = &mailbox_;
    setup.view = &wantedView_;
    setup.snapshotRequested = &snapshotRequested_;
    setup.pictureFolder = paths_.PictureFolder();
    presentation_ = std::make_unique<PresentationLoop>(std::move(setup));

    LinkSupervisor::Setup link;
    link.manager = linkManager_.get();
    link.id = kConnectionId;
    link.reconnect = linkPolicy_.reconnect;
    link.retryDelaySeconds = linkPolicy_.retryDelaySeconds;
    PresentationLoop* loop = presentation_.get();
    link.present = [loop] { loop->Pass(); };
    DisplayMailbox* mailbox = &mailbox_;
    link.onReport = [mailbox](const LinkSupervisor::Report& report) {
        const std::string text = LinkStatusText(report);
        if (!text.empty()) {
            mailbox->PostReport(text.data(), text.size());
        }
    };
    supervisor_ = std::make_unique<LinkSupervisor>(std::move(link));
    LinkSupervisor* supervisor = supervisor_.get();
    recordingControl_.Attach(linkManager_.get(), kConnectionId,
                             [supervisor] { return GivenUp(supervisor->CurrentReport().state); });
    if (!supervisor_->Start()) {
        LogError("viewer: the link could not be started");
    }
}

bool ViewerController::MakePictureBuffers() {
    const QSize size = view_.PictureRoom();
    // Rows padded as the display thread pads them, for its converter's fast code.
    const size_t bytes =
        static_cast<size_t>(PictureTargetStride(size.width())) * static_cast<size_t>(size.height());
    if (size.isEmpty()) {
        return false;
    }
    if (mailbox_.RowBytes() < bytes) {
        // Nothing shows the old rows any more: the view has been given null at disconnect.
        pictures_.fill(QImage());
    }
    return mailbox_.MakeRows(bytes);
}

void ViewerController::EndConnection() {
    if (!supervisor_) {
        return;
    }
    // Ends any wait for the next attempt at once; the display thread goes before the
    // link, so nothing uses the connection while it is torn down.
    supervisor_->Stop();
    linkManager_->RemoveConnection(kConnectionId);
    recordingControl_.Attach(nullptr, 0, {});
    supervisor_.reset();
    presentation_.reset();
    // What the stopped thread posted is no longer true.
    mailbox_.Reset();
}

void ViewerController::DisconnectDvr() {
    // Removing the connection would stop the recording too; stopped first, so that what
    // it wrote can be logged.
    recordingControl_.Stop();
    EndConnection();
    channelCount_ = 0;
    view_.SetChannelFieldText(QString());
    view_.FillChannelList(0);
    // Both switches end with the connection; their pictures stay as they are.
    talkOn_ = false;
    listenOn_ = false;
    ptzChannel_ = 1;
    view_.ShowPicture(nullptr, {});
    ShowStatus(StatusText::kDvrDisconnect);
    view_.ShowConnected(false);
}

void ViewerController::RepaintSkin() {
    view_.RepaintSkinBitmaps();
    if (!connected()) {
        view_.ShowPicture(nullptr, {});
        // The lookup's text stays until it has an outcome.
        if (!lookingUp()) {
            ShowStatus(StatusText::kReady);
        }
    }
}

void ViewerController::RequestSnapshot() {
    snapshotRequested_ = true;
}

void ViewerController::PointerPressed(int id) {
    if (id == ID_DVR_DROP) {
        dvrListShown_ = !dvrListShown_;
        view_.ShowDvrList(dvrListShown_);
        return;
    }
    if (id == ID_CHANNEL_DROP) {
        channelListShown_ = !channelListShown_;
        view_.ShowChannelList(channelListShown_);
        return;
    }
    // A press on a list itself closes it too; the press still chooses the line under it.
    CloseDropDownLists();
    RepaintSkin();
    if (MoveCamera(id, ptzChannel_)) {
        pointerMoves_[id] = ptzChannel_;
    }
}

void ViewerController::PointerReleased(int id) {
    if (id == ID_DVR_DROP) {
        channelListShown_ = false;
        view_.ShowChannelList(false);
        RepaintSkin();
        return;
    }
    if (id == ID_CHANNEL_DROP) {
        dvrListShown_ = false;
        view_.ShowDvrList(false);
        RepaintSkin();
        return;
    }
    const auto moved = pointerMoves_.find(id);
    if (moved != pointerMoves_.end()) {
        StopCamera(moved->second);
        pointerMoves_.erase(moved);
    }
}

void ViewerController::CloseDropDownLists() {
    dvrListShown_ = false;
    channelListShown_ = false;
    view_.ShowDvrList(false);
    view_.ShowChannelList(false);
}

bool ViewerController::MoveCamera(int id, int camera) {
    return linkManager_ && SendCameraMove(*linkManager_, kConnectionId, id, camera);
}

void ViewerController::StopCamera(int camera) {
    // Without a connection there is no DVR to tell.
    if (supervisor_) {
        supervisor_->StopCamera(camera);
    }
}

void ViewerController::DvrChosen(int line, const QString& text) {
    if (line < 0) {
        return;
    }
    view_.SetDvrFieldText(text);
    view_.ShowDvrList(false);
    dvrListShown_ = false;
}

void ViewerController::ChannelChosen(int line, const QString& text) {
    if (line < 0 || !linkManager_) {
        return;
    }
    view_.SetChannelFieldText(text);
    view_.ShowChannelList(false);
    // Through the supervisor, which chooses it again on a link made anew.
    if (supervisor_) {
        supervisor_->SelectChannel(line + 1);
    }
    // The camera the user now sees is the one the camera buttons move.
    ptzChannel_ = line + 1;
    channelListShown_ = false;
}

void ViewerController::ToggleListen() {
    if (!connected()) {
        return;
    }
    listenOn_ = !listenOn_;
    if (listenOn_) {
        supervisor_->ListenOn(kListenAudioChannel);
    } else {
        supervisor_->ListenOff();
    }
    view_.ShowListening(listenOn_);
}

void ViewerController::ToggleTalk() {
    if (!connected()) {
        return;
    }
    talkOn_ = !talkOn_;
    // Talk on starts the microphone capture, talk off ends it.
    if (talkOn_) {
        supervisor_->TalkOn();
    } else {
        supervisor_->TalkOff();
    }
    view_.ShowTalking(talkOn_);
}

void ViewerController::CameraKeyPressed(int id) {
    if (MoveCamera(id, ptzChannel_)) {
        keyMoves_[ptzChannel_] = id;
    }
}

void ViewerController::CameraKeyReleased(int id) {
    for (auto moved = keyMoves_.begin(); moved != keyMoves_.end(); ++moved) {
        if (moved->second == id) {
            StopCamera(moved->first);
            keyMoves_.erase(moved);
            return;
        }
    }
}

void ViewerController::ReleaseCameraKeys() {
    for (const auto& moved : keyMoves_) {
        StopCamera(moved.first);
    }
    keyMoves_.clear();
}

void ViewerController::ChannelKey(int channel) {
    if (channel >= 1 && channel <= channelCount_) {
        // The channel list's line for it holds its number.
        ChannelChosen(channel - 1, QString::number(channel));
    }
}

void ViewerController::OnWake() {
    wake_.Clear();
    MacLookup::Result result;
    if (lookup_ && lookup_->Finished(&result)) {
        lookup_.reset();
        FinishLookup(result);
    }
    if (!supervisor_) {
        return;
    }
    DisplayMailbox::Taken taken;
    mailbox_.Take(&taken);
    if (taken.channelCount >= 0) {
        channelCount_ = taken.channelCount;
        view_.FillChannelList(channelCount_);
    }
    // The status line says what came last: the link's report or the newest caption.
    const DisplayMailbox::Text* text = taken.ReportIsNewest() ? &taken.report : &taken.caption;
    // A caption changes once a second; the pictures in between cost no text.
    if (text->posted && std::string_view(text->text, text->length) != postedText_) {
        postedText_.assign(text->text, text->length);
        view_.ShowStatus(QString::fromLatin1(text->text, static_cast<qsizetype>(text->length)));
    }
    const PostedPicture& posted = taken.posted;
    if (taken.PictureFits(mailbox_.RowBytes())) {
        // 0xAARRGGBB words, what the backing store holds: painting them is a plain copy.
        const size_t front = static_cast<size_t>(mailbox_.FrontBuffer());
        QImage& picture = pictures_[front];
        if (picture.width() != posted.width || picture.height() != posted.height ||
            picture.bytesPerLine() != posted.stride) {
            picture = QImage(mailbox_.Rows(static_cast<int>(front)), posted.width, posted.height,
                             posted.stride, QImage::Format_RGB32);
        }
        view_.ShowPicture(&picture, posted);
        const uint32_t now = NowMs();
        statistics_.PictureShown(posted.pictureWidth, posted.pictureHeight, posted.arrivalMs != 0,
                                 ElapsedMs(posted.arrivalMs, now));
        emit PictureShown();
    }
}

StatisticsFigures ViewerController::SampleStatistics() {
    const VideoStatistics counters =
        linkManager_ ? linkManager_->GetVideoStatistics(kConnectionId) : VideoStatistics{};
    return statistics_.Sample(counters, NowMs());
}

void ViewerController::ShowStatus(const char* text) {
    postedText_.clear();
    view_.ShowStatus(QString::fromLatin1(StatusText::Padded(text)));
}

void ViewerController::Shutdown() {
    if (shutDown_) {
        return;
    }
    shutDown_ = true;
    if (store_) {
        store_->Save();
    }
    lookup_.reset();
    recordingControl_.Stop();
    EndConnection();
    store_.reset();
    dvrList_.reset();
    linkManager_.reset();
}

}  // namespace tavik::viewer
