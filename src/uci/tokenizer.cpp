/*
 * Cursor primitives for the command parsers, plus two functions that copy input into messages. The
 * matchers and number readers take the cursor by reference and advance it over what they accept;
 * the echo functions take a copy and advance the output end instead.
 */
#include "uci/tokenizer.h"

namespace tarq {

void skipBlanks(const char*& p) {
  while (*p == ' ') ++p;
}

bool matchKeyword(const char*& p, const char* keyword) {
  const char* q = p;
  while (*keyword) {
    if (*q != *keyword) return false;  // also stops at the line end
    ++q;
    ++keyword;
  }
  p = q;
  return true;
}

bool matchKeywordNoCase(const char*& p, const char* keyword) {
  // Works on a copy, so a mismatch halfway through leaves the caller's cursor where it was.
  const char* q = p;
  while (*keyword) {
    char c = *q;
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (c != *keyword) return false;
    ++q;
    ++keyword;
  }
  p = q;
  return true;
}

int64_t parseInteger(const char*& p) {
  bool negative = false;
  if (*p == '-' || *p == '+') negative = *p++ == '-';
  // Saturates instead of wrapping, so that a huge number stays huge (and a
  // huge negative one stays negative) when the caller clamps it.
  constexpr uint64_t LIMIT = uint64_t(INT64_MAX) + 1;
  uint64_t value = 0;
  while (*p >= '0' && *p <= '9') {
    const uint64_t digit = uint64_t(*p++ - '0');
    // The test comes before the multiplication, so nothing overflows. Once value is LIMIT it
    // exceeds any quotient here and stays there however many digits follow.
    value = value > (LIMIT - digit) / 10 ? LIMIT : value * 10 + digit;
  }
  // LIMIT is 2^63, one more than int64_t holds, so both signs treat it apart from the plain
  // conversion.
  if (negative) return value == LIMIT ? INT64_MIN : -int64_t(value);
  return value == LIMIT ? INT64_MAX : int64_t(value);
}

int64_t clampInteger(int64_t value, int64_t min, int64_t max) {
  return value < min ? min : value > max ? max : value;
}

bool parseBool(const char*& p) {
  if (matchKeyword(p, "true")) return true;
  matchKeyword(p, "false");
  return false;
}

char* echoWord(const char* p, size_t limit, char* end) {
  for (size_t n = 0; n < limit; ++n, ++p) {
    char c = *p;
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
              c == ':' || c == '\\';
    if (!ok) break;
    *end++ = c;
  }
  return end;
}

char* echoEscaped(const char* p, size_t limit, char* end) {
  for (size_t n = 0; n < limit && *p != ' ' && !atLineEnd(p); ++n, ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    // A blank or control byte never gets here. Other bytes take four characters each: 0xC3 becomes
    // \xc3, so the output can be four times `limit`.
    if (c > 0x20 && c < 0x7F) {
      *end++ = char(c);
      continue;
    }
    *end++ = '\\';
    *end++ = 'x';
    *end++ = "0123456789abcdef"[c >> 4];
    *end++ = "0123456789abcdef"[c & 15];
  }
  return end;
}

}  // namespace tarq
