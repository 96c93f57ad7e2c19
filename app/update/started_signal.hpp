#pragma once
// The new version's side of the swap after an in-place update (relaunch_script.hpp): once its main window is
// shown, the program creates the file the swap named in its environment; only then does the swap remove the old
// version.
namespace zv::app::update {

// Creates the file kStartedFileVariable names, when the environment names one (a new file only, never through a
// link); nothing otherwise. A second call, or a program started again from this one, finds the file there and
// leaves it.
void signalStartedAfterUpdate();

}  // namespace zv::app::update
