// One pass over the stations that asked: who is told that more cards have
// arrived, who is forgotten, and what is remembered from now on.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/env.h"
#include "scheduled/settings.h"
#include "spool/asked.h"
#include "spool/config.h"

namespace notices {

// The board takes message titles of at most this many characters.
inline constexpr size_t kBoardTitleChars = 60;

struct NoticePass {
  std::vector<spool::AskedStation> Stations;  // remembered from now on
  std::string Mail;                                // the notices, whole messages
  int Sent = 0;                                    // notices in Mail
  int Held = 0;                                    // left for the next run by the limit
  int Forgotten = 0;
  bool Changed = false;  // Stations differ from the stations passed over
};

// The private message that tells `call` of the `count` cards waiting: the
// title of the settings, their lines before and after, and between them
// the callsign line as the reply writes it.
std::string Notice(const spool::ResponderConfig& config, const scheduled::BureauSettings& settings,
                   const std::string& call, int16_t count, const platform::Date& today);

// The title of a notice: the settings' title with the own callsign and
// today's month, cut to what the board takes.
std::string NoticeTitle(const spool::ResponderConfig& config, const scheduled::BureauSettings& settings,
                        const platform::Date& today);

// Whether a station last asked on `asked` is forgotten on `today` after
// `months` months without a request.
bool Forgotten(const platform::Date& asked, const platform::Date& today, int months);

// What a pass does with a station that asked, now that the database holds
// `count` cards for it: forget it (no request for `months` months, unless
// it asked to be left alone, so that it stays left alone), tell it (more
// than it was last told, and some at all, unless it wants no notices),
// remember a lower count without a word, or leave it as it is.
enum class NoticeTurn { kForget, kTell, kLower, kKeep };
NoticeTurn TurnOf(const spool::AskedStation& asked, int16_t count, const platform::Date& today, int months);

// Looks every station up in the database's bytes, on the day `today`. A
// station that asked within the months, wants notices and has more cards than it was last told (and some
// at all) is told, up to the limit, and the new count remembered; a lower
// count is remembered without a notice. Stations that asked to be left
// alone are never forgotten, so that they stay left alone.
NoticePass PassOverStations(const platform::Date& today, const spool::ResponderConfig& config,
                            const scheduled::BureauSettings& settings,
                            const std::vector<spool::AskedStation>& stations,
                            std::string_view database_bytes);

}  // namespace notices
