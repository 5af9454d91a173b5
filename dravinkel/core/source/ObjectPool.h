#pragma once
// Pool of equally sized records on the non-tracked heap, taken and given back one at a time without a heap call
// per record. Records come in chunks of 128: a chunk is one block holding a header (chunk list link, free list,
// used count, record stride) and then the records from the first 8-byte boundary after it. Every record is one
// word pointing back to its chunk, followed by the caller's storage. Chunks with free records stay at the front
// of the chunk list; a chunk whose last record comes back is freed. The pool locks nothing: its owner serialises
// access (the class registry runs during static initialisation, the event links under their own lock).
#include "dravinkel/core/source/Config.h"
#include "dravinkel/container/source/LinkedList.h"

#include <new>
#include <utility>

namespace NDvk::NPrivate
{
	class CObjectPool
	{
	public:
		static constexpr mint mc_RecordsPerChunk = 128;

		// An initialised, empty pool. With _StorageSize 0 the first f_Alloc fixes the record size.
		explicit CObjectPool(umint _StorageSize = 0) noexcept;
		// Frees every chunk. Records still taken are not destroyed: their owners must be done with them.
		~CObjectPool();
		// The same, earlier: the pool stays usable and empty.
		void f_Clear() noexcept;
		CObjectPool(CObjectPool const &) = delete;
		CObjectPool &operator=(CObjectPool const &) = delete;

		// Storage for one record of _StorageSize bytes (at most the pool's record size), 8-byte aligned. Raises
		// CExceptionMemory when a new chunk cannot be allocated, CException when the size is larger than the pool's.
		void *f_Alloc(umint _StorageSize);
		// Gives a record of this pool back; null does nothing.
		void f_Free(void *_pStorage) noexcept;

		// A record constructed in place, and its destruction and return.
		template <typename t_CObject, typename... tp_CArg>
		t_CObject *f_New(tp_CArg &&...p_Args)
		{
			static_assert(alignof(t_CObject) <= 8);
			void *pStorage = f_Alloc(sizeof(t_CObject));
			try
			{
				return new (pStorage) t_CObject(std::forward<tp_CArg>(p_Args)...);
			}
			catch (...)
			{
				f_Free(pStorage);
				throw;
			}
		}
		template <typename t_CObject>
		void f_Delete(t_CObject *_pObject) noexcept
		{
			if (!_pObject)
				return;
			_pObject->~t_CObject();
			f_Free(_pObject);
		}

		bool f_IsInitialised() const noexcept { return m_bInitialised; }
		// Records taken and not given back, and chunks held (diagnostics and tests).
		mint f_GetUsedCount() const noexcept { return m_nUsed; }
		mint f_GetChunkCount() const noexcept { return m_nChunks; }

	private:
		struct CChunk;

		CChunk *fp_NewChunk();

		NContainer::TCLinkedList<> m_Chunks; // chunks with free records first
		umint m_RecordStride = 0;            // back word + storage, rounded up to 8
		mint m_nUsed = 0;
		mint m_nChunks = 0;
		bool m_bInitialised = false;
	};
}
