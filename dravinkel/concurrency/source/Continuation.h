#pragma once
// A continuation is a shared slot in which a call's result arrives at one moment and a callback is attached at
// another; the callback runs exactly once, on whichever thread completes the meeting (the one that sets the
// result, the one that attaches the callback, or the one that releases the last reference of a slot that never
// got a result). The state word decides the meeting with compare-and-swap: bit 1 result set, bit 2 callback
// attached, bit 4 callback run.
#include "dravinkel/concurrency/source/AsyncResult.h"
#include "dravinkel/concurrency/source/HeapObject.h"
#include "dravinkel/function/source/Function.h"

#include <atomic>
#include <cstdint>
#include <utility>

namespace NDvk::NConcurrency
{
	template <typename t_CValue>
	class TCContinuation
	{
	public:
		using CResult = TCAsyncResult<t_CValue>;
		using FCallback = NFunction::TCFunction<void(CResult &_Result)>;

		static constexpr std::uint64_t mc_State_ResultSet = 1;
		static constexpr std::uint64_t mc_State_CallbackAttached = 2;
		static constexpr std::uint64_t mc_State_CallbackRun = 4;

		// The shared data, on the tracked heap.
		class CData : public CTrackedHeapObject
		{
		public:
			std::atomic<mint> m_RefCount{0}; // references minus one
			CResult m_Result;
			FCallback m_fCallback;
			std::atomic<std::uint64_t> m_State{0};

			// Marks the callback as run and runs it, unless it already ran.
			void f_RunCallback()
			{
				if (m_State.fetch_or(mc_State_CallbackRun, std::memory_order_acq_rel) & mc_State_CallbackRun)
					return;
				m_fCallback(m_Result);
			}
			// The result has arrived: the callback runs when it was attached before.
			void f_ResultArrived()
			{
				if (m_State.fetch_or(mc_State_ResultSet, std::memory_order_acq_rel) & mc_State_CallbackAttached)
					f_RunCallback();
			}
		};

		// A new slot without result or callback.
		TCContinuation() : mp_pData(new CData)
		{
		}
		TCContinuation(TCContinuation const &_Other) noexcept : mp_pData(_Other.mp_pData)
		{
			if (mp_pData)
				mp_pData->m_RefCount.fetch_add(1, std::memory_order_relaxed);
		}
		TCContinuation(TCContinuation &&_Other) noexcept : mp_pData(std::exchange(_Other.mp_pData, nullptr))
		{
		}
		TCContinuation &operator=(TCContinuation const &_Other) noexcept
		{
			TCContinuation Copy(_Other);
			std::swap(mp_pData, Copy.mp_pData);
			return *this;
		}
		TCContinuation &operator=(TCContinuation &&_Other) noexcept
		{
			if (this != &_Other)
			{
				f_Release();
				mp_pData = std::exchange(_Other.mp_pData, nullptr);
			}
			return *this;
		}
		~TCContinuation()
		{
			f_Release();
		}

		// A slot whose (void) result is already set.
		static TCContinuation fs_Finished() requires std::is_void_v<t_CValue>
		{
			TCContinuation Continuation;
			Continuation.f_SetResult();
			return Continuation;
		}

		// Delivers the result; the callback runs here when it was attached before.
		void f_SetResult() requires std::is_void_v<t_CValue>
		{
			mp_pData->m_Result.f_SetResult();
			mp_pData->f_ResultArrived();
		}
		template <typename tf_CValue>
			requires(!std::is_void_v<t_CValue>)
		void f_SetResult(tf_CValue &&_Value)
		{
			mp_pData->m_Result.f_SetResult(std::forward<tf_CValue>(_Value));
			mp_pData->f_ResultArrived();
		}
		// Delivers an exception (an exception pointer, or a copy of an exception object) as the result.
		template <typename t_CException>
		void f_SetException(t_CException &&_Exception)
		{
			mp_pData->m_Result.f_SetException(std::forward<t_CException>(_Exception));
			mp_pData->f_ResultArrived();
		}

		// Attaches the callback (replacing an earlier one); it runs here at once when the result is already set.
		void f_OnResult(FCallback _fCallback)
		{
			mp_pData->m_fCallback = std::move(_fCallback);
			if (mp_pData->m_State.fetch_or(mc_State_CallbackAttached, std::memory_order_acq_rel) & mc_State_ResultSet)
				mp_pData->f_RunCallback();
		}

		// Gives up this reference. The last release of a slot whose callback is attached but has not run calls it
		// (with a result that was never set), then frees the data.
		void f_Release()
		{
			CData *pData = std::exchange(mp_pData, nullptr);
			if (!pData || pData->m_RefCount.fetch_sub(1, std::memory_order_acq_rel) != 0)
				return;
			std::uint64_t Previous = pData->m_State.fetch_or(mc_State_CallbackRun, std::memory_order_acq_rel);
			struct CFree
			{
				CData *m_pData;
				~CFree() { delete m_pData; }
			} Free{pData};
			if ((Previous & mc_State_CallbackAttached) && !(Previous & mc_State_CallbackRun))
				pData->m_fCallback(pData->m_Result);
		}

		bool f_IsValid() const noexcept { return mp_pData != nullptr; }
		CData *f_GetData() const noexcept { return mp_pData; }

	private:
		CData *mp_pData;
	};

	template <typename t_CType>
	struct TCIsContinuation : std::false_type
	{
	};
	template <typename t_CValue>
	struct TCIsContinuation<TCContinuation<t_CValue>> : std::true_type
	{
		using CValue = t_CValue;
	};
}

namespace NDvk
{
	template <typename t_CValue>
	struct TCTypeName<NConcurrency::TCContinuation<t_CValue>> : TCTemplateTypeName<"class NDvk::NConcurrency::TCContinuation", t_CValue>
	{
	};
}
