// The WAV container the request carries, and reading the recorder's file back into raw samples.
#include "app/voice/voice_pcm.hpp"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "app/platform/audio_recorder/audio_recorder.hpp"

namespace zv::app::voice {
namespace {

quint32 u32(const QByteArray& b, int at) {
  return static_cast<quint8>(b[at]) | static_cast<quint8>(b[at + 1]) << 8 | static_cast<quint8>(b[at + 2]) << 16 |
         static_cast<quint32>(static_cast<quint8>(b[at + 3])) << 24;
}
quint16 u16(const QByteArray& b, int at) { return static_cast<quint16>(u32(b + QByteArray(2, 0), at) & 0xffff); }

TEST(VoicePcm, TheContainerHeaderFieldByField) {
  for (const qsizetype n : {qsizetype{0}, qsizetype{8000}, qsizetype{1920000}}) {
    const QByteArray samples(n, '\x5a');
    const QByteArray wav = ZVQwenVoicePCM::wavContainer(samples);
    ASSERT_EQ(wav.size(), n + 44);
    EXPECT_EQ(wav.left(4), "RIFF");
    EXPECT_EQ(u32(wav, 4), n + 36);
    EXPECT_EQ(wav.mid(8, 4), "WAVE");
    EXPECT_EQ(wav.mid(12, 4), "fmt ");
    EXPECT_EQ(u32(wav, 16), 16u);
    EXPECT_EQ(u16(wav, 20), 1);
    EXPECT_EQ(u16(wav, 22), 1);
    EXPECT_EQ(u32(wav, 24), 16000u);
    EXPECT_EQ(u32(wav, 28), 32000u);
    EXPECT_EQ(u16(wav, 32), 2);
    EXPECT_EQ(u16(wav, 34), 16);
    EXPECT_EQ(wav.mid(36, 4), "data");
    EXPECT_EQ(u32(wav, 40), n);
    EXPECT_EQ(wav.mid(44), samples);
  }
}

// A WAV file of the given shape: formatTag 1 (16-bit) or 3 (32-bit float), with an extra chunk before "data".
QByteArray wavFile(quint32 rate, quint16 channels, quint16 tag, qsizetype frames) {
  const quint16 bits = tag == 3 ? 32 : 16;
  const auto put = [](QByteArray& b, quint32 v, int n) {
    for (int i = 0; i < n; ++i) b.append(static_cast<char>((v >> (8 * i)) & 0xff));
  };
  QByteArray data;
  for (qsizetype i = 0; i < frames * channels; ++i) {
    if (tag == 3) {
      const float f = 0.5f;
      data.append(reinterpret_cast<const char*>(&f), 4);
    } else {
      put(data, 0x1234, 2);
    }
  }
  QByteArray out = "RIFF";
  put(out, 36 + 12 + data.size(), 4);
  out += "WAVEfmt ";
  put(out, 16, 4);
  put(out, tag, 2);
  put(out, channels, 2);
  put(out, rate, 4);
  put(out, rate * channels * bits / 8, 4);
  put(out, channels * bits / 8, 2);
  put(out, bits, 2);
  out += "LIST";
  put(out, 4, 4);
  out += "INFO";
  out += "data";
  put(out, data.size(), 4);
  return out + data;
}

TEST(VoicePcm, ReadingRecordingsTable) {
  QTemporaryDir dir;
  const struct {
    const char* name;
    QByteArray file;
    std::variant<qsizetype, ZVVoiceInputError> outcome;  // sample bytes, or the case
  } cases[] = {
      {"70 s keeps the first 60 s", wavFile(16000, 1, 1, 70 * 16000), qsizetype{1920000}},
      {"exactly 0.25 s", wavFile(16000, 1, 1, 4000), qsizetype{8000}},
      {"0.2 s", wavFile(16000, 1, 1, 3200), ZVVoiceInputError::tooShort},
      {"44.1 kHz", wavFile(44100, 1, 1, 44100), ZVVoiceInputError::capture},
      {"stereo", wavFile(16000, 2, 1, 16000), ZVVoiceInputError::capture},
      {"no frames", wavFile(16000, 1, 1, 0), ZVVoiceInputError::capture},
      {"float samples are converted", wavFile(16000, 1, 3, 8000), qsizetype{16000}},
      {"the recorder's own header",
       QByteArray::fromStdString(platform::wavHeader(16000, 1, 9000)) + QByteArray(9000, '\x01'), qsizetype{9000}},
  };
  for (const auto& c : cases) {
    const QString path = dir.filePath(QString::fromUtf8(c.name) + ".wav");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(c.file);
    f.close();
    const auto got = ZVQwenVoicePCM::ready(path);
    if (const auto* bytes = std::get_if<qsizetype>(&c.outcome)) {
      ASSERT_TRUE(got.has_value()) << c.name;
      EXPECT_EQ(got->size(), *bytes) << c.name;
    } else {
      EXPECT_EQ(got.error(), VoiceError(std::get<ZVVoiceInputError>(c.outcome))) << c.name;
    }
  }
  const auto converted = ZVQwenVoicePCM::ready(dir.filePath("float samples are converted.wav"));
  EXPECT_EQ(converted->left(2), QByteArray("\x00\x40", 2)) << "0.5 of full scale";
}

TEST(VoicePcm, AMissingOrForeignFileIsTheFilesOwnError) {
  QTemporaryDir dir;
  const auto missing = ZVQwenVoicePCM::ready(dir.filePath("gone.wav"));
  ASSERT_TRUE(std::holds_alternative<FileError>(missing.error()));
  QFile text(dir.filePath("text.wav"));
  ASSERT_TRUE(text.open(QIODevice::WriteOnly));
  text.write("hello, not audio");
  text.close();
  EXPECT_TRUE(std::holds_alternative<FileError>(ZVQwenVoicePCM::ready(text.fileName()).error()));
  auto cancel = CancelToken::make();
  cancel->cancel();
  EXPECT_EQ(ZVQwenVoicePCM::ready(dir.filePath("gone.wav"), cancel).error(), VoiceError(Cancelled{}));
}

}  // namespace
}  // namespace zv::app::voice
