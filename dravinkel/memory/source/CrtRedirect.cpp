// The C run time's heap functions and the global allocation operators of every module linked with the memory
// manager. The run time is a DLL: code calls its heap functions either by name (the import library's stub jumps
// through the import table) or through the import table entry itself (__imp_<name>). This file defines both, so
// the linker resolves every reference of the module, the static C and C++ libraries included, here and never pulls
// the run time's import for them. The object is forced into each link (the marker symbol below is a linker
// root), so the definitions stand before any library asks for them. Blocks the run time still allocates inside
// itself come back here and are handed to it by the manager's free (it recognises what it does not own).
//
// No C run-time heap header is included: its declarations carry import attributes these definitions must not.
#include "dravinkel/memory/source/Alloc.h"
#include "dravinkel/memory/source/MemManFunctionTable.h"
#include "dravinkel/memory/source/MemoryManager.h"
#include "dravinkel/memory/source/ThreadHeapFast.h"

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <new>

namespace NDvk::NMem
{
	namespace
	{
		inline CMemManFunctionTable &fg_CrtTable() noexcept
		{
			return fg_GetMemManFunctionTable();
		}

		// The forwarders hand out blocks in 16-byte steps, as the entry points do.
		inline umint fg_CrtSize(umint _Size) noexcept
		{
			return (_Size + 15) & ~umint(15);
		}

		// A table call for a request of _Size bytes as C callers expect it: a size no manager can serve, or any
		// failure, gives null and ENOMEM rather than an exception through C frames.
		template <typename tf_CCall>
		void *fg_CrtCall(size_t _Size, tf_CCall &&_fCall) noexcept
		{
			if (_Size > CMemoryManager::mc_LargestRequest)
			{
				errno = ENOMEM;
				return nullptr;
			}
			try
			{
				umint Size = fg_CrtSize(_Size);
				return _fCall(fg_CrtTable(), Size);
			}
			catch (...)
			{
				errno = ENOMEM;
				return nullptr;
			}
		}

		void *fg_CrtAlloc(size_t _Size) noexcept
		{
			umint Step = fg_CrtSize(_Size);
			CThreadRecord *pRecord;
			if (Step - 32 <= mc_SmallMax - 32)
			{
				if (void *pBlock = CMemoryManager::fs_TryAllocEntry<true>(Step, pRecord)) [[likely]]
					return pBlock;
			}
			return fg_CrtCall(_Size, [](CMemManFunctionTable &_Table, umint &io_Size) { return _Table.m_pAlloc(&_Table, io_Size); });
		}

		void *fg_CrtAllocAligned(size_t _Size, size_t _Alignment) noexcept
		{
			if (!_Alignment || (_Alignment & (_Alignment - 1)))
			{
				errno = EINVAL;
				return nullptr;
			}
			return fg_CrtCall(_Size,
				[&](CMemManFunctionTable &_Table, umint &io_Size) { return _Table.m_pAllocAligned(&_Table, io_Size, _Alignment < 16 ? 16 : _Alignment); });
		}

		void fg_CrtFree(void *_pBlock) noexcept
		{
			CThreadRecord *pRecord;
			// A block of the entry points' aligned allocation goes the full way, which forgets it.
			if (CMemoryManager::fs_TryFreeEntry(_pBlock, pRecord, [](void *_pSpanBlock) { return fg_AlignedBlockMayBe(_pSpanBlock); })) [[likely]]
				return;
			if (!_pBlock)
				return;
			CMemManFunctionTable &Table = fg_CrtTable();
			try
			{
				fg_ForgetAlignedBlock(_pBlock);
				Table.m_pFree(&Table, _pBlock);
			}
			catch (...)
			{
			}
		}

		// realloc(block, 0) frees the block and returns null, as the run time it replaces did; realloc(null, n) is
		// malloc(n). On failure the block is untouched and null comes back.
		void *fg_CrtRealloc(void *_pBlock, size_t _Size) noexcept
		{
			if (!_pBlock)
				return fg_CrtAlloc(_Size);
			if (!_Size)
			{
				fg_CrtFree(_pBlock);
				return nullptr;
			}
			return fg_CrtCall(_Size,
				[&](CMemManFunctionTable &_Table, umint &io_Size)
				{
					// A block of the entry points' aligned allocation moves as they move it: aligned, and
					// forgotten once.
					if (fg_IsAlignedBlock(_pBlock))
						return fg_Realloc(_pBlock, io_Size);
					return _Table.m_pRealloc(&_Table, _pBlock, io_Size);
				});
		}

