/*
 * Redirects a module's KERNEL32 imports of ExitProcess, TerminateProcess and GetModuleHandleExW by
 * rewriting their slots in its import address table. Each replaced address is kept in an atomic
 * for the hooks and fg_TerminateProcessSilently to call. The ExitProcess hook runs module shutdown
 * and, unless the exit was marked quiet, reports and terminates instead of exiting. The
 * TerminateProcess hook reports a termination of the own process before passing it on. Reports go
 * through fg_RaiseFatalReport, which shapes them as an access violation at the caller and hands
 * them to the platform's exception handling.
 */
#include "dravinkel/core/source/platform/ExitInterception.h"

#include "dravinkel/core/source/platform/ModuleLoader.h"
#include "dravinkel/core/source/platform/ModuleState.h"
#include "dravinkel/core/source/platform/SystemWindowsMSVC.h"

#include <atomic>
#include <cstdio>
#include <cstring>

namespace NDvk::NSys
{
	namespace
	{
		constinit CModuleState g_ModuleState;
		std::atomic<FExitProcess> g_pSavedExitProcess{nullptr};
		std::atomic<FTerminateProcess> g_pSavedTerminateProcess{nullptr};

		// Compares byte by byte, folding only ASCII A to Z to lower case by adding 32, so
		// "kernel32.DLL" matches "KERNEL32.dll"; it returns true only when both strings end
		// together.
		bool fg_EqualsNoCase(char const *_pLeft, char const *_pRight) noexcept
		{
			for (;; ++_pLeft, ++_pRight)
			{
				char Left = *_pLeft >= 'A' && *_pLeft <= 'Z' ? char(*_pLeft + 32) : *_pLeft;
				char Right = *_pRight >= 'A' && *_pRight <= 'Z' ? char(*_pRight + 32) : *_pRight;
				if (Left != Right)
					return false;
				if (!Left)
					return true;
			}
		}

		HRESULT fg_LastErrorResult() noexcept
		{
			return HRESULT_FROM_WIN32(GetLastError());
		}

		using FGetModuleHandleEx = BOOL(WINAPI *)(DWORD _Flags, LPCWSTR _pName, HMODULE *o_phModule);
		std::atomic<FGetModuleHandleEx> g_pSavedGetModuleHandleEx{nullptr};

		// A pinned module stays loaded for good. The pin flag is swapped for
		// GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, which returns the handle without changing
		// the reference count; other flags pass through.
		BOOL WINAPI fg_GetModuleHandleExWithoutPin(DWORD _Flags, LPCWSTR _pName, HMODULE *o_phModule)
		{
			if (_Flags & GET_MODULE_HANDLE_EX_FLAG_PIN)
				_Flags = (_Flags & ~DWORD(GET_MODULE_HANDLE_EX_FLAG_PIN)) | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
			return g_pSavedGetModuleHandleEx.load()(_Flags, _pName, o_phModule);
		}

		void fg_RaiseExitReport(char const *_pFunction, UINT _ExitCode) noexcept
		{
			char Message[96];
			snprintf(Message, sizeof(Message), "%s was called with exit code %u", _pFunction, _ExitCode);
			// The report carries an empty list of extra texts.
			NContainer::TCVector<NStr::CStrNonTracked> Files;
			CFatalReport Report;
			Report.m_pMessage = Message;
			Report.m_pExtraTexts = &Files;
			fg_RaiseFatalReport(Report);
		}
	}

	CModuleState &fg_GetModuleState() noexcept
	{
		return g_ModuleState;
	}

	FExitProcess fg_GetSavedExitProcess() noexcept
	{
		return g_pSavedExitProcess.load();
	}

	FTerminateProcess fg_GetSavedTerminateProcess() noexcept
	{
		return g_pSavedTerminateProcess.load();
	}

	// Replaces a by-name import from the module's first KERNEL32.dll descriptor. It walks the name
	// thunks and address thunks in step, skips ordinal imports, and rewrites the matching address
	// slot. A missing signature, import table, descriptor, thunk array or name returns its own
	// HRESULT before anything changes.
	HRESULT fp_PatchExitFunctions(HMODULE _hModule, char const *_pFunctionName, void *_pReplacement, void **o_ppPrevious)
	{
		auto *pBase = reinterpret_cast<std::uint8_t *>(_hModule);
		auto *pDos = reinterpret_cast<IMAGE_DOS_HEADER *>(pBase);
		auto *pNt = reinterpret_cast<IMAGE_NT_HEADERS *>(pBase + pDos->e_lfanew);
		if (pDos->e_magic != IMAGE_DOS_SIGNATURE || pNt->Signature != IMAGE_NT_SIGNATURE)
			return HRESULT(0x800700C1);
		IMAGE_DATA_DIRECTORY const &Imports = pNt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
		if (!Imports.VirtualAddress)
			return HRESULT(0x8007007E);
		auto *pDescriptor = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR *>(pBase + Imports.VirtualAddress);
		for (;; ++pDescriptor)
		{
			if (!pDescriptor->Name)
				return HRESULT(0x8007007E);
			if (fg_EqualsNoCase(reinterpret_cast<char const *>(pBase + pDescriptor->Name), "KERNEL32.dll"))
				break;
		}
		if (!pDescriptor->FirstThunk || !pDescriptor->OriginalFirstThunk)
			return HRESULT(0x80070057);
		auto *pNames = reinterpret_cast<IMAGE_THUNK_DATA *>(pBase + pDescriptor->OriginalFirstThunk);
		auto *pAddresses = reinterpret_cast<IMAGE_THUNK_DATA *>(pBase + pDescriptor->FirstThunk);
		for (;; ++pNames, ++pAddresses)
		{
			if (!pNames->u1.AddressOfData)
				return HRESULT(0x8007007F);
			if (IMAGE_SNAP_BY_ORDINAL(pNames->u1.Ordinal))
				continue;
			auto *pByName = reinterpret_cast<IMAGE_IMPORT_BY_NAME *>(pBase + pNames->u1.AddressOfData);
			if (fg_EqualsNoCase(reinterpret_cast<char const *>(pByName->Name), _pFunctionName))
				break;
		}
		MEMORY_BASIC_INFORMATION Region;
		if (!VirtualQuery(&pAddresses->u1.Function, &Region, sizeof(Region)))
			return fg_LastErrorResult();
		DWORD OldProtection;
		// The whole region holding the slot is made writable for the write and then given back its
		// old protection; the previous address is handed out only after this change succeeded.
		if (!VirtualProtect(Region.BaseAddress, Region.RegionSize, PAGE_EXECUTE_READWRITE, &OldProtection))
			return fg_LastErrorResult();
		*o_ppPrevious = reinterpret_cast<void *>(pAddresses->u1.Function);
		pAddresses->u1.Function = reinterpret_cast<ULONGLONG>(_pReplacement);
		DWORD Ignored;
		if (!VirtualProtect(Region.BaseAddress, Region.RegionSize, OldProtection, &Ignored))
			return fg_LastErrorResult();
		return S_OK;
	}

