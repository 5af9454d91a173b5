#pragma once
// A packaged actor call and its report. The call runs as a job in the target actor's context; its outcome (value or
// exception) then travels as a job to the report actor, where the report functor receives it. Every call reports
// exactly once: a call that never ran (its target was destroyed first) reports CExceptionActorDeleted "Actor called
// has been deleted". The package is one heap block whose pointer moves from hop to hop.
//
// A member function that returns a TCContinuation delivers its result later: the package then waits in a callback
// attached to the continuation and reports when the result arrives (or "Result was not set" when the continuation is
// abandoned).
#include "dravinkel/concurrency/source/Actor.h"
#include "dravinkel/concurrency/source/AsyncResult.h"
#include "dravinkel/concurrency/source/Continuation.h"

#include <tuple>
#include <type_traits>
#include <utility>

namespace NDvk::NConcurrency
{
	namespace NPrivate
	{
		// The calling thread's current-actor cell of the pool.
		CActor *&fg_GetCurrentActorCell(CThreadPool *_pThreadPool);
		// A reference to the pool's concurrent actor (created on first use).
		TCActor<> fg_GetPoolConcurrentActor(CThreadPool *_pThreadPool);

		// Sets the current-actor cell for a scope; the previous content comes back also when the scope is left by an
		// exception.
		class CCurrentActorScope
		{
		public:
			CCurrentActorScope(CThreadPool *_pThreadPool, CActor *_pActor)
				: mp_Cell(fg_GetCurrentActorCell(_pThreadPool)), mp_pPrevious(mp_Cell)
			{
				mp_Cell = _pActor;
			}
			~CCurrentActorScope()
			{
				mp_Cell = mp_pPrevious;
			}
			CCurrentActorScope(CCurrentActorScope const &) = delete;
			CCurrentActorScope &operator=(CCurrentActorScope const &) = delete;

		private:
			CActor *&mp_Cell;
			CActor *mp_pPrevious;
		};

		// The class of a member function pointer.
		template <typename t_CMember>
		struct TCMemberClass;
		template <typename t_CReturn, typename t_CClass, typename... tp_CParams>
		struct TCMemberClass<t_CReturn (t_CClass::*)(tp_CParams...)>
		{
			using CType = t_CClass;
		};
		template <typename t_CReturn, typename t_CClass, typename... tp_CParams>
		struct TCMemberClass<t_CReturn (t_CClass::*)(tp_CParams...) noexcept>
		{
			using CType = t_CClass;
		};

		// The value type that a call delivers: a continuation's value, else the return type.
		template <typename t_CReturn>
		struct TCContinuationValue
		{
			using CType = t_CReturn;
		};
		template <typename t_CValue>
		struct TCContinuationValue<TCContinuation<t_CValue>>
		{
			using CType = t_CValue;
		};

		// The member function to call and the tuple of its parameters.
		template <typename t_CActor, typename t_CMember, typename... tp_CParams>
		class TCActorCallWithParams
		{
		public:
			using CActor = t_CActor;
			using CReturn = decltype((std::declval<t_CActor &>().*std::declval<t_CMember>())(std::declval<tp_CParams>()...));
			static constexpr bool mc_bContinuation = TCIsContinuation<std::remove_cvref_t<CReturn>>::value;
			using CResultValue = typename TCContinuationValue<std::remove_cvref_t<CReturn>>::CType;

			template <typename... tpf_CArgs>
			TCActorCallWithParams(t_CMember _pMember, tpf_CArgs &&...p_Args)
				: m_pMember(_pMember), m_Params(std::forward<tpf_CArgs>(p_Args)...)
			{
			}
			TCActorCallWithParams(TCActorCallWithParams &&) = default;

			CReturn f_Call(t_CActor &_Actor)
			{
				return std::apply(
					[&](tp_CParams &...p_Params) -> CReturn { return (_Actor.*m_pMember)(std::move(p_Params)...); }, m_Params);
			}

			t_CMember m_pMember;
			std::tuple<tp_CParams...> m_Params;
		};

		template <typename t_CReportLocal>
		class TCCallWithAsyncResultHelper;

		// Throws nothing: builds the failures that a report carries.
		NException::CException fg_MakeResultNotSet(char const *_pFunction);
		CExceptionActorDeleted fg_MakeActorDeleted(char const *_pFunction);
	}

