#include "core/rpc/e2ee/e2ee_records.hpp"

#include <gtest/gtest.h>

namespace zv::e2ee {
namespace {

const Uuid kRecordsKx = *Uuid::parse("5b0c7e52-3c1f-4a8e-9d2b-6f1e0a9c4d37");

TEST(E2eeRecords, GoldenWrites) {
  EXPECT_EQ(write_kx_message({1, kRecordsKx, "X=", "K=", "S="}),
            R"({"v":1,"kx_id":"5b0c7e52-3c1f-4a8e-9d2b-6f1e0a9c4d37","x25519_pub":"X=","signer_pubkey":"K=","sig":"S="})");
  EXPECT_EQ(write_envelope({1, kRecordsKx, 18446744073709551614u, {"CT"}}),
            R"({"v":1,"kx_id":"5b0c7e52-3c1f-4a8e-9d2b-6f1e0a9c4d37","seq":18446744073709551614,"ct":"Q1Q="})");
  EXPECT_EQ(write_inner_req({"fs.list", R"({"path":"/"})"}), R"({"m":"fs.list","p":"{\"path\":\"/\"}"})");
  EXPECT_EQ(write_inner_reply({true, "{}"}), R"({"ok":true,"p":"{}"})");
}

TEST(E2eeRecords, ReaderTable) {
  const std::string kx = R"("kx_id":"5b0c7e52-3c1f-4a8e-9d2b-6f1e0a9c4d37")";
  struct Case {
    const char* name;
    std::string text;
    bool kx_ok;
    bool envelope_ok;
  };
  const Case cases[] = {
      {"kx message, members reordered, unknown member",
       R"({"sig":"S","x25519_pub":"X","future":{"a":[1]},"signer_pubkey":"K","v":2,)" + kx + "}", true, false},
      {"envelope", R"({"v":1,)" + kx + R"(,"seq":5,"ct":""})", false, true},
      // Whether the ciphertext is base64 is for the channel to say, where it opens the envelope.
      {"envelope, ct not base64", R"({"v":1,)" + kx + R"(,"seq":5,"ct":"*"})", false, true},
      {"v 300", R"({"v":300,)" + kx + R"(,"seq":5,"ct":""})", false, false},
      {"seq negative", R"({"v":1,)" + kx + R"(,"seq":-1,"ct":""})", false, false},
      {"seq as text", R"({"v":1,)" + kx + R"(,"seq":"5","ct":""})", false, false},
      {"kx_id not a uuid", R"({"v":1,"kx_id":"x","seq":5,"ct":""})", false, false},
      {"not json", "e2ee", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read_kx_message(c.text).has_value(), c.kx_ok);
    EXPECT_EQ(read_envelope(c.text).has_value(), c.envelope_ok);
  }
  EXPECT_EQ(read_kx_message(cases[0].text)->v, 2);
  EXPECT_FALSE(read_inner_reply(R"({"ok":"true","p":"{}"})"));
  EXPECT_EQ(read_inner_req(R"({"p":"x","m":"y"})"), (E2eeRpcInnerReq{"y", "x"}));
}

}  // namespace
}  // namespace zv::e2ee
