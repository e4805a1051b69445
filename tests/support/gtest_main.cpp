// The main of every test program. Beside running the tests it tells ctest about skipped ones:
// each skipped test and its reason are added to the file that DUSKAVE_SKIP_RECORD names (when
// set), which ctest prints after its summary, and a run whose every test was skipped exits
// with kAllSkipped, which ctest counts as skipped rather than passed. A filter that selects no
// test fails the run, so that a test lost on its way to ctest cannot pass unnoticed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

constexpr int kAllSkipped = 77;

// The text in lines of at most 80 columns, each indented by six spaces.
std::string indented(const std::string& text) {
  std::istringstream words(text);
  std::string lines, line, word;
  while (words >> word) {
    if (!line.empty() && line.size() + 1 + word.size() > 80) {
      lines += line + "\n";
      line.clear();
    }
    line += (line.empty() ? "      " : " ") + word;
  }
  return lines + line + "\n";
}

class SkipRecorder : public ::testing::EmptyTestEventListener {
 public:
  explicit SkipRecorder(std::filesystem::path file) : file_(std::move(file)) {}

  void OnTestPartResult(const ::testing::TestPartResult& part) override {
    if (part.skipped() && part.message()[0] != '\0') reason_ = part.message();
  }

  void OnTestEnd(const ::testing::TestInfo& test) override {
    if (test.result()->Skipped()) {
      std::error_code ignored;
      std::filesystem::create_directories(file_.parent_path(), ignored);
      std::ofstream(file_, std::ios::app)
          << "  " << test.test_suite_name() << "." << test.name() << "\n"
          << indented(reason_.empty() ? "(no reason given)" : reason_);
    }
    reason_.clear();
  }

 private:
  std::filesystem::path file_;
  std::string reason_;
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::UnitTest& tests = *::testing::UnitTest::GetInstance();
  if (const char* record = std::getenv("DUSKAVE_SKIP_RECORD"); record && *record) {
    tests.listeners().Append(new SkipRecorder(record));
  }
  const int status = RUN_ALL_TESTS();
  if (status != 0 || ::testing::GTEST_FLAG(list_tests)) return status;
  if (tests.test_to_run_count() == 0) {
    std::cout << "no test matches the filter\n";
    return 1;
  }
  if (tests.skipped_test_count() == tests.test_to_run_count()) return kAllSkipped;
  return 0;
}
