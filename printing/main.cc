// kastryn-print: the operator's printer for kastryn's listings on a CUPS
// destination. Run as the operator in the station directory, it serves
// the named pipe PRN: each listing kastryn writes there becomes one CUPS
// job, its pages those of the listing, its accents those of the screen.
#include <signal.h>

#include <cstring>
#include <iostream>
#include <memory>
#include <string>

#include "platform/env.h"
#include "printing/listing_text.h"
#include "printing/print_job.h"
#include "printing/prn_pipe.h"

namespace {

constexpr char kUsage[] =
    "usage: kastryn-print -d DESTINATION\n"
    "Prints each listing that kastryn sends to PRN, in the current directory,\n"
    "on the CUPS destination (lpstat -p lists them), each listing one job\n"
    "(set by enscript, a page of the listing to a sheet). PRN is made a named\n"
    "pipe when it is missing; a file or a device at PRN is left alone. Runs\n"
    "until Ctrl-C or SIGTERM.\n"
    "  -d DESTINATION  the printer or class, as for lp -d\n"
    "  --help          this text\n"
    "  --version       the version\n";

// A full database prints in well under a megabyte.
constexpr size_t kLargestListing = 16 << 20;

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::cout << kUsage;
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::cout << "kastryn-print 1.2\n";
    return 0;
  }
  if (argc != 3 || std::strcmp(argv[1], "-d") != 0 || argv[2][0] == '\0' || argv[2][0] == '-') {
    std::cerr << "kastryn-print: give the CUPS destination with -d\n" << kUsage;
    return 2;
  }
  const std::string destination = argv[2];
  ::signal(SIGPIPE, SIG_IGN);

  // PRN as kastryn finds it, without regard to letter case.
  const std::string prn = platform::NewPosixEnv(".")->Resolve("PRN");
  printing::PrnPipe pipe;
  std::string error;
  if (!pipe.Open(prn, &error)) {
    std::cerr << "kastryn-print: " << error << "\n";
    return 1;
  }
  std::cout << "kastryn-print: the listings sent to PRN go to " << destination << "; Ctrl-C ends" << std::endl;
  for (;;) {
    std::string listing;
    if (!pipe.NextListing(&listing, kLargestListing, &error)) {
      std::cerr << "kastryn-print: " << error << "\n";
      return 1;
    }
    for (std::string_view one : printing::SplitListings(listing)) {
      if (!printing::PrintListing(destination, "kastryn listing", one, &error)) {
        std::cerr << "kastryn-print: listing not printed: " << error << std::endl;
      }
    }
  }
}
