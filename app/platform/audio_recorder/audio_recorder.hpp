#pragma once
// The microphone as voice input uses it: whether the user lets the program record, and recorders that write one
// linear-PCM WAV file each, with a level meter. Main thread.
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>

namespace zv::app::platform {

struct AudioRecordingSettings {
  std::uint32_t sampleRate = 16000;
  std::uint16_t channels = 1;  // 16-bit little-endian integer samples, interleaved
};

// One recording into one file.
class AudioRecorder {
 public:
  // Stops a recording that still runs (the file is then complete).
  virtual ~AudioRecorder() = default;
  // Opens the source and the file; false when either cannot be opened.
  virtual bool prepareToRecord() = 0;
  // Starts recording; it ends by itself once forDuration of sound is in the file. False when it cannot start.
  virtual bool record(std::chrono::milliseconds forDuration) = 0;
  // Ends the recording and completes the file; idempotent.
  virtual void stop() = 0;
  // Takes the level of the sound recorded since the last update.
  virtual void updateMeters() = 0;
  // The average power of channel 0 at the last update in dB of full scale; -160 for silence.
  virtual float averagePower(int channel) const = 0;
};

enum class MicrophoneAccess { authorized, notDetermined, denied };

class Microphone {
 public:
  virtual ~Microphone() = default;
  virtual MicrophoneAccess access() const = 0;
  // Asks the user (only when not determined); true when recording is allowed.
  virtual bool requestAccess() = 0;
  // A recorder for the file at path (created or replaced when it prepares), or why none can be made.
  virtual std::expected<std::unique_ptr<AudioRecorder>, std::string> makeRecorder(
      const std::string& path, const AudioRecordingSettings& settings) = 0;
};

// The 44-byte header of a linear-PCM WAV file of 16-bit samples with dataBytes bytes of them.
std::string wavHeader(std::uint32_t sampleRate, std::uint16_t channels, std::uint32_t dataBytes);

}  // namespace zv::app::platform
