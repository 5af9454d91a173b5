/*
 * Builds named-thread bodies in blocks from the non-tracked heap and runs them through
 * CNamedThread. fs_New places a body in a block of exactly its size, and fs_Delete destroys it and
 * frees that block. The two factory functions supply the fixed thread names. CNamedThread owns its
 * body and forwards its run and name queries to it, passing itself as the worker's argument.
 */
#include "dravinkel/core/source/platform/PlatformSupportThreadBody.h"

#include "dravinkel/memory/source/Alloc.h"

#include <new>

namespace NDvk::NSys
{
	CNamedThreadBody::CNamedThreadBody(FNamedThreadWorker _fWorker, void *_pContext, NStr::CStrNonTracked const &_Name) noexcept
		: mp_fWorker(_fWorker)
		, mp_pContext(_pContext)
		, mp_Name(_Name)
	{
	}

	CNamedThreadBody::~CNamedThreadBody() = default;

	umint CNamedThreadBody::f_Run(void *_pArgument)
	{
		return mp_fWorker(mp_pContext, _pArgument);
	}

	char const *CNamedThreadBody::f_GetName() const noexcept
	{
		return mp_Name.f_GetStr();
	}

	CNamedThreadBody *CNamedThreadBody::fs_New(FNamedThreadWorker _fWorker, void *_pContext, NStr::CStrNonTracked const &_Name)
	{
		umint Size = sizeof(CNamedThreadBody);
		void *pBlock = NMem::fg_AllocNonTracked(Size);
		// The memory comes from fg_AllocNonTracked, so a body must be released with fs_Delete and
		// never with delete.
		return ::new (pBlock) CNamedThreadBody(_fWorker, _pContext, _Name);
	}

	void CNamedThreadBody::fs_Delete(CNamedThreadBody *_pBody) noexcept
	{
		if (!_pBody)
			return;
		// The start of the complete object is taken before the destructor runs, because
		// dynamic_cast needs a live object; that start is the block fs_New allocated.
		void *pBlock = dynamic_cast<void *>(_pBody);
		_pBody->~CNamedThreadBody();
		NMem::fg_FreeNonTracked(pBlock);
	}

	CNamedThreadBody *fg_NewDumpExceptionsThreadBody(FNamedThreadWorker _fWriter, void *_pCrashContext)
	{
		return CNamedThreadBody::fs_New(_fWriter, _pCrashContext, NStr::CStrNonTracked(gc_pDumpExceptionsThreadName));
	}

	CNamedThreadBody *fg_NewResolverWorkerThreadBody(FNamedThreadWorker _fWorker, void *_pSocketContext)
	{
		return CNamedThreadBody::fs_New(_fWorker, _pSocketContext, NStr::CStrNonTracked(gc_pResolverWorkerThreadName));
	}

	CNamedThread::CNamedThread(CNamedThreadBody *_pBody) noexcept
		: mp_pBody(_pBody)
	{
	}

	CNamedThread::~CNamedThread()
	{
		// The work must end while this object is whole: the base destructor would stop it only afterwards.
		f_Stop(true);
		// The body is freed only after f_Stop has returned, so the worker no longer runs on its
		// context.
		CNamedThreadBody::fs_Delete(mp_pBody);
	}

	umint CNamedThread::f_Run()
	{
		// The worker receives the address of the CThread part, so it has to cast its void pointer
		// back to NThread::CThread and not to CNamedThread.
		return mp_pBody->f_Run(static_cast<NThread::CThread *>(this));
	}

	NStr::CStr CNamedThread::f_GetThreadName()
	{
		return NStr::CStr(mp_pBody->f_GetName());
	}

	char const *CNamedThread::f_GetThreadNameStatic()
	{
		// The text lives in the body's name, so it stays valid until this thread object is
		// destroyed.
		return mp_pBody->f_GetName();
	}
}
