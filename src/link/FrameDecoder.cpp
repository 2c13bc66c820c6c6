#include "link/FrameDecoder.h"

#include <cstdint>

#include "link/DvrConnection.h"
#include "link/FrameImage.h"
#include "link/LiveContext.h"
#include "link/PictureSize.h"
#include "media/PictureBuffer.h"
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

bool DecodeFrame(DvrConnection& connection, const uint8_t* record, const uint8_t* image,
                 uint32_t imageBytes) {
    const LiveContext* live = connection.live.get();
    VideoDecoder* decoder = connection.decoder.get();
    if (live == nullptr || decoder == nullptr || imageBytes < kImageData ||
        imageBytes > kMaxFrameImageBytes) {
        return false;
    }
    const int8_t streamKind = static_cast<int8_t>(record[kRecordStreamKind]);
    const int channel = static_cast<int8_t>(record[kRecordChannel]);
    const int channelCount = live->channelCount > kMaxChannels ? kMaxChannels : live->channelCount;
    if (streamKind != live->expectedStreamKind[0] || streamKind != live->expectedStreamKind[1] ||
        channel < 1 || channel > channelCount || !ModelShowsVideo(live->dvrModel) ||
        ReadLe32(image + kImageMagic) != FRAME_MAGIC) {
        return false;
    }
    const uint32_t chunkWord = ReadLe32(image + kImageChunkWord);
    const uint32_t chunkBytes = ChunkWords(chunkWord) * 4;
    // The chunk must lie inside the image that came.
    if (chunkBytes < kChunkOverheadBytes || kImageChunkWord + chunkBytes > imageBytes) {
        return false;
    }
    const bool key = FrameKind(chunkWord) == 0;
    const PictureSize size =
        PictureSizeFor(ResolutionCode(ReadLe32(image + kImageFormatWord)), live->videoStandard);

    PictureInfo& picture = connection.picture;
    picture.channel = channel;
    for (int i = 0; i < 7; ++i) {
        picture.dateTime[i] = static_cast<int8_t>(record[kRecordDateTime + i]);
    }
    picture.dateTime[7] = 0;
    picture.key = key ? 1 : 0;
    picture.width = size.width;
    picture.height = size.height;
    picture.drawWidth = size.width;
    picture.drawHeight = size.height;

    int32_t& sinceKey = connection.framesSinceKey[channel];
    if (key) {
        sinceKey = 0;
    } else if (sinceKey < INT32_MAX) {
        ++sinceKey;
    }
    if (sinceKey >= connection.keyFrameWindow.load(std::memory_order_relaxed)) {
        return false;  // the decoder's last picture stays on show
    }
    decoder->DecodePicture(channel, image + kImageData, chunkBytes - kChunkOverheadBytes,
                           size.width, size.height);
    return true;
}

void DeliverPicture(DvrConnection& connection, PictureInfo* out, PictureBuffer* target) {
    *out = connection.picture;
    out->pixels = nullptr;
    if (target != nullptr && connection.decoder) {
        ConvertInto(*connection.decoder, *target, out);
    }
}

bool DeliverFreshPicture(DvrConnection& connection, bool handed, PictureInfo* out,
                         const PictureTarget& display, PictureBuffer* snapshot) {
    *out = connection.picture;
    out->pixels = nullptr;
    VideoDecoder* decoder = connection.decoder.get();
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
