// orvane-web: the QSL bureau's pages for a web server. Under a FastCGI
// server (lighttpd's mod_fastcgi, Apache's mod_fcgid) it answers request
// after request; started as plain CGI it answers the one request.
#include <fcgiapp.h>

#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/env.h"
#include "web/options.h"
#include "web/respond.h"

namespace {

using Lookup = const char* (*)(const char* name, void* context);

// Takes the lookup as a function pointer with a context, so that the same code reads the process
// environment and the parameters of a FastCGI request. A variable that is not set becomes an empty
// string.
web::HttpRequest ReadRequest(Lookup lookup, void* context) {
  auto get = [&](const char* name) {
    const char* value = lookup(name, context);
    return std::string(value ? value : "");
  };
  web::HttpRequest request;
  request.Method = get("REQUEST_METHOD");
  request.ScriptName = get("SCRIPT_NAME");
  request.PathInfo = get("PATH_INFO");
  request.QueryString = get("QUERY_STRING");
  request.IfNoneMatch = get("HTTP_IF_NONE_MATCH");
  request.IfModifiedSince = get("HTTP_IF_MODIFIED_SINCE");
  return request;
}

int ServeCgi(platform::Env& env, web::Site& site) {
  // Started by hand in a shell there is no request to answer.
  if (!std::getenv("REQUEST_METHOD")) {
    std::cerr << "orvane-web: no request to answer: a web server runs this program (see orvane-web(8))\n";
    return web::kUsage;
  }
  // A lambda without captures converts to the plain pointer Lookup; getenv needs no context, hence
  // nullptr.
  const web::HttpRequest request = ReadRequest([](const char* name, void*) -> const char* { return std::getenv(name); },
                                               nullptr);
  const web::HttpResponse response = web::Respond(env, site, request, std::cerr);
  std::cout << web::ResponseBytes(response, request.Method == "HEAD") << std::flush;
  // The flush comes first, so a failed write shows in the stream's state and in the exit code.
  return std::cout ? 0 : 1;
}

int ServeFastCgi(platform::Env& env, web::Site& site) {
  if (FCGX_Init() != 0) return 1;
  FCGX_Request fcgi;
  // Descriptor 0 is where a FastCGI server leaves the listening socket.
  if (FCGX_InitRequest(&fcgi, 0, 0) != 0) return 1;
  while (FCGX_Accept_r(&fcgi) >= 0) {
    // Here the context is the request's own envp, which changes with each accepted request.
    const web::HttpRequest request = ReadRequest(
        [](const char* name, void* envp) -> const char* { return FCGX_GetParam(name, static_cast<char**>(envp)); },
        fcgi.envp);
    // Gathered for each request, because fcgi.err belongs to the request and is gone after
    // FCGX_Finish_r.
    std::ostringstream warnings;
    const web::HttpResponse response = web::Respond(env, site, request, warnings);
    const std::string bytes = web::ResponseBytes(response, request.Method == "HEAD");
    // Sent with its length, so a zero byte in the body does not cut it short.
    FCGX_PutStr(bytes.data(), static_cast<int>(bytes.size()), fcgi.out);
    if (!warnings.str().empty()) FCGX_PutS(warnings.str().c_str(), fcgi.err);
    // Ends this request before the next one is accepted; the output must be written by then.
    FCGX_Finish_r(&fcgi);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  web::Options options;
  std::string error;
  if (!web::ParseOptions(args, &options, &error)) {
    std::cerr << "orvane-web: " << error << "\n" << web::UsageText();
    return web::kUsage;
  }
  if (options.Help || options.Version) {
    // Help wins when both are given. Text that was asked for goes to standard output with exit
    // code 0, a usage error to standard error with kUsage.
    std::cout << (options.Help ? web::UsageText() : web::VersionText());
    return 0;
  }
  std::unique_ptr<platform::Env> env = platform::NewPosixEnv(".");
  // One Site lives through the whole run and is handed to Respond for each request.
  web::Site site;
  site.SettingsPath = options.SettingsFile;
  return FCGX_IsCGI() ? ServeCgi(*env, site) : ServeFastCgi(*env, site);
}
