// zv-bundle: the release key and the release bundle. See usage() below.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/update/bundle/archive_reader.hpp"
#include "app/update/bundle/archive_writer.hpp"
#include "app/update/bundle/release_key.hpp"

namespace {

using namespace zv::app::update::bundle;

const char* kUsage =
    "usage:\n"
    "  zv-bundle keygen PRIVATE.pem\n"
    "      makes a release key (a new file, mode 0600) and prints its public half\n"
    "  zv-bundle public-key PRIVATE.pem\n"
    "      prints the public half of a release key (the build setting ZV_RELEASE_PUBLIC_KEY)\n"
    "  zv-bundle pack --key PRIVATE.pem --version V --build B TREE OUT.tar.gz\n"
    "      packs the install tree TREE as a release bundle signed with the key\n"
    "  zv-bundle verify --public-key HEX [--version V] [--build B] [--extract-to DIR] BUNDLE.tar.gz\n"
    "      checks a bundle against the public key (and the version and build), unpacking it into the new\n"
    "      folder DIR when asked\n";

const char* faultName(BundleFault fault) {
  switch (fault) {
    case BundleFault::unreadable:
      return "not a readable bundle";
    case BundleFault::content:
      return "content refused";
    case BundleFault::signature:
      return "signature refused";
    case BundleFault::io:
      return "file error";
  }
  return "failed";
}

int fail(const BundleError& error) {
  std::cerr << "zv-bundle: " << faultName(error.fault) << ": " << error.detail << "\n";
  return 1;
}

int usage() {
  std::cerr << kUsage;
  return 2;
}

std::optional<std::string> readKeyFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Flags with one value each, then the positional arguments.
struct Arguments {
  std::map<std::string, std::string> flags;
  std::vector<std::string> positional;
};

std::optional<Arguments> parse(const std::vector<std::string>& args, const std::vector<std::string>& known) {
  Arguments out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (!args[i].starts_with("--")) {
      out.positional.push_back(args[i]);
      continue;
    }
    if (std::find(known.begin(), known.end(), args[i]) == known.end() || i + 1 >= args.size()) return std::nullopt;
    out.flags[args[i]] = args[i + 1];
    ++i;
  }
  return out;
}

int printPublicKey(const std::string& pem) {
  auto key = publicKeyOf(pem);
  if (!key) return fail(key.error());
  std::cout << lowerHex(*key) << "\n";
  return 0;
}

int keygen(const std::string& path) {
  auto pem = generatePrivateKeyPem();
  if (!pem) return fail(pem.error());
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    std::cerr << "zv-bundle: " << path << ": " << std::strerror(errno) << "\n";
    return 1;
  }
  const bool written = ::write(fd, pem->data(), pem->size()) == static_cast<ssize_t>(pem->size());
  ::close(fd);
  if (!written) {
    std::cerr << "zv-bundle: " << path << ": cannot write the key\n";
    return 1;
  }
  return printPublicKey(*pem);
}

int publicKey(const std::string& path) {
  const auto pem = readKeyFile(path);
  if (!pem) {
    std::cerr << "zv-bundle: " << path << ": cannot read\n";
    return 1;
  }
  return printPublicKey(*pem);
}

int pack(const Arguments& a) {
  if (a.positional.size() != 2 || !a.flags.contains("--key") || !a.flags.contains("--version") ||
      !a.flags.contains("--build")) {
    return usage();
  }
  const auto pem = readKeyFile(a.flags.at("--key"));
  if (!pem) {
    std::cerr << "zv-bundle: " << a.flags.at("--key") << ": cannot read\n";
    return 1;
  }
  auto list = writeBundle(a.positional[0], a.positional[1], *pem, a.flags.at("--version"), a.flags.at("--build"));
  if (!list) return fail(list.error());
  std::cout << a.positional[1] << ": " << list->entries.size() << " entries, version " << list->version << " build "
            << list->build << "\n";
  return 0;
}

int verify(const Arguments& a) {
  if (a.positional.size() != 1 || !a.flags.contains("--public-key")) return usage();
  ReadOptions options;
  const auto key = publicKeyFromHex(a.flags.at("--public-key"));
  if (!key) {
    std::cerr << "zv-bundle: the public key is not 64 hexadecimal digits\n";
    return 2;
  }
  options.key = *key;
  if (a.flags.contains("--version")) options.expected.version = a.flags.at("--version");
  if (a.flags.contains("--build")) options.expected.build = a.flags.at("--build");
  if (a.flags.contains("--extract-to")) options.extractTo = a.flags.at("--extract-to");
  auto list = readBundle(a.positional[0], options);
  if (!list) return fail(list.error());
  std::cout << a.positional[0] << ": verified, " << list->entries.size() << " entries, version " << list->version
            << " build " << list->build << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return usage();
  const std::string command = args[0];
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  if (command == "keygen" && rest.size() == 1) return keygen(rest[0]);
  if (command == "public-key" && rest.size() == 1) return publicKey(rest[0]);
  if (command == "pack") {
    const auto a = parse(rest, {"--key", "--version", "--build"});
    return a ? pack(*a) : usage();
  }
  if (command == "verify") {
    const auto a = parse(rest, {"--public-key", "--version", "--build", "--extract-to"});
    return a ? verify(*a) : usage();
  }
  if (command == "--help" || command == "-h") {
    std::cout << kUsage;
    return 0;
  }
  return usage();
}
