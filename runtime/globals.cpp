// The process-wide values shared with the host. They start null, and the runtime falls back
// to plain behaviour while they are.
#include "import/host/api.h"

zq_API* api = nullptr;
zq_MODULE hInstance = nullptr;
zq_LANGUAGE zq_language = 0;
zq_CONTEXT* g_pContext = nullptr;

zq_MSGINFO::zq_MSGINFO(intptr_t k, zq_MSGHANDLE p) : kind(k), parent(p), module(hInstance), reserved(0) {}
