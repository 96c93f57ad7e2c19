#include "tools/devserver/server/outbox.hpp"

namespace zv::devserver {

bool Outbox::push(std::string frame) {
  if (!frames_.empty() && bytes_ + frame.size() > max_bytes_) return false;
  bytes_ += frame.size();
  gauge_ += frame.size();
  frames_.push_back(std::move(frame));
  return true;
}

void Outbox::pop() {
  bytes_ -= frames_.front().size();
  gauge_ -= frames_.front().size();
  frames_.pop_front();
}

}  // namespace zv::devserver
