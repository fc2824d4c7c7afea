// The pages' texts, in English and in French: the language setting picks
// one set for every page.
#pragma once

#include <cstdint>
#include <string>

#include "web/settings.h"

namespace web {

struct Texts {
  const char* Lang;           // the html element's lang
  const char* Bureau;         // before the own callsign: "QSL bureau F6KQB"
  const char* DatabaseOf;     // before the database's date
  const char* NavLookup;
  const char* NavWaiting;
  const char* NavFigures;

  const char* LookupTitle;
  const char* LookupIntro;
  const char* FormLabel;
  const char* FormHint;
  const char* FormButton;
  const char* ResultsTitle;
  const char* CardsHeading;   // the count column
  const char* CallHeading;    // the callsign column
  const char* NoCards;        // beside a callsign with nothing held
  const char* NoCallGiven;    // a list of nothing that can be looked up
  const char* CollectTitle;   // above ORVANE.CNF's found text
  const char* MailTitle;      // how to ask by e-mail
  const char* MailBefore;     // before the bureau's address
  const char* MailAfter;      // after it

  const char* WaitingTitle;
  const char* WaitingIntro;
  const char* WaitingNone;
  const char* WaitingIndex;   // the label of the index of initials
  const char* WaitingCsv;
  const char* WaitingBack;    // the link from a section back to the index

  const char* FiguresTitle;
  const char* FiguresIntro;
  const char* MonthHeading;
  const char* Requests;
  const char* Lookups;
  const char* Cards;
  const char* NoReport;       // a month without a report file
  const char* ByPacket;       // the chart's key: the packet requests' bars
  const char* ByMail;         // and the e-mail requests'
  const char* ByPacketTitle;  // the tables' captions
  const char* ByMailTitle;

  const char* BadRequestTitle;
  const char* TooLong;
  const char* BadEscape;
  const char* BadUtf8;
  const char* BadCharacter;
  const char* ListTooLong;
  const char* BadFormat;
  const char* NoCallForJson;
  const char* NotFoundTitle;
  const char* NotFound;
  const char* MethodTitle;
  const char* Method;
  const char* UnavailableTitle;
  const char* Unavailable;
  const char* TooManyTitle;   // a database larger than the list can take
  const char* TooMany;

  // "1 card waiting", "3 cards waiting"
  std::string CardsWaiting(int64_t count) const;
  // "Total: 12 callsigns, 47 cards"
  std::string Total(int64_t calls, int64_t cards) const;
};

const Texts& TextsFor(Language language);

}  // namespace web
