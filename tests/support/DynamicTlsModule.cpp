// A module loaded at run time whose thread-local block the loader allocates
// on the first use from each thread, through the process's malloc.
alignas(16) static thread_local char g_block[32];

extern "C" void* vok_dynamic_tls_block() { return g_block; }
