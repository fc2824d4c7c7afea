#include "responder/remember.h"

#include <algorithm>
#include <vector>

#include "database/text.h"
#include "spool/asked.h"

namespace responder {

using spool::AskedStation;

std::string RememberRequest(platform::Env& env, const Request& request, int16_t told) {
  AskedStation asked;
  asked.Call = database::UpperCase(request.Sender);
  if (!spool::IsStationCall(asked.Call)) return "";
  asked.Told = told;
  asked.Asked = env.Today();

  std::vector<AskedStation> stations;
  std::string error;
  if (!spool::LoadAskedStations(env, &stations, &error)) return error;
  auto known = std::lower_bound(stations.begin(), stations.end(), asked, spool::ByCall);
  const bool new_station = known == stations.end() || known->Call != asked.Call;
  if (new_station) {
    known = stations.insert(known, asked);
  } else {
    asked.NoticesOff = known->NoticesOff;
  }
  // The first word of the list is the sender itself.
  size_t position = 0;
  NextWord(request.WordList, position);
  for (std::string word = NextWord(request.WordList, position); !word.empty();
       word = NextWord(request.WordList, position)) {
    if (word == kNoticesOffWord) asked.NoticesOff = true;
    if (word == kNoticesOnWord) asked.NoticesOff = false;
  }
  // A station asking again the same day with the same answer changes
  // nothing: the board need not wait for a rewrite.
  if (!new_station && spool::AskedRecord(*known) == spool::AskedRecord(asked)) return "";
  *known = asked;
  spool::SaveAskedStations(env, stations);
  return "";
}

}  // namespace responder
