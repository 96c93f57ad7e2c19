#include "app/platform/screencast/cast_graph_watch.hpp"

#include <algorithm>
#include <cstdio>
#include <utility>

#include <pipewire/pipewire.h>
#include <spa/param/video/format.h>
#include <spa/pod/iter.h>

#include "app/platform/screencast/dmabuf_plane.hpp"

namespace zv::app::platform {

struct CastGraphWatch::Bound {
  std::uint32_t id = 0;
  std::string inputNode;  // a link's
  pw_proxy* proxy = nullptr;
  spa_hook hook{};
};

namespace {

// What is kept of the modifiers the cast offers (a compositor lists a few per format).
constexpr std::size_t kMaxModifiers = 64;

CastGraphWatch& of(void* data) { return *static_cast<CastGraphWatch*>(data); }

void onGlobal(void* data, std::uint32_t id, std::uint32_t, const char* type, std::uint32_t, const spa_dict* props) {
  of(data).objectAdded(id, type, props ? spa_dict_lookup(props, PW_KEY_LINK_OUTPUT_NODE) : nullptr,
                       props ? spa_dict_lookup(props, PW_KEY_LINK_INPUT_NODE) : nullptr);
}
void onGlobalRemoved(void* data, std::uint32_t id) { of(data).objectRemoved(id); }
void onNodeParam(void* data, int, std::uint32_t id, std::uint32_t, std::uint32_t, const spa_pod* param) {
  if (id == SPA_PARAM_EnumFormat && param) of(data).formatOffered(param);
}
void onLinkInfo(void* data, const pw_link_info* info) { of(data).linkChanged(*info); }
void onDone(void* data, std::uint32_t id, int seq) {
  if (id == PW_ID_CORE) of(data).synced(seq);
}

const pw_registry_events kRegistryEvents = [] {
  pw_registry_events e{};
  e.version = PW_VERSION_REGISTRY_EVENTS;
  e.global = onGlobal;
  e.global_remove = onGlobalRemoved;
  return e;
}();
const pw_node_events kNodeEvents = [] {
  pw_node_events e{};
  e.version = PW_VERSION_NODE_EVENTS;
  e.param = onNodeParam;
  return e;
}();
const pw_link_events kLinkEvents = [] {
  pw_link_events e{};
  e.version = PW_VERSION_LINK_EVENTS;
  e.info = onLinkInfo;
  return e;
}();
const pw_core_events kCoreEvents = [] {
  pw_core_events e{};
  e.version = PW_VERSION_CORE_EVENTS;
  e.done = onDone;
  return e;
}();

std::string hex(std::uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof(text), "%#llx", static_cast<unsigned long long>(value));
  return text;
}

}  // namespace

CastGraphWatch::CastGraphWatch(pw_core* core, pw_stream* stream, std::uint32_t node,
                               std::function<void(const std::string&)> onEnded)
    : core_(core), stream_(stream), node_(node), onEnded_(std::move(onEnded)) {
  registry_ = pw_core_get_registry(core_, PW_VERSION_REGISTRY, 0);
  if (registry_) {
    registryHook_ = std::make_unique<spa_hook>();
    pw_registry_add_listener(registry_, registryHook_.get(), &kRegistryEvents, this);
  }
  coreHook_ = std::make_unique<spa_hook>();
  pw_core_add_listener(core_, coreHook_.get(), &kCoreEvents, this);
}

CastGraphWatch::~CastGraphWatch() {
  for (auto& b : bound_) pw_proxy_destroy(b->proxy);
  if (registry_) pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry_));
  spa_hook_remove(coreHook_.get());
}

