/*
 * Merges new facets into a host's set and aborts when Need() finds one null.
 */
#include "platform/host.h"

#include <cstdio>
#include <cstdlib>

namespace vormak::platform {

void Host::Use(const Facets& facets) {
  if (facets.screen != nullptr) facets_.screen = facets.screen;
  if (facets.clock != nullptr) facets_.clock = facets.clock;
  if (facets.speaker != nullptr) facets_.speaker = facets.speaker;
  if (facets.facts != nullptr) facets_.facts = facets.facts;
  if (facets.files != nullptr) facets_.files = facets.files;
  if (facets.process != nullptr) facets_.process = facets.process;
  // A gate once held can be replaced here, never removed.
  if (facets.gate != nullptr) facets_.gate = facets.gate;
}

void Host::MissingFacet(const char* name) {
  std::fprintf(stderr, "vormak: the host has no %s\n", name);
  // Must not return: Need() dereferences the null pointer next.
  std::abort();
}

}  // namespace vormak::platform
