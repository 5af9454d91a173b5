/*
 * Checks that the linked third-party libraries load and behave: a zlib round trip, the OpenSSL
 * version and an MD5 digest, the libpng and libjpeg versions, a Boost.Spirit parse, and a 2-byte
 * wchar_t.
 */
#include <cstdio>
#include <cstring>
#include <string>

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <png.h>
#include <zlib.h>
extern "C" {
#include <jpeglib.h>
}
#include <boost/spirit/include/qi.hpp>

#include "dravinkel/core/source/Config.h"

TEST(Dependencies, ZlibRoundTrip)
{
	const char text[] = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
	unsigned char packed[128];
	uLongf packedLen = sizeof(packed);
	// sizeof(text) counts the terminating NUL, so the round trip also restores it; 128 bytes is
	// more than the input's length.
	ASSERT_EQ(Z_OK, compress2(packed, &packedLen, (const Bytef *)text, sizeof(text), 9));
	char unpacked[sizeof(text)];
	uLongf unpackedLen = sizeof(unpacked);
	ASSERT_EQ(Z_OK, uncompress((Bytef *)unpacked, &unpackedLen, packed, packedLen));
	EXPECT_EQ(0, std::memcmp(text, unpacked, sizeof(text)));
}

TEST(Dependencies, OpenSslIs30AndHashes)
{
	EXPECT_EQ(3u, OPENSSL_version_major());
	EXPECT_EQ(0u, OPENSSL_version_minor());
	unsigned char digest[EVP_MAX_MD_SIZE];
	unsigned int len = 0;
	ASSERT_EQ(1, EVP_Digest("abc", 3, digest, &len, EVP_md5(), nullptr));
	// Holds 16 MD5 bytes as two hex digits each plus a terminator. Size 3 lets each snprintf write
	// two digits and its NUL, which the next call overwrites.
	char hex[33] = {};
	for (unsigned i = 0; i < len; ++i)
		std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
	EXPECT_STREQ("900150983cd24fb0d6963f7d28e17f72", hex);
	SSL_CTX *ctx = SSL_CTX_new(TLS_client_method());
	EXPECT_NE(nullptr, ctx);
	SSL_CTX_free(ctx);
}

TEST(Dependencies, PngAndJpeg)
{
	// libpng packs its version as major*10000 + minor*100 + release, so 10640 gives 1 and 6.
	EXPECT_EQ(1u, png_access_version_number() / 10000);
	EXPECT_EQ(6u, png_access_version_number() / 100 % 100);
	jpeg_compress_struct cinfo;
	jpeg_error_mgr err;
	cinfo.err = jpeg_std_error(&err);
	jpeg_create_compress(&cinfo);
	EXPECT_EQ(80, JPEG_LIB_VERSION);
	jpeg_destroy_compress(&cinfo);
}

TEST(Dependencies, SpiritQiParses)
{
	namespace qi = boost::spirit::qi;
	std::string in = "12,34";
	int a = 0, b = 0;
	auto it = in.begin();
	// Reads an int, a literal comma and an int into a and b; parsing fails if any part does not
	// match.
	ASSERT_TRUE(qi::parse(it, in.end(), qi::int_ >> ',' >> qi::int_, a, b));
	EXPECT_EQ(12, a);
	EXPECT_EQ(34, b);
}

TEST(Dependencies, WideCharIsUtf16)
{
	EXPECT_EQ(2u, sizeof(wchar_t));
}
