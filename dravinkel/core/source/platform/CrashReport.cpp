// Crash reports: the crash entry, the report writer with its dumps, crash log and crash message.
#include "dravinkel/core/source/platform/SystemWindowsMSVC.h"

#include "dravinkel/core/source/Exception.h"
#include "dravinkel/core/source/platform/CrashText.h"
#include "dravinkel/core/source/platform/ExitInterception.h"
#include "dravinkel/core/source/platform/ModuleState.h"
#include "dravinkel/core/source/platform/OperatingSystem.h"
#include "dravinkel/core/source/platform/PlatformSupportThreadBody.h"

#include <dbghelp.h>
#include <shlobj.h>
#include <unwind.h>

#include <cstring>
#include <cwchar>
#include <exception>
#include <initializer_list>
#include <typeinfo>

namespace NDvk::NSys
{
	namespace
	{
		// The instance the crash entry points reach: set by the constructor, cleared by the
		// destructor only when it still points at that instance, and returned by fs_Get to the
		// exception filter and the dump thread.
		CSystemWindowsMSVC *g_pPlatform = nullptr;

		// The report in progress: one at a time per module under the crash lock, kept off the crashing thread's
		// stack (a stack overflow leaves it almost none).
		CSystemWindowsMSVC::CCrashContext g_CrashContext;
		// Threads inside the report path: a fault on one of them is a fault while writing the report.
		std::atomic<DWORD> g_ReportingThreadId{0};
		// Set by fg_DumpThreadWorker for as long as it writes a report, so that f_HandleException
		// can tell a fault on the dump thread from a new crash.
		std::atomic<DWORD> g_DumpThreadId{0};
		// Made by the first constructor and bound to g_CrashContext; fg_StartDumpExceptionsThread
		// starts nothing for any other context.
		CNamedThreadBody *g_pDumpThreadBody = nullptr;

		// The capacity, in wide characters, of every path buffer in this file. A join or module
		// lookup that would exceed it fails instead of truncating.
		constexpr umint gc_MaxPath = 1024;

		// Appends _pSecond to the directory in o_pPath (with one "\" between); false when it does not fit.
		bool fg_JoinPath(wchar_t *o_pPath, wchar_t const *_pSecond) noexcept
		{
			// The +2 leaves room for one separator and the terminator: joining "C:\d" (4) and "x"
			// (1) needs 7 characters. An empty directory takes _pSecond as it is, and an empty
			// _pSecond leaves the path unchanged.
			umint Length = wcslen(o_pPath);
			umint SecondLength = wcslen(_pSecond);
			if (Length + SecondLength + 2 > gc_MaxPath)
				return false;
			if (Length == 0)
			{
				wcscpy(o_pPath, _pSecond);
				return true;
			}
			if (SecondLength == 0)
				return true;
			// No separator is added when the directory already ends in one, so "C:\" and
			// "CrashDumps" give "C:\CrashDumps".
			if (o_pPath[Length - 1] != L'\\' && o_pPath[Length - 1] != L'/')
				o_pPath[Length++] = L'\\';
			wcscpy(o_pPath + Length, _pSecond);
			return true;
		}

		// fg_CreateDirectoryPath splits only on backslashes, so a path taken from the environment
		// is converted before any level is created.
		void fg_ToBackslashes(wchar_t *io_pPath) noexcept
		{
			for (; *io_pPath; ++io_pPath)
			{
				if (*io_pPath == L'/')
					*io_pPath = L'\\';
			}
		}

		// Creates a directory together with its missing parents.
		void fg_CreateDirectoryPath(wchar_t const *_pPath) noexcept
		{
			wchar_t Partial[gc_MaxPath];
			umint Length = wcslen(_pPath);
			if (Length >= gc_MaxPath)
				return;
			// Each prefix that ends before a backslash is created in turn from the root down, and
			// at i == Length the whole path. For "C:\a\b" that is "C:\a", then "C:\a\b". A
			// backslash after a colon or another backslash is skipped, so "C:" and the empty start
			// of "\\server" are not tried. Failures such as an existing directory are ignored, and
			// the writable probe decides.
			for (umint i = 0; i <= Length; ++i)
			{
				if (i == Length || ((_pPath[i] == L'\\') && i > 0 && _pPath[i - 1] != L':' && _pPath[i - 1] != L'\\'))
				{
					std::wmemcpy(Partial, _pPath, i);
					Partial[i] = 0;
					CreateDirectoryW(Partial, nullptr);
				}
			}
		}

		// Whether files can be created and removed in the directory (made when missing): a probe file that
		// deletes itself.
		bool fg_IsDirectoryWritable(wchar_t const *_pDirectory, std::uint32_t _Random) noexcept
		{
			if (!*_pDirectory)
				return false;
			fg_CreateDirectoryPath(_pDirectory);
			wchar_t Probe[gc_MaxPath];
			wcscpy(Probe, _pDirectory);
			wchar_t Name[64];
			// The random value and the process id keep probes from different runs or processes
			// apart. CREATE_NEW fails rather than opening an existing file, and delete-on-close
			// removes the probe when the handle closes.
			swprintf(Name, 64, L"TestAccessRights.%08x.%lu", _Random, GetCurrentProcessId());
			if (!fg_JoinPath(Probe, Name))
				return false;
			HANDLE hFile = CreateFileW(Probe, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
			if (hFile == INVALID_HANDLE_VALUE)
				return false;
			CloseHandle(hFile);
			return true;
		}

		// The program's directory.
		bool fg_GetProgramDirectory(wchar_t *o_pPath) noexcept
		{
			// GetModuleFileNameW returns the full buffer size when it truncates, so a length of
			// gc_MaxPath or more counts as failure.
			DWORD Length = GetModuleFileNameW(nullptr, o_pPath, DWORD(gc_MaxPath));
			if (Length == 0 || Length >= gc_MaxPath)
				return false;
			// The path is cut at its last backslash to leave the directory. Without a backslash
			// the whole name is kept.
			wchar_t *pSlash = wcsrchr(o_pPath, L'\\');
			if (pSlash)
				*pSlash = 0;
			return true;
		}

		// The local application-data folder followed by the program's file name without extension, cut before
		// its last "_x".
		bool fg_GetAppDataDirectory(wchar_t *o_pPath) noexcept
		{
			wchar_t Program[gc_MaxPath];
			DWORD Length = GetModuleFileNameW(nullptr, Program, DWORD(gc_MaxPath));
			if (Length == 0 || Length >= gc_MaxPath)
				return false;
			wchar_t *pName = wcsrchr(Program, L'\\');
			pName = pName ? pName + 1 : Program;
			if (wchar_t *pDot = wcsrchr(pName, L'.'))
				*pDot = 0;
			wchar_t *pCut = nullptr;
			// Each match moves pCut, so the cut is at the last "_x". "Tool_x64.exe" becomes
			// "Tool_x64" once the extension goes, then "Tool". A name without "_x" stays whole.
			for (wchar_t *pFind = pName; (pFind = wcsstr(pFind, L"_x")); ++pFind)
				pCut = pFind;
			if (pCut)
				*pCut = 0;
			// SHGetFolderPathW takes a MAX_PATH buffer. The folder is copied into o_pPath and then
			// joined with the trimmed program name.
			wchar_t Folder[MAX_PATH];
			if (SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, Folder) != S_OK)
				return false;
			wcscpy(o_pPath, Folder);
			return fg_JoinPath(o_pPath, pName);
		}

