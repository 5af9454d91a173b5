#pragma once
// The table of memory functions every module allocates through, and the object a host publishes so that modules it
// loads allocate from its manager. The layout is shared between separately built modules: word 0 the version (258),
// words 1 to 16 reserved, then 49 function pointers. Every slot takes the table it was called through first.
#include "dravinkel/core/source/Config.h"

#include <cstdint>

namespace NDvk::NMem
{
	struct CMemManFunctionTable;
	class CMemoryManager;

	using FMemAllocInto = bool (*)(void *_pUser, void *_pBlock, umint _Size);

	struct CMemManFunctionTable
	{
		static constexpr std::uint32_t mc_Version = 258;

		using FVoid = void (*)(CMemManFunctionTable *);
		using FAcquire = CMemoryManager *(*)(CMemManFunctionTable *);
		using FBool = bool (*)(CMemManFunctionTable *);
		using FSetNode = void (*)(CMemManFunctionTable *, std::int32_t);
		using FRegister = void (*)(CMemManFunctionTable *, std::uint64_t, std::uint64_t);
		using FAlloc = void *(*)(CMemManFunctionTable *, umint &);
		using FAllocAligned = void *(*)(CMemManFunctionTable *, umint &, umint);
		using FAllocInto = void (*)(CMemManFunctionTable *, umint, umint, FMemAllocInto, void *);
		using FAllocIntoAt = void (*)(CMemManFunctionTable *, umint, umint, FMemAllocInto, void *, char const *, std::int64_t, std::uint32_t);
		using FAllocAt = void *(*)(CMemManFunctionTable *, umint &, char const *, std::int64_t, std::uint32_t);
		using FAllocAlignedAt = void *(*)(CMemManFunctionTable *, umint &, umint, char const *, std::int64_t, std::uint32_t);
		using FReallocAt = void *(*)(CMemManFunctionTable *, void *, umint &, char const *, std::int64_t, std::uint32_t);
		using FRealloc = void *(*)(CMemManFunctionTable *, void *, umint &);
		using FFree = void (*)(CMemManFunctionTable *, void *);
		using FSize = umint (*)(CMemManFunctionTable *, void const *);
		using FRound = umint (*)(CMemManFunctionTable *, umint);
		using FOverhead = float (*)(CMemManFunctionTable *, void const *);
		using FAlignment = std::int32_t (*)(CMemManFunctionTable *);

		std::uint64_t m_Version;
		std::uint64_t m_Reserved[16];
		FVoid m_pInit;                        // 0
		FVoid m_pShutdown;                    // 1
		FVoid m_pTrim;                        // 2
		FVoid m_pPublishHook;                 // 3
		FAcquire m_pAcquireThread;            // 4
		FVoid m_pUnpublishHook;               // 5
		FBool m_pQuery6;                      // 6
		FVoid m_pLockAll;                     // 7
		FVoid m_pUnlockAll;                   // 8
		FVoid m_pUnlockAllAsOwner;            // 9
		FVoid m_pStopCleanup;                 // 10
		FVoid m_pStartDeferredCleanup;        // 11
		FSetNode m_pSetThreadNode;            // 12
		FRegister m_pRegisterThread;          // 13
		FVoid m_pHook14;                      // 14
		FAlloc m_pAlloc;                      // 15
		FAlloc m_pAllocZeroed;                // 16
		FAllocAligned m_pAllocAligned;        // 17
		FAllocInto m_pAllocInto;              // 18
		FAllocIntoAt m_pAllocIntoAt;          // 19
		FAllocAt m_pAllocAt;                  // 20
		FAllocAlignedAt m_pAllocAlignedAt;    // 21
		FReallocAt m_pReallocDiscardAt;       // 22
		FReallocAt m_pReallocAt;              // 23
		FRealloc m_pReallocDiscard;           // 24
		FRealloc m_pRealloc;                  // 25
		FFree m_pFree;                        // 26
		FSize m_pGetSize;                     // 27
		FSize m_pGetSizeKnown;                // 28
		FRound m_pRoundSize;                  // 29
		FOverhead m_pOverhead;                // 30
		FAlignment m_pAlignment;              // 31
		FAlignment m_pAlignmentNonTracked;    // 32
		FSize m_pGetSizeNonTracked;           // 33
		FSize m_pGetSizeKnownNonTracked;      // 34
		FRound m_pRoundSizeNonTracked;        // 35
		FOverhead m_pOverheadNonTracked;      // 36
		FAlloc m_pAllocNonTracked;            // 37
		FAllocAligned m_pAllocAlignedNonTracked; // 38
		FAllocInto m_pAllocIntoNonTracked;    // 39
		FAllocIntoAt m_pAllocIntoAtNonTracked; // 40
		FRealloc m_pReallocDiscardNonTracked; // 41
		FRealloc m_pReallocNonTracked;        // 42
		FFree m_pFreeNonTracked;              // 43
		FAllocAt m_pAllocAtNonTracked;        // 44
		FAllocAlignedAt m_pAllocAlignedAtNonTracked; // 45
		FReallocAt m_pReallocDiscardAtNonTracked;    // 46
		FReallocAt m_pReallocAtNonTracked;    // 47
		FBool m_pQuery48;                     // 48
	};
	static_assert(sizeof(CMemManFunctionTable) == 66 * 8);

