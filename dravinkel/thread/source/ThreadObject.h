#pragma once
// A ready-made thread object whose work and name come from a function record it owns: a function object that
// receives the thread object (to wait on its wake-up event and test its state) and returns the thread's return
// value, and the thread's name. Instantiated for the tracked heap with tracked names and for the non-tracked heap
// with non-tracked names (the platform layer's own threads).
#include "dravinkel/function/source/Function.h"
#include "dravinkel/memory/source/Alloc.h"
#include "dravinkel/string/source/Str.h"
#include "dravinkel/thread/source/Thread.h"

#include <new>
#include <utility>

namespace NDvk::NThread
{
	template <typename t_CAllocator, typename t_CStrTraits>
	class TCThreadObject : public CThread
	{
	public:
		using CName = NStr::TCStr<t_CStrTraits>;
		using FRun = NFunction::TCFunction<umint(TCThreadObject &_Thread)>;

		// The record: run and name.
		class CFunctionRecord
		{
		public:
			CFunctionRecord(CName _Name, FRun _fRun) : m_Name(std::move(_Name)), m_fRun(std::move(_fRun))
			{
			}
			virtual ~CFunctionRecord() = default;
			virtual umint f_Run(TCThreadObject &_Thread)
			{
				return m_fRun(_Thread);
			}
			virtual char const *f_GetName()
			{
				return m_Name.f_GetStr();
			}

			CName m_Name;
			FRun m_fRun;
		};

		// Not started. The record is allocated on the object's heap.
		TCThreadObject(CName _Name, FRun _fRun)
		{
			umint Size = sizeof(CFunctionRecord);
			void *pBlock = t_CAllocator::fs_Alloc(Size);
			try
			{
				mp_pRecord = new (pBlock) CFunctionRecord(std::move(_Name), std::move(_fRun));
			}
			catch (...)
			{
				t_CAllocator::fs_Free(pBlock);
				throw;
			}
		}
		// Stops the thread (waiting for it) while the record still exists, then destroys the record.
		~TCThreadObject() override
		{
			f_Stop(true);
			mp_pRecord->~CFunctionRecord();
			t_CAllocator::fs_Free(mp_pRecord);
		}

		umint f_Run() override
		{
			return mp_pRecord->f_Run(*this);
		}
		char const *f_GetThreadNameStatic() override
		{
			return mp_pRecord->f_GetName();
		}
		NStr::CStr f_GetThreadName() override
		{
			return NStr::CStr(f_GetThreadNameStatic());
		}

	private:
		CFunctionRecord *mp_pRecord = nullptr;
	};

	using CThreadObject = TCThreadObject<NMem::CAllocator_Heap, NStr::CStrTraits_CStr>;
	using CThreadObjectNonTracked = TCThreadObject<NMem::CAllocator_NonTrackedHeap, NStr::CStrTraits_CStrNonTracked>;
}
