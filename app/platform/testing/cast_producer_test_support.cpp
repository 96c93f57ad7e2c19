#include "app/platform/testing/cast_producer_test_support.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>

#include <pipewire/pipewire.h>
#include <spa/param/video/format-utils.h>

#include "app/platform/testing/xvfb_test_support.hpp"

namespace zv::app::platform::testing {
namespace {

constexpr std::size_t kMaxRegions = 16;
constexpr long kFrameNs = 20'000'000;
constexpr int kCursorMeta = static_cast<int>(sizeof(spa_meta_cursor) + sizeof(spa_meta_bitmap)) + 64 * 64 * 4;

TestCastProducer::Impl& of(void* data) { return *static_cast<TestCastProducer::Impl*>(data); }

}  // namespace

struct TestCastProducer::Impl {
  int width = 0, height = 0;
  std::vector<std::uint64_t> modifiers;
  pw_thread_loop* loop = nullptr;
  pw_context* context = nullptr;
  pw_core* core = nullptr;
  pw_stream* stream = nullptr;
  spa_hook hook{};
  spa_source* timer = nullptr;
  bool fixed = false;  // on the loop: the buffers' format is settled
  std::atomic<std::uint32_t> node{0};
  mutable std::mutex mutex;
  Scene scene;
  std::optional<std::uint64_t> modifier;

  int stride() const { return width * 4; }
  int size() const { return stride() * height; }

