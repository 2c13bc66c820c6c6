// Decoding of one queued FrameBlock on the display thread.
#pragma once

#include <cstdint>

namespace tavik {

struct LiveContext;
struct FrameFacts;
struct PictureInfo;
class PictureBuffer;
struct PictureTarget;

// Models 1, 6, 8, 9 and 10 send video the viewer shows; other models' frames are not
// decoded (nor recorded).
bool ModelShowsVideo(int model);

// The one parse of a camera frame, on the receive thread: record is the 128-byte
// FrameRecord, image the FrameImage of imageBytes bytes. The facts are usable when the
// frame is of a channel and model the link shows, its image holds the magic and its
// chunk lies inside it (the stream kind as the login set it).
FrameFacts ReadFrameFacts(const LiveContext& live, const uint8_t* record, const uint8_t* image,
                          uint32_t imageBytes);

// Decodes a frame taken from the FrameQueue with the link's decoder and describes it in
// the link's PictureInfo, going by the facts its parse gave. True when the frame was
// handed to the decoder. A frame that is not leaves the description and the decoder's
// picture as they were.
bool DecodeFrame(LiveContext& live, const FrameFacts& facts, const uint8_t* image);

// Hands the link's last picture out: its description to out and its rows, as
// BGR24, into target. out->pixels then points into target, or is null when there is no
// picture (none decoded yet, the last decode failed, or no target).
void DeliverPicture(LiveContext& live, PictureInfo* out, PictureBuffer* target);

// The display's share of a frame that DecodeFrame has just seen (handed: what it
// returned): the description goes to out; a picture that this frame gave is converted,
// scaled, into display (the part display.crop names; out->shown tells which part of
// the drawWidth x drawHeight picture that is) and, at its own size as BGR24, into
// snapshot when that is not null (out->pixels then points into it, else is null). True
// when the frame gave a picture and display holds it.
bool DeliverFreshPicture(LiveContext& live, bool handed, PictureInfo* out,
                         const PictureTarget& display, PictureBuffer* snapshot);

}  // namespace tavik
