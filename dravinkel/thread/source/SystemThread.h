#pragma once
// Thread primitives under the framework's thread objects: named threads created suspended that learn their
// creator before they run, priorities on the framework scale 0 to 0xFFFF, join handles and NUMA affinity.
#include "dravinkel/core/source/Config.h"
#include "dravinkel/string/source/Str.h"

#include <cstdint>

namespace NDvk::NSys
{
	using FThreadProcedure = umint (*)(void *_pArgument);

	// Start record, allocated on the non-tracked heap by the creator and freed by the new thread.
	struct CThreadStartRecord
	{
		FThreadProcedure m_pProcedure;
		void *m_pArgument;
		NStr::CStrNonTracked m_Name;
		// Set when creation failed after the thread existed: the thread ends without running the procedure.
		bool m_bCancelled;
		// A reference on the library that holds this code, given back as the thread's last act (null: none).
		void *m_hHeldModule = nullptr;
	};

	// The Windows priority level (THREAD_PRIORITY_*) of a framework priority.
	int fg_Thread_MapPriority(umint _Priority);

	// Creates a thread that runs _pProcedure(_pArgument): suspended first, the creator's id written into its
	// framework thread-local slot, the affinity mask (0: none) and the priority set, then resumed. Returns the
	// handle and the id. Throws CExceptionSystemImplementation; a thread whose later step fails ends without
	// running the procedure and leaves nothing behind. With _bHoldModule, in a library, the thread keeps the library
	// loaded until it has ended: it takes a reference before it starts and gives it back as it exits, after its last
	// instruction in the library, so that a host's unload never takes the code from under it.
	void *fg_Thread_Create(FThreadProcedure _pProcedure, void *_pArgument, umint _Priority, umint _StackSize,
		NStr::CStrNonTracked const &_Name, umint _AffinityMask, std::uint32_t &o_ThreadId, bool _bHoldModule = false);
	// Sets a thread's priority on the framework scale.
	void fg_Thread_SetPriority(void *_hThread, umint _Priority);
	// A duplicate of the handle with SYNCHRONIZE access only, for the join.
	void *fg_Thread_BeginDestroy(void *_hThread);
	// Waits for the thread's end; under the loader lock it only sleeps 10 ms; INVALID_HANDLE_VALUE returns at once.
	void fg_Thread_Join(void *_hJoinHandle);
	// Binds a thread to the processors of a NUMA node where the system offers it; failures are ignored.
	void fg_Thread_SetNumaAffinity(void *_hThread, std::uint32_t _NumaNode);

	// The procedure handed to CreateThread.
	unsigned long __stdcall fp_ThreadStartRoutine(void *_pStartRecord);
	// Names a thread for an attached debugger; does nothing without one.
	void fp_SetThreadNameForDebugger(std::uint32_t _ThreadId, char const *_pName);
}
