/*
 * Checks the operating-system helpers against the Windows API they wrap: error texts with their
 * hex fallback, splitting a command line, a 64-bit tick count built from a wrapping 32-bit source,
 * time-zone offsets, optional API lookup, environment variables, waits, privileges, program and
 * device paths, file-time conversion and console writes. Most tests compare a helper with the same
 * answer taken straight from the system, so they hold on any machine. CFakeTicks and hand-filled
 * TIME_ZONE_INFORMATION values let the tick and offset tests reach cases the system would not
 * produce on demand.
 */
#include "dravinkel/core/source/platform/OperatingSystem.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace NDvk;
using namespace NDvk::NSys;

namespace
{
	// Compares the whole text, so a fallback with extra words around the digits fails.
	bool fg_IsHexFallback(NStr::CStr const &_Text, char const *_pExpected)
	{
		return std::strcmp(_Text.f_GetStr(), _pExpected) == 0;
	}
}

TEST(WindowsErrorText, CodeWithoutSystemTextGivesEightHexDigits)
{
	// No system module has texts for these values.
	EXPECT_TRUE(fg_IsHexFallback(fg_GetWindowsErrorText(0x2FFFFFFF), "0x2fffffff")
		|| fg_IsHexFallback(fg_GetWindowsErrorText(0x2FFFFFFF), "0x2FFFFFFF"))
		<< fg_GetWindowsErrorText(0x2FFFFFFF).f_GetStr();
	// The non-tracked variant formats the same way: "0x" and eight digits make 10 characters, and
	// only the first six, which contain no letters, are compared, so either digit case passes.
	NStr::CStrNonTracked Small = fg_GetWindowsErrorTextNonTracked(0x20001234);
	EXPECT_EQ(10, Small.f_GetLen()) << Small.f_GetStr();
	EXPECT_EQ(0, std::strncmp(Small.f_GetStr(), "0x2000", 6));
}

TEST(WindowsErrorText, CodeZeroUsesTheLastError)
{
	// The text for an explicit code is the reference; code zero must give the same text once the
	// last error holds that code.
	NStr::CStr Expected = fg_GetWindowsErrorText(ERROR_FILE_NOT_FOUND);
	ASSERT_FALSE(Expected.f_IsEmpty());
	SetLastError(ERROR_FILE_NOT_FOUND);
	EXPECT_STREQ(Expected.f_GetStr(), fg_GetWindowsErrorText(0).f_GetStr());
	// A last error without a system text must also fall back to hex; strncasecmp ignores the case
	// of the digits.
	SetLastError(0x2FFFFFF0);
	NStr::CStr Fallback = fg_GetWindowsErrorText(0);
	EXPECT_EQ(10, Fallback.f_GetLen());
	EXPECT_EQ(0, strncasecmp(Fallback.f_GetStr(), "0x2ffffff0", 10));
}

TEST(WindowsErrorText, SystemTextEndsWithoutALineBreak)
{
	// Texts are quoted inside messages and log lines: a trailing line break would leave a blank line behind.
	std::uint32_t const Codes[] = {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_INVALID_PARAMETER, ERROR_DISK_FULL,
		std::uint32_t(E_NOTIMPL), std::uint32_t(E_OUTOFMEMORY)};
	for (std::uint32_t Code : Codes)
	{
		SCOPED_TRACE(Code);
		std::string Text = fg_GetWindowsErrorText(Code).f_GetStr();
		ASSERT_FALSE(Text.empty());
		EXPECT_NE(Text.back(), '\n');
		EXPECT_NE(Text.back(), '\r');
		// rfind with start 0 matches only at the front: the text must not begin with "0x", which
		// would mean the hex fallback came back for a code that has a system text.
		EXPECT_NE(Text.rfind("0x", 0), 0u) << "a system text was expected: " << Text;
		// Both string kinds must give the same text for the same code.
		EXPECT_EQ(Text, fg_GetWindowsErrorTextNonTracked(Code).f_GetStr());
	}
}

