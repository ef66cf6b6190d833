#include "encoder/encode_args.h"

#include <cmath>

#include <fmt/format.h>

#include "support/text_format.h"

namespace virove::inline encoder {

std::vector<std::string> commonOptions() {
  return {"-hide_banner", "-loglevel", "warning", "-stats", "-abort_on", "empty_output"};
}

namespace {

// The filter graph of a joined clip's pieces as they now stand.
std::string pieceGraph(const std::vector<CutPiece>& pieces) {
  std::vector<JoinedPiece> joined;
  joined.reserve(pieces.size());
  for (const CutPiece& piece : pieces) {
    joined.push_back({piece.seek, piece.length.value_or(""), piece.input, piece.filter});
  }
  return joinedFilterGraph(joined);
}

}  // namespace

std::vector<std::string> cutEncodeArgs(const std::string& ffmpeg, const ClipCut& cut, const Encoder& encoder,
                                       const EncodeStep& step, const EncodeFiles& files,
                                       bool requestedBitrate) {
  std::vector<std::string> args{ffmpeg};
  for (std::string& option : commonOptions()) {
    args.push_back(std::move(option));
  }
  for (const CutPiece& piece : cut.pieces) {
    args.insert(args.end(), {"-ss", piece.seek});
    if (piece.length) {
      args.insert(args.end(), {"-t", *piece.length});
    }
    args.insert(args.end(), {"-i", piece.input});
  }
  args.insert(args.end(), {"-c:v", encoder.name});
  if (encoder.allowSoftware) {
    args.insert(args.end(), {"-allow_sw", "1"});
  }
  if (cut.joined) {
    args.insert(args.end(), {"-filter_complex", pieceGraph(cut.pieces), "-map", "[v]"});
  } else {
    args.insert(args.end(), {"-vf", cut.pieces.front().filter});
  }
  args.emplace_back("-b:v");
  args.push_back(requestedBitrate ? cut.bitrate : formatFixed(step.kbps * 1000, 0));
  const bool quickSecondPass = encoder.twoPass && step.quick && step.kind == EncodeKind::SecondPass;
  if (quickSecondPass) {
    args.insert(args.end(), {"-preset", "faster"});
  }
  if (encoder.twoPass && (step.tightRate || quickSecondPass || step.cap)) {
    std::vector<std::string> params;
    if (step.tightRate) {
      params.emplace_back("ratetol=0.1");
    }
    if (quickSecondPass) {
      // The statistics were written with weighted prediction of P-frames on
      // (weightp=2); a second pass must keep it.
      params.emplace_back("weightp=2");
    }
    if (step.cap) {
      // Whole kbit (x264 reads integers), rounded down: never above the cap.
      params.push_back("vbv-maxrate=" + formatFixed(std::floor(step.cap->kbps), 0));
      params.push_back("vbv-bufsize=" + formatFixed(std::floor(step.cap->bufferKbit), 0));
      params.emplace_back("vbv-init=0.5");
      // x264's VBV in frame threads steers by the sizes of frames still in
      // flight, which differ from run to run: one frame thread makes the
      // same bytes every time. The lookahead's threads (deterministic)
      // keep a second core busy.
      params.emplace_back("threads=1");
      params.emplace_back("lookahead-threads=2");
    }
    args.insert(args.end(), {"-x264-params", fmt::format("{}", fmt::join(params, ":"))});
  }
  switch (step.kind) {
    case EncodeKind::Single:
      break;
    case EncodeKind::FirstPass:
      // Full-quality settings make this pass also the first candidate clip;
      // the fast first pass only writes the statistics.
      args.insert(args.end(),
                  {"-pass", "1", "-fastfirstpass", step.quick ? "1" : "0", "-passlogfile", files.passLog});
      break;
    case EncodeKind::SecondPass:
      args.insert(args.end(), {"-pass", "2", "-passlogfile", files.passLog});
      break;
  }
  if (!encoder.pixelFormat.empty()) {
    // ffmpeg converts on the way (full-range sources to the limited range,
    // as the tag it writes says) and turns the picture as the source's
    // rotation asks before it.
    args.insert(args.end(), {"-pix_fmt", encoder.pixelFormat});
  }
  args.insert(args.end(), {"-to", cut.length, "-an", "-y", files.output});
  return args;
}

std::vector<std::string> transcodeEncodeArgs(const std::string& ffmpeg, const TranscodeList& list,
                                             const Encoder& encoder, const EncodeStep& step,
                                             const EncodeFiles& files, bool requestedBitrate) {
  return cutEncodeArgs(ffmpeg, clipCut(list), encoder, step, files, requestedBitrate);
}

std::vector<std::string> captureEncodeArgs(const std::string& ffmpeg, const CaptureList& list,
                                           const std::string& output, bool h264Still) {
  std::vector<std::string> args{ffmpeg};
  for (std::string& option : commonOptions()) {
    args.push_back(std::move(option));
  }
  args.insert(args.end(), {"-ss", list.seek, "-i", list.input, "-vf", list.filter});
  if (h264Still) {
    args.insert(args.end(), {"-pix_fmt", "yuv420p"});
  }
  args.insert(args.end(), {"-vframes", "1", "-y", output});
  return args;
}

}  // namespace virove::inline encoder