		// The first writable crash-dump directory: "DravinkelCrashDumpDir", "CrashDumps" beside the program,
		// "CrashDumps" in the application-data folder.
		bool fg_FindCrashDumpDirectory(wchar_t *o_pPath, std::uint32_t _Random) noexcept
		{
			// The variable is skipped both when it is unset (0) and when it is too long, because
			// then the returned length is the size it would need. The three candidates are tried
			// in order, and the first one that passes the write probe wins.
			DWORD Length = GetEnvironmentVariableW(L"DravinkelCrashDumpDir", o_pPath, DWORD(gc_MaxPath));
			if (Length > 0 && Length < gc_MaxPath)
			{
				fg_ToBackslashes(o_pPath);
				if (fg_IsDirectoryWritable(o_pPath, _Random))
					return true;
			}
			if (fg_GetProgramDirectory(o_pPath) && fg_JoinPath(o_pPath, L"CrashDumps") && fg_IsDirectoryWritable(o_pPath, _Random))
				return true;
			if (fg_GetAppDataDirectory(o_pPath) && fg_JoinPath(o_pPath, L"CrashDumps") && fg_IsDirectoryWritable(o_pPath, _Random))
				return true;
			// On failure the path is left empty, so no stale candidate reaches the caller.
			o_pPath[0] = 0;
			return false;
		}

		// "<directory>\<prefix>_YYYY-MM-DD_hh.mm.ss.mmm.<random>.<extension>"
		void fg_MakeReportPath(wchar_t *o_pPath, wchar_t const *_pDirectory, wchar_t const *_pPrefix, SYSTEMTIME const &_Time,
			std::uint32_t _Random, wchar_t const *_pExtension) noexcept
		{
			wchar_t Name[128];
			// Milliseconds are clamped to 999 to keep the field three digits wide. The three files
			// of one report share the time and the random value, so their names differ only in
			// prefix and extension. A name that does not fit leaves the path empty.
			swprintf(Name, 128, L"%ls_%u-%02u-%02u_%02u.%02u.%02u.%03u.%08x.%ls", _pPrefix, unsigned(_Time.wYear), unsigned(_Time.wMonth),
				unsigned(_Time.wDay), unsigned(_Time.wHour), unsigned(_Time.wMinute), unsigned(_Time.wSecond),
				unsigned(_Time.wMilliseconds > 999 ? 999 : _Time.wMilliseconds), _Random, _pExtension);
			wcscpy(o_pPath, _pDirectory);
			if (!fg_JoinPath(o_pPath, Name))
				o_pPath[0] = 0;
		}

		// Writes UTF-8 to the standard error: a console gets UTF-16, anything else the bytes. Nothing allocates.
		void fg_WriteStandardError(char const *_pText, mint _Length) noexcept
		{
			// Pieces are at most 2047 bytes, so each console piece converts into the
			// 2048-character buffer. GetConsoleMode succeeds only for a console, so redirected
			// output receives the raw bytes. Writing stops at the first failure.
			HANDLE hError = GetStdHandle(STD_ERROR_HANDLE);
			if (!hError || hError == INVALID_HANDLE_VALUE)
				return;
			DWORD Mode;
			bool bConsole = GetFileType(hError) == FILE_TYPE_CHAR && GetConsoleMode(hError, &Mode);
			while (_Length > 0)
			{
				int Piece = _Length > 2047 ? 2047 : int(_Length);
				if (bConsole)
				{
					wchar_t Wide[2048];
					int nWide = MultiByteToWideChar(CP_UTF8, 0, _pText, Piece, Wide, 2048);
					DWORD Written;
					if (nWide <= 0 || !WriteConsoleW(hError, Wide, DWORD(nWide), &Written, nullptr))
						return;
				}
				else
				{
					DWORD Written;
					if (!WriteFile(hError, _pText, DWORD(Piece), &Written, nullptr))
						return;
				}
				_pText += Piece;
				_Length -= Piece;
			}
		}

		// Convenience form for zero-terminated text.
		void fg_WriteStandardError(char const *_pText) noexcept
		{
			fg_WriteStandardError(_pText, mint(std::strlen(_pText)));
		}

		// The last resort when no report can be written: one line on the standard error and in the debugger's
		// output.
		void fg_WriteEmergencyLine(char const *_pReason, EXCEPTION_RECORD const *_pRecord) noexcept
		{
			// The line is built on the stack, and snprintf cuts a longer reason off at 512 bytes.
			char Line[512];
			if (_pRecord)
				snprintf(Line, sizeof(Line), "Unhandled exception 0x%08lx at address 0x%016llx: %s\r\n", _pRecord->ExceptionCode,
					(unsigned long long)umint(_pRecord->ExceptionAddress), _pReason);
			else
				snprintf(Line, sizeof(Line), "Unhandled exception: %s\r\n", _pReason);
			fg_WriteStandardError(Line);
			OutputDebugStringA(Line);
		}

		// The line, then the end of the process with the crash exit code.
		[[noreturn]] void fg_EmergencyExit(char const *_pReason, EXCEPTION_RECORD const *_pRecord) noexcept
		{
			fg_WriteEmergencyLine(_pReason, _pRecord);
			fg_TerminateProcessSilently(mc_CrashExitCode);
		}

		// Turns CR, LF and CRLF each into one CRLF: "a\rb\nc\r\n" becomes "a\r\nb\r\nc\r\n".
		void fg_AddNormalizedLineEnds(CCrashText &o_Text, char const *_pText) noexcept
		{
			for (char const *pChar = _pText; *pChar; ++pChar)
			{
				if (*pChar == '\r')
				{
					o_Text.f_Add("\r\n", 2);
					if (pChar[1] == '\n')
						++pChar;
				}
				else if (*pChar == '\n')
					o_Text.f_Add("\r\n", 2);
				else
					o_Text.f_Add(pChar, 1);
			}
		}

		// Whether the whole range can be read.
		bool fg_IsReadable(void const *_pAddress, umint _Size) noexcept
		{
			// Walks the range one VirtualQuery region at a time. Each region must be committed,
			// carry no guard or no-access flag, and have one of the readable protections. The next
			// query starts at the end of the current region. A zero size returns true without any
			// query.
			umint Address = umint(_pAddress);
			umint End = Address + _Size;
			while (Address < End)
			{
				MEMORY_BASIC_INFORMATION Info;
				if (!VirtualQuery(reinterpret_cast<void const *>(Address), &Info, sizeof(Info)) || Info.State != MEM_COMMIT
					|| (Info.Protect & (PAGE_NOACCESS | PAGE_GUARD)) || !(Info.Protect & (PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY
						| PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY)))
					return false;
				Address = umint(Info.BaseAddress) + Info.RegionSize;
			}
			return true;
		}

