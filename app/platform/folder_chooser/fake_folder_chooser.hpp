#pragma once
// A folder chooser for tests: answers what the test planted (none: the user cancels) and records each question.
#include <vector>

#include "app/platform/folder_chooser/folder_chooser.hpp"

namespace zv::app::platform {

class FakeFolderChooser final : public FolderChooser {
 public:
  struct Question {
    QString title;
    QString start;
  };
  std::optional<QString> chooseFolder(const QString& title, const QString& start) override {
    asked.push_back({title, start});
    return answer;
  }

  std::optional<QString> answer;
  std::vector<Question> asked;
};

}  // namespace zv::app::platform
