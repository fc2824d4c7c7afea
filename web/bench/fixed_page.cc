// The floor of a dynamic page behind a FastCGI server, for
// scripts/bench_web.sh: every request is answered with the same bytes,
// read once at start-up from the file that QSL_FIXED_PAGE names (the whole
// CGI response, headers and body, as orvane-web wrote it for the page
// being measured).
#include <fcgiapp.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

int main() {
  const char* path = std::getenv("QSL_FIXED_PAGE");
  std::ifstream file(path ? path : "");
  if (!file) {
    std::fprintf(stderr, "fixed_page: set QSL_FIXED_PAGE to a readable response file\n");
    return 1;
  }
  const std::string response{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};

  FCGX_Init();
  FCGX_Request request;
  FCGX_InitRequest(&request, 0, 0);
  while (FCGX_Accept_r(&request) == 0) {
    FCGX_PutStr(response.data(), static_cast<int>(response.size()), request.out);
    FCGX_Finish_r(&request);
  }
  return 0;
}