	// The host's published object: fills a module's table with the host's functions. Modules built by other
	// compilers read it, so it is an explicit table of two operations (fill, release) followed by a magic and a
	// version word that a module checks before it calls anything through an address read from the atoms.
	class CCrossModuleMemMan
	{
	public:
		struct CTable
		{
			void (*m_pFillTable)(CCrossModuleMemMan *_pThis, CMemManFunctionTable *_pTable, std::uint32_t _Version); // 0
			void (*m_pRelease)(CCrossModuleMemMan *_pThis, CMemManFunctionTable *_pTable);                          // 1
		};
		static constexpr std::uint64_t mc_Magic = 0x6E614D6D654D7856; // "VxMemMan"

		void f_FillTable(CMemManFunctionTable *_pTable, std::uint32_t _Version) { m_pTable->m_pFillTable(this, _pTable, _Version); }
		void f_Release(CMemManFunctionTable *_pTable) { m_pTable->m_pRelease(this, _pTable); }

		CTable const *m_pTable;
		std::uint64_t m_Magic;
		std::uint64_t m_Version;
	};

	// The calling thread's end in a library whose own manager serves it (nothing when a host filled the table).
	void fg_ManagerThreadDetach() noexcept;

	// Whether the manager behind this module's table owns the block, so that its free takes it: false for blocks of
	// the C run time and pointers it refuses.
	bool fg_TableServesBlock(void const *_pBlock) noexcept;

	// The entry points' record of blocks allocated with an alignment above 16 (fg_AllocAligned), which every free of
	// such a block, the C run time's included, must leave exactly once. May-be: false when the block surely is none
	// (a filter read, for fast frees). Is: looked up. Forget: the block's entry goes, if it has one.
	bool fg_AlignedBlockMayBe(void *_pBlock) noexcept;
	bool fg_IsAlignedBlock(void *_pBlock);
	void fg_ForgetAlignedBlock(void *_pBlock);

	// This module's table (initially its own manager's functions).
	CMemManFunctionTable &fg_GetMemManFunctionTable() noexcept;
	// This module's published object.
	CCrossModuleMemMan &fg_GetCrossModuleMemMan() noexcept;

	// A module's side of the exchange. The address a host published through the atoms, or 0.
	std::uint64_t fg_ReadCrossModuleMemoryManager();
	// True when _Address holds a host object this module can call: committed, readable memory with the magic, a
	// version this module's table knows, and a committed table of operations.
	bool fg_IsCrossModuleMemManUsable(std::uint64_t _Address);
	// Once per module, before its first allocation: takes the host's manager when a usable one is published (the
	// host fills this module's table), then runs the table's start (building the module's own manager without a
	// host). Returns the host object's address, or 0.
	std::uint64_t fg_ModuleMemoryInit();
	// At the module's end: the table's shutdown, then the host's release of this module's table.
	void fg_ModuleMemoryTerm();
	// The host object whose manager this module took, or 0 (a look-up only: it settles nothing).
	std::uint64_t fg_ModuleMemoryHost() noexcept;
	// Whether this module's own manager exists (never, in a module whose table a host filled before any allocation).
	bool fg_IsOwnManagerBuilt() noexcept;
}
