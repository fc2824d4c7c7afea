/*
 * Loads the file in the constructor, then cuts lines out of that buffer, with Peek recording in
 * ended_ that the mark was reached.
 */
#include "platform/text_reader.h"

namespace platform {

namespace {
constexpr char kEofMark = 26;
}  // namespace

TextReader::TextReader(Env& env, const std::string& name, size_t max_bytes)
    : outcome_(ReadFileUpTo(env, name, max_bytes, &buffer_)) {}

int TextReader::Peek() {
  if (ended_ || next_ >= buffer_.size()) return -1;
  char c = buffer_[next_];
  if (c == kEofMark) {
    ended_ = true;
    return -1;
  }
  // Without the cast, byte 255 could come out as -1 and look like the end.
  return static_cast<unsigned char>(c);
}

bool TextReader::AtEnd() { return Peek() < 0; }

std::string TextReader::ReadLine() {
  std::string line;
  for (;;) {
    if (Peek() < 0) return line;
    // Take the run of ordinary bytes in the buffer at once.
    size_t start = next_;
    while (next_ < buffer_.size()) {
      char c = buffer_[next_];
      if (c == '\r' || c == '\n' || c == kEofMark) break;
      ++next_;
    }
    line.append(buffer_, start, next_ - start);
    if (next_ == buffer_.size()) return line;
    char c = buffer_[next_];
    if (c == kEofMark) continue;  // Peek ends the data
    ++next_;
    // Peek gives -1 after a final CR, so nothing is read past the buffer. "a", CR, LF, LF yields
    // "a" and one empty line.
    if (c == '\r' && Peek() == '\n') ++next_;
    return line;
  }
}

}  // namespace platform
