#include "app/voice/voice_pcm.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include <QFile>

#include "app/platform/audio_recorder/audio_recorder.hpp"
#include "app/voice/voice_client.hpp"

namespace zv::app::voice {
namespace {

constexpr qint64 kMaxFrames = ZVQwenVoiceClient::maximumBytes / 2;  // the longest recording, 16-bit

quint32 u32At(const QByteArray& b, qsizetype at) {
  quint32 v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<quint8>(b[at + i]);
  return v;
}
quint16 u16At(const QByteArray& b, qsizetype at) {
  return static_cast<quint16>(static_cast<quint8>(b[at]) | (static_cast<quint8>(b[at + 1]) << 8));
}

struct Format {
  quint16 tag = 0;
  quint16 channels = 0;
  quint32 rate = 0;
  quint16 bits = 0;
};

// The stored samples that the reader can deliver as 16-bit integers.
bool convertible(const Format& f) {
  return (f.tag == 1 && f.bits == 16) || (f.tag == 3 && f.bits == 32);
}

bool cancelled(const std::shared_ptr<CancelToken>& cancel) { return cancel && cancel->isCancelled(); }

}  // namespace

QByteArray ZVQwenVoicePCM::wavContainer(const QByteArray& samples) {
  QByteArray out;
  out.reserve(samples.size() + 44);
  out.append(QByteArray::fromStdString(platform::wavHeader(ZVQwenVoiceClient::sampleRate, 1, static_cast<quint32>(samples.size()))));
  out.append(samples);
  return out;
}

VoiceResult<QByteArray> ZVQwenVoicePCM::ready(const QString& path, const std::shared_ptr<CancelToken>& cancel) {
  if (cancelled(cancel)) return std::unexpected(Cancelled{});
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::unexpected(FileError{file.errorString()});
  // Chunks are walked by their declared sizes, each checked against what is left of the file.
  const QByteArray riff = file.read(12);
  if (riff.size() < 12 || !riff.startsWith("RIFF") || riff.mid(8, 4) != "WAVE") {
    return std::unexpected(FileError{QStringLiteral("not a WAV file")});
  }
  std::optional<Format> format;
  std::optional<qint64> dataBytes;
  while (!dataBytes) {
    const QByteArray head = file.read(8);
    if (head.size() < 8) break;
    const qint64 size = u32At(head, 4);
    if (size > file.size() - file.pos() && head.left(4) != "data") break;
    if (head.startsWith("fmt ")) {
      if (size < 16) return std::unexpected(FileError{QStringLiteral("damaged WAV format chunk")});
      const QByteArray fmt = file.read(size);
      if (fmt.size() < 16) break;
      format = Format{u16At(fmt, 0), u16At(fmt, 2), u32At(fmt, 4), u16At(fmt, 14)};
      // WAVE_FORMAT_EXTENSIBLE names the sample kind in its sub-format.
      if (format->tag == 0xFFFE && fmt.size() >= 26) format->tag = u16At(fmt, 24);
    } else if (head.startsWith("data")) {
      dataBytes = std::min<qint64>(size, file.size() - file.pos());
    } else if (!file.seek(file.pos() + size + (size & 1))) {
      break;
    }
  }
  if (!format || !dataBytes) return std::unexpected(FileError{QStringLiteral("damaged WAV file")});
  if (format->rate != ZVQwenVoiceClient::sampleRate || format->channels != 1 || !convertible(*format)) {
    return std::unexpected(ZVVoiceInputError::capture);
  }
  const qint64 bytesPerFrame = format->bits / 8;
  const qint64 frames = std::min(*dataBytes / bytesPerFrame, kMaxFrames);
  if (frames < 1) return std::unexpected(ZVVoiceInputError::capture);
  const QByteArray stored = file.read(frames * bytesPerFrame);
  if (stored.size() != frames * bytesPerFrame) return std::unexpected(FileError{file.errorString()});
  if (cancelled(cancel)) return std::unexpected(Cancelled{});

  QByteArray samples;
  if (format->tag == 1) {
    samples = stored;
  } else {
    samples.resize(frames * 2);
    for (qint64 i = 0; i < frames; ++i) {
      float f = 0;
      std::memcpy(&f, stored.constData() + i * 4, 4);
      const auto s = static_cast<qint16>(std::lround(std::clamp(std::isfinite(f) ? f : 0.0f, -1.0f, 1.0f) * 32767.0f));
      samples[2 * i] = static_cast<char>(s & 0xff);
      samples[2 * i + 1] = static_cast<char>((s >> 8) & 0xff);
    }
  }
  if (auto valid = ZVQwenVoiceClient::validateAudio(samples); !valid) return std::unexpected(valid.error());
  return samples;
}

}  // namespace zv::app::voice
