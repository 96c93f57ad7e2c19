#pragma once
// What the engine bridge needs of the client view's media objects: the HEVC decoder, the place its pictures go
// and the low-latency audio player. The client view implements them; the bridge owns one of each for the service's life.
// Each may be called from any thread and takes its own lock.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace zv::app::bridge {

// One decoded picture, as the client view's decoder makes it and its renderer draws it.
class DecodedPicture;
using PictureRef = std::shared_ptr<const DecodedPicture>;

class HevcDecoder {
 public:
  virtual ~HevcDecoder() = default;
  // One Annex-B access unit; the bytes are valid only during the call.
  virtual void decodeAnnexBFrame(const std::uint8_t* data, std::size_t length, std::uint64_t ptsUs) = 0;
  // Drops the decoding session; with clearParameterSets also the cached VPS, SPS and PPS, so that decoding starts
  // again at the next keyframe.
  virtual void invalidate(bool clearParameterSets) = 0;
  // Called on the decoder's output thread with every picture.
  virtual void setOnFrameDecoded(std::function<void(PictureRef)> hook) = 0;
  // Called on the decoder's thread when it needs a keyframe (at most every 0.35 s).
  virtual void setOnNeedsKeyframe(std::function<void()> hook) = 0;
};

// Where decoded pictures go for whoever draws them; the bridge only hands pictures in and clears them when a
// session ends (how they are drawn, zoomed or fitted is the session screen's).
class PictureSink {
 public:
  virtual ~PictureSink() = default;
  // Keeps the newest picture for drawing (any thread).
  virtual void submitFrame(PictureRef picture) = 0;
  // Forgets the picture it holds.
  virtual void clearPicture() = 0;
};

class AudioPlayer {
 public:
  virtual ~AudioPlayer() = default;
  // Interleaved signed 16-bit PCM, valid only during the call. Dropped while muted.
  virtual void enqueuePCM16Interleaved(const std::int16_t* pcm, std::size_t byteLength, std::uint32_t sampleRate,
                                       std::uint8_t channels) = 0;
  // Ends playback until new audio arrives.
  virtual void stop() = 0;
  virtual void setMuted(bool muted) = 0;
  // Whether the user has muted the remote sound.
  virtual bool isMuted() const = 0;
};

}  // namespace zv::app::bridge
