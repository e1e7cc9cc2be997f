// The tokenizer every command parser uses. A cursor is a plain pointer into
// the current line; the line always ends with a byte below 0x20 (the command
// loop stores a line feed there and a zero after it), so no operation needs a
// length and none reads past the line end.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarq {

// True when the cursor stands on the line end (any byte below 0x20).
inline bool atLineEnd(const char* p) { return static_cast<unsigned char>(*p) < 0x20; }

// Moves over blanks (0x20 only: the line reader has already turned tabs,
// vertical tabs and form feeds into blanks).
void skipBlanks(const char*& p);

// True, and the cursor moves past it, when the line continues with the
// keyword. Only a prefix is compared: "gox" matches "go".
bool matchKeyword(const char*& p, const char* keyword);
// The same with input letters A-Z read as lowercase; keywords are lowercase.
bool matchKeywordNoCase(const char*& p, const char* keyword);

// Optional sign, then decimal digits up to the first non-digit; no leading
// blanks are skipped; no digits reads 0; beyond the 64-bit range the value
// saturates at INT64_MAX / INT64_MIN. Callers clamp the result to their own
// range with clampInteger, never by truncating it.
int64_t parseInteger(const char*& p);
int64_t clampInteger(int64_t value, int64_t min, int64_t max);

// "true" / "false" (case-sensitive) move the cursor; anything else is false
// and leaves it.
bool parseBool(const char*& p);

// Appends up to `limit` bytes of the word at the cursor, stopping at the
// first byte that is not a letter, digit, '/', ':' or '\'.
char* echoWord(const char* p, size_t limit, char* end);
// Appends the word at the cursor (up to a blank or the line end, at most
// `limit` bytes of it) as printable text: bytes outside 0x21-0x7E as \xNN,
// so that a word of foreign or invalid bytes still shows what it was.
char* echoEscaped(const char* p, size_t limit, char* end);

}  // namespace tarq
