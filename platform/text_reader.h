// Reads a text file line by line. A line ends at CR LF, at CR alone or at LF
// alone; the end-of-file mark (26) ends the data, inside a line too; the last
// line may lack its end; lines are taken exactly as read.
#pragma once

#include <memory>
#include <string>

#include "platform/env.h"

namespace platform {

class TextReader {
 public:
  // Opens `name` for reading; a file that cannot be opened reads as empty.
  TextReader(Env& env, const std::string& name);

  // True when no byte follows or the next byte is the end-of-file mark.
  bool AtEnd();

  // The next line without its end; empty beyond the end.
  std::string ReadLine();

 private:
  bool Fill();  // false when no byte is left
  int Peek();   // next byte or -1

  std::unique_ptr<SequentialFile> file_;
  std::string buffer_;
  size_t next_ = 0;
  bool ended_ = false;  // the data has ended (end of file or the mark)
};

}  // namespace platform
