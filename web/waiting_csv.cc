#include "database/card_list.h"
#include "database/cp437.h"
#include "web/database_view.h"
#include "web/escape.h"
#include "web/pages.h"

namespace web {

// One line a callsign, "callsign,cards", in the order of the file and with
// the callsigns and counts of the monthly bulletin; CR LF line ends.
HttpResponse WaitingCsv(const Page& page) {
  std::string bytes;
  if (!page.database->ReadEntries(&bytes)) {
    return ErrorPage(page, 503, page.texts.UnavailableTitle, page.texts.Unavailable);
  }
  const database::CardList list = database::ListWaitingCards(bytes, 1);
  HttpResponse response;
  response.ContentType = "text/csv; charset=utf-8; header=present";
  response.Body.reserve(list.Calls.size() * 16 + 16);
  response.Body = "callsign,cards\r\n";
  for (const database::WaitingCards& card : list.Calls) {
    response.Body += CsvField(database::Utf8FromCp437(card.Callsign)) + "," + std::to_string(card.Count) + "\r\n";
  }
  return response;
}

}  // namespace web
