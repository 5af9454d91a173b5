#pragma once
// Stream calls made from inside the C image libraries. No C++ exception may cross their frames, so each call catches
// what the stream throws and reports failure; the caller then leaves the library by its own error path (a long
// jump) and, back in C++ frames, rethrows what must pass on.
#include "dravinkel/stream/source/BinaryStream.h"

#include <exception>

namespace NXRCC::NPrivate
{
	struct CImageStreamCall
	{
		NDvk::NStream::CBinaryStreamDefault *m_pStream = nullptr;
		// An exception other than a file failure, rethrown once the library has been left.
		std::exception_ptr m_Exception;
		bool m_bFailed = false;

		bool f_Consume(void *_pData, ::umint _nBytes) noexcept;
		bool f_Feed(void const *_pData, ::umint _nBytes) noexcept;
		// Bytes between the position and the end, or -1 when the stream fails.
		::mint f_Remaining() noexcept;
		bool f_AddPosition(::mint _Delta) noexcept;
		// Rethrows the stored exception, if any.
		void f_Rethrow() const;

	private:
		void fp_Catch() noexcept;
	};
}