TEST(CommandLine, ArgumentsAfterTheProgramName)
{
	struct CCase
	{
		wchar_t const *m_pLine;
		char const *m_pArguments;
	};
	// The expected arguments follow these rules: a quoted program name ends at its closing quote,
	// the blanks (spaces or tabs) after the name are skipped, and the rest is kept as it stands,
	// trailing blanks included, as "-a  -b " shows. Quotes inside an unquoted name shield the
	// space between them, so "Pro"gram Fi"les" stays part of the name; an unterminated quote makes
	// the whole line the name, leaving no arguments.
	CCase const Cases[] = {
		{L"\"C:\\Program Files\\Backup\\Service.exe\"   -Service", "-Service"},
		{L"\"C:\\Program Files\\Backup\\Service.exe\"", ""},
		{L"Service.exe", ""},
		{L"Service.exe   ", ""},
		{L"Service.exe\t-a  -b ", "-a  -b "},
		{L"C:\\Pro\"gram Fi\"les\\x.exe -RunAsProgram", "-RunAsProgram"},
		{L"\"unterminated name -Service", ""},
		{L"", ""},
	};
	for (auto const &Case : Cases)
		EXPECT_STREQ(Case.m_pArguments, fg_GetCommandLineArguments(Case.m_pLine).f_GetStr());
	// The process's own line ends with the test program's arguments, if any.
	(void)fg_GetCommandLineArguments();
}

TEST(CommandLine, ProgramArgumentsStartWithTheProgram)
{
	NContainer::TCVector<NStr::CStr> Arguments;
	fg_GetProgramArguments(Arguments);
	// Element 0 is the program itself; the test binary's name is expected to contain "_test".
	ASSERT_GE(Arguments.f_GetLen(), 1);
	EXPECT_NE(nullptr, std::strstr(Arguments[0].f_GetStr(), "_test"));
}

namespace
{
	// A 32-bit millisecond source set by hand, so CTickCount64 can be driven across the wrap
	// without waiting the roughly 49.7 days that 2^32 milliseconds take.
	class CFakeTicks final : public ICTickSource
	{
	public:
		std::uint32_t f_GetMilliseconds() override { return m_Now; }
		std::uint32_t m_Now = 0;
	};
}

TEST(TickCount64, KeepsIncreasingAcrossTheWrap)
{
	CFakeTicks Ticks;
	// The count keeps state between calls: each f_Get is judged against the readings it has
	// already taken, so the order of the readings below matters.
	CTickCount64 Count(Ticks);
	Ticks.m_Now = 0xFFFFFF00u;
	EXPECT_EQ(mint(0xFFFFFF00u), Count.f_Get());
	Ticks.m_Now = 0xFFFFFFF0u;
	EXPECT_EQ(mint(0xFFFFFFF0u), Count.f_Get());
	Ticks.m_Now = 0x10; // wrapped: 0x20 ms after the last reading
	// From 0xFFFFFFF0 to 0x10 is a step of 0x20 past 2^32, so the high part goes up by one:
	// 0x100000000 + 0x10 = 0x100000010.
	EXPECT_EQ(mint(0x100000010), Count.f_Get());
	// A caller whose reading was taken before the wrap gets the counted value, not a smaller one.
	Ticks.m_Now = 0xFFFFFFF8u;
	EXPECT_EQ(mint(0x100000010), Count.f_Get());
	// An equal or older reading never goes back.
	Ticks.m_Now = 0x8;
	EXPECT_EQ(mint(0x100000010), Count.f_Get());
	Ticks.m_Now = 0x50000000u;
	// From 0x10 to 0x50000000 is a forward step within the same wrap: 0x100000000 + 0x50000000.
	EXPECT_EQ(mint(0x150000000), Count.f_Get());
	Ticks.m_Now = 0xF0000000u;
	// Also a forward step within the same wrap, although it covers more than half of the 32-bit
	// range: 0x100000000 + 0xF0000000.
	EXPECT_EQ(mint(0x1F0000000), Count.f_Get());
	Ticks.m_Now = 0x5;
	// The drop from 0xF0000000 to 0x5 counts as the second wrap: 0x200000000 + 0x5.
	EXPECT_EQ(mint(0x200000005), Count.f_Get());
}

TEST(TickCount64, SystemCountDoesNotGoBack)
{
	// A thousand back-to-back readings of the system count; each must be at least the one before.
	mint Previous = fg_GetTickCount64();
	for (int i = 0; i < 1000; ++i)
	{
		mint Now = fg_GetTickCount64();
		ASSERT_GE(Now, Previous);
		Previous = Now;
	}
}

