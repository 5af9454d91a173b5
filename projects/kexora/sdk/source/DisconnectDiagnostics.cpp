#include "projects/kexora/sdk/source/DisconnectDiagnostics.h"

#include "dravinkel/core/source/platform/Startup.h"
#include "dravinkel/thread/source/Thread.h"

#include <windows.h>

#include <atomic>
#include <cwchar>

namespace
{
	// Where the thread block keeps the process block, and where that keeps the loader lock (x64).
	constexpr unsigned long mc_TebProcessBlock = 0x60;
	constexpr umint mc_PebLoaderLock = 0x110;
	// The framework's start-up counter once its start-up has finished.
	constexpr mint mc_StartupFinished = 3;
	constexpr umint mc_ThreadStackSize = 0x8000;

	void fs_SystemMessageBox(wchar_t const *_pText, wchar_t const *_pCaption)
	{
		MessageBoxW(nullptr, _pText, _pCaption, MB_OK);
	}
	std::atomic<FKXSDK_ShowMessageBox> g_fShowMessageBox{&fs_SystemMessageBox};

	class CMessageBoxThread : public NDvk::NThread::CThread
	{
	public:
		explicit CMessageBoxThread(NDvk::NStr::CWStr _Text) : m_Text(std::move(_Text)) {}
		~CMessageBoxThread() override { f_Stop(true); }
		umint f_Run() override
		{
			g_fShowMessageBox.load()(m_Text.f_GetStr(), L"Disconnect reason");
			return 0;
		}
		NDvk::NStr::CStr f_GetThreadName() override { return "Dravinkel_MessageBoxThread"; }
		char const *f_GetThreadNameStatic() override { return "Dravinkel_MessageBoxThread"; }
		NDvk::NStr::CWStr m_Text;
	};

	bool fs_HoldsLoaderLock()
	{
		// The loader lock's owner (the PEB's loader-lock critical section) is the calling thread while a DLL entry runs.
		auto *pPeb = reinterpret_cast<std::uint8_t *>(__readgsqword(mc_TebProcessBlock));
		auto *pLoaderLock = *reinterpret_cast<RTL_CRITICAL_SECTION **>(pPeb + mc_PebLoaderLock);
		return pLoaderLock && umint(pLoaderLock->OwningThread) == umint(GetCurrentThreadId());
	}
}

bool fg_DisconnectDiagnosticsValueIsOn(wchar_t const *_pValue)
{
	return _pValue && std::wcscmp(_pValue, L"1") == 0;
}

bool fg_DisconnectDiagnosticsEnabled()
{
	// A guarded static, not the run time's once: that goes through the thread library, which keeps a record of a host
	// thread that asks here, left behind when this library is unloaded.
	static bool const s_bEnabled = []
	{
		wchar_t Value[8] = {};
		DWORD Length = GetEnvironmentVariableW(L"DAVODADIREVEVAVEZEVEZO", Value, 8);
		return Length > 0 && Length < 8 && fg_DisconnectDiagnosticsValueIsOn(Value);
	}();
	return s_bEnabled;
}

void fg_ShowDisconnectReason(NDvk::NStr::CStr const &_ReasonText)
{
	if (!fg_DisconnectDiagnosticsEnabled())
		return;
	NDvk::NStr::CWStr Text(_ReasonText);
	// No thread is started under the loader lock, nor before the framework's start-up has finished.
	if (fs_HoldsLoaderLock() || NDvk::NSys::fg_GetStartupCounter() < mc_StartupFinished)
	{
		g_fShowMessageBox.load()(Text.f_GetStr(), L"Disconnect reason");
		return;
	}
	CMessageBoxThread Thread(Text);
	Thread.f_Start(mc_ThreadStackSize, 0, 0, 0, 0);
	Thread.f_Stop(true);
}

void fg_SetDisconnectMessageBox(FKXSDK_ShowMessageBox _fShow)
{
	g_fShowMessageBox.store(_fShow ? _fShow : &fs_SystemMessageBox);
}