  // The format it offers with these modifiers: a choice left to the allocator (us), or the one it fixed.
  const spa_pod* offer(spa_pod_builder* b, const std::vector<std::uint64_t>& choices, bool isFixed) const {
    spa_rectangle frame{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
    spa_fraction rate{30, 1};
    spa_pod_frame object;
    spa_pod_builder_push_object(b, &object, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat);
    spa_pod_builder_add(b, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype,
                        SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format, SPA_POD_Id(SPA_VIDEO_FORMAT_BGRx),
                        SPA_FORMAT_VIDEO_size, SPA_POD_Rectangle(&frame), SPA_FORMAT_VIDEO_framerate,
                        SPA_POD_Fraction(&rate), 0);
    if (isFixed) {
      spa_pod_builder_prop(b, SPA_FORMAT_VIDEO_modifier, SPA_POD_PROP_FLAG_MANDATORY);
      spa_pod_builder_long(b, static_cast<std::int64_t>(choices.front()));
    } else {
      spa_pod_builder_prop(b, SPA_FORMAT_VIDEO_modifier, SPA_POD_PROP_FLAG_MANDATORY | SPA_POD_PROP_FLAG_DONT_FIXATE);
      spa_pod_frame choice;
      spa_pod_builder_push_choice(b, &choice, SPA_CHOICE_Enum, 0);
      spa_pod_builder_long(b, static_cast<std::int64_t>(choices.front()));
      for (const auto m : choices) spa_pod_builder_long(b, static_cast<std::int64_t>(m));
      spa_pod_builder_pop(b, &choice);
    }
    return static_cast<const spa_pod*>(spa_pod_builder_pop(b, &object));
  }

  void connect() {
    std::uint8_t buffer[1024];
    spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
    const spa_pod* params[1] = {offer(&b, modifiers, false)};
    pw_stream_connect(stream, PW_DIRECTION_OUTPUT, PW_ID_ANY,
                      static_cast<pw_stream_flags>(PW_STREAM_FLAG_DRIVER | PW_STREAM_FLAG_ALLOC_BUFFERS), params, 1);
  }

  void formatChanged(const spa_pod* format) {
    fixed = false;
    if (!format) return;
    const spa_pod_prop* prop = spa_pod_find_prop(format, nullptr, SPA_FORMAT_VIDEO_modifier);
    if (!prop) return;
    std::uint32_t count = 0, choice = 0;
    const spa_pod* values = spa_pod_get_values(&prop->value, &count, &choice);
    if (count == 0 || !spa_pod_is_long(values)) return;
    const auto* shared = static_cast<const std::int64_t*>(SPA_POD_BODY_CONST(values));
    std::uint8_t buffer[1024];
    spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
    if (choice != SPA_CHOICE_None) {
      // What an allocator does: the first of its own modifiers that both sides share, offered alone first.
      const auto pick = std::find_if(modifiers.begin(), modifiers.end(), [&](std::uint64_t m) {
        return std::find(shared, shared + count, static_cast<std::int64_t>(m)) != shared + count;
      });
      if (pick == modifiers.end()) return;
      const spa_pod* params[2] = {offer(&b, {*pick}, true), offer(&b, modifiers, false)};
      pw_stream_update_params(stream, params, 2);
      return;
    }
    {
      std::lock_guard lock(mutex);
      modifier = static_cast<std::uint64_t>(shared[0]);
    }
    constexpr int region = static_cast<int>(sizeof(spa_meta_region));
    constexpr int regions = region * static_cast<int>(kMaxRegions);
    const spa_pod* params[3];
    params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers, SPA_POD_CHOICE_RANGE_Int(4, 2, 8),
        SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1), SPA_PARAM_BUFFERS_size, SPA_POD_Int(size()),
        SPA_PARAM_BUFFERS_stride, SPA_POD_Int(stride()), SPA_PARAM_BUFFERS_dataType,
        SPA_POD_CHOICE_FLAGS_Int(1 << SPA_DATA_DmaBuf)));
    params[1] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_VideoDamage),
        SPA_PARAM_META_size, SPA_POD_CHOICE_RANGE_Int(regions, region, regions)));
    params[2] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_Cursor),
        SPA_PARAM_META_size, SPA_POD_CHOICE_RANGE_Int(kCursorMeta, static_cast<int>(sizeof(spa_meta_cursor)), kCursorMeta)));
    pw_stream_update_params(stream, params, 3);
    fixed = true;
  }

  void addBuffer(pw_buffer* buffer) {
    spa_data& d = buffer->buffer->datas[0];
    const int fd = memfd_create("zv-test-cast", MFD_CLOEXEC);
    if (fd < 0) return;
    void* mapped = MAP_FAILED;
    if (ftruncate(fd, size()) == 0) mapped = mmap(nullptr, static_cast<std::size_t>(size()), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (mapped == MAP_FAILED) {
      ::close(fd);
      return;
    }
    d.type = SPA_DATA_DmaBuf;
    d.flags = SPA_DATA_FLAG_READWRITE;
    d.fd = fd;
    d.mapoffset = 0;
    d.maxsize = static_cast<std::uint32_t>(size());
    d.data = mapped;
  }

  static void removeBuffer(pw_buffer* buffer) {
    spa_data& d = buffer->buffer->datas[0];
    if (d.data) munmap(d.data, d.maxsize);
    if (d.fd >= 0) ::close(static_cast<int>(d.fd));
    d.data = nullptr;
    d.fd = -1;
  }

  void present() {
    if (!fixed) return;
    pw_buffer* buffer = pw_stream_dequeue_buffer(stream);
    if (!buffer) return;
    Scene now;
    {
      std::lock_guard lock(mutex);
      now = scene;
    }
    spa_data& d = buffer->buffer->datas[0];
    if (!d.data) {
      pw_stream_queue_buffer(stream, buffer);
      return;
    }
    auto* pixels = static_cast<std::uint32_t*>(d.data);
    for (int y = 0; y < height; ++y)
      std::fill_n(pixels + static_cast<std::ptrdiff_t>(y) * width, width, y < height / 2 ? now.top : now.bottom);
    d.chunk->offset = 0;
    d.chunk->size = static_cast<std::uint32_t>(size());
    d.chunk->stride = stride();
    d.chunk->flags = 0;
    if (auto* meta = spa_buffer_find_meta(buffer->buffer, SPA_META_VideoDamage)) {
      auto* regions = static_cast<spa_meta_region*>(meta->data);
      const std::size_t room = meta->size / sizeof(spa_meta_region);
      if (now.damage.empty()) now.damage.push_back({0, 0, width, height});
      std::size_t i = 0;
      for (; i < std::min(room, now.damage.size()); ++i) {
        const auto& r = now.damage[i];
        regions[i].region = SPA_REGION(r.x, r.y, static_cast<std::uint32_t>(r.width), static_cast<std::uint32_t>(r.height));
      }
      if (i < room) regions[i] = {};
    }
    if (auto* cursor = static_cast<spa_meta_cursor*>(
            spa_buffer_find_meta_data(buffer->buffer, SPA_META_Cursor, sizeof(spa_meta_cursor)))) {
      *cursor = {};
      if (now.cursor) {
        cursor->id = 1;
        cursor->position = SPA_POINT(now.cursor->x, now.cursor->y);
      }
    }
    pw_stream_queue_buffer(stream, buffer);
  }
};

