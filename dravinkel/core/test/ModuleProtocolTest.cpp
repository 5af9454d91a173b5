#include "dravinkel/core/source/platform/ModuleLoader.h"
#include "dravinkel/core/source/platform/ModuleState.h"
#include "dravinkel/core/source/platform/PlatformText.h"
#include "dravinkel/core/source/platform/ProcessAtom.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <thread>

using namespace NDvk;
using namespace NDvk::NSys;

namespace
{
	// Atom names unique to this test run, since atoms stay for the life of the process.
	std::wstring fg_Base(wchar_t const *_pName)
	{
		wchar_t Buffer[128];
		swprintf(Buffer, 128, L"DvkTestAtom%ls_%lu_", _pName, GetCurrentProcessId());
		return Buffer;
	}

	bool fg_AtomExists(std::wstring const &_Name)
	{
		return FindAtomW(_Name.c_str()) != 0;
	}

	NStr::CStr fg_TestModulePath()
	{
		wchar_t Path[MAX_PATH];
		DWORD Length = GetModuleFileNameW(nullptr, Path, MAX_PATH);
		while (Length > 0 && Path[Length - 1] != L'\\')
			--Length;
		Path[Length] = 0;
		return fg_ToUTF8(Path) + "DvkTestModule.dll";
	}

	LONG WINAPI fg_HostFilter(EXCEPTION_POINTERS *)
	{
		return EXCEPTION_CONTINUE_SEARCH;
	}
}

TEST(ProcessAtom, ValueIsStoredInNumberedAtoms)
{
	std::wstring Base = fg_Base(L"Bits");
	std::uint64_t Value = 0x8000000000000005ull;
	std::uint64_t Read = 0;
	EXPECT_FALSE(fg_ReadAtomValue(Base.c_str(), Read));
	fg_PublishAtomValue(Base.c_str(), Value);
	EXPECT_TRUE(fg_AtomExists(Base));
	EXPECT_TRUE(fg_AtomExists(Base + L"0"));
	EXPECT_FALSE(fg_AtomExists(Base + L"1"));
	EXPECT_TRUE(fg_AtomExists(Base + L"2"));
	EXPECT_TRUE(fg_AtomExists(Base + L"63"));
	EXPECT_FALSE(fg_AtomExists(Base + L"62"));
	ASSERT_TRUE(fg_ReadAtomValue(Base.c_str(), Read));
	EXPECT_EQ(Value, Read);
	// The first value stays.
	fg_PublishAtomValue(Base.c_str(), 0x12);
	ASSERT_TRUE(fg_ReadAtomValue(Base.c_str(), Read));
	EXPECT_EQ(Value, Read);
}

TEST(ProcessAtom, BracesInTheBaseNameStayText)
{
	// The bit names go through the formatter: a brace of the base name must not become an item.
	std::wstring Base = fg_Base(L"Brace{}{0}_");
	fg_PublishAtomValue(Base.c_str(), 0x402);
	EXPECT_TRUE(fg_AtomExists(Base + L"1"));
	EXPECT_TRUE(fg_AtomExists(Base + L"10"));
	std::uint64_t Read = 0;
	ASSERT_TRUE(fg_ReadAtomValue(Base.c_str(), Read));
	EXPECT_EQ(0x402u, Read);
}

TEST(ProcessAtom, ZeroIsPublishedAsTheBaseAlone)
{
	std::wstring Base = fg_Base(L"Zero");
	fg_PublishAtomValue(Base.c_str(), 0);
	std::uint64_t Read = 1;
	ASSERT_TRUE(fg_ReadAtomValue(Base.c_str(), Read));
	EXPECT_EQ(0u, Read);
	for (int i = 0; i < 64; ++i)
		EXPECT_FALSE(fg_AtomExists(Base + std::to_wstring(i)));
}

