// The request file: any bytes give a sender and a word list, or nothing.
#include "database/text.h"
#include "responder/request.h"
#include "tests/fuzz/fuzz_station.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::FuzzStation& station = fuzz::Station();
  station.dir.Write("REQ", fuzz::Bytes(data, size));
  std::optional<responder::Request> request = responder::ReadRequest(station.env, "REQ");
  if (!request) return 0;
  const std::string& words = request->WordList;
  // The sender, less the blanks and NULs that trimming the list's end takes.
  fuzz::Check(words.starts_with(database::TrimEnd(request->Sender)), "the word list begins with the sender");
  fuzz::Check(request->Sender.find(' ') == std::string::npos, "a sender holds no blank");
  fuzz::Check(words.find_first_of("\r\n\x1a") == std::string::npos, "no line end in the word list");
  fuzz::Check(words.empty() || (words.back() != ' ' && words.back() != '\0'), "the word list's end is trimmed");
  // The list after the sender is cut to at most 80 characters.
  fuzz::Check(words.size() <= request->Sender.size() + 1 + 80, "the list is at most 80 characters");
  size_t position = 0;
  size_t seen = 0;
  for (;;) {
    std::string word = responder::NextWord(words, position);
    if (word.empty()) break;
    fuzz::Check(word.find(' ') == std::string::npos, "a word holds no blank");
    fuzz::Check(word[0] != '\t', "tabs before a word are skipped");
    seen += word.size();
    fuzz::Check(seen <= words.size(), "NextWord moves forward");
  }
  return 0;
}
