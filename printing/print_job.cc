/*
 * Feeds a listing from memory through two child programs: one pipe carries the text to enscript, a
 * second carries its PostScript to lp. The parent must drop its own copies of the pipe ends, the
 * last write end before it waits, because each reader finishes only at end of file.
 */
#include "printing/print_job.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/child_process.h"
#include "platform/fd_io.h"

namespace printing {

bool PrintListing(const std::string& destination, const std::string& title, std::string_view listing,
                  std::string* error) {
  int text[2], postscript[2];
  // Close-on-exec keeps stray write ends out of the programs: lp holding one of its own input pipe
  // would never see that input end.
  if (::pipe2(text, O_CLOEXEC) != 0) {
    *error = std::string("pipe: ") + std::strerror(errno);
    return false;
  }
  if (::pipe2(postscript, O_CLOEXEC) != 0) {
    *error = std::string("pipe: ") + std::strerror(errno);
    ::close(text[0]);
    ::close(text[1]);
    return false;
  }
  const pid_t lp = platform::StartProgram({"lp", "-d", destination, "-t", title}, postscript[0], -1, error);
  const pid_t enscript = lp < 0 ? -1
                                : platform::StartProgram({"enscript", "--quiet", "--no-header", "--encoding=ibmpc",
                                         "--lines-per-page=63", "--font=Courier10", "--title=" + title,
                                         "--output=-"},
                                        text[0], postscript[1], error);
  ::close(text[0]);
  ::close(postscript[0]);
  ::close(postscript[1]);
  // A tool that ends early closes its pipe: a failed write here (SIGPIPE
  // is ignored), and its status says why.
  const bool written = enscript >= 0 && platform::WriteAll(text[1], listing);
  ::close(text[1]);
  // Each program that started is waited for, even after a failure; enscript's reason wins over
  // lp's.
  std::string failed;
  if (enscript >= 0) failed = platform::WaitForProgram(enscript, "enscript");
  if (lp >= 0) {
    const std::string lp_failed = platform::WaitForProgram(lp, "lp");
    if (failed.empty()) failed = lp_failed;
  }
  // Returning here keeps the start failure in `error`, which `failed`, possibly empty, would
  // overwrite.
  if (lp < 0 || enscript < 0) return false;  // `error` says which
  if (failed.empty() && !written) failed = "enscript did not take the whole listing";
  *error = failed;
  return failed.empty();
}

}  // namespace printing