TEST(LocalTimeOffset, DaylightBiasOnlyInDaylightTime)
{
	TIME_ZONE_INFORMATION Zone = {};
	Zone.Bias = -60;
	Zone.DaylightBias = -60;
	Zone.StandardBias = -30; // never added
	// Bias and DaylightBias are the minutes to add to local time to get UTC, so the offset is
	// their sum negated and turned into seconds: -(-60 + -60) * 60 = 7200.
	EXPECT_EQ(7200, fg_LocalTimeOffsetSeconds(Zone, TIME_ZONE_ID_DAYLIGHT));
	// Standard and unknown answers use Bias alone: -(-60) * 60 = 3600.
	EXPECT_EQ(3600, fg_LocalTimeOffsetSeconds(Zone, TIME_ZONE_ID_STANDARD));
	EXPECT_EQ(3600, fg_LocalTimeOffsetSeconds(Zone, TIME_ZONE_ID_UNKNOWN));
	Zone.Bias = 300;
	// A zone behind UTC: -(300) * 60 = -18000.
	EXPECT_EQ(-18000, fg_LocalTimeOffsetSeconds(Zone, TIME_ZONE_ID_STANDARD));
	TIME_ZONE_INFORMATION Current = {};
	DWORD Answer = GetTimeZoneInformation(&Current);
	// The system-wide helper must agree with the pure function fed the system's own zone data and
	// answer.
	EXPECT_EQ(fg_LocalTimeOffsetSeconds(Current, Answer), fg_GetLocalTimeOffsetSeconds());
}

TEST(OperatingSystem, OptionalFunctionsAndPageSizes)
{
	COptionalApis &Apis = fg_OptionalApis();
	EXPECT_NE(nullptr, Apis.m_hKernel32);
	EXPECT_NE(nullptr, Apis.m_pRtlAcquirePebLock);
	EXPECT_NE(nullptr, Apis.m_pRtlFindClearBitsAndSet);
	EXPECT_NE(nullptr, Apis.m_pNtQueryInformationThread);
	EXPECT_GE(Apis.m_Version.dwMajorVersion, 5u);
	CPageSizes const &Sizes = fg_GetPageSizes();
	EXPECT_EQ(Sizes.m_SystemInfo.dwAllocationGranularity, Sizes.m_AllocationGranularity);
	// The large-page unit must be at least one allocation granule and a whole multiple of it.
	EXPECT_GE(Sizes.m_LargePageUnit, Sizes.m_AllocationGranularity);
	EXPECT_EQ(0u, Sizes.m_LargePageUnit % Sizes.m_AllocationGranularity);
}

TEST(OperatingSystem, LoaderLockIsNotHeldOutsideTheLoader)
{
	// bHeld starts true, so a query that answered 1 without writing the flag would fail the check
	// below.
	EXPECT_EQ(0u, fp_InitLoaderLockQuery());
	bool bHeld = true;
	EXPECT_EQ(1, fg_IsLoaderLockHeld(bHeld));
	EXPECT_FALSE(bHeld);
}

TEST(OperatingSystem, EnvironmentVariables)
{
	SetEnvironmentVariableW(L"DravinkelTestVariable", L"W\u00e4rt");
	// Set as UTF-16 and read back as UTF-8: the bytes C3 A4 encode U+00E4, through both string
	// kinds.
	EXPECT_STREQ("W\xC3\xA4rt", fg_GetEnvironmentVariable(NStr::CStr("DravinkelTestVariable")).f_GetStr());
	EXPECT_STREQ("W\xC3\xA4rt", fg_GetEnvironmentVariable(NStr::CStrNonTracked("DravinkelTestVariable")).f_GetStr());
	SetEnvironmentVariableW(L"DravinkelTestVariable", nullptr);
	// A removed variable reads as empty.
	EXPECT_TRUE(fg_GetEnvironmentVariable(NStr::CStr("DravinkelTestVariable")).f_IsEmpty());
}

TEST(OperatingSystem, DecodeAnsiRandomAndTicks)
{
	NStr::CWStr Wide;
	fg_SystemDecodeAnsiStr("plain text", Wide);
	EXPECT_STREQ(L"plain text", Wide.f_GetStr());
	fg_SystemDecodeAnsiStr("", Wide);
	EXPECT_TRUE(Wide.f_IsEmpty());

	std::uint64_t First = 0, Second = 0;
	fg_Security_GenerateHighEntropyData(First);
	fg_Security_GenerateHighEntropyData(Second);
	// Two 64-bit draws are expected to differ; an equal pair comes only by chance, at odds of one
	// in 2^64.
	EXPECT_NE(First, Second);

	std::uint64_t Ticks = fg_ReadCPUTicks();
	// A later CPU tick reading must be no smaller than an earlier one.
	EXPECT_GE(fg_ReadCPUTicks(), Ticks);
}

