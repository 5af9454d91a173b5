// The program's own container: the registered image and containers appended to a file behind their trailer.
#include "FileTestSupport.h"
#include "VirtualFSTestSupport.h"

#include "dravinkel/file/source/VirtualFSProgram.h"

using namespace NVirtualFSTest;

namespace
{
	// A container of 1 KB clusters with two files, as its bytes.
	std::string fg_MakeContainer(char const *_pContent)
	{
		NStream::CBinaryStreamMemory Stream;
		{
			CVirtualFS FS;
			FS.f_Create(Stream, 1024);
			FS.f_CreateDirectory("Translations");
			fg_WriteFile(FS, "Translations/0x0409.hcl", _pContent);
			fg_WriteFile(FS, "ServiceIcon.png", "icon");
		}
		return std::string(reinterpret_cast<char const *>(Stream.f_GetData()), size_t(Stream.f_GetLength()));
	}

	std::string fg_Trailer(std::uint64_t _Offset)
	{
		std::string Trailer = "VRXEXEFS";
		for (int i = 0; i < 8; ++i)
			Trailer += char(_Offset >> (8 * i));
		return Trailer;
	}

	// Registers an image for the life of the object.
	struct CImageScope
	{
		explicit CImageScope(std::string const &_Image) : m_Image(_Image)
		{
			NFile::fg_RegisterProgramVirtualFSImage(m_Image.data(), m_Image.size());
		}
		~CImageScope()
		{
			NFile::fg_RegisterProgramVirtualFSImage(nullptr, 0);
		}
		std::string m_Image;
	};

	class VirtualFSProgram : public NFileTest::CScratchDirectory
	{
	protected:
		bool f_ReadAppended(char const *_pName, char const *_pPath, std::string &o_Data)
		{
			NFile::CProgramVirtualFS FS;
			if (!NFile::fg_OpenAppendedVirtualFS(FS, f_Path(_pName)))
				return false;
			o_Data = fg_ReadFile(FS, _pPath);
			return true;
		}
	};
}

TEST_F(VirtualFSProgram, AppendedContainerIsFoundBehindItsTrailer)
{
	std::string Program = fg_Pattern(2048, 1) + fg_MakeContainer("english");
	Program += fg_Trailer(2048);
	f_Create("program.exe", Program);
	std::string Data;
	ASSERT_TRUE(f_ReadAppended("program.exe", "Translations/0x0409.hcl", Data));
	EXPECT_EQ("english", Data);

	// The trailer nearest to the end wins: a second container appended after the first.
	std::string Second = fg_MakeContainer("newer");
	std::uint64_t Offset = Program.size() + 1024 - Program.size() % 1024;
	Program.resize(size_t(Offset), '\0');
	Program += Second + fg_Trailer(Offset) + "tail";
	f_Create("program2.exe", Program);
	ASSERT_TRUE(f_ReadAppended("program2.exe", "Translations/0x0409.hcl", Data));
	EXPECT_EQ("newer", Data);

	// Never written: the files stay as they were after reading.
	EXPECT_TRUE(Program == f_Contents("program2.exe"));
}

TEST_F(VirtualFSProgram, TrailerSearchBounds)
{
	// 1040 bytes: the container of the first 1024 bytes, found through the trailer at 1024.
	std::string Small = fg_MakeContainer("x").substr(0, 1024);
	{
		NStream::CBinaryStreamMemory Stream;
		CVirtualFS FS;
		FS.f_Create(Stream, 128);
		Small = std::string(reinterpret_cast<char const *>(Stream.f_GetData()), 1024);
	}
	f_Create("small", Small + fg_Trailer(0));
	{
		NFile::CProgramVirtualFS FS;
		ASSERT_TRUE(NFile::fg_OpenAppendedVirtualFS(FS, f_Path("small")));
		NContainer::TCVector<NStr::CStr> Names;
		FS.f_EnumFiles("", Names);
		EXPECT_EQ(0, Names.f_GetLen());
	}

	std::string Data;
	// Only the last 1 MiB is searched.
	std::string Far = fg_MakeContainer("far") + fg_Trailer(0);
	Far.resize(Far.size() + 1025 * 1024, 'z');
	f_Create("far", Far);
	EXPECT_FALSE(f_ReadAppended("far", "ServiceIcon.png", Data));
	// A trailer at offset 0 is never found.
	f_Create("zero", fg_Trailer(0) + std::string(1024, 'z'));
	EXPECT_FALSE(f_ReadAppended("zero", "ServiceIcon.png", Data));
	// An offset at or past its own trailer names no container.
	f_Create("self", std::string(1024, 'z') + fg_Trailer(1024));
	EXPECT_FALSE(f_ReadAppended("self", "ServiceIcon.png", Data));
	// A container whose header fails, a short file, a missing file.
	f_Create("broken", std::string(2048, 'z') + fg_Trailer(1024));
	EXPECT_FALSE(f_ReadAppended("broken", "ServiceIcon.png", Data));
	f_Create("short", "tiny");
	EXPECT_FALSE(f_ReadAppended("short", "ServiceIcon.png", Data));
	EXPECT_FALSE(f_ReadAppended("missing", "ServiceIcon.png", Data));
}

TEST_F(VirtualFSProgram, RegisteredImage)
{
	{
		std::string const Original = fg_MakeContainer("from image");
		CImageScope Image(Original);
		NContainer::TCVector<std::uint8_t> Data;
		ASSERT_TRUE(NFile::fg_ReadProgramFile("Translations/0x0409.hcl", Data));
		EXPECT_EQ("from image", std::string(reinterpret_cast<char const *>(Data.f_GetArray()), size_t(Data.f_GetLen())));
		EXPECT_FALSE(NFile::fg_ReadProgramFile("", Data));
		EXPECT_FALSE(NFile::fg_ReadProgramFile("Translations/0x0411.hcl", Data));
		EXPECT_FALSE(NFile::fg_ReadProgramFile("Translations", Data));
		EXPECT_FALSE(NFile::fg_ReadProgramFile("//bad", Data));

		// The image is never written, also when a caller tries.
		NFile::CProgramVirtualFS FS;
		ASSERT_TRUE(NFile::fg_OpenProgramVirtualFS(FS));
		EXPECT_EQ("The program's file system is read-only", fg_FileError([&] { fg_WriteFile(FS, "new", "data"); }));
		FS.f_Detach();
		EXPECT_TRUE(Image.m_Image == Original);
	}
	{
		std::string Broken = fg_MakeContainer("x");
		Broken[30] ^= 1;
		CImageScope Image(Broken);
		NFile::CProgramVirtualFS FS;
		EXPECT_FALSE(NFile::fg_OpenProgramVirtualFS(FS));
	}
}
