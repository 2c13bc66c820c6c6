#include "link/RecordingHook.h"

#include <algorithm>

#include "link/FrameDecoder.h"
#include "link/FrameImage.h"
#include "link/LinkFrame.h"
#include "link/LiveContext.h"
#include "link/PictureSize.h"
#include "media/EmulationPrevention.h"
#include "media/Recorder.h"
#include "media/RecordingTap.h"
#include "platform/Clock.h"
#include "platform/WorkerThread.h"

namespace tavik {

// Every picture the link assembles fits a recording.
static_assert(kFrameImageDataLimit <= Recorder::kMaxPictureBytes);
static_assert(MAX_FRAME_PAYLOAD <= static_cast<int>(Recorder::kMaxSoundBytes));

void HandPictureToRecording(DvrConnection& connection, const LiveContext& live,
                            const uint8_t* record, const uint8_t* image, uint32_t imageBytes) {
    if (imageBytes < kImageData || ReadLe32(image + kImageMagic) != FRAME_MAGIC) {
        return;
    }
    const uint32_t chunkWord = ReadLe32(image + kImageChunkWord);
    const uint32_t chunkBytes = ChunkWords(chunkWord) * 4;
    const int8_t streamKind = static_cast<int8_t>(record[kRecordStreamKind]);
    const int channel = static_cast<int8_t>(record[kRecordChannel]);
    const int channels = std::min(live.channelCount, kMaxChannels);
    // What the decoder would not take is not recorded either.
    if (chunkBytes < kChunkOverheadBytes + 4 || kImageChunkWord + chunkBytes > imageBytes ||
        streamKind != live.expectedStreamKind[0] || streamKind != live.expectedStreamKind[1] ||
        channel < 1 || channel > channels || !ModelShowsVideo(live.dvrModel)) {
        return;
    }
    const PictureSize size =
        PictureSizeFor(ResolutionCode(ReadLe32(image + kImageFormatWord)), live.videoStandard);
    RecordedVideoFrame frame;
    frame.data = image + kImageData;
    frame.length = chunkBytes - kChunkOverheadBytes;
    frame.arrivalMs = NowMs();
    frame.channel = channel;
    frame.width = size.width;
    frame.height = size.height;
    frame.key = FrameKind(chunkWord) == 0;
    frame.withoutEmulationPrevention = SendsWithoutEmulationPrevention(live.dvrModel);
    for (int i = 0; i < 7; ++i) {
        frame.stamp[i] = static_cast<int8_t>(record[kRecordDateTime + i]);
    }
    StopAwareLock guard(connection.recordingLock);
    if (RecordingTap* tap = connection.recordingTap.load(std::memory_order_acquire)) {
        tap->TakeVideo(frame);
    }
}

void HandAudioToRecording(DvrConnection& connection, const uint8_t* payload, int length) {
    const uint32_t arrivalMs = NowMs();
    StopAwareLock guard(connection.recordingLock);
    if (RecordingTap* tap = connection.recordingTap.load(std::memory_order_acquire)) {
        tap->TakeAudio(payload, length, arrivalMs);
    }
}

}  // namespace tavik
