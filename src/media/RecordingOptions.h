// What a recording writes and where.
#pragma once

#include <string>

namespace tavik {

enum class RecordingContainer {
    Matroska,  // .mkv: a file cut short plays up to its last cluster
    Mp4,       // .mp4, fragmented: a file cut short plays up to its last fragment
};

enum class RecordingSound {
    Aac,  // encoded by libavcodec; either container
    Pcm,  // the decoded 16-bit samples as they are; Matroska only
};

// ".mkv" or ".mp4".
inline const char* ExtensionOf(RecordingContainer container) {
    return container == RecordingContainer::Mp4 ? ".mp4" : ".mkv";
}

struct RecordingOptions {
    // Exactly one of the two. A folder gets files named after their first picture's
    // stamp (RecordingFileName) in container. A file ending in .mkv or .mp4 says the
    // container itself and is replaced when it exists; the files after it (a new channel
    // or size starts one) get -1, -2, ... before the extension.
    std::string folder;
    std::string file;
    RecordingContainer container = RecordingContainer::Matroska;
    // Whether the files get a sound track, for the live audio while listening is on.
    bool sound = false;
    RecordingSound soundFormat = RecordingSound::Aac;
};

}  // namespace tavik
