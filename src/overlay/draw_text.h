#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "config/config.h"
#include "support/expected.h"
#include "support/host.h"

namespace virove::inline overlay {

// The pieces below are the builder's pure steps, kept apart so that both host
// flavours can be checked on any machine.

// Whether the clock is drawn from the recording time: it is on and no start
// is forced. (Asked without IsForceStartTimestamp, which writes a log line.)
bool clockNeedsRecordingTime(bool isPrintTimestamp, const Config& config);

// The font files the flavour looks for, in order of preference.
std::vector<std::string> fontCandidates(HostFlavour flavour);

// Looks the candidates up and logs the outcome. Returns the font option that
// starts each text filter ("fontfile=<path>: " on macOS, empty elsewhere), or
// an error when the macOS flavour finds no font.
Expected<std::string> fontfileOptions(HostFlavour flavour, const std::vector<std::string>& candidates);

// "crop=W:H:X:Y, " when cropping is on, otherwise empty.
std::string cropPrefix(const Config& config);

// The instant the clock shows at the clip's first frame, to the microsecond:
// `unixSeconds` plus `microseconds` (0 to 999999) of the second after it,
// also when `unixSeconds` is negative.
struct ClockStart {
  std::int64_t unixSeconds = 0;
  int microseconds = 0;
};

// The start as the clock's offset for ffmpeg, which reads it as a duration
// ([-]S[.ffffff], the sign applying to the whole): the whole seconds alone when
// there is no fraction ("1570248202"), otherwise one signed decimal with six
// fraction digits (1570248227 s + 0.3 s as "1570248227.300000",
// -62135596775 s + 0.3 s as "-62135596774.700000").
std::string clockStartText(const ClockStart& start);

// The clock-and-signature text, or the signature alone.
std::string overlayText(bool isPrintTimestamp, const std::string& fontfileOpts, const ClockStart& begin,
                        const std::string& frameRate);

}  // namespace virove::inline overlay
