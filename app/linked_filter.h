// linked_filter.h - the Ondex filter linked into this program, as a module FilterHost can
// run, for the commands that need the filter's own code inside a pass (the exports).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/plugin_module.h"

struct FilterGlobals;

namespace ondex {

// Runs once a start has succeeded, with the globals and parameter block locked and the
// source image loaded; the pass ends right after it, so the host calls no continue.
using PassHook = std::function<void(FilterGlobals* g)>;

// The linked filter as a module. Null with a reason only if its resources are unusable.
std::unique_ptr<PluginModule> OpenLinkedFilter(std::string* error);

// While alive, every start of the linked filter is handed to `hook` instead of rendering
// into the host's image. Scopes do not nest.
class PassHookScope {
  public:
    explicit PassHookScope(PassHook hook);
    ~PassHookScope();
    PassHookScope(const PassHookScope&) = delete;
    PassHookScope& operator=(const PassHookScope&) = delete;
};

}  // namespace ondex