namespace {

void onState(void* data, pw_stream_state, pw_stream_state state, const char*) {
  auto& impl = of(data);
  if (state == PW_STREAM_STATE_PAUSED || state == PW_STREAM_STATE_STREAMING)
    impl.node = pw_stream_get_node_id(impl.stream);
}
void onParam(void* data, std::uint32_t id, const spa_pod* param) {
  if (id == SPA_PARAM_Format) of(data).formatChanged(param);
}
void onAddBuffer(void* data, pw_buffer* buffer) { of(data).addBuffer(buffer); }
void onRemoveBuffer(void*, pw_buffer* buffer) { TestCastProducer::Impl::removeBuffer(buffer); }
void onTimer(void* data, std::uint64_t) { of(data).present(); }

const pw_stream_events kEvents = [] {
  pw_stream_events e{};
  e.version = PW_VERSION_STREAM_EVENTS;
  e.state_changed = onState;
  e.param_changed = onParam;
  e.add_buffer = onAddBuffer;
  e.remove_buffer = onRemoveBuffer;
  return e;
}();

}  // namespace

TestCastProducer::TestCastProducer(int width, int height, std::vector<std::uint64_t> modifiers)
    : impl_(std::make_unique<Impl>()) {
  static std::once_flag once;
  std::call_once(once, [] { pw_init(nullptr, nullptr); });
  auto& i = *impl_;
  i.width = width;
  i.height = height;
  i.modifiers = std::move(modifiers);
  i.loop = pw_thread_loop_new("zv-test-cast", nullptr);
  i.context = pw_context_new(pw_thread_loop_get_loop(i.loop), nullptr, 0);
  pw_thread_loop_lock(i.loop);
  i.core = pw_context_connect(i.context, nullptr, 0);
  if (i.core) {
    i.stream = pw_stream_new(i.core, "zv-test-cast",
                             pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture",
                                               PW_KEY_MEDIA_ROLE, "Screen", nullptr));
    pw_stream_add_listener(i.stream, &i.hook, &kEvents, &i);
    i.connect();
    i.timer = pw_loop_add_timer(pw_thread_loop_get_loop(i.loop), onTimer, &i);
    timespec every{0, kFrameNs};
    pw_loop_update_timer(pw_thread_loop_get_loop(i.loop), i.timer, &every, &every, false);
  }
  pw_thread_loop_unlock(i.loop);
  pw_thread_loop_start(i.loop);
}

TestCastProducer::~TestCastProducer() {
  auto& i = *impl_;
  pw_thread_loop_stop(i.loop);
  if (i.timer) pw_loop_destroy_source(pw_thread_loop_get_loop(i.loop), i.timer);
  if (i.stream) pw_stream_destroy(i.stream);
  if (i.core) pw_core_disconnect(i.core);
  pw_context_destroy(i.context);
  pw_thread_loop_destroy(i.loop);
}

std::uint32_t TestCastProducer::node() const {
  const auto inGraph = [&] { return impl_->node != 0 && impl_->node != SPA_ID_INVALID; };
  return waitFor(inGraph, 45000) ? impl_->node.load() : 0;
}

void TestCastProducer::show(Scene scene) {
  std::lock_guard lock(impl_->mutex);
  impl_->scene = std::move(scene);
}

std::optional<std::uint64_t> TestCastProducer::modifier() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->modifier;
}

}  // namespace zv::app::platform::testing