	HRESULT fg_UnpinModuleHandleRequests(HMODULE _hModule)
	{
		void *pPrevious = nullptr;
		HRESULT Result = fp_PatchExitFunctions(_hModule, "GetModuleHandleExW", reinterpret_cast<void *>(&fg_GetModuleHandleExWithoutPin), &pPrevious);
		// The saved address is only replaced when the patch succeeded.
		if (Result == S_OK)
			g_pSavedGetModuleHandleEx = reinterpret_cast<FGetModuleHandleEx>(pPrevious);
		return Result;
	}

	void fp_InterceptExitFunctions(HMODULE _hModule)
	{
		void *pPrevious = nullptr;
		// Each import is patched on its own; one that fails leaves its saved address null.
		if (fp_PatchExitFunctions(_hModule, "ExitProcess", reinterpret_cast<void *>(&fp_ExitProcessHook), &pPrevious) == S_OK)
			g_pSavedExitProcess.store(reinterpret_cast<FExitProcess>(pPrevious));
		pPrevious = nullptr;
		if (fp_PatchExitFunctions(_hModule, "TerminateProcess", reinterpret_cast<void *>(&fp_TerminateProcessHook), &pPrevious) == S_OK)
			g_pSavedTerminateProcess.store(reinterpret_cast<FTerminateProcess>(pPrevious));
	}

	void fg_TerminateProcessSilently(UINT _ExitCode) noexcept
	{
		// The saved original is called rather than the import, so fp_TerminateProcessHook cannot
		// run and raise a second report; without one the plain call is used.
		FTerminateProcess pTerminate = g_pSavedTerminateProcess.load();
		if (pTerminate)
			pTerminate(GetCurrentProcess(), _ExitCode);
		else
			TerminateProcess(GetCurrentProcess(), _ExitCode);
		// TerminateProcess on the own process does not return; should it, nothing may run on.
		for (;;)
			Sleep(INFINITE);
	}

	void WINAPI fp_ExitProcessHook(UINT _ExitCode)
	{
		// Module shutdown runs first. Unless the exit was marked quiet, it is reported and ended
		// through TerminateProcess with the same code, so the saved ExitProcess is reached only
		// for a quiet exit.
		fg_RunModuleShutdown();
		if (!g_ModuleState.m_bExitQuiet.load())
		{
			fg_RaiseExitReport("ExitProcess", _ExitCode);
			fg_TerminateProcessSilently(_ExitCode);
		}
		FExitProcess pExit = g_pSavedExitProcess.load();
		if (pExit)
			pExit(_ExitCode);
		ExitProcess(_ExitCode);
	}

	BOOL WINAPI fp_TerminateProcessHook(HANDLE _hProcess, UINT _ExitCode)
	{
		// Only the pseudo-handle of the calling process is reported; any other handle passes
		// straight on.
		if (_hProcess == GetCurrentProcess())
			fg_RaiseExitReport("TerminateProcess", _ExitCode);
		FTerminateProcess pTerminate = g_pSavedTerminateProcess.load();
		return pTerminate ? pTerminate(_hProcess, _ExitCode) : TerminateProcess(_hProcess, _ExitCode);
	}

	void fg_RaiseFatalReport(CFatalReport const &_Report) noexcept
	{
		CSystemWindowsMSVC *pPlatform = CSystemWindowsMSVC::fs_Get();
		// Without a platform instance the report is dropped and the caller goes on.
		if (!pPlatform)
			return;
		// The report reads as a write to address 0 at this point, as if that write had faulted here.
		CONTEXT Context;
		RtlCaptureContext(&Context);
		EXCEPTION_RECORD Record = {};
		Record.ExceptionCode = EXCEPTION_ACCESS_VIOLATION;
		Record.ExceptionAddress = reinterpret_cast<void *>(Context.Rip);
		Record.NumberParameters = 2;
		// ExceptionInformation[0] = 1 marks a write and [1] gives the address 0, as in a system
		// access-violation record.
		Record.ExceptionInformation[0] = 1;
		Record.ExceptionInformation[1] = 0;
		EXCEPTION_POINTERS Pointers = {&Record, &Context};
		pPlatform->f_HandleException(&Pointers, _Report.m_pMessage, _Report.m_pSecondText, _Report.m_pExtraTexts, std::uint32_t(_Report.m_Kind));
	}
}
