#pragma once
// Helpers for tests and benchmarks of peer connections (header only, never part of the library).
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "core/rtc/peer_connection.hpp"

namespace zv::rtc::testing {

// For connections joined by a datagram path the test supplies: no ICE agent runs.
inline SettingEngine external_transport_settings() {
  SettingEngine settings;
  settings.external_transport = true;
  return settings;
}

// Polls pred until it holds; false only when it did not within a bound that only a hung test reaches.
inline bool eventually(const std::function<bool()>& pred) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// The codecs and RTP/RTCP features the media session builds its connections with.
inline MediaEngine session_media_engine() {
  MediaEngine media;
  (void)media.register_default_codecs();
  media.register_feedback({"nack", ""}, MediaKind::Video);
  media.register_feedback({"nack", "pli"}, MediaKind::Video);
  InterceptorRegistry interceptors;
  (void)interceptors.add_transport_cc_receiver(media);
  return media;
}
inline InterceptorRegistry session_interceptors() {
  InterceptorRegistry interceptors;
  interceptors.add_nack_responder();
  interceptors.add_nack_generator(std::chrono::milliseconds(20));
  interceptors.add_reports();
  MediaEngine declared;  // the media engine's half is session_media_engine's
  (void)interceptors.add_transport_cc_receiver(declared);
  return interceptors;
}

// Offer from offerer, answer from answerer; alter_answer may change the answer on its way back.
inline Status negotiate(PeerConnection& offerer, PeerConnection& answerer,
                        const std::function<void(std::string&)>& alter_answer = {}) {
  auto offer = offerer.create_offer();
  if (!offer) return std::unexpected(offer.error());
  if (auto st = offerer.set_local_description(*offer); !st) return st;
  if (auto st = answerer.set_remote_description(*offer); !st) return st;
  auto answer = answerer.create_answer();
  if (!answer) return std::unexpected(answer.error());
  if (auto st = answerer.set_local_description(*answer); !st) return st;
  if (alter_answer) alter_answer(answer->sdp);
  return offerer.set_remote_description(*answer);
}

}  // namespace zv::rtc::testing
