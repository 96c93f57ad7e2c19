// The speech-recognition client's rules, without a network: keys, endpoints, models, audio limits, the three
// body forms key by key, the header fields, and the answer's reading with its caps.
#include "app/voice/voice_client.hpp"

#include <gtest/gtest.h>

#include "app/support/json.hpp"
#include "app/voice/voice_pcm.hpp"
#include "app/voice/voice_service_hosts.hpp"

namespace zv::app::voice {
namespace {

using E = ZVVoiceInputError;

VoiceError errorOf(const auto& result) { return result.error(); }

TEST(VoiceClientRules, KeyTable) {
  const struct {
    QString key;
    std::optional<QString> accepted;
  } cases[] = {
      {"abcdefghijk", std::nullopt},                    // 11 bytes
      {"abcdefghijkl", "abcdefghijkl"},                 // 12
      {QString(256, 'k'), QString(256, 'k')},           // 256
      {QString(257, 'k'), std::nullopt},                // 257
      {" \n sk-0123456789ab\t ", "sk-0123456789ab"},   // blanks around are trimmed away
      {"sk-0123 456789", std::nullopt},                 // inner space
      {"sk-0123\t456789", std::nullopt},                // tab
      {QString::fromUtf8("sk-0123456789密钥"), std::nullopt},  // not ASCII
      {QString("sk-0123456789") + QChar(0x7f), std::nullopt},  // DEL
      {"!~!~!~!~!~!~", "!~!~!~!~!~!~"},                 // 33 and 126 are printable
  };
  for (const auto& c : cases) {
    const auto got = ZVQwenVoiceClient::validatedKey(c.key);
    if (c.accepted) {
      EXPECT_EQ(got.value_or("refused"), *c.accepted) << c.key.toStdString();
    } else {
      EXPECT_EQ(errorOf(got), VoiceError(E::invalidKey)) << c.key.toStdString();
    }
  }
}

TEST(VoiceClientRules, EndpointTable) {
  const struct {
    QString endpoint;
    std::optional<QString> url;
  } cases[] = {
      {"", ZVQwenVoiceClient::defaultEndpoint},
      {"  \n", ZVQwenVoiceClient::defaultEndpoint},
      {"https://speech.example/path?x=1", "https://speech.example/path?x=1"},
      {"HTTPS://speech.example:8443/a", "https://speech.example:8443/a"},
      {"http://127.0.0.1:39001/v1", "http://127.0.0.1:39001/v1"},
      {"http://localhost:39001/v1", std::nullopt},  // the key stays off the network in the clear: the address only
      {"http://127.0.0.2/v1", std::nullopt},
      {"http://[::1]:39001/v1", std::nullopt},
      {"http://speech.example/v1", std::nullopt},
      {"ftp://speech.example/v1", std::nullopt},
      {"speech.example/v1", std::nullopt},
      {"https:///no-host", std::nullopt},
      {"https://exa mple/", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = ZVQwenVoiceClient::resolvedEndpointURL(c.endpoint);
    if (c.url) {
      ASSERT_TRUE(got.has_value()) << c.endpoint.toStdString();
      EXPECT_EQ(got->toString(), *c.url);
    } else {
      EXPECT_EQ(errorOf(got), VoiceError(E::invalidEndpoint)) << c.endpoint.toStdString();
    }
  }
  EXPECT_TRUE(ZVQwenVoiceClient::defaultEndpoint.startsWith("https://"));
}

TEST(VoiceClientRules, ModelAndAudioLimits) {
  EXPECT_EQ(ZVQwenVoiceClient::resolvedModel(" \t"), "qwen-audio-3.1-asr-flash");
  EXPECT_EQ(ZVQwenVoiceClient::resolvedModel("  Qwen-Audio-X "), "Qwen-Audio-X");
  const struct {
    qsizetype bytes;
    std::optional<E> error;
  } audio[] = {{0, E::tooShort},     {7998, E::tooShort}, {8000, std::nullopt}, {8001, E::capture},
               {1920000, std::nullopt}, {1920001, E::capture}, {1920002, E::capture}};
  for (const auto& a : audio) {
    const auto got = ZVQwenVoiceClient::validateAudio(QByteArray(a.bytes, '\0'));
    EXPECT_EQ(got.has_value(), !a.error) << a.bytes;
    if (a.error) {
      EXPECT_EQ(got.error(), VoiceError(*a.error)) << a.bytes;
    }
  }
  // A short recording is reported before a bad key, a bad key before a bad endpoint.
  EXPECT_EQ(ZVQwenVoiceClient::makeRequest(QByteArray(10, 0), "bad", "ftp://x", "").error(), VoiceError(E::tooShort));
  EXPECT_EQ(ZVQwenVoiceClient::makeRequest(QByteArray(8000, 0), "bad", "ftp://x", "").error(),
            VoiceError(E::invalidKey));
  EXPECT_EQ(ZVQwenVoiceClient::makeRequest(QByteArray(8000, 0), "sk-0123456789", "ftp://x", "").error(),
            VoiceError(E::invalidEndpoint));
}

// The body with the audio left out, for comparison key by key.
boost::json::value bodyShape(const SpeechRequest& request, std::string* dataURL) {
  auto body = *support::json::parse(request.body);
  const auto strip = [&](boost::json::value& v, auto&& self) -> void {
    if (auto* o = v.if_object()) {
      for (auto& m : *o) {
        if (m.value().is_string() && std::string_view(m.value().get_string()).starts_with("data:")) {
          *dataURL = std::string(m.value().get_string());
          m.value() = "<audio>";
        } else {
          self(m.value(), self);
        }
      }
    } else if (auto* a = v.if_array()) {
      for (auto& e : *a) self(e, self);
    }
  };
  strip(body, strip);
  return body;
}

TEST(VoiceClientRules, TheThreeBodyFormsKeyByKey) {
  const QString api = QStringLiteral("https://") + QString::fromUtf8(kVoiceApiHost) + "/api/v1/services/audio/asr";
  const struct {
    QString endpoint;
    QString model;
    const char* shape;
  } cases[] = {
      {"", "",
       R"({"model":"qwen-audio-3.1-asr-flash","input":{"messages":[{"role":"user","content":[{"type":"input_audio","input_audio":{"data":"<audio>"}}]}]},"parameters":{"format":"wav","sample_rate":"16000"}})"},
      {"https://speech.example/compatible-mode/v1/chat", " ASR-Model ",
       R"({"model":"ASR-Model","messages":[{"role":"user","content":[{"type":"input_audio","input_audio":{"data":"<audio>","format":"wav"}}]}]})"},
      {api, "Qwen-ASR-Live",
       R"({"model":"Qwen-ASR-Live","input":{"messages":[{"role":"user","content":[{"audio":"<audio>"}]}]},"parameters":{"asr_options":{"enable_itn":true}}})"},
      {api, "qwen-audio-turbo",
       R"({"model":"qwen-audio-turbo","input":{"messages":[{"role":"user","content":[{"type":"input_audio","input_audio":{"data":"<audio>"}}]}]},"parameters":{"format":"wav","sample_rate":"16000"}})"},
  };
  const QByteArray samples(8000, '\x01');
  for (const auto& c : cases) {
    const auto request = ZVQwenVoiceClient::makeRequest(samples, "  sk-0123456789ab ", c.endpoint, c.model);
    ASSERT_TRUE(request.has_value()) << c.endpoint.toStdString();
    std::string dataURL;
    EXPECT_EQ(bodyShape(*request, &dataURL), *support::json::parse(QByteArray(c.shape))) << c.endpoint.toStdString();
    EXPECT_EQ(dataURL, "data:audio/wav;base64," + ZVQwenVoicePCM::wavContainer(samples).toBase64().toStdString());
    EXPECT_FALSE(request->body.contains("\\/")) << "slashes are written as they are";
    const QList<std::pair<QByteArray, QByteArray>> headers{{"Authorization", "Bearer sk-0123456789ab"},
                                                           {"Content-Type", "application/json"},
                                                           {"Accept", "application/json"},
                                                           {"X-DashScope-SSE", "disable"}};
    EXPECT_EQ(request->headers, headers);
  }
}

TEST(VoiceClientRules, AnswerTable) {
  const QByteArray exact = [] {
    QByteArray b = R"({"output":{"text":"ok"}})";
    return b + QByteArray(ZVQwenVoiceClient::maximumAnswerBytes - b.size(), ' ');
  }();
  const QString longest(ZVQwenVoiceClient::maximumTranscriptBytes, 'x');
  const struct {
    QByteArray body;
    std::variant<QString, E> outcome;
  } cases[] = {
      {R"({"code":"InvalidApiKey","output":{"text":"hi"}})", E::forbidden},
      {R"({"code":"ACCESSDENIED"})", E::forbidden},
      {R"({"code":"ModelNotFound"})", E::forbidden},
      {R"({"code":"modelnotavailable"})", E::forbidden},
      {R"({"code":"Throttling"})", E::rateLimited},
      {R"({"code":"RateLimitExceeded"})", E::rateLimited},
      {R"({"code":"QuotaExceeded"})", E::rateLimited},
      {R"({"code":"Throttling.User"})", E::recognitionFailed},
      {R"({"code":"InternalError"})", E::recognitionFailed},
      {R"({"code":"","output":{"text":"hi"}})", QString("hi")},
      {R"({"code":null,"output":{"text":" \n 你好 \n"}})", QString::fromUtf8("你好")},
      {R"({"output":{"text":""},"choices":[{"message":{"content":"later"}}]})", E::missingTranscript},
      {R"({"output":{"choices":[{"message":{"content":[{"text":"a"},{},{"text":"b"}]}},{"message":{"content":[{"text":"c"}]}}]}})",
       QString("ab")},
      {R"({"output":{"choices":[{"message":{"content":[]}}]}})", E::missingTranscript},
      {R"({"output":{"choices":[{"message":{"content":"plain"}}]}})", E::invalidResponse},
      {R"({"choices":[{"message":{"content":"hello"}}]})", QString("hello")},
      {R"({"choices":[{"message":{"content":[{"text":"x"}]}}]})", E::invalidResponse},
      {R"({"choices":[{"message":{}},{"message":{"content":"second"}}]})", E::missingTranscript},
      {R"({"choices":[]})", E::missingTranscript},
      {R"({})", E::missingTranscript},
      {R"({"code":7})", E::invalidResponse},
      {R"([1])", E::invalidResponse},
      {"not json", E::invalidResponse},
      {exact, QString("ok")},
      {exact + " ", E::invalidResponse},
      {R"({"output":{"text":")" + longest.toUtf8() + "\"}}", longest},
      {R"({"output":{"text":")" + longest.toUtf8() + "y\"}}", E::invalidResponse},
  };
  for (const auto& c : cases) {
    const auto got = ZVQwenVoiceClient::parseTranscript(c.body);
    if (const auto* text = std::get_if<QString>(&c.outcome)) {
      EXPECT_EQ(got.value_or("failed"), *text) << c.body.left(120).toStdString();
    } else {
      EXPECT_EQ(errorOf(got), VoiceError(std::get<E>(c.outcome))) << c.body.left(120).toStdString();
    }
  }
}

TEST(VoiceErrors, EveryCaseHasItsText) {
  EXPECT_EQ(errorDescription(E::tooShort), QString::fromUtf8("说话时间太短，请再多说一点内容"));
  EXPECT_EQ(errorDescription(E::invalidResponse), errorDescription(E::recognitionFailed));
  for (int i = 0; i <= static_cast<int>(E::keyStorage); ++i) {
    EXPECT_FALSE(errorDescription(static_cast<E>(i)).isEmpty()) << i;
  }
  EXPECT_EQ(errorDescription(VoiceError(FileError{"gone"}), "fallback"), "fallback");
}

}  // namespace
}  // namespace zv::app::voice
