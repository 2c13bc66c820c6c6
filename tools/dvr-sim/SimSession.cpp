#include "SimSession.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "VideoFramer.h"
#include "link/LinkFrame.h"
#include "platform/Clock.h"
#include "platform/Log.h"

namespace tavik::sim {

const uint8_t SimSession::kLoginCredential[kLoginBytes] = {
    0, 0, 0, 0, 0, 0, 0, 0, '5', '8', '3', '0', '5', '8', '3', '0', 0, 0, 0, 0, 0, 0};

namespace {

// Longest wait of the receive loop on its socket: bounds how long a stop request, or a
// hang-up the streaming thread's last frame made due, goes unseen.
constexpr uint32_t kIdleWaitMs = 10;
// Sound payloads of 192 ms sent in one go when the sound has fallen behind: over a second,
// after which the rest follows on the next turns rather than as one burst.
constexpr int kAudioCatchUpPayloads = 8;

constexpr uint32_t kFrameMagicValue = 0x45956700;

// A structurally valid key frame with no picture in it, for the media-before-login
// fault when no video source is configured.
void PlaceholderImage(VideoFrame* frame) {
    frame->image.assign(128, 0);
    uint8_t* p = frame->image.data();
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<uint8_t>(kFrameMagicValue >> (8 * i));
    }
    const uint32_t chunkWords = (128 - 64) / 4;
    const uint32_t chunkWord = chunkWords << 4;  // frame kind 0: key frame
    const uint32_t formatWord = 2u << 30;        // CIF
    for (int i = 0; i < 4; ++i) {
        p[64 + i] = static_cast<uint8_t>(chunkWord >> (8 * i));
        p[68 + i] = static_cast<uint8_t>(formatWord >> (8 * i));
    }
    const uint8_t nal[4] = {0, 0, 1, 0x67};
    std::memcpy(p + 72, nal, sizeof nal);
}

}  // namespace

SimSession::SimSession(int viewer, SocketHandle socket, const DvrSimOptions& options, FrameLog* log,
                       DvrCameras* cameras, LiveChannels* video)
    : viewer_(viewer),
      options_(options),
      log_(log),
      cameras_(cameras),
      video_(video),
      link_(this),
      sender_(link_, options.faults) {
    link_.Attach(socket);
}

SimSession::~SimSession() {
    Stop();
}

bool SimSession::Start() {
    if (!receiveThread_.StartFunction([this](WorkerThread& self) {
            ReceiveLoop(self);
            return 0;
        })) {
        return false;
    }
    if (!streamThread_.StartFunction([this](WorkerThread& self) {
            StreamLoop(self);
            return 0;
        })) {
        receiveThread_.Stop();
        return false;
    }
    return true;
}

void SimSession::RequestStop() {
    streamThread_.StopRequest().Set();
    receiveThread_.StopRequest().Set();
}

void SimSession::Stop() {
    streamThread_.Stop();
    receiveThread_.Stop();
    streamThread_.Join();
    receiveThread_.Join();
    sender_.CloseLink();
    finished_.store(true, std::memory_order_release);
}

ViewerStatus SimSession::Status() const {
    ViewerStatus s;
    s.viewer = viewer_;
    s.framesSent = sender_.FramesSent();
    s.cameras = cameras_->SampleAll(NowMs());
    std::lock_guard<Mutex> guard(stateLock_);
    s.loggedIn = loggedIn_;
    s.channel = channel_;
    s.listening = listening_;
    s.audioChannel = audioChannel_;
    s.talking = talking_;
    s.talkPayloads = talkPayloads_;
    s.framesReceived = framesReceived_;
    return s;
}

void SimSession::ReceiveLoop(WorkerThread& self) {
    for (;;) {
        self.CheckStop();
        if (sender_.HangUpDue() || sender_.Broken()) {
            break;
        }
        const int step = link_.ReceiveStep();
        if (step < 0) {
            break;  // the viewer hung up or the connection failed
        }
        if (step > 0) {
            continue;
        }
        if (WaitReadable(link_.socket(), kIdleWaitMs) < 0) {
            break;
        }
    }
    LogDebug("viewer %d: connection ended", viewer_);
    sender_.CloseLink();
    finished_.store(true, std::memory_order_release);
}

