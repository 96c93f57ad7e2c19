#pragma once
// A screen cast's video as PipeWire delivers it: one stream from a node, in 32-bit BGRx/BGRA rows in shared
// memory, or in DMA-BUF planes laid out as plain rows where the compositor offers only those (read through a
// mapping: there is no GPU to import them with), with the damage regions each buffer carries (what changed since
// the buffer before) and the cursor's position from the cursor metadata. The newest buffer is held until the next tick of the frame rate; at a tick
// a changed picture is converted (only its damaged bands), an unchanged one is an idle frame. A still is the held
// buffer converted afresh at the size asked. PipeWire's loop runs on a thread of the stream's own, which is where
// the handlers run.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include "app/platform/screen_capture/screen_capture.hpp"

struct pw_thread_loop;
struct pw_context;
struct pw_core;
struct pw_stream;
struct pw_buffer;
struct spa_source;
struct spa_pod;
struct spa_hook;

namespace zv::app::platform {

class CastGraphWatch;

// Where the cast's cursor is, in the cast's pixels, as its metadata said last; none while it is not over the cast.
struct CastCursor {
  std::atomic<bool> known{false};
  std::atomic<int> x{0};
  std::atomic<int> y{0};
};

class PipeWireVideoStream : public CaptureStream {
 public:
  struct Options {
    int remoteFd = -1;        // a remote handed over (the portal's); -1: the session's own PipeWire
    std::uint32_t node = 0;   // the cast's node
    StreamConfiguration config;
    std::shared_ptr<CastCursor> cursor;  // none: nobody asks
  };
  // Takes the fd in any case. Fails when PipeWire cannot be reached.
  static std::expected<std::unique_ptr<PipeWireVideoStream>, std::string> open(Options options, StreamHandlers handlers);
  // Stops the stream; no handler runs after this returns.
  ~PipeWireVideoStream() override;

  // The cast's current picture at width x height, waiting up to `wait` for its first buffer. Never from a handler.
  std::expected<PictureBuffer, std::string> still(int width, int height, std::chrono::milliseconds wait);
  // Stills that wait, and later ones, end at once: the stream is about to go.
  void endStills();

  // Called from PipeWire's loop.
  void formatChanged(const spa_pod* format);
  void formatCleared();
  void bufferAdded(pw_buffer* buffer);
  void bufferArrived();
  void bufferRemoved(pw_buffer* buffer);
  void tick();
  void stateChanged(int state, const char* error);

 private:
  PipeWireVideoStream() = default;
  void stop(const std::string& why);
  void release();
  // The first plane's pixels of a buffer (its mapping when it is a DMA-BUF), or none.
  const std::uint8_t* pixelsOf(pw_buffer* buffer) const;
  // Hands the held buffer's rows and their stride to use, within a DMA-BUF's read; not when its chunk does not
  // hold a whole picture.
  template <class Use>
  void readHeld(Use&& use);

  Options options_;
  StreamHandlers handlers_;
  pw_thread_loop* loop_ = nullptr;
  pw_context* context_ = nullptr;
  pw_core* core_ = nullptr;
  pw_stream* stream_ = nullptr;
  std::unique_ptr<spa_hook> hook_;  // the stream's listener
  std::unique_ptr<CastGraphWatch> graph_;  // the cast's node going, its link failing
  spa_source* timer_ = nullptr;
  pw_buffer* held_ = nullptr;  // the newest buffer, until the next one
  bool heldChanged_ = false;   // it holds changes not yet in a picture
  bool streamed_ = false;      // the stream ran at some point
  bool stopped_ = false;       // onStopped ran
  bool stillsEnded_ = false;   // endStills() ran
  std::uint32_t format_ = 0;
  int width_ = 0, height_ = 0;
  struct Picture;  // the picture, and the mappings of DMA-BUF buffers
  std::unique_ptr<Picture> picture_;
};

}  // namespace zv::app::platform
