// The one frame on a DVR connection:
//   "HEAD" | type | subtype | length (16-bit big-endian, <= 1024) | payload | CRC-32 (LE)
// The CRC covers type, subtype, the length as sent, and the payload; not the magic.
#pragma once

#include <cstdint>

namespace tavik {

inline constexpr uint8_t kFrameMagic[4] = {'H', 'E', 'A', 'D'};
inline constexpr int MAX_FRAME_PAYLOAD = 1024;
inline constexpr int kFrameHeaderBytes = 4;  // type, subtype, length
inline constexpr int kFrameOverheadBytes = 12;

// Subtypes of a message split into fragments (bit 7 marks a fragment frame).
inline constexpr uint8_t FRAG_BEGIN = 0xC0;
inline constexpr uint8_t FRAG_DATA = 0x80;
inline constexpr uint8_t FRAG_END = 0xA0;

// Message types.
inline constexpr uint8_t MSG_LOGIN = 1;
inline constexpr uint8_t MSG_VIDEO = 3;
inline constexpr uint8_t MSG_TALK_AUDIO = 4;
inline constexpr uint8_t MSG_SELECT_CHANNEL = 6;
inline constexpr uint8_t MSG_AUDIO_CHANNEL = 10;
inline constexpr uint8_t MSG_PTZ = 24;
inline constexpr uint8_t MSG_TALK_CONTROL = 29;
inline constexpr uint8_t MSG_LISTEN_CONTROL = 30;
inline constexpr uint8_t MSG_LIVE_AUDIO = 61;

// CRC-32, polynomial 0x04C11DB7, initial 0, not reflected, no final XOR.
// The table is built once, before the first link is made (BuildCrcTable is cheap
// and idempotent; LinkManager calls it on construction).
void BuildCrcTable();
uint32_t Crc32Update(uint32_t crc, const uint8_t* data, int count);
// CRC over the first total - 4 bytes compared with the last 4 read little-endian.
bool CheckFrameCrc(const uint8_t* buffer, int total);

}  // namespace tavik
