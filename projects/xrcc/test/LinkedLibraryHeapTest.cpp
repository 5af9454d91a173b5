// The C libraries linked into the modules allocate through the memory manager: their heap calls resolve to the
// module's forwarders.
#include "dravinkel/memory/source/MemoryManager.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <jpeglib.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <png.h>
#include <zlib.h>

using namespace NDvk;

namespace
{
	// True only for a non-null block the manager owns and reports a non-zero size for; a null
	// pointer never reaches the manager.
	bool fg_IsManagerBlock(void const *_pBlock)
	{
		NMem::CMemoryManager *pManager = NMem::fg_GetMemoryManager();
		return _pBlock && pManager->f_Owns(_pBlock) && pManager->f_GetSize(_pBlock) != 0;
	}
}

TEST(LinkedLibraryHeap, CompressionCryptographyAndImageLibrariesAllocateThroughTheManager)
{
	// Zeroed, so zalloc and zfree are null and zlib uses its default allocator, the one under
	// test.
	z_stream Stream = {};
	ASSERT_EQ(deflateInit(&Stream, 6), Z_OK);
	EXPECT_TRUE(fg_IsManagerBlock(Stream.state));
	deflateEnd(&Stream);

	void *pSsl = OPENSSL_malloc(100);
	EXPECT_TRUE(fg_IsManagerBlock(pSsl));
	OPENSSL_free(pSsl);
	EVP_MD_CTX *pDigest = EVP_MD_CTX_new();
	EXPECT_TRUE(fg_IsManagerBlock(pDigest));
	EVP_MD_CTX_free(pDigest);

	// No custom memory functions are given, so libpng's default allocation is what gets checked.
	png_structp pPng = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
	ASSERT_NE(pPng, nullptr);
	EXPECT_TRUE(fg_IsManagerBlock(pPng));
	png_destroy_read_struct(&pPng, nullptr, nullptr);

	// mem is libjpeg's memory manager, allocated by jpeg_create_decompress itself.
	jpeg_decompress_struct Decompress = {};
	jpeg_error_mgr Errors;
	Decompress.err = jpeg_std_error(&Errors);
	jpeg_create_decompress(&Decompress);
	EXPECT_TRUE(fg_IsManagerBlock(Decompress.mem));
	jpeg_destroy_decompress(&Decompress);
}
