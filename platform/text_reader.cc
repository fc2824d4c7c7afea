#include "platform/text_reader.h"

namespace platform {

namespace {
constexpr char kEofMark = 26;
constexpr size_t kChunk = 1 << 14;
}  // namespace

TextReader::TextReader(Env& env, const std::string& name) : file_(env.OpenForReading(name)) {
  if (!file_) ended_ = true;
}

bool TextReader::Fill() {
  if (next_ < buffer_.size()) return true;
  if (ended_) return false;
  buffer_.resize(kChunk);
  size_t n = file_->Read(buffer_.data(), kChunk);
  buffer_.resize(n);
  next_ = 0;
  if (n == 0) {
    ended_ = true;
    file_.reset();
  }
  return n > 0;
}

int TextReader::Peek() {
  if (!Fill()) return -1;
  char c = buffer_[next_];
  if (c == kEofMark) {
    ended_ = true;
    buffer_.clear();
    next_ = 0;
    file_.reset();
    return -1;
  }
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
    if (next_ == buffer_.size()) continue;
    char c = buffer_[next_];
    if (c == kEofMark) continue;  // Peek ends the data
    ++next_;
    if (c == '\r' && Peek() == '\n') ++next_;
    return line;
  }
}

}  // namespace platform
