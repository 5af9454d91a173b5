#pragma once
// The body of a named platform thread: a worker function of the platform layer together with the context it works
// on, and the thread's name. A thread object runs the body and asks it for its name; the body calls the worker with
// its context and the argument the thread hands it (the thread object). The platform layer starts two such threads:
// the crash-report writer ("DumpExceptionsThread") and the socket context's address-resolver workers ("Async Resolver
// Worker"). Bodies live on the non-tracked heap, since the crash path must not touch the tracked one.
#include "dravinkel/core/source/Config.h"
#include "dravinkel/string/source/Str.h"
#include "dravinkel/thread/source/Thread.h"

namespace NDvk::NSys
{
	/// A worker of a named thread: (context, argument) -> the thread's return value.
	using FNamedThreadWorker = umint (*)(void *_pContext, void *_pArgument);

	constexpr char const *gc_pDumpExceptionsThreadName = "DumpExceptionsThread";
	constexpr char const *gc_pResolverWorkerThreadName = "Async Resolver Worker";

	class CNamedThreadBody
	{
	public:
		CNamedThreadBody(FNamedThreadWorker _fWorker, void *_pContext, NStr::CStrNonTracked const &_Name) noexcept;
		virtual ~CNamedThreadBody();
		CNamedThreadBody(CNamedThreadBody const &) = delete;
		CNamedThreadBody &operator=(CNamedThreadBody const &) = delete;

		/// Calls the worker with the stored context and _pArgument; returns what the worker returns.
		virtual umint f_Run(void *_pArgument);
		/// The name's characters; the static empty text when the name is empty.
		virtual char const *f_GetName() const noexcept;

		void *f_GetContext() const noexcept
		{
			return mp_pContext;
		}

		/// A new body on the non-tracked heap; fs_Delete ends it.
		static CNamedThreadBody *fs_New(FNamedThreadWorker _fWorker, void *_pContext, NStr::CStrNonTracked const &_Name);
		static void fs_Delete(CNamedThreadBody *_pBody) noexcept;

	private:
		FNamedThreadWorker mp_fWorker;
		void *mp_pContext;
		NStr::CStrNonTracked mp_Name;
	};

	/// The body of the crash-report writer's thread: _fWriter(crash context, argument) on "DumpExceptionsThread".
	CNamedThreadBody *fg_NewDumpExceptionsThreadBody(FNamedThreadWorker _fWriter, void *_pCrashContext);
	/// The body of one address-resolver worker: _fWorker(socket context, argument) on "Async Resolver Worker".
	CNamedThreadBody *fg_NewResolverWorkerThreadBody(FNamedThreadWorker _fWorker, void *_pSocketContext);

	/// A framework thread that runs a named-thread body: the body's worker gets this thread object as its argument
	/// (so a work loop can wait on m_WakeUpEvent and test f_GetState), and the thread's name is the body's. Owns the
	/// body: the destructor stops the thread, waiting for it, before the body goes.
	class CNamedThread : public NThread::CThread
	{
	public:
		explicit CNamedThread(CNamedThreadBody *_pBody) noexcept;
		~CNamedThread() override;

		umint f_Run() override;
		NStr::CStr f_GetThreadName() override;
		char const *f_GetThreadNameStatic() override;

		CNamedThreadBody &f_GetBody() const noexcept
		{
			return *mp_pBody;
		}

	private:
		CNamedThreadBody *mp_pBody;
	};
}
