// Images read from and written to files on disk: a file that ends inside the data fails the read.
#include "projects/xrcc/source/ImageIO.h"

#include "dravinkel/file/source/BinaryStreamFile.h"
#include "dravinkel/file/test/FileTestSupport.h"

#include <cstring>

using namespace NDvk;
using namespace NDvk::NGraphics;
using namespace NFileTest;

using ImageIOFile = CScratchDirectory;

TEST_F(ImageIOFile, WholeAndCutOffFiles)
{
	CMemoryImage Image;
	ASSERT_TRUE(Image.f_Create(EPixelFormat_B8G8R8A8, {19, 11, 1, 1}, {}));
	CImageLock Lock;
	ASSERT_TRUE(Image.f_LockWrite(Lock));
	// Each byte comes from its index, so the image is not uniform.
	for (mint i = 0; i < Image.f_GetDataSize(); ++i)
		Lock.m_pData[i] = std::uint8_t((i * i * 7) ^ (i >> 3));
	Image.f_Unlock(Lock);

	// Pass 0 uses the PNG codec, pass 1 the JPEG codec.
	for (int iCodec = 0; iCodec < 2; ++iCodec)
	{
		NXRCC::CImageIO_Png Png;
		NXRCC::CImageIO_Jpeg Jpeg;
		CImageIO &Codec = iCodec ? static_cast<CImageIO &>(Jpeg) : Png;
		{
			// The stream is closed at the end of this block, so the file is complete before it is
			// read back.
			NFile::CBinaryStreamFile Stream(f_Path("whole"), NFile::EFileOpen_Read | NFile::EFileOpen_Write);
			ASSERT_TRUE(Codec.f_Write(Image, Stream));
		}
		std::string Bytes = f_Contents("whole");
		ASSERT_GT(Bytes.size(), 200u);
		{
			NFile::CBinaryStreamFile Stream(f_Path("whole"), NFile::EFileOpen_Read);
			CMemoryImage Read;
			ASSERT_TRUE(Codec.f_Read(Read, Stream));
			EXPECT_EQ(Read.f_GetWidth(), 19u);
			EXPECT_EQ(Read.f_GetHeight(), 11u);
		}
		// Keeping only the first two thirds ends the file inside the image data, so each codec's
		// read must fail.
		f_Create("cut", Bytes.substr(0, Bytes.size() * 2 / 3));
		{
			NFile::CBinaryStreamFile Stream(f_Path("cut"), NFile::EFileOpen_Read);
			CMemoryImage Read;
			// The codec index is printed with a failure to show which codec read the cut file.
			EXPECT_FALSE(Codec.f_Read(Read, Stream)) << iCodec;
		}
	}
}
