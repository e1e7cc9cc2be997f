/*
 * Compiles only in a tuning build, where the one macro list is expanded twice: into the variables
 * the search reads, and into a table holding a pointer to each with its default and range.
 */
#include "search/tunables.h"

#ifdef TARQ_TUNING

#include "search/search.h"

namespace tarq {

#define TARQ_TUNABLE_VARIABLE(name, def, lo, hi, step) int name = def;
TARQ_TUNABLES(TARQ_TUNABLE_VARIABLE)
#undef TARQ_TUNABLE_VARIABLE

namespace {

#define TARQ_TUNABLE_ENTRY(name, def, lo, hi, step) {#name, &name, def, lo, hi, step},
const Tunable TUNABLES[] = {TARQ_TUNABLES(TARQ_TUNABLE_ENTRY)};
#undef TARQ_TUNABLE_ENTRY

char lowercase(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

}  // namespace

const Tunable* tunablesBegin() { return TUNABLES; }
const Tunable* tunablesEnd() { return TUNABLES + sizeof TUNABLES / sizeof TUNABLES[0]; }

const Tunable* findTunable(const char* name, int length) {
  for (const Tunable* t = tunablesBegin(); t != tunablesEnd(); ++t) {
    int i = 0;
    while (i < length && t->name[i] != '\0' && lowercase(name[i]) == lowercase(t->name[i])) ++i;
    // Both names must end here, so "SE_" does not match SE_DEPTH.
    if (i == length && t->name[i] == '\0') return t;
  }
  return nullptr;
}

void setTunable(const Tunable& t, int value) {
  *t.value = value < t.min ? t.min : value > t.max ? t.max : value;
  initSearch();
}

void resetTunables() {
  for (const Tunable* t = tunablesBegin(); t != tunablesEnd(); ++t) *t->value = t->defaultValue;
  // Runs once after the loop, so the derived tables see only defaults.
  initSearch();
}

}  // namespace tarq

#endif