void SimSession::DispatchFrame(const uint8_t* header, const uint8_t* payload) {
    const uint8_t type = header[0];
    const uint8_t subtype = header[1];
    const int length = header[2] | header[3] << 8;
    if (log_ != nullptr) {
        log_->Write(viewer_, type, subtype, payload, length);
    }
    {
        std::lock_guard<Mutex> guard(stateLock_);
        ++framesReceived_;
    }
    LogDebug("viewer %d: frame type %u subtype 0x%02X, %d bytes", viewer_, type, subtype, length);
    // A viewer sends no message long enough to need fragments; any that come are
    // logged and otherwise ignored.
    if (subtype & 0x80) {
        return;
    }
    if (type == MSG_LOGIN) {
        HandleLogin(payload, length);
    } else {
        HandleCommand(type, payload, length);
    }
}

void SimSession::HandleLogin(const uint8_t* payload, int length) {
    const bool credentialOk =
        length == kLoginBytes && std::memcmp(payload, kLoginCredential, kLoginBytes) == 0;
    const int8_t result = credentialOk ? options_.loginResult : 0;
    const bool accepted = credentialOk && Accepts(result);
    if (!credentialOk) {
        LogInfo("viewer %d: login with a wrong credential refused", viewer_);
    }
    if (options_.faults.mediaBeforeLogin) {
        SendMediaBeforeLogin();
    }
    if (accepted && !talkSink_ && options_.media.talk) {
        talkSink_ = options_.media.talk(options_.StreamFormat());
    }
    const uint8_t reply[3] = {static_cast<uint8_t>(result),
                              static_cast<uint8_t>(std::clamp(options_.channels, -128, 127)),
                              options_.FormatByte()};
    sender_.SendFrame(MSG_LOGIN, 0, reply, sizeof reply);
    // Only after the reply is out, so the streaming thread never sends media ahead of it.
    std::lock_guard<Mutex> guard(stateLock_);
    loggedIn_ = accepted;
    keyFrameWanted_ = true;
    ++stateChanges_;
}

void SimSession::HandleCommand(uint8_t type, const uint8_t* payload, int length) {
    bool talkChanged = false;
    bool talkOn = false;
    bool turnCamera = false;
    {
        std::lock_guard<Mutex> guard(stateLock_);
        if (!loggedIn_) {
            return;
        }
        switch (type) {
            case MSG_SELECT_CHANNEL:
                if (length >= 1 && payload[0] >= 1 && payload[0] <= options_.channels) {
                    if (channel_ != payload[0]) {
                        keyFrameWanted_ = true;
                        ++stateChanges_;
                    }
                    channel_ = payload[0];
                }
                break;
            case MSG_AUDIO_CHANNEL:
                if (length >= 2) {
                    audioChannel_ = payload[1];
                }
                break;
            case MSG_PTZ:
                turnCamera = length >= 4;
                break;
            case MSG_LISTEN_CONTROL:
                if (length >= 1 && payload[0] <= 1 && listening_ != (payload[0] == 1)) {
                    listening_ = payload[0] == 1;
                    ++stateChanges_;
                }
                break;
            case MSG_TALK_CONTROL:
                if (length >= 1 && payload[0] <= 1) {
                    talkChanged = talking_ != (payload[0] == 1);
                    talking_ = talkOn = payload[0] == 1;
                }
                break;
            case MSG_TALK_AUDIO:
                ++talkPayloads_;
                break;
            default:
                break;
        }
    }
    // The DVR's camera, for every viewer; camera-control byte 0 is the camera's index.
    if (turnCamera) {
        cameras_->Apply(payload[0], payload[1], payload[2], NowMs());
    }
    // The sink runs outside the lock: it may take its time without blocking Status().
    if (talkSink_ && talkChanged) {
        talkSink_->TalkChanged(talkOn);
    }
    if (talkSink_ && type == MSG_TALK_AUDIO) {
        talkSink_->TalkAudio(payload, length);
    }
}

void SimSession::SendMediaBeforeLogin() {
    const MediaFormat format = options_.StreamFormat();
    VideoFramer framer(sender_);
    VideoFrame frame;
    std::unique_ptr<VideoSource> video =
        options_.media.video ? options_.media.video(format) : nullptr;
    VideoRequest request;
    request.keyFrameWanted = true;
    if (!video || !video->NextFrame(request, &frame)) {
        PlaceholderImage(&frame);
    }
    framer.Send(1, frame);

    uint8_t audio[AudioSource::kPayloadBytes] = {};  // all-zero blocks are silence
    std::unique_ptr<AudioSource> source =
        options_.media.audio ? options_.media.audio(format) : nullptr;
    int n = source ? source->NextPayload(1, audio) : 0;
    if (n <= 0) {
        n = AudioSource::kPayloadBytes;
    }
    sender_.SendFrame(MSG_LIVE_AUDIO, 0, audio, n);
}