		size_t fg_CrtBlockSize(void *_pBlock) noexcept
		{
			if (!_pBlock)
			{
				errno = EINVAL;
				return size_t(-1);
			}
			CMemManFunctionTable &Table = fg_CrtTable();
			try
			{
				return Table.m_pGetSize(&Table, _pBlock);
			}
			catch (...)
			{
				return size_t(-1);
			}
		}

		// count x size, or false when the product does not fit.
		inline bool fg_CrtProduct(size_t _Count, size_t _Size, size_t &o_Bytes) noexcept
		{
			return !__builtin_mul_overflow(_Count, _Size, &o_Bytes);
		}

		void *fg_OperatorNew(std::size_t _Size)
		{
			umint Size = _Size;
			CThreadRecord *pRecord;
			if (Size - (mc_TinyMax + 1) <= mc_SmallMax - (mc_TinyMax + 1))
			{
				if (void *pBlock = CMemoryManager::fs_TryAllocEntry<false>(Size, pRecord)) [[likely]]
					return pBlock;
			}
			CMemManFunctionTable &Table = fg_CrtTable();
			return Table.m_pAlloc(&Table, Size);
		}

		void *fg_OperatorNewAligned(std::size_t _Size, std::align_val_t _Alignment)
		{
			umint Size = fg_CrtSize(_Size);
			umint Alignment = umint(_Alignment) < 16 ? 16 : umint(_Alignment);
			CMemManFunctionTable &Table = fg_CrtTable();
			return Table.m_pAllocAligned(&Table, Size, Alignment);
		}
	}
}

using namespace NDvk::NMem;

extern "C"
{
	// Linker root: naming it pulls this object, and with it every definition below, into the module.
	int DvkCrtRedirect = 0;

	void *malloc(size_t _Size)
	{
		return fg_CrtAlloc(_Size);
	}

	void *calloc(size_t _Count, size_t _Size)
	{
		size_t Bytes;
		if (!fg_CrtProduct(_Count, _Size, Bytes))
		{
			errno = ENOMEM;
			return nullptr;
		}
		void *pBlock = fg_CrtAlloc(Bytes);
		if (pBlock)
			std::memset(pBlock, 0, Bytes);
		return pBlock;
	}

	void *realloc(void *_pBlock, size_t _Size)
	{
		return fg_CrtRealloc(_pBlock, _Size);
	}

	void free(void *_pBlock)
	{
		fg_CrtFree(_pBlock);
	}

	size_t _msize(void *_pBlock)
	{
		return fg_CrtBlockSize(_pBlock);
	}

	// Count-and-size reallocation; the added bytes are zeroed as the run time's own does.
	void *_recalloc(void *_pBlock, size_t _Count, size_t _Size)
	{
		size_t Bytes;
		if (!fg_CrtProduct(_Count, _Size, Bytes))
		{
			errno = ENOMEM;
			return nullptr;
		}
		size_t Old = _pBlock ? fg_CrtBlockSize(_pBlock) : 0;
		void *pBlock = fg_CrtRealloc(_pBlock, Bytes);
		if (pBlock && Bytes > Old)
			std::memset(static_cast<char *>(pBlock) + Old, 0, Bytes - Old);
		return pBlock;
	}

	// Resizing in place: possible only within the block's usable size.
	void *_expand(void *_pBlock, size_t _Size)
	{
		if (!_pBlock)
		{
			errno = EINVAL;
			return nullptr;
		}
		return fg_CrtBlockSize(_pBlock) >= _Size ? _pBlock : nullptr;
	}

	void *_aligned_malloc(size_t _Size, size_t _Alignment)
	{
		return fg_CrtAllocAligned(_Size, _Alignment);
	}

	void _aligned_free(void *_pBlock)
	{
		fg_CrtFree(_pBlock);
	}

	size_t _aligned_msize(void *_pBlock, size_t _Alignment, size_t _Offset)
	{
		return fg_CrtBlockSize(_pBlock);
	}

	// The moved block keeps the requested alignment; the old one is freed only once the new one exists.
	void *_aligned_realloc(void *_pBlock, size_t _Size, size_t _Alignment)
	{
		if (!_pBlock)
			return fg_CrtAllocAligned(_Size, _Alignment);
		if (!_Size)
		{
			fg_CrtFree(_pBlock);
			return nullptr;
		}
		size_t Old = fg_CrtBlockSize(_pBlock);
		if (Old != size_t(-1) && Old >= _Size && !(reinterpret_cast<umint>(_pBlock) & (_Alignment - 1)) && Old / 2 < _Size)
			return _pBlock;
		void *pNew = fg_CrtAllocAligned(_Size, _Alignment);
		if (!pNew)
			return nullptr;
		std::memcpy(pNew, _pBlock, Old != size_t(-1) && Old < _Size ? Old : _Size);
		fg_CrtFree(_pBlock);
		return pNew;
	}

	void *_aligned_recalloc(void *_pBlock, size_t _Count, size_t _Size, size_t _Alignment)
	{
		size_t Bytes;
		if (!fg_CrtProduct(_Count, _Size, Bytes))
		{
			errno = ENOMEM;
			return nullptr;
		}
		size_t Old = _pBlock ? fg_CrtBlockSize(_pBlock) : 0;
		void *pBlock = _aligned_realloc(_pBlock, Bytes, _Alignment);
		if (pBlock && Bytes > Old)
			std::memset(static_cast<char *>(pBlock) + Old, 0, Bytes - Old);
		return pBlock;
	}

	// The import-table entries, for code compiled to call through them.
	void *(*__imp_malloc)(size_t) = &malloc;
	void *(*__imp_calloc)(size_t, size_t) = &calloc;
	void *(*__imp_realloc)(void *, size_t) = &realloc;
	void (*__imp_free)(void *) = &free;
	size_t (*__imp__msize)(void *) = &_msize;
	void *(*__imp__recalloc)(void *, size_t, size_t) = &_recalloc;
	void *(*__imp__expand)(void *, size_t) = &_expand;
	void *(*__imp__aligned_malloc)(size_t, size_t) = &_aligned_malloc;
	void (*__imp__aligned_free)(void *) = &_aligned_free;
	size_t (*__imp__aligned_msize)(void *, size_t, size_t) = &_aligned_msize;
	void *(*__imp__aligned_realloc)(void *, size_t, size_t) = &_aligned_realloc;
	void *(*__imp__aligned_recalloc)(void *, size_t, size_t, size_t) = &_aligned_recalloc;
}

