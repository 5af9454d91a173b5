#pragma once
// A host-name lookup on a thread of its own, for a client that runs its own event loop: the client waits for it on
// its event with a time-out of its choosing, and may leave it behind at any moment (a stop, a time-out). A lookup
// left behind ends on its own thread whenever the resolver returns, and frees what it holds there.
#include "dravinkel/core/source/Config.h"
#include "dravinkel/function/source/Function.h"
#include "dravinkel/network/source/NetAddress.h"
#include "dravinkel/string/source/Str.h"
#include "dravinkel/thread/source/EventAggregate.h"

class CXRHostLookup
{
public:
	/// Host name -> address; throws NNet::CExceptionNet when the name cannot be resolved.
	using FResolve = NDvk::NFunction::TCFunction<NDvk::NNet::CNetAddress(NDvk::NStr::CStr const &_Host)>;

	/// Starts the lookup with _fResolve (empty: the system's resolver). _Event is signalled once the lookup is done,
	/// never after this object is gone. Throws CException when no thread can be started.
	CXRHostLookup(NDvk::NStr::CStr const &_Host, FResolve const &_fResolve, NDvk::NThread::CEventAutoResetAggregate &_Event);
	/// Leaves a lookup still running behind: returns at once.
	~CXRHostLookup();
	CXRHostLookup(CXRHostLookup const &) = delete;
	CXRHostLookup &operator=(CXRHostLookup const &) = delete;

	/// False while the resolver runs. Once done: true, with the address in o_Address, or with o_Error set (and
	/// o_Address untouched) when the lookup failed.
	bool f_GetResult(NDvk::NNet::CNetAddress &o_Address, NDvk::NStr::CStr &o_Error);

private:
	class CState;
	class CThread;

	CState *mp_pState;
};
