#pragma once
// Process-exit interception: the module redirects the ExitProcess and TerminateProcess entries of its own import
// table to replacements, so that an exit the framework did not expect is reported with a crash report before the
// process ends. Only calls made through this module's import table are seen; other modules reach the system.
#include "dravinkel/container/source/Vector.h"
#include "dravinkel/core/source/Config.h"
#include "dravinkel/string/source/Str.h"

#include <windows.h>

#include <cstdint>

namespace NDvk::NSys
{
	using FExitProcess = void(WINAPI *)(UINT _ExitCode);
	using FTerminateProcess = BOOL(WINAPI *)(HANDLE _hProcess, UINT _ExitCode);

	// The import-table entries found before the redirection; null until the module patched them.
	FExitProcess fg_GetSavedExitProcess() noexcept;
	FTerminateProcess fg_GetSavedTerminateProcess() noexcept;

	// Redirects _pFunctionName of KERNEL32.dll in _hModule's import table to _pReplacement and stores the entry's
	// previous value in *o_ppPrevious. 0 on success; 0x800700C1 for a module that is no PE image, 0x8007007E
	// without a KERNEL32.dll import, 0x80070057 when its tables are missing, 0x8007007F when the function is not
	// imported by name, or the HRESULT of a failed protection change.
	HRESULT fp_PatchExitFunctions(HMODULE _hModule, char const *_pFunctionName, void *_pReplacement, void **o_ppPrevious);
	// Makes a request of _hModule's code to pin a module (GetModuleHandleExW with the pin flag) a plain look-up. The
	// run time pins a library at its first thread-local object with a destructor, which would keep FreeLibrary from
	// ever unloading it; a library whose exit work runs at its unload needs no pin. Run at process attach.
	HRESULT fg_UnpinModuleHandleRequests(HMODULE _hModule);
	// Patches ExitProcess and TerminateProcess of _hModule to the hooks below, keeping the saved entries; the
	// results are ignored (a failed redirection leaves that function alone). Run once, during start-up.
	void fp_InterceptExitFunctions(HMODULE _hModule);

	// The replacements. ExitProcess: module shutdown, then, unless the exit-quiet flag is set, a fatal report
	// "ExitProcess was called with exit code {}" and termination with that code; with the flag, the saved
	// ExitProcess. TerminateProcess: on the own process a fatal report "TerminateProcess was called with exit code
	// {}"; then always the saved TerminateProcess.
	void WINAPI fp_ExitProcessHook(UINT _ExitCode);
	BOOL WINAPI fp_TerminateProcessHook(HANDLE _hProcess, UINT _ExitCode);

	// Ends the process at once with _ExitCode through the saved TerminateProcess (or the system's when nothing is
	// saved), so the framework's own terminations are never reported.
	[[noreturn]] void fg_TerminateProcessSilently(UINT _ExitCode) noexcept;

	// What a fatal report carries: kind (1 from every caller), extra texts (the crash report appends the paths of
	// the files it wrote to it when given), the message and a second text that goes to the end of the crash log.
	struct CFatalReport
	{
		std::int32_t m_Kind = 1;
		NContainer::TCVector<NStr::CStrNonTracked> *m_pExtraTexts = nullptr;
		char const *m_pMessage = "";
		char const *m_pSecondText = "";
	};
	// Writes a crash report for a fatal condition on the calling thread, as if it had written to address 0, and
	// returns; the caller ends the process. Does nothing without a platform object.
	void fg_RaiseFatalReport(CFatalReport const &_Report) noexcept;
}
