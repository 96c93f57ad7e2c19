#pragma once
// What PipeWire's graph says of a screen cast that its stream never does: the cast's node leaving (the compositor
// stopped it, the desktop withdrew it: the stream only stays without buffers then), and the link from it to our
// stream failing because the two share no format (the stream only stays paused then), with why in words: a cast
// whose buffers all have GPU layouts needs a GPU to read.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct pw_core;
struct pw_stream;
struct pw_registry;
struct pw_proxy;
struct spa_hook;
struct spa_pod;
struct pw_link_info;

namespace zv::app::platform {

class CastGraphWatch {
 public:
  // On PipeWire's loop (its lock held). onEnded runs on the loop, at most once. stream: ours, linked from node.
  CastGraphWatch(pw_core* core, pw_stream* stream, std::uint32_t node, std::function<void(const std::string&)> onEnded);
  // With the loop stopped or its lock held.
  ~CastGraphWatch();
  CastGraphWatch(const CastGraphWatch&) = delete;
  CastGraphWatch& operator=(const CastGraphWatch&) = delete;

  // Called from PipeWire's loop.
  void objectAdded(std::uint32_t id, const char* type, const char* outputNode, const char* inputNode);
  void objectRemoved(std::uint32_t id);
  void formatOffered(const spa_pod* format);
  void linkChanged(const pw_link_info& info);
  void synced(int seq);

 private:
  struct Bound;
  // The link into our stream failed (error: why; empty: it was removed).
  void failed(const std::string& error);
  void end(const std::string& why);

  pw_core* core_;
  pw_stream* stream_;
  std::uint32_t node_;
  std::function<void(const std::string&)> onEnded_;
  pw_registry* registry_ = nullptr;
  std::unique_ptr<spa_hook> registryHook_, coreHook_;
  std::vector<std::unique_ptr<Bound>> bound_;  // the cast's node and its links
  bool shmOffered_ = false;                    // the node offers a format without a modifier
  std::vector<std::uint64_t> modifiers_;      // and those with modifiers
  std::optional<std::string> linkError_;     // a failed link's reason, told once the node's formats are in
  int syncSeq_ = -1;
  bool ended_ = false;
};

}  // namespace zv::app::platform
