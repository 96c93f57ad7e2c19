#include "core/messages/input_stages.hpp"

std::atomic<zv::messages::InputStageRecorder> zv_input_stage_recorder{nullptr};