	template <typename t_CCall>
	class TCReportLocal : public CTrackedHeapObject
	{
	public:
		using CCall = t_CCall;
		using CValue = typename t_CCall::CResultValue;
		using CResult = TCAsyncResult<CValue>;
		using FReport = NFunction::TCFunction<void(CResult &&_Result)>;

		// The job that carries the package between queues; destroying it unrun destroys the package.
		class CJob
		{
		public:
			explicit CJob(TCReportLocal *_pReport) noexcept : mp_pReport(_pReport)
			{
			}
			CJob(CJob &&_Other) noexcept : mp_pReport(std::exchange(_Other.mp_pReport, nullptr))
			{
			}
			CJob(CJob const &) = delete;
			~CJob()
			{
				delete mp_pReport;
			}
			void operator()()
			{
				TCReportLocal::fs_Execute(mp_pReport);
			}

		private:
			TCReportLocal *mp_pReport;
		};

		TCReportLocal(t_CCall &&_Call, FReport &&_fReport, TCActor<> &&_ReportActor, TCActor<> &&_Target)
			: m_Call(std::move(_Call)), m_fReport(std::move(_fReport)), m_ReportActor(std::move(_ReportActor)), m_Target(std::move(_Target))
		{
		}
		TCReportLocal(TCReportLocal &&) = default;
		TCReportLocal(TCReportLocal const &) = delete;

		// A package whose call never ran reports CExceptionActorDeleted to its report actor.
		~TCReportLocal()
		{
			if (!m_Target)
				return;
			m_Target.f_Clear();
			if (!m_fReport || !m_ReportActor)
				return;
			try
			{
				TCReportLocal *pCopy = new TCReportLocal(std::move(*this));
				pCopy->m_Result.f_SetException(
					NPrivate::fg_MakeActorDeleted(fg_GetMemberFunctionName<TCReportLocal, "~TCReportLocal">()));
				fs_PostReport(pCopy);
			}
			catch (...)
			{
				// Out of memory: the report is lost, as a report to a deleted report actor would be.
			}
		}

		// Moves the package to the target actor's queue.
		static void fs_Post(TCReportLocal *_pReport)
		{
			CActorHolder *pHolder = _pReport->m_Target.f_GetHolder();
			pHolder->f_Dispatch(FJob(CJob(_pReport)));
		}

		// Clears the target (the call is over) and moves the package to the report actor; a package without report
		// functor or report actor ends here.
		static void fs_PostReport(TCReportLocal *_pReport)
		{
			_pReport->m_Target.f_Clear();
			if (!_pReport->m_fReport || !_pReport->m_ReportActor)
			{
				delete _pReport;
				return;
			}
			CActorHolder *pHolder = _pReport->m_ReportActor.f_GetHolder();
			pHolder->f_Dispatch(FJob(CJob(_pReport)));
		}

		t_CCall m_Call;
		CResult m_Result;
		FReport m_fReport;
		TCActor<> m_ReportActor;
		TCActor<> m_Target;

	private:
		// The job: the call in the target's context, or (once a result is there) the report in the report actor's.
		static void fs_Execute(TCReportLocal *&_pReport)
		{
			TCReportLocal *pReport = _pReport;
			if (pReport->m_Result.f_IsDelivered())
			{
				CActorHolder *pReportHolder = pReport->m_ReportActor.f_GetHolder();
				NPrivate::CCurrentActorScope Scope(pReportHolder->m_pThreadPool, pReportHolder->f_GetActor());
				pReport->m_fReport(std::move(pReport->m_Result));
				return;
			}

			CActorHolder *pTargetHolder = pReport->m_Target.f_GetHolder();
			auto *pActor = static_cast<typename t_CCall::CActor *>(pTargetHolder->f_GetActor());
			if constexpr (t_CCall::mc_bContinuation)
			{
				NPrivate::CCurrentActorScope Scope(pTargetHolder->m_pThreadPool, pActor);
				TCContinuation<CValue> Continuation;
				try
				{
					Continuation = pReport->m_Call.f_Call(*pActor);
				}
				catch (...)
				{
					pReport->m_Result.f_SetCurrentException();
					fs_PostReport(std::exchange(_pReport, nullptr));
					return;
				}
				auto *pData = Continuation.f_GetData();
				bool bConcurrentReport = pReport->m_ReportActor && pReport->m_ReportActor.f_GetHolder()->f_IsConcurrent();
				Continuation.f_OnResult(NPrivate::TCCallWithAsyncResultHelper<TCReportLocal>(std::exchange(_pReport, nullptr), pData, bConcurrentReport));
			}
			else
			{
				{
					NPrivate::CCurrentActorScope Scope(pTargetHolder->m_pThreadPool, pActor);
					try
					{
						if constexpr (std::is_void_v<CValue>)
						{
							pReport->m_Call.f_Call(*pActor);
							pReport->m_Result.f_SetResult();
						}
						else
							pReport->m_Result.f_SetResult(pReport->m_Call.f_Call(*pActor));
					}
					catch (...)
					{
						pReport->m_Result.f_SetCurrentException();
					}
				}
				fs_PostReport(std::exchange(_pReport, nullptr));
			}
		}
	};

