/*
 * Produces each live video frame: opens the encoder on first use, renders the scene at frame
 * number over fps (25 when fps is not positive), encodes it and wraps the access unit with
 * FrameImageBuilder; keyDue_ makes the next frame a key frame after any failure.
 */
#include "EncodedVideoSource.h"

#include "link/PictureSize.h"

namespace tavik::sim {

namespace {

TestScene SceneFor(const MediaFormat& format, int resolutionCode) {
    const PictureSize size = PictureSizeFor(resolutionCode, format.standard);
    return TestScene(size.width, size.height);
}

}  // namespace

EncodedVideoSource::EncodedVideoSource(const MediaFormat& format, int resolutionCode)
    : format_(format),
      resolutionCode_(resolutionCode),
      withoutEmulationPrevention_(format.model >= 8 && format.model <= 10),
      scene_(SceneFor(format, resolutionCode)) {}

bool EncodedVideoSource::NextFrame(const VideoRequest& request, VideoFrame* frame) {
    if (!opened_) {
        opened_ =
            encoder_.Open(scene_.width(), scene_.height(), format_.fps > 0 ? format_.fps : 25);
        if (!opened_) {
            return false;
        }
    }
    frame->stamp = FrameStamp::Now();
    frame->stampSet = true;
    // For example, frame 50 at 25 fps renders the scene at 2.0 seconds.
    const double seconds =
        static_cast<double>(request.frameNumber) / (format_.fps > 0 ? format_.fps : 25);
    scene_.Render(request.channel, request.camera, seconds, frame->stamp);
    bool key = false;
    if (!encoder_.Encode(scene_.pixels(), keyDue_ || request.keyFrameWanted, accessUnit_, key)) {
        keyDue_ = true;
        return false;
    }
    // A frame that cannot be sent leaves the viewer without a reference: start over
    // with a key frame.
    keyDue_ =
        !builder_.Build(accessUnit_.data(), accessUnit_.size(), key, resolutionCode_,
                        withoutEmulationPrevention_, frame->image, VideoFrame::kMaxImageBytes);
    return !keyDue_;
}

}  // namespace tavik::sim
