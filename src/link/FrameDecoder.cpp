#include "link/FrameDecoder.h"

#include <cstdint>

#include "link/DvrConnection.h"
#include "link/FrameImage.h"
#include "link/LiveContext.h"
#include "link/PictureSize.h"
#include "media/PictureBuffer.h"
#include "media/EmulationPrevention.h"
#include "media/PictureInfo.h"
#include "media/VideoDecoder.h"

namespace tavik {

// Every frame the link assembles, on every channel it accepts, fits the decoder.
static_assert(kFrameImageDataLimit <= VideoDecoder::kMaxAccessUnitBytes);
static_assert(kMaxChannels <= VideoDecoder::kMaxChannels);

namespace {

// Converts the decoder's last picture at its own size into rows and points out at them.
// A coded size other than the announced one is shown as coded.
void ConvertInto(VideoDecoder& decoder, PictureBuffer& rows, PictureInfo* out) {
    if (decoder.ConvertPicture(rows)) {
        out->pixels = rows.rows();
        out->drawWidth = rows.width();
        out->drawHeight = rows.height();
    }
}

}  // namespace

bool ModelShowsVideo(int model) {
    return model == 1 || model == 6 || model == 8 || model == 9 || model == 10;
}

FrameFacts ReadFrameFacts(const LiveContext& live, const uint8_t* record, const uint8_t* image,
                          uint32_t imageBytes) {
    FrameFacts facts;
    if (imageBytes < kImageData || imageBytes > kMaxFrameImageBytes) {
        return facts;
    }
    const int8_t streamKind = static_cast<int8_t>(record[kRecordStreamKind]);
    const int channel = static_cast<int8_t>(record[kRecordChannel]);
    const int channelCount = live.channelCount > kMaxChannels ? kMaxChannels : live.channelCount;
    if (streamKind != live.expectedStreamKind[0] || streamKind != live.expectedStreamKind[1] ||
        channel < 1 || channel > channelCount || !ModelShowsVideo(live.dvrModel) ||
        ReadLe32(image + kImageMagic) != FRAME_MAGIC) {
        return facts;
    }
    const uint32_t chunkWord = ReadLe32(image + kImageChunkWord);
    const uint32_t chunkBytes = ChunkWords(chunkWord) * 4;
    // The chunk must lie inside the image that came.
    if (chunkBytes < kChunkOverheadBytes || kImageChunkWord + chunkBytes > imageBytes) {
        return facts;
    }
    const PictureSize size =
        PictureSizeFor(ResolutionCode(ReadLe32(image + kImageFormatWord)), live.videoStandard);
    facts.usable = true;
    facts.key = FrameKind(chunkWord) == 0;
    facts.withoutEmulationPrevention = SendsWithoutEmulationPrevention(live.dvrModel);
    facts.channel = channel;
    facts.width = size.width;
    facts.height = size.height;
    facts.dataBytes = chunkBytes - kChunkOverheadBytes;
    for (int i = 0; i < 7; ++i) {
        facts.stamp[i] = static_cast<int8_t>(record[kRecordDateTime + i]);
    }
    return facts;
}

bool DecodeFrame(LiveContext& live, const FrameFacts& facts, const uint8_t* image) {
    VideoDecoder* decoder = live.decoder.get();
    if (!facts.usable || decoder == nullptr) {
        return false;
    }
    PictureInfo& picture = live.picture;
    picture.channel = facts.channel;
    for (int i = 0; i < 7; ++i) {
        picture.dateTime[i] = facts.stamp[i];
    }
    picture.dateTime[7] = 0;
    picture.key = facts.key ? 1 : 0;
    picture.width = facts.width;
    picture.height = facts.height;
    picture.drawWidth = facts.width;
    picture.drawHeight = facts.height;

    int32_t& sinceKey = live.framesSinceKey[facts.channel];
    if (facts.key) {
        sinceKey = 0;
    } else if (sinceKey < INT32_MAX) {
        ++sinceKey;
    }
    if (sinceKey >= live.connection.keyFrameWindow.load(std::memory_order_relaxed)) {
        return false;  // the decoder's last picture stays on show
    }
    decoder->DecodePicture(facts.channel, image + kImageData, facts.dataBytes, facts.width,
                           facts.height);
    return true;
}

void DeliverPicture(LiveContext& live, PictureInfo* out, PictureBuffer* target) {
    *out = live.picture;
    out->channels = live.channelCount;
    out->pixels = nullptr;
    if (target != nullptr && live.decoder) {
        ConvertInto(*live.decoder, *target, out);
    }
}

bool DeliverFreshPicture(LiveContext& live, bool handed, PictureInfo* out,
                         const PictureTarget& display, PictureBuffer* snapshot) {
    *out = live.picture;
    out->channels = live.channelCount;
    out->pixels = nullptr;
    VideoDecoder* decoder = live.decoder.get();
    // A frame the decoder did not take leaves an older picture in it: nothing new.
    if (!handed || decoder == nullptr || !decoder->HasPicture() ||
        !decoder->ScalePicture(display)) {
        return false;
    }
    const PictureCrop whole = decoder->Crop({});
    out->drawWidth = whole.width;
    out->drawHeight = whole.height;
    out->shown = decoder->Crop(display.crop);
    if (snapshot != nullptr) {
        ConvertInto(*decoder, *snapshot, out);
    }
    return true;
}

}  // namespace tavik
