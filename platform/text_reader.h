// Reads a text file line by line. A line ends at CR LF, at CR alone or at LF
// alone; the end-of-file mark (26) ends the data, inside a line too; the last
// line may lack its end; lines are taken exactly as read.
#pragma once

#include <cstddef>
#include <string>

#include "platform/bounded_read.h"
#include "platform/env.h"

namespace platform {

// Every text file is read whole, up to a bound (1 MiB unless the reader
// says otherwise; platform/bounded_read.h): a file that is larger gives
// its first bytes only, and says so.
inline constexpr size_t kTextFileLimit = size_t{1} << 20;

class TextReader {
 public:
  // Opens `name` for reading; a file that cannot be opened reads as empty.
  TextReader(Env& env, const std::string& name, size_t max_bytes = kTextFileLimit);

  // How the file was read: kTooLarge when only its first `max_bytes` are
  // read, kMissing or kUnreadable when it reads as empty for that.
  ReadOutcome Outcome() const { return outcome_; }

  // True when no byte follows or the next byte is the end-of-file mark.
  bool AtEnd();

  // The next line without its end; empty beyond the end.
  std::string ReadLine();

 private:
  int Peek();  // next byte or -1

  std::string buffer_;  // before outcome_, which is read into it
  ReadOutcome outcome_;
  size_t next_ = 0;
  bool ended_ = false;  // the data has ended (end of file or the mark)
};

}  // namespace platform
