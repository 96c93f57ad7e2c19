#pragma once
// The command line of zv-devserver.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/runtime/error.hpp"

namespace zv::devserver {

struct Options {
  std::string host = "127.0.0.1";
  std::uint16_t port = 8787;  // 0 picks a free port
  std::string db_path = "zv-devserver.sqlite3";
  std::string tls_cert;  // both set: every connection is TLS (https://, wss://)
  std::string tls_key;
  std::string turn_secret;
  std::vector<std::string> turn_urls;
  std::string release_dir;
  // Limits that keep one client from using up the server: connections in all (0: what the descriptor
  // limit leaves room for) and per client address (0: a quarter of that), bytes waiting to go out on one
  // signaling socket, and the threads that hash passwords.
  std::size_t max_connections = 0;
  std::size_t max_connections_per_client = 0;
  std::size_t max_queued_bytes = 48 << 20;
  unsigned hash_threads = 2;
  bool email_verification = true;
  bool test_endpoints = false;
  bool help = false;
};

// The flags and what they do, for --help.
std::string usage();

// Reads argv (without the program name). An unknown flag, a missing value or a bad address is an error
// that names it.
Result<Options> parse_options(const std::vector<std::string>& args);

}  // namespace zv::devserver
