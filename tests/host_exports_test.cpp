#include <gtest/gtest.h>
#include <dlfcn.h>
#include "platform/plugin_api.h"

TEST(Module, ExportsEntryAndAbi) {
    void* lib = dlopen(ONDEX_PLUGIN_FILE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    EXPECT_NE(dlsym(lib, "ENTRYPOINT"), nullptr);
    auto abi = reinterpret_cast<PluginAbiProc>(dlsym(lib, ONDEX_ABI_SYMBOL));
    ASSERT_NE(abi, nullptr);
    EXPECT_EQ(abi().filterRecordSize, static_cast<int32_t>(sizeof(FilterRecord)));
    dlclose(lib);
}
