#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "media/command_runner.h"

namespace virove::testing {

// An in-process CommandRunner: records every argument list and answers each
// call with the next queued reply (an empty success once the queue is empty).
class FakeCommandRunner final : public CommandRunner {
 public:
  struct Reply {
    std::string out;                     // standard output on success
    std::string err;                     // shown to the standard error observer
    std::optional<std::string> failure;  // the runner's error text
  };

  static Reply ok(std::string out, std::string err = {}) { return {std::move(out), std::move(err), {}}; }
  static Reply fails(std::string text, std::string err = {}) { return {{}, std::move(err), std::move(text)}; }

  FakeCommandRunner& then(Reply reply) {
    replies_.push_back(std::move(reply));
    return *this;
  }

  using CommandRunner::run;
  Expected<std::string> run(const std::vector<std::string>& args, const OutputObserver& onStderr) override {
    calls.push_back(args);
    Reply reply;
    if (!replies_.empty()) {
      reply = std::move(replies_.front());
      replies_.pop_front();
    }
    if (onStderr && !reply.err.empty()) {
      onStderr(reply.err);
    }
    if (reply.failure) {
      return Error{*reply.failure};
    }
    return std::move(reply.out);
  }

  std::vector<std::vector<std::string>> calls;

 private:
  std::deque<Reply> replies_;
};

}  // namespace virove::testing