	namespace NPrivate
	{
		// The callback that a call attaches to the continuation its member function returned: forwards the
		// continuation's result to the call's report actor.
		template <typename t_CReportLocal>
		class TCCallWithAsyncResultHelper
		{
		public:
			using CResult = typename t_CReportLocal::CResult;

			TCCallWithAsyncResultHelper(t_CReportLocal *_pReport, void *_pData, bool _bConcurrentReport) noexcept
				: mp_pReport(_pReport), mp_pData(_pData), mp_bConcurrentReport(_bConcurrentReport)
			{
			}
			TCCallWithAsyncResultHelper(TCCallWithAsyncResultHelper &&_Other) noexcept
				: mp_pReport(std::exchange(_Other.mp_pReport, nullptr)), mp_pData(_Other.mp_pData), mp_bConcurrentReport(_Other.mp_bConcurrentReport)
			{
			}
			TCCallWithAsyncResultHelper(TCCallWithAsyncResultHelper const &) = delete;
			~TCCallWithAsyncResultHelper()
			{
				delete mp_pReport; // only when never called: the package then reports the deleted actor
			}

			// Runs once (the continuation marks the callback as run first).
			void operator()(CResult &_Result)
			{
				t_CReportLocal *pReport = std::exchange(mp_pReport, nullptr);
				if (!pReport)
					return;
				if (_Result.f_IsSet())
					pReport->m_Result = _Result;
				else if (_Result.f_HasException())
					pReport->m_Result.f_SetException(_Result.f_GetException());
				else
					pReport->m_Result.f_SetException(fg_MakeResultNotSet(fg_GetMemberFunctionName<TCCallWithAsyncResultHelper, "operator ()">()));
				t_CReportLocal::fs_PostReport(pReport);
			}

		private:
			t_CReportLocal *mp_pReport;
			void *mp_pData; // the continuation's data (not counted)
			bool mp_bConcurrentReport;
		};
	}

	// Posts a call of _pMember with the arguments to the target actor. The outcome goes to _fReport, run in the
	// context of _ReportActor (the pool's concurrent actor when null and a report functor is given); an empty
	// _fReport drops the outcome.
	template <typename t_CActor, typename t_CMember, typename tf_FReport, typename... tpf_CArgs>
	void fg_DispatchToActor(TCActor<t_CActor> const &_Target, t_CMember _pMember, TCActor<> _ReportActor, tf_FReport &&_fReport, tpf_CArgs &&...p_Args)
	{
		using CActorClass = typename NPrivate::TCMemberClass<t_CMember>::CType;
		using CCall = NPrivate::TCActorCallWithParams<CActorClass, t_CMember, std::decay_t<tpf_CArgs>...>;
		using CReport = TCReportLocal<CCall>;
		typename CReport::FReport fReport(std::forward<tf_FReport>(_fReport));
		if (fReport && !_ReportActor)
			_ReportActor = NPrivate::fg_GetPoolConcurrentActor(_Target.f_GetHolder()->m_pThreadPool);
		CReport *pReport = new CReport(CCall(_pMember, std::forward<tpf_CArgs>(p_Args)...), std::move(fReport), std::move(_ReportActor),
			TCActor<>(_Target));
		CReport::fs_Post(pReport);
	}
}

namespace NDvk
{
	template <typename t_CCall>
	struct TCTypeName<NConcurrency::TCReportLocal<t_CCall>> : TCTemplateTypeName<"class NDvk::NConcurrency::TCReportLocal", t_CCall>
	{
	};
	template <typename t_CReportLocal>
	struct TCTypeName<NConcurrency::NPrivate::TCCallWithAsyncResultHelper<t_CReportLocal>>
		: TCTemplateTypeName<"class NDvk::NConcurrency::NPrivate::TCCallWithAsyncResultHelper", t_CReportLocal>
	{
	};
}