// The global allocation operators: the plain ones run the manager's allocation directly (a copy of the size; the
// raised size is dropped), failure raises the manager's out-of-memory exception; the nothrow forms give null.
void *operator new(std::size_t _Size)
{
	return fg_OperatorNew(_Size);
}

void *operator new[](std::size_t _Size)
{
	return fg_OperatorNew(_Size);
}

void *operator new(std::size_t _Size, std::nothrow_t const &) noexcept
{
	try
	{
		return fg_OperatorNew(_Size);
	}
	catch (...)
	{
		return nullptr;
	}
}

void *operator new[](std::size_t _Size, std::nothrow_t const &) noexcept
{
	try
	{
		return fg_OperatorNew(_Size);
	}
	catch (...)
	{
		return nullptr;
	}
}

void *operator new(std::size_t _Size, std::align_val_t _Alignment)
{
	return fg_OperatorNewAligned(_Size, _Alignment);
}

void *operator new[](std::size_t _Size, std::align_val_t _Alignment)
{
	return fg_OperatorNewAligned(_Size, _Alignment);
}

void *operator new(std::size_t _Size, std::align_val_t _Alignment, std::nothrow_t const &) noexcept
{
	try
	{
		return fg_OperatorNewAligned(_Size, _Alignment);
	}
	catch (...)
	{
		return nullptr;
	}
}

void *operator new[](std::size_t _Size, std::align_val_t _Alignment, std::nothrow_t const &) noexcept
{
	try
	{
		return fg_OperatorNewAligned(_Size, _Alignment);
	}
	catch (...)
	{
		return nullptr;
	}
}

void operator delete(void *_pBlock) noexcept { fg_CrtFree(_pBlock); }
void operator delete[](void *_pBlock) noexcept { fg_CrtFree(_pBlock); }
void operator delete(void *_pBlock, std::size_t) noexcept { fg_CrtFree(_pBlock); }
void operator delete[](void *_pBlock, std::size_t) noexcept { fg_CrtFree(_pBlock); }
void operator delete(void *_pBlock, std::nothrow_t const &) noexcept { fg_CrtFree(_pBlock); }
void operator delete[](void *_pBlock, std::nothrow_t const &) noexcept { fg_CrtFree(_pBlock); }
void operator delete(void *_pBlock, std::align_val_t) noexcept { fg_CrtFree(_pBlock); }
void operator delete[](void *_pBlock, std::align_val_t) noexcept { fg_CrtFree(_pBlock); }
void operator delete(void *_pBlock, std::size_t, std::align_val_t) noexcept { fg_CrtFree(_pBlock); }
void operator delete[](void *_pBlock, std::size_t, std::align_val_t) noexcept { fg_CrtFree(_pBlock); }
void operator delete(void *_pBlock, std::align_val_t, std::nothrow_t const &) noexcept { fg_CrtFree(_pBlock); }
void operator delete[](void *_pBlock, std::align_val_t, std::nothrow_t const &) noexcept { fg_CrtFree(_pBlock); }
