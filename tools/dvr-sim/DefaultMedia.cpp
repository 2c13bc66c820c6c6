/*
 * Builds factories that make a new source on each call. The video factory captures the resolution
 * code by value, so later changes to options do not reach it; the audio factory ignores the
 * format.
 */
#include "DefaultMedia.h"

#include "AdpcmToneSource.h"
#include "EncodedVideoSource.h"

namespace tavik::sim {

MediaFactories MakeDefaultMedia(const DvrSimOptions& options) {
    MediaFactories media;
    const int resolutionCode = options.resolutionCode;
    media.video = [resolutionCode](const MediaFormat& format) -> std::unique_ptr<VideoSource> {
        return std::make_unique<EncodedVideoSource>(format, resolutionCode);
    };
    media.audio = [](const MediaFormat&) -> std::unique_ptr<AudioSource> {
        return std::make_unique<AdpcmToneSource>();
    };
    return media;
}

}  // namespace tavik::sim