TEST(OperatingSystem, WaitForHandleReportsTimeOutAndSignal)
{
	HANDLE hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
	// fg_WaitForHandle answers true when the wait timed out and false when the handle was
	// signaled; a negative time is accepted and gives the same answers.
	EXPECT_TRUE(fg_WaitForHandle(hEvent, 0.001));
	EXPECT_TRUE(fg_WaitForHandle(hEvent, -0.001));
	SetEvent(hEvent);
	EXPECT_FALSE(fg_WaitForHandle(hEvent, 0.001));
	EXPECT_FALSE(fg_WaitForHandle(hEvent, -0.001));
	CHandle Handle{hEvent};
	// Closing sets m_hHandle to null, and a second close on the null handle must return normally.
	Handle.f_Close();
	EXPECT_EQ(nullptr, Handle.m_hHandle);
	Handle.f_Close();
}

TEST(OperatingSystem, PrivilegeAnswerIsKept)
{
	bool bFirst = fg_HasSymbolicLinkPrivilege();
	// Each privilege answer is asked twice and must be the same both times.
	EXPECT_EQ(bFirst, fg_HasSymbolicLinkPrivilege());
	bool bLock = fg_HasLockMemoryPrivilege();
	EXPECT_EQ(bLock, fg_HasLockMemoryPrivilege());
	// A name the system does not know cannot be enabled.
	EXPECT_FALSE(fg_EnablePrivilege(L"NoSuchPrivilegeName"));
}

#include "dravinkel/core/source/platform/DevicePath.h"
#include "dravinkel/core/source/platform/PlatformText.h"

TEST(OperatingSystem, ProgramPathIsTheTestProgram)
{
	NStr::CStr const &Path = fg_GetProgramPath();
	NStr::CStr const &Directory = fg_GetProgramDirectory();
	EXPECT_NE(nullptr, std::strstr(Path.f_GetStr(), "dravinkel_core_test.exe")) << Path.f_GetStr();
	// The path uses forward slashes only.
	EXPECT_EQ(nullptr, std::strchr(Path.f_GetStr(), '\\'));
	EXPECT_EQ(0, std::strncmp(Path.f_GetStr(), Directory.f_GetStr(), size_t(Directory.f_GetLen())));
	// The directory is a prefix of the path and is followed by '/', so the directory itself ends
	// without a separator.
	EXPECT_EQ('/', Path.f_GetStr()[Directory.f_GetLen()]);
	// Equal lengths hold when the path has only single-byte characters, where UTF-8 bytes and
	// UTF-16 units count alike.
	EXPECT_EQ(Path.f_GetLen(), fg_GetProgramPathWide().f_GetLen());
	EXPECT_EQ(Directory.f_GetLen(), fg_GetProgramDirectoryWide().f_GetLen());
}

TEST(OperatingSystem, DevicePathReplacesTheDrive)
{
	wchar_t Device[512];
	ASSERT_NE(0u, QueryDosDeviceW(L"C:", Device, 512));
	NStr::CStr Expected = fg_ToUTF8(Device) + "\\Data\\x.db";
	// The drive letter and colon are replaced by the device name, and forward slashes become
	// backslashes.
	EXPECT_STREQ(Expected.f_GetStr(), NMSVCRuntime::fg_ConvertToDevicePath(NStr::CStr("C:/Data/x.db")).f_GetStr());
	// A drive the system does not know.
	DWORD Drives = GetLogicalDrives();
	char Path[] = "Q:/x";
	// The first letter from Q to Y missing from the drive mask is used; if all are present Path
	// stays at Q and the assert below stops the test.
	for (char c = 'Q'; c <= 'Y'; ++c)
	{
		if (!(Drives & (1u << (c - 'A'))))
		{
			Path[0] = c;
			break;
		}
	}
	wchar_t WideDrive[] = L"Q:";
	WideDrive[0] = wchar_t(Path[0]);
	ASSERT_EQ(0u, QueryDosDeviceW(WideDrive, Device, 512));
	// Built right after the failed query so that GetLastError still holds that query's error,
	// which the converter's message is expected to quote.
	NStr::CStr UnknownDrive = NStr::CStr("In sandbox QueryDosDevice failed: ") + fg_GetWindowsErrorText(GetLastError());
	// Paths without a drive (relative, rooted) have no device.
	NStr::CStr NoDrive = NStr::CStr("In sandbox QueryDosDevice failed: ") + fg_GetWindowsErrorText(ERROR_INVALID_DRIVE);
	struct CCase
	{
		char const *m_pPath;
		// A reference is enough since both expected strings outlive the loop.
		NStr::CStr const &m_Expected;
	};
	CCase const Cases[] = {{Path, UnknownDrive}, {"x/y", NoDrive}, {"/x/y", NoDrive}, {"", NoDrive}};
	for (auto const &Case : Cases)
	{
		try
		{
			NMSVCRuntime::fg_ConvertToDevicePath(NStr::CStr(Case.m_pPath));
			ADD_FAILURE() << Case.m_pPath;
		}
		catch (NException::CException const &Exception)
		{
			EXPECT_STREQ(Case.m_Expected.f_GetStr(), Exception.f_GetErrorStr().f_GetStr()) << Case.m_pPath;
			// The exception also records the function that raised it.
			EXPECT_STREQ("NMSVCRuntime::fg_ConvertToDevicePath", Exception.f_GetFunction());
		}
	}
}

