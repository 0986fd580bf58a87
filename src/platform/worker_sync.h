// What the worker threads of the platform layer need from the operating
// system: a thread, and a lock with one condition to wait on. Only the
// platform layer uses it; platform_posix.cpp and platform_windows.cpp
// implement it, platform_common.cpp builds the workers on it.
//
// Why not std::thread and std::mutex: the Windows program is built with
// MinGW-w64 in its win32 thread model, whose C++ library has neither (they
// come only with the posix thread model and its winpthreads library). So
// the program starts its threads with the system's own calls, pthreads on
// POSIX and _beginthreadex with a critical section and a condition
// variable on Windows, behind these few functions.
#ifndef DICTBAKE_WORKER_SYNC_H
#define DICTBAKE_WORKER_SYNC_H

struct WorkerSync;

// A lock with its condition; NULL when one cannot be made.
WorkerSync* worker_sync_create(void);
void worker_sync_destroy(WorkerSync* sync);
void worker_sync_lock(WorkerSync* sync);
void worker_sync_unlock(WorkerSync* sync);
// Called with the lock held: releases it, waits for a wake and takes it again.
void worker_sync_wait(WorkerSync* sync);
void worker_sync_wake_all(WorkerSync* sync);

// Starts run(arg) on a new thread and gives its handle; false when no
// thread can be started.
bool worker_thread_start(void (*run)(void* arg), void* arg, void** handle);
// Waits for the thread to end and releases its handle.
void worker_thread_join(void* handle);

#endif