TEST(ModuleProtocol, EmptyPathGivesTheProgramModule)
{
	HMODULE hModule = fg_LoadLibrary(NStr::CStrNonTracked());
	EXPECT_EQ(GetModuleHandleW(nullptr), hModule);
	// The program module keeps its count: a free without a load only lowers it.
	EXPECT_EQ(-1, fg_GetModuleReferenceCount());
	FreeLibrary(hModule);
}

TEST(ModuleProtocol, LoadedModuleIsCountedAndShutsDownWithItsLastUser)
{
	std::wstring Shared = fg_Base(L"Shared");
	fg_PublishAtomValue(Shared.c_str(), 0xDEADBEEF00C0FFEEull);
	SetUnhandledExceptionFilter(&fg_HostFilter);

	NStr::CStr Path = fg_TestModulePath();
	HMODULE hModule = fg_LoadLibrary(Path);
	ASSERT_NE(nullptr, hModule) << Path.f_GetStr();
	auto pGetCount = reinterpret_cast<mint (*)()>(reinterpret_cast<void *>(GetProcAddress(hModule, "DvkTestModule_GetReferenceCount")));
	auto pReadAtom = reinterpret_cast<int (*)(wchar_t const *, std::uint64_t *)>(
		reinterpret_cast<void *>(GetProcAddress(hModule, "DvkTestModule_ReadAtom")));
	ASSERT_NE(nullptr, pGetCount);
	ASSERT_NE(nullptr, pReadAtom);

	// Counted itself at attach (0), then the loader's VrxLoadLibraryExternal (1).
	EXPECT_EQ(1, pGetCount());
	// The host's filter is back in place.
	EXPECT_EQ(&fg_HostFilter, SetUnhandledExceptionFilter(&fg_HostFilter));

	// The second module reads the host's value with its own copy of the framework.
	std::uint64_t Read = 0;
	EXPECT_EQ(1, pReadAtom(Shared.c_str(), &Read));
	EXPECT_EQ(0xDEADBEEF00C0FFEEull, Read);

	// A second load counts again; the first free only lowers the count.
	HMODULE hAgain = fg_LoadLibrary(NStr::CStrNonTracked(Path.f_GetStr()));
	EXPECT_EQ(hModule, hAgain);
	EXPECT_EQ(2, pGetCount());
	fg_FreeLibrary(hAgain);
	EXPECT_EQ(1, pGetCount());
	EXPECT_FALSE(fg_AtomExists(L"DvkTestModuleShutdown"));
	// The last user's free runs the module shutdown.
	fg_FreeLibrary(hModule);
	EXPECT_TRUE(fg_AtomExists(L"DvkTestModuleShutdown"));
	EXPECT_EQ(&fg_HostFilter, SetUnhandledExceptionFilter(nullptr));
}

