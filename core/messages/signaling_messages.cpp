#include "core/messages/signaling_messages.hpp"

namespace zv::messages {

std::string encode_client_msg(const ClientToServerMsg& msg) { return json::encode(msg); }

Result<ServerToClientMsg> decode_server_msg(std::string_view frame) { return json::decode<ServerToClientMsg>(frame); }

std::string encode_server_msg(const ServerToClientMsg& msg) { return json::encode(msg); }

Result<ClientToServerMsg> decode_client_msg(std::string_view frame) { return json::decode<ClientToServerMsg>(frame); }

}  // namespace zv::messages