		// The base name of the module holding an address and the address's offset in it; false when none does.
		bool fg_GetModuleOfAddress(umint _Address, char *o_pName, umint _NameSize, umint &o_Offset) noexcept
		{
			// With UNCHANGED_REFCOUNT no reference is taken, so nothing has to be released. The
			// module handle is its load address, so the offset is the address minus the handle.
			HMODULE hModule = nullptr;
			if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
					reinterpret_cast<LPCWSTR>(_Address), &hModule) || !hModule)
				return false;
			wchar_t Path[gc_MaxPath];
			DWORD Length = GetModuleFileNameW(hModule, Path, DWORD(gc_MaxPath));
			if (Length == 0 || Length >= gc_MaxPath)
				return false;
			wchar_t *pName = wcsrchr(Path, L'\\');
			pName = pName ? pName + 1 : Path;
			if (WideCharToMultiByte(CP_UTF8, 0, pName, -1, o_pName, int(_NameSize), nullptr, nullptr) <= 0)
				return false;
			o_Offset = _Address - umint(hModule);
			return true;
		}

		// Names for the fixed exception codes. Access violations are handled before this because
		// they carry an address, and nullptr sends the caller on to the thrown-object checks.
		char const *fg_GetExceptionName(DWORD _Code) noexcept
		{
			switch (_Code)
			{
			case 0x80000002: return "Datatype misalignment";
			case 0x80000003: return "Breakpoint";
			case 0x80000004: return "Single step";
			case 0xC0000006: return "In page error";
			case 0xC000001D: return "Illegal instruction";
			case 0xC0000025: return "Noncontinuable exception";
			case 0xC0000026: return "Invalid disposition";
			case 0xC000008C: return "Array bounds exceeded";
			case 0xC000008D: return "Float denormal operand";
			case 0xC000008E: return "Float divide by zero";
			case 0xC000008F: return "Float inexact result";
			case 0xC0000090: return "Float invalid operation";
			case 0xC0000091: return "Float overflow";
			case 0xC0000092: return "Float stack check";
			case 0xC0000093: return "Float underflow";
			case 0xC0000094: return "Integer divide by zero";
			case 0xC0000095: return "Integer overflow";
			case 0xC0000096: return "Priviledged instruction";
			case 0xC00000FD: return "Stack overflow";
			default: return nullptr;
			}
		}

		// The message of a framework exception without allocating: inline, or one of the message strings.
		char const *fg_GetExceptionMessage(NException::CExceptionBase const &_Exception) noexcept
		{
			// The inline buffer comes first, then the untracked string, then the tracked one. With
			// none, an empty string is returned, so callers can always append the result.
			if (_Exception.m_Message[0])
				return _Exception.m_Message;
			if (_Exception.m_pMessageNonTracked)
				return _Exception.m_pMessageNonTracked->f_GetStr();
			if (_Exception.m_pMessage)
				return _Exception.m_pMessage->f_GetStr();
			return "";
		}

		// The text of a std::exception thrown with this build's compiler: the thrown type sits in the compiler's
		// exception header, ten words before the unwinder's header.
		char const *fg_GetStandardExceptionText(EXCEPTION_RECORD const &_Record) noexcept
		{
			// Only GCC-style records qualify: their first parameter points at the unwinder's
			// header. Both the slot holding the type_info pointer and the type_info object itself
			// (two words) are checked as readable before use. __do_catch then tests whether the
			// thrown type converts to std::exception and adjusts pObject to that base.
			if (_Record.ExceptionCode != mc_GccExceptionCode || _Record.NumberParameters < 1 || !_Record.ExceptionInformation[0])
				return nullptr;
			auto const *pHeader = reinterpret_cast<std::type_info const *const *>(_Record.ExceptionInformation[0]) - 10;
			if (!fg_IsReadable(pHeader, sizeof(void *)) || !*pHeader || !fg_IsReadable(*pHeader, 2 * sizeof(void *)))
				return nullptr;
			void *pObject = fg_GetThrownObject(&_Record);
			if (!typeid(std::exception).__do_catch(*pHeader, &pObject, 1))
				return nullptr;
			try
			{
				return static_cast<std::exception const *>(pObject)->what();
			}
			catch (...)
			{
				return nullptr;
			}
		}

		// The checks run in a fixed order. First an access violation, where parameter 0 selects
		// the read text when zero and the write text otherwise, and parameter 1 is the address.
		// Then named codes. Then a framework exception, recognised by mc_ExceptionTag in its first
		// 32 bits once the object is readable. Last, the raw code with any std::exception text.
		void fg_AddExceptionType(CCrashText &o_Text, EXCEPTION_RECORD const &_Record) noexcept
		{
			if (_Record.ExceptionCode == EXCEPTION_ACCESS_VIOLATION && _Record.NumberParameters >= 2)
			{
				o_Text.f_Add(_Record.ExceptionInformation[0] == 0 ? "Access violation trying to read to address: 0x"
																   : "Access violation trying to write to address: 0x");
				o_Text.f_AddHex(_Record.ExceptionInformation[1], 16);
				return;
			}
			if (char const *pName = fg_GetExceptionName(_Record.ExceptionCode))
			{
				o_Text.f_Add(pName);
				return;
			}
			void const *pObject = fg_GetThrownObject(&_Record);
			if (pObject && fg_IsReadable(pObject, sizeof(NException::CExceptionBase))
				&& *static_cast<std::uint32_t const *>(pObject) == NException::mc_ExceptionTag)
			{
				auto const &Exception = *static_cast<NException::CExceptionBase const *>(pObject);
				o_Text.f_Add(Exception.m_pTypeName).f_Add(" in ").f_Add(Exception.m_pFunction).f_Add("\r\n");
				o_Text.f_Add(Exception.m_pFile).f_Add("(").f_AddDecimalSigned(Exception.m_Line).f_Add("): ");
				o_Text.f_Add(fg_GetExceptionMessage(Exception));
				return;
			}
			o_Text.f_Add("Unknown (").f_AddHex(_Record.ExceptionCode, 8).f_Add(")");
			if (char const *pWhat = fg_GetStandardExceptionText(_Record))
				o_Text.f_Add("\r\nUncaught C++ exception: ").f_Add(pWhat);
		}

		// One register and what follows it on the line.
		struct CRegister
		{
			// m_pAfter is the separator: a space keeps the next register on the same row, and
			// "\r\n" ends the row.
			char const *m_pName;
			umint m_Value;
			char const *m_pAfter;
		};

		// Prints the title, then each register as name=0x with 16 hex digits followed by its
		// separator, then a blank line.
		void fg_AddRegisterBlock(CCrashText &o_Text, char const *_pTitle, std::initializer_list<CRegister> _Registers) noexcept
		{
			o_Text.f_Add(_pTitle);
			for (CRegister const &Register : _Registers)
				o_Text.f_Add(Register.m_pName).f_Add("=0x").f_AddHex(Register.m_Value, 16).f_Add(Register.m_pAfter);
			o_Text.f_Add("\r\n\r\n");
		}

		void fg_AddRegisters(CCrashText &o_Text, CONTEXT const &_Context) noexcept
		{
			// Every bit of a part must be set, not just one of them, for its block to be printed.
			auto fHas = [&](DWORD _Part) { return (_Context.ContextFlags & _Part) == _Part; };
			CONTEXT const &C = _Context;
			if (fHas(CONTEXT_INTEGER))
			{
				fg_AddRegisterBlock(o_Text, "Integer registers:\r\n",
					{{"rdi", C.Rdi, " "}, {"rsi", C.Rsi, " "}, {"rax", C.Rax, "\r\n"}, {"rbx", C.Rbx, " "}, {"rcx", C.Rcx, " "},
						{"rdx", C.Rdx, "\r\n"}, {"r8", C.R8, "  "}, {"r9", C.R9, "  "}, {"r10", C.R10, "\r\n"}, {"r11", C.R11, " "},
						{"r12", C.R12, " "}, {"r13", C.R13, "\r\n"}, {"r14", C.R14, " "}, {"r15", C.R15, ""}});
			}
			if (fHas(CONTEXT_CONTROL))
			{
				fg_AddRegisterBlock(o_Text, "Control registers:\r\n",
					{{"rip", C.Rip, " "}, {"rbp", C.Rbp, " "}, {"rsp", C.Rsp, "\r\n"}, {"cs", C.SegCs, " "}, {"ds", C.SegDs, " "},
						{"es", C.SegEs, "\r\n"}, {"fs", C.SegFs, " "}, {"gs", C.SegGs, " "}, {"ss", C.SegSs, "\r\n"}, {"EFlags", C.EFlags, ""}});
			}
			if (fHas(CONTEXT_DEBUG_REGISTERS))
			{
				fg_AddRegisterBlock(o_Text, "Debug registers:\r\n",
					{{"Dr0", C.Dr0, " "}, {"Dr1", C.Dr1, " "}, {"Dr2", C.Dr2, "\r\n"}, {"Dr3", C.Dr3, " "}, {"Dr6", C.Dr6, " "}, {"Dr7", C.Dr7, ""}});
			}
			if (fHas(CONTEXT_FLOATING_POINT))
			{
				// MXCSR comes first, then the 16 XMM registers read as consecutive M128A values
				// from Xmm0, then the 26 VectorRegister entries. Each value is printed as its high
				// 64 bits, then its low 64 bits.
				o_Text.f_Add("Floating point registers:\r\nMXCSR=0x").f_AddHex(_Context.MxCsr, 16).f_Add("\r\n");
				auto fAdd128 = [&](char const *_pPrefix, int _Index, M128A const &_Value) {
					o_Text.f_Add(_pPrefix).f_AddDecimal(umint(_Index)).f_Add("=0x").f_AddHex(umint(_Value.High), 16);
					o_Text.f_Add(" 0x").f_AddHex(_Value.Low, 16).f_Add("\r\n");
				};
				M128A const *pXmm = &_Context.Xmm0;
				for (int i = 0; i < 16; ++i)
					fAdd128("Xmm", i, pXmm[i]);
				for (int i = 0; i < 26; ++i)
					fAdd128("Vec", i, _Context.VectorRegister[i]);
				o_Text.f_Add("\r\n");
			}
		}

		// One frame line: symbol, else module and offset, else the address alone.
		void fg_AddFrame(CCrashText &o_Text, CSystemWindowsMSVC::CSymbolEngine *_pSymbols, umint _Address, umint _Frame) noexcept
		{
			// A resolved symbol gives "module!name" and "file:line", and must be handed back with
			// f_Release. Without one, the loader's module and offset are printed when the address
			// lies in a module. Every frame ends with its stack pointer and a blank line.
			CSystemWindowsMSVC::CSymbolEngine::CSymbol *pSymbol = _pSymbols ? _pSymbols->f_Resolve(_Address) : nullptr;
			o_Text.f_Add("0x").f_AddHex(_Address, 16);
			if (pSymbol)
			{
				o_Text.f_Add(" ").f_Add(pSymbol->m_pModule).f_Add("!").f_Add(pSymbol->m_pName).f_Add("\r\n");
				o_Text.f_Add(pSymbol->m_pFile).f_Add(":").f_AddDecimal(pSymbol->m_Line).f_Add("\r\n");
				_pSymbols->f_Release(pSymbol);
			}
			else
			{
				char Module[260];
				umint Offset;
				if (fg_GetModuleOfAddress(_Address, Module, sizeof(Module), Offset))
					o_Text.f_Add(" ").f_Add(Module).f_Add("+0x").f_AddHex(Offset, 1);
				o_Text.f_Add("\r\n");
			}
			o_Text.f_Add("StackFrame: 0x").f_AddHex(_Frame, 16).f_Add("\r\n\r\n");
		}

		// Walks the crashing thread's stack with the unwind tables of its modules (x64 code keeps no frame-pointer
		// chain), from the exception address, while the frames lie inside the thread's stack.
		void fg_AddStackTrace(CCrashText &o_Text, CSystemWindowsMSVC::CSymbolEngine *_pSymbols, EXCEPTION_POINTERS const &_Pointers,
			umint _StackLimit, umint _StackBase) noexcept
		{
			// The context is copied, so unwinding leaves the exception's own context intact for a
			// possible resume. The first frame shows the exception address and later frames the
			// unwound Rip. The walk stops after 1024 frames, at a zero Rip, or when Rsp leaves the
			// stack.
			o_Text.f_Add("StackTrace: \r\n");
			CONTEXT Context = *_Pointers.ContextRecord;
			umint Address = umint(_Pointers.ExceptionRecord->ExceptionAddress);
			// A whole 8-byte slot must fit below the base: with limit 0x1000 and base 0x3000,
			// 0x2ff8 is inside and 0x2ffc is not.
			auto fInStack = [&](umint _Pointer) { return _Pointer >= _StackLimit && _Pointer + 8 <= _StackBase; };
			for (int iFrame = 0; iFrame < 1024; ++iFrame)
			{
				fg_AddFrame(o_Text, _pSymbols, iFrame == 0 ? Address : Context.Rip, Context.Rsp);
				if (!fInStack(Context.Rsp))
					break;
				DWORD64 ImageBase = 0;
				// The function's unwind data lets RtlVirtualUnwind restore the caller's registers
				// into Context, including Rip and Rsp.
				PRUNTIME_FUNCTION pFunction = RtlLookupFunctionEntry(Context.Rip, &ImageBase, nullptr);
				if (pFunction)
				{
					void *pHandlerData = nullptr;
					DWORD64 EstablisherFrame = 0;
					RtlVirtualUnwind(UNW_FLAG_NHANDLER, ImageBase, Context.Rip, pFunction, &Context, &pHandlerData, &EstablisherFrame, nullptr);
				}
				else
				{
					// A leaf function: the return address is on top of the stack.
					Context.Rip = *reinterpret_cast<DWORD64 const *>(Context.Rsp);
					Context.Rsp += 8;
				}
				if (Context.Rip == 0 || !fInStack(Context.Rsp))
					break;
			}
		}

		// The whole committed stack of the crashing thread, 32 bytes a line.
		void fg_AddStackMemory(CCrashText &o_Text, umint _StackLimit, umint _StackBase) noexcept
		{
			// The whole range is checked once, and an empty or inverted range prints nothing. Each
			// line covers 32 bytes as four 64-bit words. A shorter last line ends in 4-, 2- and
			// 1-byte pieces: 12 bytes print one 8-byte word, then one 4-byte word.
			if (_StackBase <= _StackLimit || !fg_IsReadable(reinterpret_cast<void const *>(_StackLimit), _StackBase - _StackLimit))
				return;
			for (umint Line = _StackLimit; Line < _StackBase; Line += 32)
			{
				o_Text.f_Add("0x").f_AddHex(Line, 16).f_Add(": ");
				umint End = Line + 32 < _StackBase ? Line + 32 : _StackBase;
				umint Address = Line;
				for (; Address + 8 <= End; Address += 8)
					o_Text.f_AddHex(*reinterpret_cast<std::uint64_t const *>(Address), 16).f_Add(" ");
				if (Address + 4 <= End)
					o_Text.f_AddHex(*reinterpret_cast<std::uint32_t const *>(Address), 8), Address += 4;
				if (Address + 2 <= End)
					o_Text.f_AddHex(*reinterpret_cast<std::uint16_t const *>(Address), 4), Address += 2;
				if (Address < End)
					o_Text.f_AddHex(*reinterpret_cast<std::uint8_t const *>(Address), 2);
				o_Text.f_Add("\r\n");
			}
		}

		// CREATE_ALWAYS replaces any existing file. Pieces are at most 1 MiB to fit WriteFile's
		// DWORD count, and a short write counts as failure. On any failure the partial file is
		// deleted, so no truncated log remains.
		bool fg_WriteWholeFile(wchar_t const *_pPath, char const *_pData, mint _Length) noexcept
		{
			HANDLE hFile = CreateFileW(_pPath, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
			if (hFile == INVALID_HANDLE_VALUE)
				return false;
			bool bOk = true;
			while (bOk && _Length > 0)
			{
				DWORD Piece = _Length > 0x100000 ? 0x100000 : DWORD(_Length);
				DWORD Written = 0;
				bOk = WriteFile(hFile, _pData, Piece, &Written, nullptr) && Written == Piece;
				_pData += Piece;
				_Length -= Piece;
			}
			bOk = CloseHandle(hFile) && bOk;
			if (!bOk)
				DeleteFileW(_pPath);
			return bOk;
		}

		// The system text comes in the default language, with trailing CR, LF and spaces trimmed.
		// When the system has no text, the code is printed in hex.
		void fg_AddSystemError(CCrashText &o_Text, DWORD _Error) noexcept
		{
			wchar_t Message[512];
			DWORD Length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, _Error, 0, Message, 512, nullptr);
			while (Length > 0 && (Message[Length - 1] == L'\n' || Message[Length - 1] == L'\r' || Message[Length - 1] == L' '))
				Message[--Length] = 0;
			if (Length)
				o_Text.f_AddWide(Message);
			else
				o_Text.f_Add("0x").f_AddHex(_Error, 8);
		}

		// Runs only when the caller asked for the list. Three bytes per wide character cover the
		// UTF-8 form of any path of gc_MaxPath characters. A failed insert is swallowed, so the
		// report goes on without that entry.
		void fg_AddWrittenFile(NContainer::TCVector<NStr::CStrNonTracked> *_pFiles, wchar_t const *_pPath) noexcept
		{
			if (!_pFiles)
				return;
			char Path[gc_MaxPath * 3];
			if (WideCharToMultiByte(CP_UTF8, 0, _pPath, -1, Path, int(sizeof(Path)), nullptr, nullptr) <= 0)
				return;
			try
			{
				_pFiles->f_Insert(NStr::CStrNonTracked(Path));
			}
			catch (...)
			{
			}
		}

		using FMiniDumpWriteDump = BOOL(WINAPI *)(HANDLE, DWORD, HANDLE, MINIDUMP_TYPE, PMINIDUMP_EXCEPTION_INFORMATION,
			PMINIDUMP_USER_STREAM_INFORMATION, PMINIDUMP_CALLBACK_INFORMATION);

		// Writes one dump; false with the system's error left as the last error.
		bool fg_WriteDump(FMiniDumpWriteDump _fWrite, HANDLE _hProcess, wchar_t const *_pPath, CSystemWindowsMSVC::CCrashContext &_Context,
			DWORD _Type) noexcept
		{
			// ClientPointers is FALSE because the exception pointers belong to this process. The
			// error is captured straight after the write because CloseHandle and DeleteFileW may
			// change it. A failed close also fails the dump. The error is restored last, with
			// ERROR_WRITE_FAULT when the writer left none.
			HANDLE hFile = CreateFileW(_pPath, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
			if (hFile == INVALID_HANDLE_VALUE)
				return false;
			MINIDUMP_EXCEPTION_INFORMATION Exception;
			// The crashing thread, so that the dump opens on the fault rather than on the dump thread.
			Exception.ThreadId = _Context.m_ThreadId;
			Exception.ExceptionPointers = _Context.m_pExceptionPointers;
			Exception.ClientPointers = FALSE;
			BOOL bOk = _fWrite(_hProcess, GetCurrentProcessId(), hFile, MINIDUMP_TYPE(_Type), &Exception, nullptr, nullptr);
			DWORD Error = GetLastError();
			if (!CloseHandle(hFile))
				bOk = FALSE, Error = GetLastError();
			if (!bOk)
			{
				DeleteFileW(_pPath);
				SetLastError(Error ? Error : ERROR_WRITE_FAULT);
			}
			return bOk != FALSE;
		}

		// Runs on the dump thread and is the only caller that passes true, so symbol resolution
		// happens only there. Its id is recorded for the duration, so a fault while writing ends
		// the process instead of waiting on the crash lock.
		umint fg_DumpThreadWorker(void *_pContext, void *)
		{
			g_DumpThreadId.store(GetCurrentThreadId());
			CSystemWindowsMSVC *pPlatform = CSystemWindowsMSVC::fs_Get();
			LONG Result = pPlatform ? pPlatform->fp_WriteCrashReport(*static_cast<CSystemWindowsMSVC::CCrashContext *>(_pContext), true) : 0;
			g_DumpThreadId.store(0);
			// The LONG result goes through uint32 into the exit code, and f_HandleException casts
			// it back, so EXCEPTION_CONTINUE_EXECUTION (-1) survives the round trip.
			return umint(std::uint32_t(Result));
		}

		// Thread entry point; the body it runs was made in the constructor with
		// fg_DumpThreadWorker and g_CrashContext.
		DWORD WINAPI fg_DumpThreadProcedure(void *_pBody)
		{
			return DWORD(static_cast<CNamedThreadBody *>(_pBody)->f_Run(nullptr));
		}
	}

	// Two layouts are recognised. MSVC records carry the magic in parameter 0 and the object in
	// parameter 1. GCC records point at an _Unwind_Exception, and the object lies directly after
	// it. Any other record yields nullptr.
	void *fg_GetThrownObject(EXCEPTION_RECORD const *_pRecord) noexcept
	{
		if (!_pRecord)
			return nullptr;
		if (_pRecord->NumberParameters > 2 && _pRecord->ExceptionInformation[0] == mc_MsvcExceptionMagic)
			return reinterpret_cast<void *>(_pRecord->ExceptionInformation[1]);
		if (_pRecord->ExceptionCode == mc_GccExceptionCode && _pRecord->NumberParameters >= 1 && _pRecord->ExceptionInformation[0])
			return reinterpret_cast<_Unwind_Exception *>(_pRecord->ExceptionInformation[0]) + 1;
		return nullptr;
	}

	HANDLE fg_StartDumpExceptionsThread(CSystemWindowsMSVC::CCrashContext &_Context, char const *_pThreadName)
	{
		// A system thread over a body made at start-up: the crashing thread may hold any framework lock, so
		// starting the writer must not allocate. The stack grows past the first 0x8000 bytes as the dumps need.
		if (!g_pDumpThreadBody || g_pDumpThreadBody->f_GetContext() != &_Context)
			return nullptr;
		return CreateThread(nullptr, 0x8000, &fg_DumpThreadProcedure, g_pDumpThreadBody, 0, nullptr);
	}

	// Allocating counterpart of fg_AddNormalizedLineEnds, for use outside the crash path.
	NStr::CStrNonTracked fg_NormalizeLineEnds(char const *_pText)
	{
		CCrashText Text;
		fg_AddNormalizedLineEnds(Text, _pText);
		return NStr::CStrNonTracked(Text.f_GetStr());
	}

	CSystemWindowsMSVC::CSystemWindowsMSVC(bool _bIsLibrary)
		: CFrameworkRuntime(_bIsLibrary)
	{
		// Seeded from three CPU tick readings. mp_Random is shared, so f_GetRandom locks around
		// each draw.
		fg_SeedRandom(mp_Random, std::uint32_t(fg_ReadCPUTicks()), std::uint32_t(fg_ReadCPUTicks() >> 32), std::uint32_t(fg_ReadCPUTicks()));
		mp_pDeadlockDetector = new CDeadlockDetector();
		// One body serves every instance, made only by the first constructor.
		if (!g_pDumpThreadBody)
			g_pDumpThreadBody = fg_NewDumpExceptionsThreadBody(&fg_DumpThreadWorker, &g_CrashContext);
		CCrashText::fs_ReserveRegion();
		// Published last, after everything the crash entry points reach has been set up.
		g_pPlatform = this;
	}

	CSystemWindowsMSVC::~CSystemWindowsMSVC()
	{
		// Crash handling is shut down before the global is cleared; afterwards the filter finds no
		// platform and passes exceptions on.
		if (mp_bCrashHandlingInstalled)
			f_ShutdownCrashHandling();
		if (g_pPlatform == this)
			g_pPlatform = nullptr;
		delete mp_pDeadlockDetector;
		mp_pDeadlockDetector = nullptr;
		if (g_pDumpThreadBody)
		{
			CNamedThreadBody::fs_Delete(g_pDumpThreadBody);
			g_pDumpThreadBody = nullptr;
		}
	}

	CSystemWindowsMSVC *CSystemWindowsMSVC::fs_Get() noexcept
	{
		return g_pPlatform;
	}

	std::uint32_t CSystemWindowsMSVC::f_GetRandom()
	{
		NThread::TCScopeLock Lock(mp_RandomLock);
		return fg_RandomNext(mp_Random);
	}

	void CSystemWindowsMSVC::f_DestroyCrashDumpWindows()
	{
		// Each slot is cleared after its window is destroyed, so a second call destroys nothing
		// twice.
		for (HWND &hWindow : m_CrashDumpWindows)
		{
			if (hWindow)
				DestroyWindow(hWindow);
			hWindow = nullptr;
		}
	}

	LONG WINAPI CSystemWindowsMSVC::fs_UnhandledExceptionFilter(EXCEPTION_POINTERS *_pExceptionPointers)
	{
		CSystemWindowsMSVC *pPlatform = fs_Get();
		// Without a platform, the exception goes on to the next handler. Otherwise a full report
		// is written with no message, detail or file list, and the user is asked.
		if (!pPlatform)
			return EXCEPTION_CONTINUE_SEARCH;
		return pPlatform->f_HandleException(_pExceptionPointers, "", "", nullptr, 1);
	}

	void CSystemWindowsMSVC::fp_LeaveCrashReport()
	{
		if (!mp_pDeadlockDetector)
			return;
		// The shared counter counts threads inside crash handling. Only the last one to leave
		// (previous value 1) sends the detector a heartbeat.
		if (mp_pDeadlockDetector->f_GetSharedCounter().fetch_sub(1) == 1)
			mp_pDeadlockDetector->f_Heartbeat();
	}

	LONG CSystemWindowsMSVC::f_HandleException(EXCEPTION_POINTERS *_pExceptionPointers, char const *_pMessage, char const *_pDetail,
		NContainer::TCVector<NStr::CStrNonTracked> *_pWrittenFiles, std::uint32_t _bAsk)
	{
		DWORD ThreadId = GetCurrentThreadId();
		// A fault inside the report path would wait for itself: end here instead.
		if (ThreadId == g_ReportingThreadId.load() || ThreadId == g_DumpThreadId.load())
			fg_EmergencyExit("a second fault occurred while the crash report was written", _pExceptionPointers->ExceptionRecord);

		if (mp_pDeadlockDetector)
			mp_pDeadlockDetector->f_GetSharedCounter().fetch_add(1);
		// One report at a time. Other crashing threads wait here because g_CrashContext is shared.
		mp_CrashLock.f_Lock();
		g_ReportingThreadId.store(ThreadId);

		CCrashContext &Context = g_CrashContext;
		Context.m_pMessage = _pMessage ? _pMessage : "";
		Context.m_pDetail = _pDetail ? _pDetail : "";
		Context.m_pExceptionPointers = _pExceptionPointers;
		Context.m_pWrittenFiles = _pWrittenFiles;
		Context.m_bAsk = _bAsk;
		Context.m_ThreadId = ThreadId;
		// The stack bounds are read here, from the crashing thread's TIB, because the dump thread
		// has a stack of its own.
		NT_TIB const *pTib = reinterpret_cast<NT_TIB const *>(NtCurrentTeb());
		Context.m_StackLimit = umint(pTib->StackLimit);
		Context.m_StackBase = umint(pTib->StackBase);
		// The paths are cleared, so a report that stops early shows no names from an earlier one.
		Context.m_CrashLogPath[0] = Context.m_MiniDumpPath[0] = Context.m_FullDumpPath[0] = 0;

		bool bLoaderLockHeld = false;
		// If the loader lock state cannot be read, it is treated as not held.
		if (!fg_IsLoaderLockHeld(bLoaderLockHeld))
			bLoaderLockHeld = false;
		LONG Result;
		HANDLE hThread = nullptr;
		// A new thread cannot start while the loader lock is held, so in that case, or before
		// crash handling is ready, the report is written here.
		if (!bLoaderLockHeld && fg_IsCrashHandlingReady())
			hThread = fg_StartDumpExceptionsThread(Context, gc_pDumpExceptionsThreadName);
		if (hThread)
		{
			// The dump thread's exit code is the filter result that fp_WriteCrashReport returned.
			WaitForSingleObject(hThread, INFINITE);
			DWORD ExitCode = 0;
			GetExitCodeThread(hThread, &ExitCode);
			CloseHandle(hThread);
			Result = LONG(ExitCode);
		}
		else
			Result = fp_WriteCrashReport(Context, false);

		// Cleared before unlocking, so the next thread to take the lock records its own id.
		g_ReportingThreadId.store(0);
		mp_CrashLock.f_Unlock();
		fp_LeaveCrashReport();
		return Result;
	}

	LONG CSystemWindowsMSVC::fp_WriteCrashReport(CCrashContext &_Context, bool _bSymbols)
	{
		EXCEPTION_POINTERS &Pointers = *_Context.m_pExceptionPointers;
		EXCEPTION_RECORD &Record = *Pointers.ExceptionRecord;

		wchar_t Directory[gc_MaxPath];
		// Without a directory, a report that carries a message only prints one line and returns 0,
		// because its caller ends the process itself. A plain crash ends the process here.
		if (!fg_FindCrashDumpDirectory(Directory, f_GetRandom()))
		{
			// Still one readable line, and a crash still ends the process; a fatal report's caller ends it itself.
			if (*_Context.m_pMessage)
			{
				fg_WriteEmergencyLine(_Context.m_pMessage, nullptr);
				return 0;
			}
			fg_EmergencyExit("no crash dump directory is writable", &Record);
		}

		SYSTEMTIME Now;
		GetLocalTime(&Now);
		// A single random value names all three files of this report.
		std::uint32_t Random = f_GetRandom();
		fg_MakeReportPath(_Context.m_CrashLogPath, Directory, L"CrashLog", Now, Random, L"txt");
		fg_MakeReportPath(_Context.m_FullDumpPath, Directory, L"FullDump", Now, Random, L"dmp");
		fg_MakeReportPath(_Context.m_MiniDumpPath, Directory, L"MiniDump", Now, Random, L"dmp");
		wchar_t const *pFullDumpPath = _Context.m_FullDumpPath;
		wchar_t const *pMiniDumpPath = _Context.m_MiniDumpPath;

		CCrashText Text;
		if (*_Context.m_pMessage)
			Text.f_Add("\r\n").f_Add(_Context.m_pMessage).f_Add("\r\n\r\n");

		NStr::CStrNonTracked DebugHelpError;
		bool bDebugHelp;
		try
		{
			// The dump thread fully initialises the symbol engine. On the crashing thread it is
			// only loaded. An exception during either counts as failure.
			bDebugHelp = _bSymbols ? mp_SymbolEngine.f_EnsureInitialised(DebugHelpError) : mp_SymbolEngine.f_EnsureLoaded(DebugHelpError);
		}
		catch (...)
		{
			bDebugHelp = false;
		}
		if (!bDebugHelp)
		{
			Text.f_Add("Could not initialize debug help context. The error was: ").f_Add(DebugHelpError.f_GetStr()).f_Add("\r\n\r\n");
			// Cleared paths make the message show no dump files.
			_Context.m_MiniDumpPath[0] = _Context.m_FullDumpPath[0] = 0;
		}
		else if (auto fWrite = reinterpret_cast<FMiniDumpWriteDump>(mp_SymbolEngine.f_GetMiniDumpWriteDump()))
		{
			// The dumps first: a fault while the text is assembled still leaves them.
			HANDLE hProcess = mp_SymbolEngine.f_GetProcess();
			// The mini dump is always attempted when the writer is available, and the full dump
			// only with mp_bFullDump. A failed dump clears its path and puts the system error into
			// the log.
			if (fg_WriteDump(fWrite, hProcess, pMiniDumpPath, _Context, 0x144))
				fg_AddWrittenFile(_Context.m_pWrittenFiles, pMiniDumpPath);
			else
			{
				Text.f_Add("Could not write mini dump. The error was: ");
				fg_AddSystemError(Text, GetLastError());
				Text.f_Add("\r\n\r\n");
				_Context.m_MiniDumpPath[0] = 0;
			}
			if (!mp_bFullDump)
				_Context.m_FullDumpPath[0] = 0;
			else if (fg_WriteDump(fWrite, hProcess, pFullDumpPath, _Context, 0x367))
				fg_AddWrittenFile(_Context.m_pWrittenFiles, pFullDumpPath);
			else
			{
				Text.f_Add("Could not write full dump. The error was: ");
				fg_AddSystemError(Text, GetLastError());
				Text.f_Add("\r\n\r\n");
				_Context.m_FullDumpPath[0] = 0;
			}
		}

		Text.f_Add("Unhandled exception\r\n\r\nException type: ");
		fg_AddExceptionType(Text, Record);
		Text.f_Add("\r\n\r\n");

		umint Address = umint(Record.ExceptionAddress);
		// Only the dump thread resolves symbols. Elsewhere, frames fall back to module and offset.
		CSymbolEngine *pSymbols = _bSymbols && bDebugHelp ? &mp_SymbolEngine : nullptr;
		CSymbolEngine::CSymbol *pSymbol = pSymbols ? pSymbols->f_Resolve(Address) : nullptr;
		Text.f_Add("Exception address: 0x").f_AddHex(Address, 16);
		if (pSymbol)
		{
			Text.f_Add(" (").f_Add(pSymbol->m_pModule).f_Add("!").f_Add(pSymbol->m_pName).f_Add(")");
			pSymbols->f_Release(pSymbol);
		}
		Text.f_Add("\r\n\r\n");

		// The log continues with registers, stack trace, raw stack, GUI objects, modules and the
		// caller's detail, in that order.
		fg_AddRegisters(Text, *Pointers.ContextRecord);
		fg_AddStackTrace(Text, pSymbols, Pointers, _Context.m_StackLimit, _Context.m_StackBase);
		fg_AddStackMemory(Text, _Context.m_StackLimit, _Context.m_StackBase);
		fp_DumpGuiObjects(Text);
		fp_DumpModules(Text);
		fg_AddNormalizedLineEnds(Text, _Context.m_pDetail);

		if (fg_WriteWholeFile(_Context.m_CrashLogPath, Text.f_GetStr(), Text.f_GetLen()))
			fg_AddWrittenFile(_Context.m_pWrittenFiles, _Context.m_CrashLogPath);
		else
		{
			// A full disk still leaves one readable line.
			_Context.m_CrashLogPath[0] = 0;
			fg_WriteStandardError("Unhandled exception: the crash log could not be written.\r\n");
			// Only the first 4096 bytes of the log go to the standard error.
			fg_WriteStandardError(Text.f_GetStr(), Text.f_GetLen() > 4096 ? 4096 : Text.f_GetLen());
			fg_WriteStandardError("\r\n");
		}

		// By default execution continues when the report carries a message or the caller collects
		// the files, and the process ends otherwise. The message box, when shown, decides instead.
		bool bContinue = *_Context.m_pMessage || _Context.m_pWrittenFiles;
		if (f_GetNoCrashUserInterface() == 0)
		{
			f_DestroyCrashDumpWindows();
			if (_Context.m_bAsk)
			{
				char Title[512];
				char const *pName = f_GetApplicationNameNonTracked().f_IsEmpty() ? "The program" : f_GetApplicationNameNonTracked().f_GetStr();
				snprintf(Title, sizeof(Title), "%s (%lu)", pName, GetCurrentProcessId());
				char const *pAddress = f_GetReportAddressNonTracked().f_IsEmpty() ? "the program's support address"
																				  : f_GetReportAddressNonTracked().f_GetStr();
				// Continuing is offered only for a continuable breakpoint.
				bContinue = fp_ShowCrashMessage(_Context.m_pMessage, Title, pAddress, _Context.m_CrashLogPath, _Context.m_MiniDumpPath,
					_Context.m_FullDumpPath, Record.ExceptionCode == EXCEPTION_BREAKPOINT && !(Record.ExceptionFlags & EXCEPTION_NONCONTINUABLE));
			}
		}

		if (bContinue)
		{
			if (!_Context.m_pWrittenFiles && Record.ExceptionCode == EXCEPTION_BREAKPOINT)
				++Pointers.ContextRecord->Rip;
			return EXCEPTION_CONTINUE_EXECUTION;
		}
		// Every other case ends here with the crash exit code.
		fg_TerminateProcessSilently(mc_CrashExitCode);
	}

	// With a message, the text is the message followed by the file paths. Otherwise it is the
	// standard crash text naming the title and the support address. Cleared paths show as empty
	// lines.
	bool CSystemWindowsMSVC::fp_ShowCrashMessage(char const *_pMessage, char const *_pTitle, char const *_pAddress, wchar_t const *_pCrashLog,
		wchar_t const *_pMiniDump, wchar_t const *_pFullDump, bool _bCanContinue)
	{
		CCrashText Text;
		if (*_pMessage)
		{
			Text.f_Add(_pMessage).f_Add("\r\n\r\n").f_AddWide(_pCrashLog).f_Add("\r\n").f_AddWide(_pMiniDump).f_Add("\r\n\r\n");
			Text.f_Add("Also please save the following crash log file for future reference:\r\n\r\n").f_AddWide(_pFullDump);
		}
		else
		{
			Text.f_Add(_pTitle).f_Add(" has encountered an unhandled exception. Please send the following crash log files to ").f_Add(_pAddress);
			Text.f_Add(" along with a description of what you were doing when the program crashed.\r\n\r\n").f_AddWide(_pCrashLog).f_Add("\r\n");
			Text.f_AddWide(_pMiniDump).f_Add("\r\n\r\nAlso please save the following crash log file for future reference:\r\n\r\n");
			Text.f_AddWide(_pFullDump).f_Add("\r\n");
			if (_bCanContinue)
				Text.f_Add("\r\nDo you want to continue execution?");
		}

		if (fg_HasStandardError())
		{
			Text.f_Add("\r\n");
			fg_WriteStandardError(Text.f_GetStr(), Text.f_GetLen());
			// With a standard error no box is shown. Execution continues only when there is a
			// message.
			return *_pMessage != 0;
		}

		// Yes/No is offered only when there is no message and the exception can be continued.
		UINT Flags = MB_ICONERROR | (*_pMessage || !_bCanContinue ? MB_OK : MB_YESNO);
		int nWide = MultiByteToWideChar(CP_UTF8, 0, Text.f_GetStr(), -1, nullptr, 0);
		// The -1 length makes nWide include the terminator. Without scratch memory the function
		// returns as if the user had chosen not to continue.
		auto *pWide = static_cast<wchar_t *>(Text.f_GetScratch(umint(nWide) * sizeof(wchar_t)));
		if (!pWide)
			return *_pMessage != 0;
		MultiByteToWideChar(CP_UTF8, 0, Text.f_GetStr(), -1, pWide, nWide);
		int Answer;
		bool bLoaderLockHeld = false;
		if (!fg_IsLoaderLockHeld(bLoaderLockHeld))
			bLoaderLockHeld = false;
		// Under the loader lock or before crash handling is ready, the box is shown on this
		// thread. Otherwise a separate thread with a 0x8000 stack shows it, and f_Stop(true) is
		// called before the answer is read.
		if (bLoaderLockHeld || !fg_IsCrashHandlingReady())
			Answer = MessageBoxW(nullptr, pWide, L"Exception", Flags);
		else
		{
			CMessageBoxThread Thread(pWide, L"Exception", Flags);
			Thread.f_Start(0x8000, 0x8000);
			Thread.f_Stop(true);
			Answer = Thread.m_Answer;
		}
		// A report with a message always continues; otherwise only an answer of Yes continues, and
		// only when continuing was offered.
		if (*_pMessage)
			return true;
		return _bCanContinue && Answer == IDYES;
	}

	// Only the pointers are kept, so the text and caption must outlive the thread.
	CSystemWindowsMSVC::CMessageBoxThread::CMessageBoxThread(wchar_t const *_pText, wchar_t const *_pCaption, UINT _Flags)
		: mp_pText(_pText)
		, mp_pCaption(_pCaption)
		, mp_Flags(_Flags)
	{
	}

	CSystemWindowsMSVC::CMessageBoxThread::~CMessageBoxThread()
	{
		f_Stop(true);
	}

	umint CSystemWindowsMSVC::CMessageBoxThread::f_Run()
	{
		// m_Answer is read by fp_ShowCrashMessage after the thread has stopped.
		m_Answer = MessageBoxW(nullptr, mp_pText, mp_pCaption, mp_Flags);
		return 0;
	}

	// Wraps the static name, which needs no instance.
	NStr::CStr CSystemWindowsMSVC::CMessageBoxThread::f_GetThreadName()
	{
		return NStr::CStr(f_GetThreadNameStatic());
	}

	char const *CSystemWindowsMSVC::CMessageBoxThread::f_GetThreadNameStatic()
	{
		return "Dravinkel_MessageBoxThread";
	}
}
