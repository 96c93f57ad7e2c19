// Device and account records: the field rules of the device record, the sign-in records and the generic
// form of the sign-in answer, and the C interface's platform and role codes.
#include "core/messages/device_records.hpp"

#include <gtest/gtest.h>

#include "core/messages/json_test_support.hpp"

namespace zv::messages::json_test {
namespace {

constexpr std::string_view kHead =
    R"({"device_id":"6f1c2a7e-9b3d-4c55-8e21-0a9b8c7d6e5f","device_name":"Mac","platform":"macos","role":"both",)"
    R"("os_version":"14.5","online":true,"busy":false,"privacy_mode_active":true,"screen_width":1920,)"
    R"("screen_height":1080,"max_fps":60,"last_seen_unix":-5)";
constexpr std::string_view kTail =
    R"(,"identity_pubkey":"k","app_version":"1.2","hardware_model":"m","hardware_identifier":"h","chip_name":"c",)"
    R"("os_build":"b"})";

// The device record with the value of `key` replaced by the JSON text `value`, or with the member added.
std::string device(std::string_view key = "", std::string_view value = "") {
  std::string text = std::string(kHead) + std::string(kTail);
  if (key.empty()) return text;
  const std::string member = "\"" + std::string(key) + "\":";
  const auto at = text.find(member);
  if (at == std::string::npos) return text.substr(0, text.size() - 1) + "," + member + std::string(value) + "}";
  const auto start = at + member.size();
  return text.replace(start, text.find_first_of(",}", start) - start, value);
}

TEST(DeviceRecords, DeviceInfoFieldRules) {
  const std::string canonical = device();
  const std::vector<Case> cases = {
      {canonical, canonical},
      {std::string(kHead) + "}",
       std::string(kHead) +
           R"(,"identity_pubkey":"","app_version":"","hardware_model":"","hardware_identifier":"","chip_name":"",)"
           R"("os_build":""})"},
      {device("extra", R"({"nested":[1,{"x":null}]})"), canonical},
      {device("device_id", R"("6F1C2A7E9B3D4C558E210A9B8C7D6E5F")"), canonical},
      {device("identity_pubkey", "null"), "error: invalid type: null, expected a string at line 1 column 275"},
      {device("platform", R"("Linux")"),
       "error: unknown variant `Linux`, expected one of `macos`, `windows`, `ios`, `android`, `linux` at line 1 "
       "column 90"},
      {device("platform", R"("linux")"), device("platform", R"("linux")")},
      {device("role", R"("Both")"), "error: unknown variant `Both`, expected one of `host`, `client`, `both` at line 1 column 104"},
      {device("screen_width", "65535"), device("screen_width", "65535")},
      {device("screen_width", "65536"), "error: invalid value: integer `65536`, expected u16 at line 1 column 199"},
      {device("screen_width", "-1"), "error: invalid value: integer `-1`, expected u16 at line 1 column 196"},
      {device("screen_width", "1920.0"),
       "error: invalid type: floating point `1920.0`, expected u16 at line 1 column 200"},
      {device("online", "null"), "error: invalid type: null, expected a boolean at line 1 column 138"},
      {device().insert(1, R"("busy":true,)"), "error: duplicate field `busy` at line 1 column 157"},
      {std::string(kHead).substr(0, kHead.rfind(',')) + "}", "error: missing field `last_seen_unix` at line 1 column 233"},
  };
  expect_rereads<DeviceInfo>(cases);
}

TEST(DeviceRecords, DeviceListIsOneCompactArray) {
  EXPECT_EQ(write_device_list({}), "[]");
  auto d = json::decode<DeviceInfo>(device());
  ASSERT_TRUE(d);
  const std::vector<DeviceInfo> two = {*d, *d};
  EXPECT_EQ(write_device_list(two), "[" + device() + "," + device() + "]");
}

constexpr std::string_view kAuthHead =
    R"({"access_token":"tok","token_expires_at_unix":1700000000,"user_id":"0b5e7f7c-1d2e-4f30-9a8b-7c6d5e4f3a2b",)"
    R"("email":"a@b.c","display_name":"名字")";

TEST(DeviceRecords, AuthResponseReadsAndItsGenericFormSortsKeys) {
  const std::string written_none = std::string(kAuthHead) + R"(,"device_id":null})";
  const std::vector<Case> cases = {
      {std::string(kAuthHead) + "}", written_none},
      {written_none, written_none},
      {std::string(kAuthHead) + R"(,"device_id":"6F1C2A7E-9B3D-4C55-8E21-0A9B8C7D6E5F"})",
       std::string(kAuthHead) + R"(,"device_id":"6f1c2a7e-9b3d-4c55-8e21-0a9b8c7d6e5f"})"},
      {R"({"access_token":"tok","token_expires_at_unix":null})",
       "error: invalid type: null, expected i64 at line 1 column 50"},
      {R"({"access_token":"tok","token_expires_at_unix":1,"user_id":"nope"})",
       "error: UUID parsing failed: invalid character: found `n` at 1 at line 1 column 64"},
      {std::string(kAuthHead) + "} x", "error: trailing characters at line 1 column " +
                                          std::to_string(kAuthHead.size() + 3)},
  };
  expect_rereads<AuthResponse>(cases);
  EXPECT_TRUE(read_auth_response(std::string(kAuthHead) + "}\n "));

  auto auth = read_auth_response(std::string(kAuthHead) + "}");
  ASSERT_TRUE(auth);
  std::string out;
  json::Writer w(out);
  write_auth_response_generic(w, *auth);
  EXPECT_EQ(out, R"({"access_token":"tok","display_name":"名字","email":"a@b.c","token_expires_at_unix":1700000000,)"
                 R"("user_id":"0b5e7f7c-1d2e-4f30-9a8b-7c6d5e4f3a2b"})");
  auth->device_id = Uuid::parse("6f1c2a7e-9b3d-4c55-8e21-0a9b8c7d6e5f").value();
  out.clear();
  json::Writer w2(out);
  write_auth_response_generic(w2, *auth);
  EXPECT_EQ(out, R"({"access_token":"tok","device_id":"6f1c2a7e-9b3d-4c55-8e21-0a9b8c7d6e5f","display_name":"名字",)"
                 R"("email":"a@b.c","token_expires_at_unix":1700000000,"user_id":"0b5e7f7c-1d2e-4f30-9a8b-7c6d5e4f3a2b"})");
}

TEST(DeviceRecords, SignInRequestsWriteEveryKeyInOrder) {
  EXPECT_EQ(json::encode(LoginRequest{"a@b.c", "p\"w", std::nullopt}),
            R"({"email":"a@b.c","password":"p\"w","device_id":null})");
  const auto id = Uuid::parse("6f1c2a7e-9b3d-4c55-8e21-0a9b8c7d6e5f").value();
  EXPECT_EQ(json::encode(RegisterRequest{"a@b.c", "pw", "名", id, std::nullopt}),
            R"({"email":"a@b.c","password":"pw","display_name":"名","device_id":"6f1c2a7e-9b3d-4c55-8e21-0a9b8c7d6e5f",)"
            R"("verification_code":null})");
  EXPECT_EQ(json::encode(RegisterRequest{"a@b.c", "pw", "", std::nullopt, "123456"}),
            R"({"email":"a@b.c","password":"pw","display_name":"","device_id":null,"verification_code":"123456"})");
}

TEST(DeviceRecords, CInterfaceCodes) {
  const std::pair<std::int64_t, std::string_view> platforms[] = {
      {0, "macos"}, {1, "windows"}, {2, "ios"}, {3, "android"}, {4, "macos"}, {7, "macos"}, {-1, "macos"}};
  for (const auto& [code, text] : platforms) EXPECT_EQ(json::enum_text(platform_from_code(code)), text) << code;
  const std::pair<std::int64_t, std::string_view> roles[] = {{0, "host"}, {1, "client"}, {2, "both"}, {3, "both"},
                                                             {-1, "both"}};
  for (const auto& [code, text] : roles) EXPECT_EQ(json::enum_text(role_from_code(code)), text) << code;
}

}  // namespace
}  // namespace zv::messages::json_test
