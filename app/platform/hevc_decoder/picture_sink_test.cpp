// The picture sink's word of the next picture: once, after the picture is kept, on the submitting thread; a newer
// request replaces one not yet answered, and none forgets it.
#include "app/platform/hevc_decoder/picture_sink.hpp"

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace zv::app::platform {
namespace {

class KeepingSink : public PictureSink {
 public:
  void clearPicture() override {}
  std::vector<std::string> events;

 private:
  void keepPicture(PictureRef) override { events.push_back("kept"); }
};

TEST(PictureSink, TellsOfTheNextPictureOnceAfterKeepingIt) {
  KeepingSink sink;
  sink.submitFrame(nullptr);
  sink.callOnNextPicture([&] { sink.events.push_back("told"); });
  sink.submitFrame(nullptr);
  sink.submitFrame(nullptr);
  EXPECT_EQ(sink.events, (std::vector<std::string>{"kept", "kept", "told", "kept"}));
}

TEST(PictureSink, ANewerRequestReplacesAnUnansweredOneAndNoneForgetsIt) {
  KeepingSink sink;
  sink.callOnNextPicture([&] { sink.events.push_back("first"); });
  sink.callOnNextPicture([&] { sink.events.push_back("second"); });
  sink.submitFrame(nullptr);
  sink.callOnNextPicture([&] { sink.events.push_back("third"); });
  sink.callOnNextPicture(nullptr);
  sink.submitFrame(nullptr);
  EXPECT_EQ(sink.events, (std::vector<std::string>{"kept", "second", "kept"}));
}

TEST(PictureSink, TheWordComesOnTheThreadThatHandsThePictureIn) {
  KeepingSink sink;
  std::thread::id told;
  sink.callOnNextPicture([&] { told = std::this_thread::get_id(); });
  std::thread decoder([&] { sink.submitFrame(nullptr); });
  const std::thread::id decoderId = decoder.get_id();
  decoder.join();
  EXPECT_EQ(told, decoderId);
}

}  // namespace
}  // namespace zv::app::platform
