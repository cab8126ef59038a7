// The engine's operating-system functions.
#pragma once

namespace VokD3D {

unsigned OS_GetTick();
void OS_Sleep(unsigned ms);
int OS_CreateMutex(void** handle);
void OS_DestroyMutex(void* handle);
void OS_LockMutex(void* handle);
void OS_UnlockMutex(void* handle);
int OS_CreateThread(void** handle, void (*start)(void*), void* argument);
int OS_ExitThread();
int OS_DestroyThread(void* handle);
void* OS_LoadLibrary(const char* name);
bool OS_FreeLibrary(void* handle);
const char* OS_GetCurrentDirectory();
int OS_MessageBox(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A box with a caption of the caller's (the pools name theirs).
int OS_MessageBoxCaption(const char* caption, const char* text);

}  // namespace VokD3D
