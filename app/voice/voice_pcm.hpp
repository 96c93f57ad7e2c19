#pragma once
// The audio between the recording and the speech request: raw samples (signed 16-bit little-endian, mono,
// 16000 Hz, no header) read from the recorder's WAV file, and the fixed 44-byte WAV header put in front of them
// for the request.
#include <QByteArray>
#include <QString>

#include "app/voice/voice_input_error.hpp"

namespace zv::app::voice {

struct ZVQwenVoicePCM {
  // The samples behind a 44-byte header that declares 16000 Hz, one channel, 16 bits. For validated audio.
  static QByteArray wavContainer(const QByteArray& samples);
  // The recording's samples: a WAV file of 16000 Hz and one channel (16-bit integers or 32-bit floats, which are
  // converted), at most its first 60 s, checked against the client's limits. A file that cannot be opened or
  // read is a FileError; one of another rate or channel count, or without frames, is `capture`.
  static VoiceResult<QByteArray> ready(const QString& path, const std::shared_ptr<CancelToken>& cancel = nullptr);
};

}  // namespace zv::app::voice
