#pragma once
// A shared value that every thread reads through its own cached reference: reading takes no lock and touches no
// count while the thread's copy is current; after the owner replaces the value, each thread's next read takes a
// reference to the new object and drops its old one. A thread that never reads again keeps its old copy (and the
// object alive) until it ends.
#include "dravinkel/function/source/Pointer.h"
#include "dravinkel/memory/source/Alloc.h"
#include "dravinkel/thread/source/Mutual.h"
#include "dravinkel/thread/source/ThreadLocal.h"

#include <atomic>
#include <utility>

namespace NDvk::NThread
{
	template <typename t_CObject>
	class TCThreadLocalSharedValue
	{
	public:
		using CPointer = NPtr::TCSharedPointer<t_CObject>;

		TCThreadLocalSharedValue()
		{
			mp_Copies.f_Alloc();
		}
		TCThreadLocalSharedValue(TCThreadLocalSharedValue const &) = delete;
		TCThreadLocalSharedValue &operator=(TCThreadLocalSharedValue const &) = delete;

		// The calling thread's copy of the current value (null when there is none).
		t_CObject *f_Get()
		{
			CPointer &Copy = mp_Copies.f_Get();
			t_CObject *pCurrent = mp_pCurrent.load(std::memory_order_acquire);
			if (Copy.f_Get() == pCurrent) [[likely]]
				return pCurrent;
			TCScopeLock Lock(mp_Lock);
			Copy = mp_Current;
			return Copy.f_Get();
		}

		// A reference to the current value (taken under the lock), for handing it on to another holder.
		CPointer f_GetCurrent()
		{
			TCScopeLock Lock(mp_Lock);
			return mp_Current;
		}

		// Replaces the current value; threads pick it up on their next f_Get.
		void f_Set(CPointer _Value)
		{
			TCScopeLock Lock(mp_Lock);
			std::swap(mp_Current, _Value);
			mp_pCurrent.store(mp_Current.f_Get(), std::memory_order_release);
		} // the old value's reference is released here, after the lock

	private:
		TMutual mp_Lock;
		CPointer mp_Current;
		std::atomic<t_CObject *> mp_pCurrent{nullptr}; // mp_Current's object, for the lock-free comparison
		// Each thread's copy, in a 64-byte cell of the tracked heap; a thread's copy is released when it ends.
		TCThreadLocal<CPointer, NMem::CAllocator_Heap> mp_Copies;
	};

	// The objects such a value usually holds: polymorphic, the count right after the table pointer, destroyed
	// through their virtual destructor by the last release.
	class CThreadLocalSharedObject : public NPtr::CSharedObject
	{
	public:
		virtual ~CThreadLocalSharedObject() = default;
	};

	using CThreadLocalSharedValue = TCThreadLocalSharedValue<CThreadLocalSharedObject>;
}
