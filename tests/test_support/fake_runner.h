#pragma once

#include <deque>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/wait.h>

#include "process/command_runner.h"
#include "test_support/tool_commands.h"

namespace virove::testing {

// The tags query's answer for a recording made 2019-10-05T04:03:22Z.
inline const std::string kRecordingTimeTags =
    R"({"format":{"tags":{"creation_time":"2019-10-05T04:03:22Z"}}})";
// A failed tool run's error as exec() words it.
inline const std::string kToolFailure = "exec failed: running tool failed with stderr oops\n: exit status 1";
// The frame-rate query of `input`, run by the ffprobe the in-process tests
// give their tools (/opt/ff/ffprobe).
inline std::vector<std::string> rateQuery(const std::string& input) {
  return withProgram("/opt/ff/ffprobe", frameRateQueryArgs(input));
}

// An in-process runner of both seams: records every argument list and answers
// each call with the next queued reply (an empty success once the queue is
// empty), writing the reply's `leaves` bytes to the run's last argument first
// (where an encode names its output).
class FakeCommandRunner final : public CommandRunner, public ToolRunner {
 public:
  struct Reply {
    std::string out;                    // standard output (run(): on success only)
    std::string err;                    // shown to the standard error observer; "{output}" in it
                                        // stands for the last argument
    std::optional<Error> failure;       // run(): the runner's error
    std::optional<std::string> leaves;  // written to the last argument, as an encoder writes its target
    // runToEnd(): how the tool ended.
    int exitStatus = 0;
    int killedBy = 0;          // the signal that ended it; 0 when it exited
    int interruptSignal = 0;   // a signal passed on to it while it ran
    std::string startFailure;  // why it could not be started (nothing else happens then)

    Reply leaving(std::string bytes) && {
      leaves = std::move(bytes);
      return std::move(*this);
    }
    // An output file of `size` bytes.
    Reply leavingBytes(std::size_t size) && { return std::move(*this).leaving(std::string(size, 'v')); }
  };

  static Reply ok(std::string out, std::string err = {}) {
    Reply reply;
    reply.out = std::move(out);
    reply.err = std::move(err);
    return reply;
  }
  static Reply fails(std::string text, std::string err = {}) {
    Reply reply;
    reply.err = std::move(err);
    reply.failure = Error{std::move(text), ErrorKind::ToolFailed};
    return reply;
  }
  // The run a SIGINT, SIGTERM or SIGHUP stopped.
  static Reply interrupted(int signal, std::string text) {
    Reply reply;
    reply.failure = Error{std::move(text), ErrorKind::Interrupted, {}, signal};
    reply.interruptSignal = signal;
    reply.killedBy = signal;
    return reply;
  }
  // runToEnd(): a tool that ended with `status`.
  static Reply exits(int status, std::string out = {}, std::string err = {}) {
    Reply reply;
    reply.out = std::move(out);
    reply.err = std::move(err);
    reply.exitStatus = status;
    return reply;
  }
  // runToEnd(): a tool that could not be started.
  static Reply cannotStart(std::string why) {
    Reply reply;
    reply.startFailure = std::move(why);
    return reply;
  }

  // When set, gives each call's reply from its arguments instead of the
  // queue (a folder of recordings answering by the path asked about).
  std::function<Reply(const std::vector<std::string>& args)> answer;

  FakeCommandRunner& then(Reply reply) {
    replies_.push_back(std::move(reply));
    return *this;
  }

  using CommandRunner::run;
  Expected<std::string> run(const std::vector<std::string>& args, const OutputObserver& onStderr) override {
    Reply reply = next(args, onStderr);
    if (reply.failure) {
      return *reply.failure;
    }
    return std::move(reply.out);
  }

  ChildRun runToEnd(const std::vector<std::string>& args, const OutputObserver& onStderr) override {
    ChildRun run;
    if (!replies_.empty() && !replies_.front().startFailure.empty()) {
      calls.push_back(args);
      run.failure = std::move(replies_.front().startFailure);
      replies_.pop_front();
      return run;
    }
    Reply reply = next(args, onStderr);
    run.out = std::move(reply.out);
    run.err = std::move(reply.err);
    run.waitStatus = W_EXITCODE(reply.exitStatus, reply.killedBy);
    run.interruptSignal = reply.interruptSignal;
    return run;
  }

  std::vector<std::vector<std::string>> calls;

 private:
  Reply next(const std::vector<std::string>& args, const OutputObserver& onStderr) {
    calls.push_back(args);
    Reply reply;
    if (answer) {
      reply = answer(args);
    } else if (!replies_.empty()) {
      reply = std::move(replies_.front());
      replies_.pop_front();
    }
    if (reply.leaves && !args.empty()) {
      std::ofstream(args.back(), std::ios::binary) << *reply.leaves;
    }
    for (std::size_t at = reply.err.find(kOutput); at != std::string::npos && !args.empty();
         at = reply.err.find(kOutput, at + args.back().size())) {
      reply.err.replace(at, kOutput.size(), args.back());
    }
    if (onStderr && !reply.err.empty()) {
      onStderr(reply.err);
    }
    return reply;
  }

  static constexpr std::string_view kOutput = "{output}";

  std::deque<Reply> replies_;
};

}  // namespace virove::testing
