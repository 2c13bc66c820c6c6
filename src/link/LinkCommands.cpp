// The command messages a viewer sends after the login: channel selection, live audio,
// talk-back and camera control. None is acknowledged by the DVR. Each is queued for the
// link's receive thread to send, so no caller waits for the DVR; one that could not be
// queued (the link lost, or the DVR not reading) is reported as 0.
#include <memory>

#include "link/FrameReceiver.h"
#include "link/LiveContext.h"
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
    const std::shared_ptr<DvrConnection> connection = Find(id);
    const std::shared_ptr<LiveContext> link = connection ? LinkOf(*connection) : nullptr;
    if (!link) {
        return 0;
    }
    if (!link->attached.load(std::memory_order_acquire)) {
        return 1;
    }
    return send(*link) ? 1 : 0;
}

int LinkManager::SelectChannel(uint32_t id, int channel) {
    return WithLiveLink(id, [channel](LiveContext& link) {
        const uint8_t payload[2] = {static_cast<uint8_t>(channel), 0};
        return link.receiver.QueuePacket(MSG_SELECT_CHANNEL, 0, payload, sizeof payload);
    });
}

int LinkManager::ListenOn(uint32_t id, int audioChannel) {
    return WithLiveLink(id, [audioChannel](LiveContext& link) {
        const uint8_t on[4] = {1, 0, 0, 0};
        const uint8_t channel[2] = {0, static_cast<uint8_t>(audioChannel)};
        return link.receiver.QueuePacket(MSG_LISTEN_CONTROL, 0, on, sizeof on) &&
               link.receiver.QueuePacket(MSG_AUDIO_CHANNEL, 0, channel, sizeof channel);
    });
}

int LinkManager::ListenOff(uint32_t id) {
    return WithLiveLink(id, [](LiveContext& link) {
        const uint8_t off[4] = {0, 0, 0, 0};
        return link.receiver.QueuePacket(MSG_LISTEN_CONTROL, 0, off, sizeof off);
    });
}

int LinkManager::TalkOn(uint32_t id) {
    return WithLiveLink(id, [](LiveContext& link) {
        const uint8_t on[4] = {1, 0, 0, 0};
        if (!link.receiver.QueuePacket(MSG_TALK_CONTROL, 0, on, sizeof on)) {
            return false;
        }
        StopAwareLock guard(link.talkLock);
        if (link.talkCapture) {
            return true;
        }
        link.talkMessages.store(0, std::memory_order_relaxed);
        // The capture opens the microphone on its own thread: a sound device that takes
        // its time to open holds up no caller.
        link.talkCapture = std::make_unique<TalkCapture>(std::make_unique<TalkAudioSender>(link));
        link.talkCapture->OpenAndStart();
        return true;
    });
}

int LinkManager::TalkOff(uint32_t id) {
    std::unique_ptr<TalkCapture> capture;
    const int sent = WithLiveLink(id, [&capture](LiveContext& link) {
        const uint8_t off[4] = {0, 0, 0, 0};
        const bool queued = link.receiver.QueuePacket(MSG_TALK_CONTROL, 0, off, sizeof off);
        // The microphone goes off even when the DVR can no longer hear about it.
        StopAwareLock guard(link.talkLock);
        capture = std::move(link.talkCapture);
        return queued;
    });
    if (capture) {
        // Its stop waits for the capture thread, which may sit in a device's open: that
        // wait is the closer's.
        std::shared_ptr<TalkCapture> stopping(std::move(capture));
        stopping->Halt();
        closer_.Run([stopping] { stopping->Stop(); });
    }
    return sent;
}

int LinkManager::SendPtz(uint32_t id, int ptzChannel, uint8_t action, uint8_t function,
                         uint8_t run) {
    return WithLiveLink(id, [=](LiveContext& link) {
        const uint8_t payload[4] = {static_cast<uint8_t>(ptzChannel - 1), action, function, run};
        return link.receiver.QueuePacket(MSG_PTZ, 0, payload, sizeof payload);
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
