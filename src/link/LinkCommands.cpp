// The command messages a viewer sends after the login: channel selection, live audio,
// talk-back and camera control. None is acknowledged by the DVR; a send that failed (the
// link lost among the reasons) is reported as 0.
#include <memory>

#include "link/FrameReceiver.h"
#include "link/LinkFrame.h"
#include "link/LinkManager.h"
#include "link/TalkAudioSender.h"
#include "media/TalkCapture.h"
#include "platform/Log.h"

namespace tavik {

namespace {

// MSG_PTZ actions and functions.
constexpr uint8_t kPtzMove = 1;
constexpr uint8_t kPtzAutoFocus = 4;
constexpr uint8_t kPtzStop = 99;
constexpr uint8_t kPanLeft = 0;
constexpr uint8_t kPanRight = 1;
constexpr uint8_t kTiltDown = 2;
constexpr uint8_t kTiltUp = 3;
constexpr uint8_t kZoomIn = 4;
constexpr uint8_t kZoomOut = 5;
constexpr uint8_t kFocusIn = 6;
constexpr uint8_t kFocusOut = 7;
constexpr uint8_t kRunning = 1;

}  // namespace

template <typename Send>
int LinkManager::WithLiveLink(uint32_t id, Send send) {
    // Held across the send so that a teardown on another thread cannot free the
    // receiver under it; the receive thread never takes this lock.
    StopAwareLock guard(lock_);
    DvrConnection* record = FindConnection(id);
    if (record == nullptr || !record->live) {
        return 0;
    }
    if (!record->receiver) {
        return 1;
    }
    return send(*record, *record->receiver) ? 1 : 0;
}

int LinkManager::SelectChannel(uint32_t id, int channel) {
    return WithLiveLink(id, [channel](DvrConnection&, FrameReceiver& link) {
        const uint8_t payload[2] = {static_cast<uint8_t>(channel), 0};
        return link.SendPacket(MSG_SELECT_CHANNEL, 0, payload, sizeof payload);
    });
}

int LinkManager::ListenOn(uint32_t id, int audioChannel) {
    return WithLiveLink(id, [audioChannel](DvrConnection&, FrameReceiver& link) {
        const uint8_t on[4] = {1, 0, 0, 0};
        const uint8_t channel[2] = {0, static_cast<uint8_t>(audioChannel)};
        return link.SendPacket(MSG_LISTEN_CONTROL, 0, on, sizeof on) &&
               link.SendPacket(MSG_AUDIO_CHANNEL, 0, channel, sizeof channel);
    });
}

int LinkManager::ListenOff(uint32_t id) {
    return WithLiveLink(id, [](DvrConnection&, FrameReceiver& link) {
        const uint8_t off[4] = {0, 0, 0, 0};
        return link.SendPacket(MSG_LISTEN_CONTROL, 0, off, sizeof off);
    });
}

int LinkManager::TalkOn(uint32_t id) {
    return WithLiveLink(id, [](DvrConnection& record, FrameReceiver& link) {
        const uint8_t on[4] = {1, 0, 0, 0};
        if (!link.SendPacket(MSG_TALK_CONTROL, 0, on, sizeof on)) {
            return false;
        }
        if (record.talkCapture) {
            return true;
        }
        auto capture = std::make_unique<TalkCapture>(std::make_unique<TalkAudioSender>(link));
        if (!capture->Open()) {
            LogError("link: no microphone for talk-back");
            return true;
        }
        capture->Start();
        record.talkCapture = std::move(capture);
        return true;
    });
}

int LinkManager::TalkOff(uint32_t id) {
    return WithLiveLink(id, [](DvrConnection& record, FrameReceiver& link) {
        const uint8_t off[4] = {0, 0, 0, 0};
        const bool sent = link.SendPacket(MSG_TALK_CONTROL, 0, off, sizeof off);
        // The microphone goes off even when the DVR can no longer hear about it.
        if (record.talkCapture) {
            record.talkCapture->Stop();
            record.talkCapture.reset();
        }
        return sent;
    });
}

int LinkManager::SendPtz(uint32_t id, int ptzChannel, uint8_t action, uint8_t function,
                         uint8_t run) {
    return WithLiveLink(id, [=](DvrConnection&, FrameReceiver& link) {
        const uint8_t payload[4] = {static_cast<uint8_t>(ptzChannel - 1), action, function, run};
        return link.SendPacket(MSG_PTZ, 0, payload, sizeof payload);
    });
}

int LinkManager::CameraStop(uint32_t id, int ptzChannel) {
    return SendPtz(id, ptzChannel, kPtzStop, 0, 0);
}

int LinkManager::PanLeft(uint32_t id, int ptzChannel, bool pressed) {
    return pressed ? SendPtz(id, ptzChannel, kPtzMove, kPanLeft, kRunning)
                   : CameraStop(id, ptzChannel);
}

int LinkManager::PanRight(uint32_t id, int ptzChannel, bool pressed) {
    return pressed ? SendPtz(id, ptzChannel, kPtzMove, kPanRight, kRunning)
                   : CameraStop(id, ptzChannel);
}

int LinkManager::TiltDown(uint32_t id, int ptzChannel, bool pressed) {
    return pressed ? SendPtz(id, ptzChannel, kPtzMove, kTiltDown, kRunning)
                   : CameraStop(id, ptzChannel);
}

int LinkManager::TiltUp(uint32_t id, int ptzChannel, bool pressed) {
    return pressed ? SendPtz(id, ptzChannel, kPtzMove, kTiltUp, kRunning)
                   : CameraStop(id, ptzChannel);
}

int LinkManager::AutoFocus(uint32_t id, int ptzChannel) {
    return SendPtz(id, ptzChannel, kPtzAutoFocus, 0, 0);
}

int LinkManager::ZoomIn(uint32_t id, int ptzChannel) {
    return SendPtz(id, ptzChannel, kPtzMove, kZoomIn, kRunning);
}

int LinkManager::ZoomOut(uint32_t id, int ptzChannel) {
    return SendPtz(id, ptzChannel, kPtzMove, kZoomOut, kRunning);
}

int LinkManager::FocusIn(uint32_t id, int ptzChannel) {
    return SendPtz(id, ptzChannel, kPtzMove, kFocusIn, kRunning);
}

int LinkManager::FocusOut(uint32_t id, int ptzChannel) {
    return SendPtz(id, ptzChannel, kPtzMove, kFocusOut, kRunning);
}

}  // namespace tavik
