// Waiting in a test for a condition that another thread or process brings about.
#pragma once

#include <chrono>
#include <thread>

namespace duskave::testing {

// Polls every `poll` until the condition holds; false when it still does not after `timeout`.
template <typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds timeout = std::chrono::seconds(5),
                std::chrono::milliseconds poll = std::chrono::milliseconds(1)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(poll);
  }
  return true;
}

}  // namespace duskave::testing
