#pragma once
// The general tab's choices: each control's options as label and the value it writes, in the order shown, and
// the one that shows a stored value. Pure.
#include <cstdint>
#include <vector>

#include <QString>

#include "app/shell/preference_values.hpp"

namespace zv::app::settings {

template <class T>
struct Option {
  QString label;
  T value;
  friend bool operator==(const Option&, const Option&) = default;
};

std::vector<Option<shell::KeepAwakePolicy>> keepAwakeOptions();
// Without a tray the hiding is not offered as if it existed: its label says that closing quits then.
std::vector<Option<shell::CloseWindowAction>> closeWindowOptions(bool trayShown);
// Left to right, from the smoothest picture to the sharpest.
std::vector<Option<std::uint8_t>> streamPresetOptions();

// The position of value among options; -1 when none shows it (a preset code no segment has).
template <class T>
int optionIndex(const std::vector<Option<T>>& options, const T& value) {
  for (std::size_t i = 0; i < options.size(); ++i) {
    if (options[i].value == value) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace zv::app::settings
