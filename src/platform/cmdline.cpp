// The command line as one text for the command loop, on every system: the
// program name (quoted when it holds a blank), then the arguments joined by
// blanks. POSIX has the arguments from main; Windows hands over the line as
// typed, which is first split the way its C runtime splits it.
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace tarq {

std::vector<std::string> splitWindowsCommandLine(const char* text) {
  std::vector<std::string> args;
  if (!text) return args;
  const char* p = text;
  auto blank = [](char c) { return c == ' ' || c == '\t'; };

  // The program name knows no escapes: a quote runs to the next quote.
  while (blank(*p)) ++p;
  std::string program;
  bool quoted = false;
  for (; *p && (quoted || !blank(*p)); ++p) {
    if (*p == '"') quoted = !quoted;
    else program += *p;
  }
  args.push_back(program);

  for (;;) {
    while (blank(*p)) ++p;
    if (!*p) break;
    std::string arg;
    quoted = false;
    while (*p && (quoted || !blank(*p))) {
      if (*p == '\\') {
        size_t backslashes = 0;
        while (*p == '\\') ++p, ++backslashes;
        if (*p == '"') {
          // 2n backslashes and a quote: n backslashes, the quote opens or
          // closes; 2n + 1: n backslashes and a literal quote.
          arg.append(backslashes / 2, '\\');
          if (backslashes % 2) {
            arg += '"';
            ++p;
          }
        } else {
          arg.append(backslashes, '\\');
        }
        continue;
      }
      if (*p == '"') {
        if (quoted && p[1] == '"') {
          arg += '"';  // a doubled quote inside quotes is one quote
          p += 2;
          continue;
        }
        quoted = !quoted;
        ++p;
        continue;
      }
      arg += *p++;
    }
    args.push_back(arg);
  }
  return args;
}

std::string joinCommandLine(const std::vector<std::string>& args) {
  std::string text;
  for (size_t i = 0; i < args.size(); ++i) {
    if (i > 0) text += ' ';
    // The command-line reader ends an unquoted program name at the first
    // blank; a path with blanks must not leak into the commands.
    const bool quote = i == 0 && args[i].find(' ') != std::string::npos && args[i].find('"') == std::string::npos;
    if (quote) text += '"';
    text += args[i];
    if (quote) text += '"';
  }
  return text;
}

}  // namespace tarq
