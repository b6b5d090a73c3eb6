// Placeholder until the host lands.
#include <cstdio>
int main() { std::puts("ondex: not built yet"); return 1; }
