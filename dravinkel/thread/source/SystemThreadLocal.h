#pragma once
// Thread-local-storage primitives beyond TlsAlloc and TlsSetValue: indexes taken directly from the process's two
// bitmaps (so the framework knows where each value lives in a thread's environment block), and values written into
// and read from other threads' slots. Windows indexes 0 to 63 are plain slots (the Fast functions); 64 to 1087
// are expansion slots, kept by the framework as the expansion index (Windows index - 64).
#include "dravinkel/core/source/Config.h"

#include <cstdint>

namespace NDvk::NSys
{
	// A free expansion index (0 to 1023) with the calling thread's slot cleared; throws
	// CExceptionSystemImplementation when none is left.
	mint fg_Thread_AllocLocal();
	// Gives an expansion index back (TlsFree of index + 64).
	void fg_Thread_FreeLocal(mint _ExpansionIndex);
	// Sets the value at an expansion index for the calling thread or another thread (by id).
	void fg_Thread_SetLocal(std::uint32_t _ThreadId, mint _ExpansionIndex, void *_pValue);

	// The same for plain indexes (0 to 63).
	mint fg_Thread_AllocLocalFast();
	void fg_Thread_FreeLocalFast(mint _Index);
	void fg_Thread_SetLocalFast(std::uint32_t _ThreadId, mint _Index, void *_pValue);

	// Whether _nIndexes (at most 64) indexes of the system's TlsAlloc are free now: takes up to that many and gives
	// them back. Uses nothing of the framework (a library's start asks before anything of it runs).
	constexpr int mc_MostFreeIndexesAsked = 64;
	bool fg_Thread_HasFreeIndexes(int _nIndexes) noexcept;

	// The calling thread's value at a Windows index: a plain read of its environment block, null when the
	// expansion array does not exist yet.
	void *fg_Thread_GetLocal(mint _WindowsIndex);

	// Writes a value into another thread's slot at a Windows index (0 to 1087) while that thread is suspended,
	// creating its expansion array when needed. Nonzero when the thread could be opened. The calling thread's
	// own id writes its own slot (it cannot suspend itself).
	int fg_SetThreadLocalForOtherThread(std::uint32_t _ThreadId, mint _WindowsIndex, void *_pValue);
	// Reads another thread's slot at a Windows index: null when the thread no longer exists or has no value there.
	// Throws CException when the thread cannot be suspended or queried, unless the process is detaching. The
	// calling thread's own id reads its own slot.
	void *fg_GetThreadLocalForOtherThread(std::uint32_t _ThreadId, mint _WindowsIndex);

	// Another thread's environment block (the thread need not be suspended). A thread just created suspended may
	// report none for a while: that is polled for, up to about a second. False, with the last error set, when the
	// system gives none.
	bool fg_QueryThreadEnvironmentBlock(void *_hThread, void *&o_pTEB);

	// The framework's main thread-local index (an expansion index), into which thread creation writes the
	// creator's id; -1 until the framework's thread-local storage sets it.
	void fg_SetFrameworkThreadLocalIndex(mint _ExpansionIndex);
	mint fg_GetFrameworkThreadLocalIndex();
}
