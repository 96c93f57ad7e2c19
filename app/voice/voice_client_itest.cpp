// The client against our loopback stand-in of the speech service, over plain http and over TLS with a test CA:
// the request as it arrives, the status and code maps, the answer caps, a redirect not followed, time-outs, and
// cancellation beating an answer that never comes.
#include "app/voice/voice_client.hpp"

#include <gtest/gtest.h>

#include "app/support/testing.hpp"
#include "app/voice/speech_stand_in_test_support.hpp"
#include "core/ice/test_support/test_ca.hpp"

namespace zv::app::voice {
namespace {

using namespace std::chrono_literals;
using E = ZVVoiceInputError;
using support::testing::await;
using testing::SpeechStandIn;
using testing::StandInAnswer;
using testing::StandInRequest;

const QString kKey = QStringLiteral("sk-standin-0001");

QByteArray speech(qsizetype bytes = 16000) {
  QByteArray b(bytes, '\0');
  for (qsizetype i = 0; i + 1 < bytes; i += 2) b[i + 1] = static_cast<char>((i / 2) % 64);  // a loud ramp
  return b;
}

class VoiceClientItest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (tls()) {
      ASSERT_TRUE(ca_.error().empty()) << ca_.error();
      const auto issued = ca_.issue("speech", {}, {"127.0.0.1"});
      ASSERT_FALSE(issued.cert.empty());
      standIn_ = std::make_unique<SpeechStandIn>(SpeechStandIn::Tls{issued.cert, issued.key});
      options_.extraCAs = QSslCertificate::fromPath(QString::fromStdString(ca_.ca_file()));
    } else {
      standIn_ = std::make_unique<SpeechStandIn>();
    }
  }
  bool tls() const { return GetParam(); }
  QString endpoint() const { return standIn_->endpoint().toString(); }
  VoiceResult<QString> transcribe(ZVQwenVoiceClient::Options options = {}) {
    if (options.extraCAs.isEmpty()) options.extraCAs = options_.extraCAs;
    const ZVQwenVoiceClient client(options);
    return await(client.transcribe(speech(), kKey, endpoint(), ""));
  }
  void answerWith(StandInAnswer answer) {
    standIn_->script([answer](const StandInRequest&) { return answer; });
  }

  zv::ice::testing::TestCa ca_;
  ZVQwenVoiceClient::Options options_;
  std::unique_ptr<SpeechStandIn> standIn_;
};

TEST_P(VoiceClientItest, ARecordingIsPostedInTheServiceFormAndItsTranscriptRead) {
  const auto text = transcribe();
  ASSERT_TRUE(text.has_value()) << errorDescription(text.error(), "other").toStdString();
  EXPECT_EQ(*text, QString::fromUtf8("听到 500 毫秒的声音"));
  ASSERT_EQ(standIn_->requests().size(), 1);
  const StandInRequest& r = standIn_->requests()[0];
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.headers.at("authorization"), "Bearer " + kKey.toUtf8());
  EXPECT_EQ(r.headers.at("x-dashscope-sse"), "disable");
  EXPECT_EQ(r.headers.at("accept"), "application/json");
  EXPECT_FALSE(r.headers.contains("cookie"));
  EXPECT_EQ(testing::audioOf(r)->samples, speech());
}

TEST_P(VoiceClientItest, StatusTable) {
  const struct {
    int status;
    std::optional<E> error;
  } cases[] = {{200, std::nullopt}, {204, E::invalidResponse}, {302, E::recognitionFailed}, {400, E::recognitionFailed},
               {401, E::forbidden}, {403, E::forbidden},      {404, E::forbidden},         {429, E::rateLimited},
               {500, E::recognitionFailed}, {503, E::recognitionFailed}};
  for (const auto& c : cases) {
    StandInAnswer a{c.status, c.status == 204 ? QByteArray() : QByteArray(R"({"output":{"text":"hi"}})")};
    if (c.status == 302) a.headers.append({"Location", standIn_->endpoint("/elsewhere").toEncoded()});
    answerWith(a);
    const qsizetype before = standIn_->requests().size();
    const auto got = transcribe();
    EXPECT_EQ(standIn_->requests().size(), before + 1) << c.status << ": one request, no redirect followed";
    if (c.error) {
      EXPECT_EQ(got.error(), VoiceError(*c.error)) << c.status;
    } else {
      EXPECT_EQ(got.value_or("failed"), "hi") << c.status;
    }
  }
}