void SimSession::WaitForChange(WorkerThread& self, uint64_t seen, uint32_t timeoutMs) {
    stateLock_.Await([this, seen] { return stateChanges_ != seen; }, &self.StopRequest(),
                     timeoutMs);
}

void SimSession::StreamLoop(WorkerThread& self) {
    LiveChannels::Seat seat(video_);
    std::unique_ptr<AudioSource> audio;
    bool mediaMade = false;
    VideoFramer framer(sender_);
    uint8_t payload[AudioSource::kPayloadBytes];
    const uint64_t fps = static_cast<uint64_t>(std::clamp(options_.fps, 1, 1000));

    uint32_t videoStart = 0;
    uint64_t videoFrames = 0;
    uint32_t audioStart = 0;
    uint64_t audioSamples = 0;
    bool wasListening = false;

    for (;;) {
        self.CheckStop();
        VideoRequest request;
        bool loggedIn;
        bool listening;
        uint64_t seen;
        {
            std::lock_guard<Mutex> guard(stateLock_);
            seen = stateChanges_;
            loggedIn = loggedIn_;
            listening = listening_;
            request.channel = channel_;
            request.keyFrameWanted = keyFrameWanted_;
        }
        if (!loggedIn || sender_.Broken() || sender_.HangUpDue()) {
            // Nothing goes out until the viewer logs in; a link that broke or hung up stays
            // so, and the session only waits for its stop. Meanwhile it watches no channel.
            seat.Leave();
            WaitForChange(self, seen, Mutex::kNoTimeout);
            continue;
        }
        if (!mediaMade) {
            mediaMade = true;
            if (options_.media.audio) {
                audio = options_.media.audio(options_.StreamFormat());
            }
            videoStart = NowMs();
        }

        // Until the next frame or audio payload is due; with none due, until the viewer
        // changes something.
        uint32_t wait = Mutex::kNoTimeout;
        const bool channelExists = request.channel <= options_.channels;
        if (video_ && channelExists) {
            const uint32_t elapsed = ElapsedMs(videoStart, NowMs());
            const uint64_t due = videoFrames * 1000 / fps;
            if (elapsed >= due) {
                request.camera =
                    cameras_->Sample(static_cast<size_t>(request.channel - 1), NowMs());
                const std::shared_ptr<const VideoFrame> frame =
                    video_->NextFrame(seat, request, &self.StopRequest());
                if (frame && framer.Send(request.channel, *frame) && request.keyFrameWanted) {
                    std::lock_guard<Mutex> guard(stateLock_);
                    if (channel_ == request.channel) {
                        keyFrameWanted_ = false;
                    }
                }
                ++videoFrames;
                // Far behind (a slow viewer or a slow encoder): start the clock again
                // rather than send a burst.
                if (elapsed > due + 1000) {
                    videoStart = NowMs();
                    videoFrames = 0;
                }
                wait = 0;
            } else {
                wait = std::min<uint32_t>(wait, static_cast<uint32_t>(due - elapsed));
            }
        } else {
            seat.Leave();
        }
        if (audio && listening != wasListening) {
            wasListening = listening;
            audio->ListenChanged(listening);
            audioStart = NowMs();
            audioSamples = 0;
        }
        // Every payload that is due goes out now, so a slow video encoder on this thread
        // does not hold the sound back as a DVR's own encoder would not.
        for (int sent = 0; audio && listening && sent < kAudioCatchUpPayloads; ++sent) {
            const uint32_t elapsed = ElapsedMs(audioStart, NowMs());
            const uint64_t due = AudioSource::DueMs(
                audioSamples, std::clamp(options_.audioClockSkewPpm, -AudioSource::kMaxClockSkewPpm,
                                         AudioSource::kMaxClockSkewPpm));
            if (elapsed < due) {
                wait = std::min<uint32_t>(wait, static_cast<uint32_t>(due - elapsed));
                break;
            }
            const int n = std::clamp(audio->NextPayload(request.channel, payload), 0,
                                     AudioSource::kPayloadBytes);
            const int blocks = n / AudioSource::kBlockBytes;
            if (blocks <= 0) {
                break;
            }
            sender_.SendFrame(MSG_LIVE_AUDIO, 0, payload, blocks * AudioSource::kBlockBytes);
            audioSamples += static_cast<uint64_t>(blocks) * AudioSource::kSamplesPerBlock;
            wait = 0;
        }
        if (wait > 0) {
            WaitForChange(self, seen, wait);
        }
    }
}

}  // namespace tavik::sim
