// The layer's version, checked by the plug-in and the host against their own.
extern "C" __attribute__((visibility("default"))) int OndexDesktopVersion() { return 1; }
