#include "core/rpc/p2p_rpc/rpc_frame.hpp"

#include <gtest/gtest.h>

#include "core/rpc/p2p_rpc/rpc_chunks.hpp"

namespace zv::p2p_rpc {
namespace {

const Uuid kDevice = *Uuid::parse("11111111-2222-4333-8444-555555555555");
constexpr std::string_view kId = "11111111-2222-4333-8444-555555555555";

Result<P2pRpcFrame> read(std::string_view text) {
  return read_rpc_frame({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

TEST(RpcFrame, WritesCompactWithKindFirst) {
  EXPECT_EQ(write_rpc_frame(RpcRequest{kDevice, "Mac \"mini\"", "r-1", "fs.list", R"({"path":"/"})"}),
            R"({"kind":"request","from_device_id":"11111111-2222-4333-8444-555555555555",)"
            R"("from_device_name":"Mac \"mini\"","request_id":"r-1","method":"fs.list",)"
            R"("payload_json":"{\"path\":\"/\"}"})");
  EXPECT_EQ(write_rpc_frame(RpcReply{Uuid{}, "r-1", false, "{}"}),
            R"({"kind":"reply","from_device_id":"00000000-0000-0000-0000-000000000000","request_id":"r-1",)"
            R"("ok":false,"payload_json":"{}"})");
}

TEST(RpcFrame, ReaderTable) {
  const std::string id(kId);
  struct Case {
    const char* name;
    std::string text;
    bool accepted;
  };
  const Case cases[] = {
      {"kind last, unknown keys, trailing blanks",
       R"({"from_device_id":")" + id + R"(","request_id":"r","ok":true,"extra":[1,{"a":null}],)"
       R"("payload_json":"{}","kind":"reply"} )" "\t\r\n",
       true},
      {"missing field", R"({"kind":"reply","from_device_id":")" + id + R"(","request_id":"r","ok":true})", false},
      {"repeated key",
       R"({"kind":"reply","from_device_id":")" + id + R"(","request_id":"r","request_id":"s","ok":true,)"
       R"("payload_json":"{}"})",
       false},
      {"repeated kind",
       R"({"kind":"reply","kind":"reply","from_device_id":")" + id + R"(","request_id":"r","ok":true,)"
       R"("payload_json":"{}"})",
       false},
      {"unknown kind", R"({"kind":"notice","from_device_id":")" + id + R"("})", false},
      {"ok as a number",
       R"({"kind":"reply","from_device_id":")" + id + R"(","request_id":"r","ok":1,"payload_json":"{}"})", false},
      {"payload as an object",
       R"({"kind":"reply","from_device_id":")" + id + R"(","request_id":"r","ok":true,"payload_json":{}})", false},
      {"bad device id",
       R"({"kind":"reply","from_device_id":"nope","request_id":"r","ok":true,"payload_json":"{}"})", false},
      {"trailing characters",
       R"({"kind":"reply","from_device_id":")" + id + R"(","request_id":"r","ok":true,"payload_json":"{}"}x)", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read(c.text).has_value(), c.accepted) << (read(c.text) ? "" : read(c.text).error().message);
  }
  auto reply = read(cases[0].text);
  ASSERT_TRUE(reply);
  EXPECT_EQ(*reply, P2pRpcFrame(RpcReply{kDevice, "r", true, "{}"}));
}

TEST(RpcFrame, ChunksRoundTripThroughTheAssembler) {
  const P2pRpcFrame frame = RpcRequest{kDevice, "Mac", "r-2", "fs.upload_chunk", std::string(100000, 'z')};
  auto chunks = encode_rpc_chunks(frame);
  ASSERT_TRUE(chunks);
  ASSERT_EQ(chunks->size(), 4u);
  RpcChunkAssembler assembler;
  std::optional<std::vector<std::uint8_t>> text;
  for (auto& chunk : *chunks) text = assembler.push_chunk(std::move(chunk), {});
  ASSERT_TRUE(text);
  EXPECT_EQ(read_rpc_frame(*text), frame);

  // A completed message that is not a frame yields nothing and leaves nothing behind.
  auto bad = chunk_text(R"({"kind":"reply","from_device_id":")" + std::string(kId) + R"(","ok":true,"payload_json":")" +
                            std::string(40000, 'q') + "\"}",
                        77);
  ASSERT_TRUE(bad);
  for (auto& chunk : *bad) text = assembler.push_chunk(std::move(chunk), {});
  ASSERT_TRUE(text);
  EXPECT_FALSE(read_rpc_frame(*text));
  EXPECT_EQ(assembler.pending_messages(), 0u);
}

}  // namespace
}  // namespace zv::p2p_rpc
