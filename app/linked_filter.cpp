/*
 * Presents the filter linked into this program as a module built from symbols rather than a loaded
 * library, whose entry point forwards every call to PluginMain. After a successful start made
 * while a PassHookScope is alive, the entry hands the pass to that scope's hook. The hook lives in
 * one global, which the scope sets and clears, because the entry point takes no context argument.
 * After a start, the entry locks the globals and the parameter block, and runs the hook if the
 * start chose to render. It then ends the pass's buffers, empties the record's rectangles and
 * unlocks both blocks.
 */
#include "app/linked_filter.h"

#include <cassert>

#include "host/band_driver.h"
#include "host/entry/entry.h"
#include "host/filter_globals.h"
#include "host/host_services.h"
#include "host/param_block.h"
#include "resources/resource_table.h"

namespace ondex {

namespace {

// The entry point carries no context: the hook of the scope under way.
PassHook* g_hook = nullptr;

void LinkedEntry(int16_t selector, void* record, intptr_t* globalsSlot, int16_t* result) {
    PluginMain(selector, record, globalsSlot, result);
    // Only a successful start with a hook installed and globals allocated is taken over; every
    // other call returns exactly as PluginMain left it.
    if (selector != filterSelectorStart || !g_hook || !result || *result != noErr || !globalsSlot || !*globalsSlot)
        return;
    auto* r = static_cast<FilterRecord*>(record);
    const Handle globalsHandle = reinterpret_cast<Handle>(*globalsSlot);
    auto* g = static_cast<FilterGlobals*>(LockBlock(r, globalsHandle));
    if (!g) {
        *result = memFullErr;
        return;
    }
    auto* p = r->parameters ? static_cast<ParamBlock*>(LockBlock(r, r->parameters)) : nullptr;
    g->result = result;
    g->record = r;
    g->params = p;
    if (!p) {
        *result = memFullErr;
    } else if (g->render) {  // a start that declined to render (nothing to do) has no pass to hand over
        (*g_hook)(g);
    }
    // The pass ends with this call, since the host sends no continue, so buffers the start
    // allocated are released here whether or not the hook ran.
    if (g->buffersAllocated) EndOfPass(g);
    r->inRect = r->outRect = r->maskRect = PlugRect{};
    if (p) UnlockBlock(r, r->parameters);
    g->params = nullptr;
    UnlockBlock(r, globalsHandle);
}

}  // namespace

std::unique_ptr<PluginModule> OpenLinkedFilter(std::string* error) {
    ModuleSymbols symbols;
    symbols.abi = [] { return PluginAbi{ONDEX_PLUGIN_ABI_VERSION, static_cast<int32_t>(sizeof(FilterRecord))}; };
    symbols.resource = [](uint32_t type, int16_t id, size_t* size) { return FindPluginResource(type, id, size); };
    symbols.entry = [](const std::string&) -> PluginEntryProc { return LinkedEntry; };
    return PluginModule::FromSymbols("Ondex (built in)", std::move(symbols), error);
}

PassHookScope::PassHookScope(PassHook hook) {
    assert(!g_hook && "pass hooks do not nest");
    g_hook = new PassHook(std::move(hook));
}

PassHookScope::~PassHookScope() {
    delete g_hook;
    g_hook = nullptr;
}

}  // namespace ondex