void CastGraphWatch::objectAdded(std::uint32_t id, const char* type, const char* outputNode, const char* inputNode) {
  const bool isNode = id == node_ && std::string_view(type) == PW_TYPE_INTERFACE_Node;
  const bool isLink = std::string_view(type) == PW_TYPE_INTERFACE_Link && outputNode &&
                      std::string_view(outputNode) == std::to_string(node_);
  if (!isNode && !isLink) return;
  auto bound = std::make_unique<Bound>();
  bound->id = id;
  bound->inputNode = inputNode ? inputNode : "";
  bound->proxy = static_cast<pw_proxy*>(
      pw_registry_bind(registry_, id, type, isNode ? PW_VERSION_NODE : PW_VERSION_LINK, 0));
  if (!bound->proxy) return;
  if (isNode) {
    pw_proxy_add_object_listener(bound->proxy, &bound->hook, &kNodeEvents, this);
    pw_node_enum_params(reinterpret_cast<pw_node*>(bound->proxy), 0, SPA_PARAM_EnumFormat, 0, UINT32_MAX, nullptr);
  } else {
    pw_proxy_add_object_listener(bound->proxy, &bound->hook, &kLinkEvents, this);
  }
  bound_.push_back(std::move(bound));
}

void CastGraphWatch::objectRemoved(std::uint32_t id) {
  if (id == node_) end("the screen cast ended");
  const auto gone = std::find_if(bound_.begin(), bound_.end(), [&](const auto& b) { return b->id == id; });
  if (gone == bound_.end()) return;
  // A session manager removes a link that failed, often before its error could be read: without a format the
  // cast offered nothing we can take, which is said when it offers only GPU layouts (else the link may come again).
  if ((*gone)->inputNode == std::to_string(pw_stream_get_node_id(stream_))) failed({});
  pw_proxy_destroy((*gone)->proxy);
  bound_.erase(gone);
}

void CastGraphWatch::formatOffered(const spa_pod* format) {
  const spa_pod_prop* prop = spa_pod_find_prop(format, nullptr, SPA_FORMAT_VIDEO_modifier);
  if (!prop) {
    shmOffered_ = true;
    return;
  }
  std::uint32_t count = 0, choice = 0;
  const spa_pod* values = spa_pod_get_values(&prop->value, &count, &choice);
  if (!spa_pod_is_long(values)) return;
  const auto* modifiers = static_cast<const std::int64_t*>(SPA_POD_BODY_CONST(values));
  for (std::uint32_t i = 0; i < count && modifiers_.size() < kMaxModifiers; ++i)
    modifiers_.push_back(static_cast<std::uint64_t>(modifiers[i]));
}

void CastGraphWatch::linkChanged(const pw_link_info& info) {
  if (info.state != PW_LINK_STATE_ERROR || info.input_node_id != pw_stream_get_node_id(stream_)) return;
  failed(info.error ? info.error : "the link failed");
}

void CastGraphWatch::failed(const std::string& error) {
  if (linkError_ && !linkError_->empty()) return;
  // The node's formats were asked for when it was seen; what the server sends after this sync follows them.
  linkError_ = error;
  syncSeq_ = pw_core_sync(core_, PW_ID_CORE, 0);
}

void CastGraphWatch::synced(int seq) {
  if (seq != syncSeq_ || !linkError_) return;
  const auto error = *std::exchange(linkError_, std::nullopt);
  const bool gpuOnly = !shmOffered_ && !modifiers_.empty() && std::none_of(modifiers_.begin(), modifiers_.end(), mappableModifier);
  if (gpuOnly) {
    std::string listed;
    for (const auto m : modifiers_)
      if (listed.find(hex(m)) == std::string::npos) listed += (listed.empty() ? "" : ", ") + hex(m);
    end("the screen cast offers only DMA-BUF buffers with GPU layouts (modifiers " + listed +
        "), which this host cannot read without a GPU");
  } else if (!error.empty()) {
    end("the screen cast offers no picture format this host can read (" + error + ")");
  }
}

void CastGraphWatch::end(const std::string& why) {
  if (ended_) return;
  ended_ = true;
  onEnded_(why);
}

}  // namespace zv::app::platform
