#pragma once

#include <deque>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "media/command_runner.h"

namespace virove::testing {

// An in-process CommandRunner: records every argument list and answers each
// call with the next queued reply (an empty success once the queue is empty),
// writing the reply's `leaves` bytes to the run's last argument first.
class FakeCommandRunner final : public CommandRunner {
 public:
  struct Reply {
    std::string out;                     // standard output on success
    std::string err;                     // shown to the standard error observer
    std::optional<Error> failure;        // the runner's error
    std::optional<std::string> leaves;   // written to the last argument, as an encoder writes its target

    Reply leaving(std::string bytes) && {
      leaves = std::move(bytes);
      return std::move(*this);
    }
  };

  static Reply ok(std::string out, std::string err = {}) { return {std::move(out), std::move(err), {}, {}}; }
  static Reply fails(std::string text, std::string err = {}) {
    return {{}, std::move(err), Error{std::move(text), ErrorKind::ToolFailed}, {}};
  }
  // The run a SIGINT, SIGTERM or SIGHUP stopped.
  static Reply interrupted(int signal, std::string text) {
    return {{}, {}, Error{std::move(text), ErrorKind::Interrupted, {}, signal}, {}};
  }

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
    if (reply.leaves && !args.empty()) {
      std::ofstream(args.back(), std::ios::binary) << *reply.leaves;
    }
    if (onStderr && !reply.err.empty()) {
      onStderr(reply.err);
    }
    if (reply.failure) {
      return *reply.failure;
    }
    return std::move(reply.out);
  }

  std::vector<std::vector<std::string>> calls;

 private:
  std::deque<Reply> replies_;
};

}  // namespace virove::testing