TEST_P(VoiceClientItest, TheAnswerCapAtAndOneByteOver) {
  QByteArray exact = R"({"output":{"text":"cap"}})";
  exact += QByteArray(ZVQwenVoiceClient::maximumAnswerBytes - exact.size(), ' ');
  for (const bool announce : {true, false}) {
    answerWith({200, exact, {}, announce});
    EXPECT_EQ(transcribe().value_or("failed"), "cap") << announce;
    answerWith({200, exact + " ", {}, announce});
    EXPECT_EQ(transcribe().error(), VoiceError(E::invalidResponse)) << announce;
  }
  answerWith({200, R"({"code":"Throttling"})"});
  EXPECT_EQ(transcribe().error(), VoiceError(E::rateLimited));
}

TEST_P(VoiceClientItest, TimeOutsAndCancellation) {
  answerWith({200, {}, {}, true, /*hold*/ true});
  ZVQwenVoiceClient::Options quick;
  quick.requestTimeout = 300ms;
  EXPECT_EQ(transcribe(quick).error(), VoiceError(E::timedOut));
  quick.requestTimeout = 22s;
  quick.resourceTimeout = 300ms;
  EXPECT_EQ(transcribe(quick).error(), VoiceError(E::timedOut));

  // Cancelled while the service holds the request; the connection then dies, which would be `unreachable`.
  const ZVQwenVoiceClient client(options_);
  auto cancel = CancelToken::make();
  std::optional<VoiceResult<QString>> result;
  auto task = [](const ZVQwenVoiceClient& c, QString e, std::shared_ptr<CancelToken> t,
                 std::optional<VoiceResult<QString>>& out) -> QCoro::Task<> {
    out = co_await c.transcribe(speech(), kKey, e, "", t);
  }(client, endpoint(), cancel, result);
  const qsizetype before = standIn_->requests().size();
  ASSERT_TRUE(support::testing::eventually([&] { return standIn_->requests().size() > before; }));
  cancel->cancel();
  standIn_->release();
  ASSERT_TRUE(support::testing::eventually([&] { return result.has_value(); }));
  EXPECT_EQ(result->error(), VoiceError(Cancelled{}));
  // Cancelled before it starts, nothing is sent.
  const qsizetype sent = standIn_->requests().size();
  EXPECT_EQ(await(client.transcribe(speech(), kKey, endpoint(), "", cancel)).error(), VoiceError(Cancelled{}));
  EXPECT_EQ(standIn_->requests().size(), sent);
}

TEST_P(VoiceClientItest, UnreachableAndUntrusted) {
  const QUrl closed = standIn_->endpoint();
  standIn_.reset();
  const ZVQwenVoiceClient client(options_);
  EXPECT_EQ(await(client.transcribe(speech(), kKey, closed.toString(), "")).error(), VoiceError(E::unreachable));
  if (!tls()) return;
  SetUp();
  const ZVQwenVoiceClient withoutCA;
  EXPECT_EQ(await(withoutCA.transcribe(speech(), kKey, endpoint(), "")).error(), VoiceError(E::unreachable));
  EXPECT_TRUE(standIn_->requests().isEmpty()) << "the key never reached a server this machine does not trust";
}

TEST_P(VoiceClientItest, TheConnectionTestSendsSilence) {
  const ZVQwenVoiceClient client(options_);
  EXPECT_TRUE(await(client.testConnection(kKey, endpoint(), "")).has_value()) << "an empty transcript passes";
  EXPECT_EQ(testing::audioOf(standIn_->requests().back())->samples, QByteArray(8000, '\0'));
  answerWith({401, R"({"code":"InvalidApiKey"})"});
  EXPECT_EQ(await(client.testConnection(kKey, endpoint(), "")).error(), VoiceError(E::forbidden));
}

INSTANTIATE_TEST_SUITE_P(Transports, VoiceClientItest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "https" : "http"; });

}  // namespace
}  // namespace zv::app::voice
