// Change-aware writes and copies, and the retry policy.
#include "FileTestSupport.h"

#include "dravinkel/file/source/FileException.h"
#include "dravinkel/string/source/Format.h"

#include <thread>
#include <vector>

using namespace NDvk;
using namespace NFileTest;
using NDvk::NFile::CFile;
using NDvk::NFile::ECopyAction;

using FileIfChanged = CScratchDirectory;

namespace
{
	// Copies the text's bytes into a byte vector. An empty text leaves the vector at length zero
	// and skips the memcpy, so the array of an empty vector is never asked for.
	NContainer::TCVector<std::uint8_t> fg_Bytes(std::string const &_Text)
	{
		NContainer::TCVector<std::uint8_t> Result;
		if (!_Text.empty())
		{
			Result.f_SetLen(mint(_Text.size()));
			std::memcpy(Result.f_GetArray(), _Text.data(), _Text.size());
		}
		return Result;
	}

	// Keeps each action code passed to the copy callback, in call order, and answers every call
	// with m_bVeto. The tests treat true as a veto that stops the write.
	struct CRecorder
	{
		std::vector<int> m_Actions;
		bool m_bVeto = false;
		NFile::FCopyCallback f_Callback()
		{
			// The lambda captures this, so the recorder must outlive every call made through the
			// returned callback; here it lives for the whole test.
			return [this](ECopyAction _Action, CStr const &, CStr const &, CStr &) {
				m_Actions.push_back(int(_Action));
				return m_bVeto;
			};
		}
	};
}

TEST_F(FileIfChanged, WritesOnlyWhatDiffers)
{
	NTime::CTime Time = NTime::fg_MakeTime(2012, 3, 4, 5, 6.0);
	CRecorder Recorder;
	CStr Path = f_Path("f");

	EXPECT_TRUE(CFile::fs_WriteFileIfChanged(fg_Bytes("one"), "src", Path, Time, 0, Recorder.f_Callback()));
	EXPECT_EQ("one", f_Contents("f"));
	// Equal bytes return false even though a later time is given; the time check below shows the
	// file kept the first time.
	EXPECT_FALSE(CFile::fs_WriteFileIfChanged(fg_Bytes("one"), "src", Path, NTime::fg_MakeTime(2020, 1, 1, 0, 0.0), 0, Recorder.f_Callback()));
	EXPECT_TRUE(CFile::fs_WriteFileIfChanged(fg_Bytes("two"), "src", Path, Time, 0, Recorder.f_Callback()));
	// A new file, unchanged content and changed content report 3, then 7, then 4: one action per
	// call.
	EXPECT_EQ((std::vector<int>{3, 7, 4}), Recorder.m_Actions);

	// The written file carries the given time; an unchanged one keeps it.
	CFile File;
	File.f_Open(Path, 0x1184);
	EXPECT_EQ(Time.m_Seconds, File.f_GetWriteTime().m_Seconds);
	File.f_Close();

	// A veto leaves the destination as it is.
	Recorder.m_bVeto = true;
	// With the veto set, neither a changed existing file nor a new file is written, and both calls
	// return false.
	EXPECT_FALSE(CFile::fs_WriteFileIfChanged(fg_Bytes("three"), "src", Path, Time, 0, Recorder.f_Callback()));
	EXPECT_FALSE(CFile::fs_WriteFileIfChanged(fg_Bytes("three"), "src", f_Path("new"), Time, 0, Recorder.f_Callback()));
	EXPECT_EQ("two", f_Contents("f"));
	EXPECT_FALSE(f_Exists("new"));

	// An empty destination file compares equal to no bytes.
	EXPECT_TRUE(CFile::fs_WriteFileIfChanged(fg_Bytes(""), "src", f_Path("empty"), Time, 0));
	EXPECT_FALSE(CFile::fs_WriteFileIfChanged(fg_Bytes(""), "src", f_Path("empty"), Time, 0));
	EXPECT_EQ("", f_Contents("empty"));
}