TEST(ModuleProtocol, ProgramModuleIsToldApartWithoutTheLoaderLock)
{
	EXPECT_TRUE(fg_IsProgramModule());
	HMODULE hModule = fg_LoadLibrary(fg_TestModulePath());
	ASSERT_NE(nullptr, hModule);
	auto pIsProgram = reinterpret_cast<int (*)()>(reinterpret_cast<void *>(GetProcAddress(hModule, "DvkTestModule_IsProgramModule")));
	ASSERT_NE(nullptr, pIsProgram);
	EXPECT_EQ(0, pIsProgram());
	fg_FreeLibrary(hModule);

	// The memory manager asks under its locks, which a thread attaching or detaching waits for while it holds the
	// loader lock: the answer must come while another thread holds that lock.
	HMODULE hNtDll = GetModuleHandleW(L"ntdll.dll");
	auto pLock = reinterpret_cast<LONG(NTAPI *)(ULONG, ULONG *, ULONG_PTR *)>(reinterpret_cast<void *>(GetProcAddress(hNtDll, "LdrLockLoaderLock")));
	auto pUnlock = reinterpret_cast<LONG(NTAPI *)(ULONG, ULONG_PTR)>(reinterpret_cast<void *>(GetProcAddress(hNtDll, "LdrUnlockLoaderLock")));
	ASSERT_TRUE(pLock && pUnlock);
	auto fNewEvent = [] { return CreateEventW(nullptr, TRUE, FALSE, nullptr); };
	HANDLE hAskerRunning = fNewEvent(), hHolderRunning = fNewEvent(), hLock = fNewEvent();
	HANDLE hGo = fNewEvent(), hAnswered = fNewEvent(), hLocked = fNewEvent(), hRelease = fNewEvent();
	bool bProgram = false;
	// A thread's start runs the libraries' thread attach under the loader lock, and std::thread returns before that
	// is done: each thread says from inside its body that it runs, and only then is the lock taken.
	std::thread Asker(
		[&]
		{
			SetEvent(hAskerRunning);
			WaitForSingleObject(hGo, INFINITE);
			bProgram = fg_IsProgramModule();
			SetEvent(hAnswered);
		});
	std::thread Holder(
		[&]
		{
			SetEvent(hHolderRunning);
			WaitForSingleObject(hLock, INFINITE);
			ULONG_PTR Cookie = 0;
			pLock(0, nullptr, &Cookie);
			SetEvent(hLocked);
			WaitForSingleObject(hRelease, INFINITE);
			pUnlock(0, Cookie);
		});
	HANDLE Running[] = {hAskerRunning, hHolderRunning};
	WaitForMultipleObjects(2, Running, TRUE, INFINITE);
	SetEvent(hLock);
	WaitForSingleObject(hLocked, INFINITE);
	SetEvent(hGo);
	// Generous: a wait for the loader lock never ends while it is held.
	bool bAnswered = WaitForSingleObject(hAnswered, 30000) == WAIT_OBJECT_0;
	SetEvent(hRelease);
	Holder.join();
	Asker.join();
	EXPECT_TRUE(bAnswered);
	EXPECT_TRUE(bProgram);
	for (HANDLE hEvent : {hAskerRunning, hHolderRunning, hLock, hGo, hAnswered, hLocked, hRelease})
		CloseHandle(hEvent);
}

TEST(ModuleProtocol, ModulesWithoutTheExportLoadNormally)
{
	HMODULE hModule = fg_LoadLibrary(NStr::CStr("version.dll"));
	ASSERT_NE(nullptr, hModule);
	fg_FreeLibrary(hModule);
	EXPECT_EQ(nullptr, fg_LoadLibrary(NStr::CStr("C:/no/such/module.dll")));
}

namespace
{
	int g_nProgramShutdowns = 0;
	mint fg_ProgramShutdown()
	{
		++g_nProgramShutdowns;
		return 5;
	}
}

TEST(ModuleProtocol, ProgramModuleFreeWithoutALoadOnlyLowersTheCount)
{
	fg_SetModuleShutdown(&fg_ProgramShutdown);
	ASSERT_EQ(-1, fg_GetModuleReferenceCount());
	EXPECT_EQ(-1, VrxFreeLibraryExternal());
	EXPECT_EQ(-2, fg_GetModuleReferenceCount());
	EXPECT_EQ(-2, VrxLoadLibraryExternal());
	EXPECT_EQ(0, g_nProgramShutdowns);
	// Counted as a library (0), then two hosts' loads; the free that brings the count from 1 to 0 runs the
	// shutdown and returns its result.
	EXPECT_EQ(-1, VrxLoadLibraryExternal());
	EXPECT_EQ(0, VrxLoadLibraryExternal());
	EXPECT_EQ(1, VrxLoadLibraryExternal());
	EXPECT_EQ(2, VrxFreeLibraryExternal());
	EXPECT_EQ(0, g_nProgramShutdowns);
	EXPECT_EQ(5, VrxFreeLibraryExternal());
	EXPECT_EQ(1, g_nProgramShutdowns);
	EXPECT_EQ(0, VrxFreeLibraryExternal());
	EXPECT_EQ(-1, fg_GetModuleReferenceCount());
	fg_SetModuleShutdown(nullptr);
}
