/*
 * Runs one host-name resolution on a thread of its own and hands the outcome to the owner through
 * a state that both share and that counts its holders. The constructor fills the state and starts
 * the thread. The thread resolves the name, stores the address or the error under the lock,
 * signals the owner's event if the owner is still there, then drops its reference. The destructor
 * clears the event pointer under that same lock before dropping its own reference. f_GetResult
 * polls the state under the lock.
 */
#include "projects/xrcc/source/XRHostLookup.h"

#include "dravinkel/core/source/Exception.h"
#include "dravinkel/network/source/Socket.h"
#include "dravinkel/thread/source/Mutual.h"
#include "dravinkel/thread/source/Thread.h"

#include <atomic>

using namespace NDvk;

// Shared by the owner and the thread; the last of the two to let go frees it.
class CXRHostLookup::CState
{
public:
	void f_Release()
	{
		// fetch_sub returns the count before the decrement, so 1 means this call dropped the last
		// of the two references. acq_rel makes the other holder's writes visible before the
		// delete.
		if (m_References.fetch_sub(1, std::memory_order_acq_rel) == 1)
			delete this;
	}

	// Starts at 2, one for the owner and one for the thread, so no holder ever has to add a
	// reference later.
	std::atomic<std::uint32_t> m_References{2};
	NStr::CStr m_Host;
	FResolve m_fResolve;
	NThread::TMutual m_Lock;
	// The owner's event; null once the owner has left. Guarded by m_Lock, as are the results.
	NThread::CEventAutoResetAggregate *m_pEvent = nullptr;
	bool m_bDone = false;
	NNet::CNetAddress m_Address;
	NStr::CStr m_Error;
};

// Deletes itself when the lookup returns.
class CXRHostLookup::CThread final : public NThread::CThread
{
public:
	explicit CThread(CState *_pState) : mp_pState(_pState)
	{
	}

	umint f_Run() override
	{
		NNet::CNetAddress Address;
		NStr::CStr Error;
		try
		{
			Address = mp_pState->m_fResolve.f_IsEmpty() ? NNet::fg_ResolveAddress(mp_pState->m_Host) : mp_pState->m_fResolve(mp_pState->m_Host);
		}
		catch (NException::CException const &_Exception)
		{
			Error = _Exception.f_GetErrorStr();
			// An exception without text would leave Error empty, and f_GetResult reads an empty
			// error as success; this fallback keeps the failure a failure.
			if (Error.f_IsEmpty())
				Error = "Could not resolve address";
		}
		{
			NThread::TCScopeLock<> Lock(mp_pState->m_Lock);
			mp_pState->m_Address = Address;
			mp_pState->m_Error = Error;
			mp_pState->m_bDone = true;
			if (mp_pState->m_pEvent)
				mp_pState->m_pEvent->f_Signal();
		}
		mp_pState->f_Release();
		return 0;
	}

	NStr::CStr f_GetThreadName() override
	{
		return "XR_HostLookup";
	}

private:
	CState *mp_pState;
};

CXRHostLookup::CXRHostLookup(NStr::CStr const &_Host, FResolve const &_fResolve, NThread::CEventAutoResetAggregate &_Event)
	: mp_pState(new CState)
{
	mp_pState->m_Host = _Host;
	mp_pState->m_fResolve = _fResolve;
	mp_pState->m_pEvent = &_Event;
	CThread *pThread = nullptr;
	try
	{
		pThread = new CThread(mp_pState);
		pThread->f_Start(0x8000, 0, 0, 1);
	}
	catch (...)
	{
		delete pThread;
		delete mp_pState;
		throw;
	}
}

CXRHostLookup::~CXRHostLookup()
{
	{
		NThread::TCScopeLock<> Lock(mp_pState->m_Lock);
		// Cleared under the lock that guards the signal, so once this block ends the thread has
		// either signalled already or will see null and skip the signal.
		mp_pState->m_pEvent = nullptr;
	}
	mp_pState->f_Release();
}

bool CXRHostLookup::f_GetResult(NNet::CNetAddress &o_Address, NStr::CStr &o_Error)
{
	NThread::TCScopeLock<> Lock(mp_pState->m_Lock);
	if (!mp_pState->m_bDone)
		return false;
	if (mp_pState->m_Error.f_IsEmpty())
		o_Address = mp_pState->m_Address;
	else
		o_Error = mp_pState->m_Error;
	return true;
}
