// Placeholder until the host library lands.
namespace ondex { int HostPlaceholder() { return 0; } }