TEST_F(FileIfChanged, ReadOnlyDestinationsAndExtraAttributes)
{
	NTime::CTime Time = NTime::fg_MakeTime(2012, 3, 4, 5, 6.0);
	f_Create("ro", "old");
	CFile::fs_SetAttributes(f_Path("ro"), 0x8);
	// Whether the system refuses writing a read-only file at all (Wine running as root does not).
	HANDLE hProbe = CreateFileW(f_WindowsPath("ro").f_GetStr(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
	// If the probe opens, the system lets this process write the read-only file. The handle is
	// closed at once so it cannot block the writes that follow.
	bool bReadOnlyEnforced = hProbe == INVALID_HANDLE_VALUE;
	if (!bReadOnlyEnforced)
		CloseHandle(hProbe);
	if (bReadOnlyEnforced)
	{
		EXPECT_TRUE(fg_StartsWith(fg_Message<NFile::CExceptionFile>([&] { CFile::fs_WriteFileIfChanged(fg_Bytes("new"), "", f_Path("ro"), Time, 0); }),
			"Windows returned an error from CreateFile("));
		EXPECT_EQ("old", f_Contents("ro"));
	}
	// The trailing true lets the write go through a read-only destination. Afterwards the 0x8
	// attribute is cleared, as the next checks show.
	EXPECT_TRUE(CFile::fs_WriteFileIfChanged(fg_Bytes("new"), "", f_Path("ro"), Time, 0, NFile::FCopyCallback(), true));
	EXPECT_EQ("new", f_Contents("ro"));
	EXPECT_EQ(0u, CFile::fs_GetAttributes(f_Path("ro")) & 0x8u);

	// 0x200 passed as extra attributes ends up set on the newly written file.
	EXPECT_TRUE(CFile::fs_WriteFileIfChanged(fg_Bytes("x"), "", f_Path("marked"), Time, 0x200));
	EXPECT_EQ(0x200u, CFile::fs_GetAttributes(f_Path("marked")) & 0x200u);
	CFile File;
	File.f_Open(f_Path("marked"), 0x1184);
	EXPECT_EQ(Time.m_Seconds, File.f_GetWriteTime().m_Seconds); // the stream written after the data did not move it
}

TEST_F(FileIfChanged, CopiesKeepOrRenewTheWriteTime)
{
	f_Create("src", "content");
	NTime::CTime Old = NTime::fg_MakeTime(2001, 2, 3, 4, 5.0);
	{
		CFile Source;
		// The source gets the old write time and attributes 0x240 before it is copied. The block
		// closes it before the copies read it.
		Source.f_Open(f_Path("src"), 0x11AC);
		Source.f_SetWriteTime(Old);
		Source.f_SetAttributes(0x240);
	}
	CRecorder Recorder;
	// With true the copy keeps the source's write time (Kept equals Old below). The second call
	// finds equal content and returns false.
	EXPECT_TRUE(CFile::fs_CopyFileIfChanged(f_Path("src"), f_Path("kept"), true, Recorder.f_Callback()));
	EXPECT_FALSE(CFile::fs_CopyFileIfChanged(f_Path("src"), f_Path("kept"), true, Recorder.f_Callback()));
	EXPECT_EQ((std::vector<int>{3, 7}), Recorder.m_Actions);
	EXPECT_EQ("content", f_Contents("kept"));
	// Only 0x200 is carried over.
	EXPECT_EQ(0x200u, CFile::fs_GetAttributes(f_Path("kept")) & 0x240u);

	// With false the copy gets a fresh write time, which is checked to be later than 2020.
	EXPECT_TRUE(CFile::fs_CopyFileIfChangedRetry(f_Path("src"), f_Path("renewed"), false));
	CFile Kept, Renewed;
	Kept.f_Open(f_Path("kept"), 0x1184);
	Renewed.f_Open(f_Path("renewed"), 0x1184);
	EXPECT_EQ(Old.m_Seconds, Kept.f_GetWriteTime().m_Seconds);
	EXPECT_GT(Renewed.f_GetWriteTime().m_Seconds, NTime::fg_MakeTime(2020, 1, 1, 0, 0.0).m_Seconds);
	EXPECT_TRUE(CFile::fs_IsFileContentEqualRetry(fg_Bytes("content"), f_Path("renewed")));
	// The content already matches, so no write happens even though Old differs from the file's
	// time.
	EXPECT_FALSE(CFile::fs_WriteFileIfChangedRetry(fg_Bytes("content"), f_Path("renewed"), Old, 0));
}

TEST(FileRetry, OnlyFileFailuresAreRetried)
{
	int nCalls = 0;
	// The operation throws a file failure on calls 1 to 3 and returns 7 on call 4, so the retry
	// returns 7 after exactly four calls.
	EXPECT_EQ(7, CFile::fs_RetryFileOperation([&] {
		if (++nCalls < 4)
			DvkThrow(NFile::CExceptionFile, "held");
		return 7;
	}));
	EXPECT_EQ(4, nCalls);

	nCalls = 0;
	// A failure that is not a file failure leaves after the first call, without a retry.
	EXPECT_EQ("general", fg_Message<NException::CException>([&] {
		CFile::fs_RetryFileOperation([&] {
			++nCalls;
			DvkThrow(NException::CException, "general");
		});
	}));
	EXPECT_EQ(1, nCalls);

	nCalls = 0;
	// With a limit of 5 every attempt fails, and the exception from the fifth call is the one that
	// escapes, hence "held 5".
	EXPECT_EQ("held 5", fg_Message<NFile::CExceptionFile>([&] {
		CFile::fs_RetryFileOperation(
			[&] {
				++nCalls;
				DvkThrow(NFile::CExceptionFile, NStr::fg_Format("held {}", nCalls));
			},
			5);
	}));
	EXPECT_EQ(5, nCalls);
	// Narrowed to a file another process holds: any other file failure passes at once.
	nCalls = 0;
	EXPECT_EQ("missing", fg_Message<NFile::CExceptionFile>([&] {
		CFile::fs_RetryFileOperation<NFile::CExceptionFileInUse>([&] {
			++nCalls;
			DvkThrow(NFile::CExceptionFile, "missing");
		});
	}));
	EXPECT_EQ(1, nCalls);
	nCalls = 0;
	// Two in-use failures, then a success: three calls and the result 3.
	EXPECT_EQ(3, CFile::fs_RetryFileOperation<NFile::CExceptionFileInUse>([&] {
		if (++nCalls < 3)
			DvkThrow(NFile::CExceptionFileInUse, "held");
		return 3;
	}));
	EXPECT_EQ(3, nCalls);
}

TEST_F(FileIfChanged, RetryOutlastsABrieflyHeldFile)
{
	f_Create("held", "old");
	// Share mode 0 holds the file exclusively, so the write's attempts fail until the thread
	// closes the handle after about 100 ms.
	HANDLE hExclusive = CreateFileW(f_WindowsPath("held").f_GetStr(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
	ASSERT_NE(INVALID_HANDLE_VALUE, hExclusive);
	// Released a moment later: the attempts made meanwhile fail and are retried.
	std::thread Releaser([&] {
		Sleep(100);
		CloseHandle(hExclusive);
	});
	// This succeeds only if the retries are still going when the hold ends.
	EXPECT_TRUE(CFile::fs_WriteFileIfChangedRetry(fg_Bytes("new"), f_Path("held"), NTime::fg_MakeTime(2012, 1, 1, 0, 0.0), 0));
	Releaser.join();
	EXPECT_EQ("new", f_Contents("held"));
}