TEST(OperatingSystem, SystemTimeFromFileTime)
{
	// File time zero is the file-time origin itself.
	NTime::CTime Origin = fg_SystemTimeFromFileTime(0);
	EXPECT_EQ(NTime::mc_FileTimeOriginSeconds, Origin.m_Seconds);
	EXPECT_EQ(0u, Origin.m_Fraction);
	// File time counts 100 ns units: 86400 * 10^7 units is one day and 5 * 10^6 is half a second,
	// which shows as half of the fraction range.
	NTime::CTime Later = fg_SystemTimeFromFileTime(86400ull * 10000000 + 5000000);
	EXPECT_EQ(NTime::mc_FileTimeOriginSeconds + 86400, Later.m_Seconds);
	EXPECT_EQ(std::uint64_t(0.5 * NTime::mc_FractionUnitsDouble), Later.m_Fraction);
	NTime::CTime Now;
	fg_GetSystemTime(Now);
	// After 2020-01-01 (13222396800 seconds after the file-time origin).
	EXPECT_GT(Now.m_Seconds, NTime::mc_FileTimeOriginSeconds + 13222396800);
	NTime::CTime Offset;
	fg_GetLocalTimeOffset(Offset);
	// The CTime offset holds the same whole seconds with no fraction.
	EXPECT_EQ(fg_GetLocalTimeOffsetSeconds(), Offset.m_Seconds);
	EXPECT_EQ(0u, Offset.m_Fraction);
}

TEST(OperatingSystem, WriteConsoleToAFileWritesAllBytes)
{
	wchar_t Temp[MAX_PATH];
	GetTempPathW(MAX_PATH, Temp);
	std::wstring Path = std::wstring(Temp) + L"DvkConsoleTest.txt";
	HANDLE hFile = CreateFileW(Path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
	ASSERT_NE(INVALID_HANDLE_VALUE, hFile);
	HANDLE hSaved = GetStdHandle(STD_OUTPUT_HANDLE);
	SetStdHandle(STD_OUTPUT_HANDLE, hFile);
	// Longer than two pieces of 2047 bytes, with a multi-byte character across a piece boundary.
	NStr::CStrNonTracked Text;
	for (int i = 0; i < 2046; ++i)
		Text.f_AddStr("a");
	// The two-byte character sits at bytes 2046 and 2047, across the end of the first 2047-byte
	// piece; the total is 2046 + 2 + 3000 = 5048 bytes.
	Text.f_AddStr("\xC3\xA4");
	for (int i = 0; i < 3000; ++i)
		Text.f_AddStr("b");
	fg_WriteConsole(Text, STD_OUTPUT_HANDLE);
	// The standard handle is put back before the checks, so output does not stay redirected to the
	// file.
	SetStdHandle(STD_OUTPUT_HANDLE, hSaved);
	// The file takes the bytes as they are, so its size must equal the string length.
	EXPECT_EQ(DWORD(Text.f_GetLen()), GetFileSize(hFile, nullptr));
	// The two bytes read back at offset 2046 show the character was neither split nor replaced.
	SetFilePointer(hFile, 2046, nullptr, FILE_BEGIN);
	unsigned char Bytes[2] = {};
	DWORD Read = 0;
	ReadFile(hFile, Bytes, 2, &Read, nullptr);
	EXPECT_EQ(0xC3, Bytes[0]);
	EXPECT_EQ(0xA4, Bytes[1]);
	CloseHandle(hFile);
	DeleteFileW(Path.c_str());
	// No handle: nothing happens.
	SetStdHandle(STD_OUTPUT_HANDLE, nullptr);
	fg_WriteConsole(Text, STD_OUTPUT_HANDLE);
	SetStdHandle(STD_OUTPUT_HANDLE, hSaved);
}
