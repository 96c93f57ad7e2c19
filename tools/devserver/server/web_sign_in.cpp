#include "tools/devserver/server/web_sign_in.hpp"

#include "tools/devserver/server/secrets.hpp"

namespace zv::devserver {

std::optional<WebSignIn::Started> WebSignIn::start(std::optional<Uuid> device_id, std::int64_t now, std::string state) {
  if (flows_.size() >= kMaxFlows) return std::nullopt;
  Started s{new_opaque_code(), new_opaque_code()};
  flows_[s.flow_id] = Flow{s.poll_token, device_id, now, PollView{}, std::move(state)};
  by_poll_[s.poll_token] = s.flow_id;
  return s;
}

std::string WebSignIn::state_of(std::string_view flow_id) const {
  const auto it = flows_.find(std::string(flow_id));
  return it == flows_.end() ? std::string() : it->second.state;
}

WebSignIn::Flow* WebSignIn::live_pending(std::string_view flow_id, std::int64_t now) {
  if (!pending_device(flow_id, now)) return nullptr;
  return &flows_.at(std::string(flow_id));
}

std::optional<std::optional<Uuid>> WebSignIn::pending_device(std::string_view flow_id, std::int64_t now) const {
  const auto it = flows_.find(std::string(flow_id));
  if (it == flows_.end() || it->second.view.status != Status::pending || now - it->second.created >= kFlowSecs) {
    return std::nullopt;
  }
  return it->second.device_id;
}

std::optional<std::string> WebSignIn::complete(std::string_view flow_id, std::string auth_json, const Grant& grant,
                                               std::int64_t now) {
  Flow* flow = live_pending(flow_id, now);
  if (!flow) return std::nullopt;
  flow->view.status = Status::completed;
  flow->view.auth_json = std::move(auth_json);
  std::string code = new_opaque_code();
  codes_[code] = Code{grant, now};
  return code;
}

bool WebSignIn::fail(std::string_view flow_id, std::string error_code) {
  const auto it = flows_.find(std::string(flow_id));
  if (it == flows_.end() || it->second.view.status != Status::pending) return false;
  it->second.view.status = Status::failed;
  it->second.view.error_code = std::move(error_code);
  return true;
}

std::optional<WebSignIn::PollView> WebSignIn::poll(std::string_view poll_token, std::int64_t now) const {
  const auto id = by_poll_.find(std::string(poll_token));
  if (id == by_poll_.end()) return std::nullopt;
  const Flow& flow = flows_.at(id->second);
  PollView view = flow.view;
  if (view.status == Status::pending && now - flow.created >= kFlowSecs) view.status = Status::expired;
  return view;
}

std::optional<WebSignIn::Grant> WebSignIn::exchange(std::string_view code, std::int64_t now) {
  const auto it = codes_.find(std::string(code));
  if (it == codes_.end()) return std::nullopt;
  const Code found = it->second;
  codes_.erase(it);
  if (now - found.created >= kCodeSecs) return std::nullopt;
  return found.grant;
}

void WebSignIn::sweep(std::int64_t now) {
  std::erase_if(flows_, [&](const auto& kv) {
    if (now - kv.second.created < kFlowSecs) return false;
    by_poll_.erase(kv.second.poll_token);
    return true;
  });
  std::erase_if(codes_, [&](const auto& kv) { return now - kv.second.created >= kCodeSecs; });
}

}  // namespace zv::devserver
