/*
 * Wraps each stream operation in a try block so nothing throws into the C library's frames.
 * fp_Catch marks the failure and keeps non-file exceptions, and the operation returns false, or -1
 * for f_Remaining. The caller then raises the library error and, once out, calls f_Rethrow.
 */
#include "projects/xrcc/source/ImageIOStreamCall.h"
#include "dravinkel/core/source/Exception.h"

namespace NXRCC::NPrivate
{
	// Called only inside a catch block: a file failure makes the operation fail, anything else is kept to pass on.
	void CImageStreamCall::fp_Catch() noexcept
	{
		m_bFailed = true;
		try
		{
			throw;
		}
		catch (NDvk::NFile::CExceptionFile const &)
		{
		}
		catch (...)
		{
			// Only the first such exception is kept; later ones are dropped.
			if (!m_Exception)
				m_Exception = std::current_exception();
		}
	}

	bool CImageStreamCall::f_Consume(void *_pData, ::umint _nBytes) noexcept
	{
		try
		{
			m_pStream->f_ConsumeBytes(_pData, _nBytes);
			return true;
		}
		catch (...)
		{
			fp_Catch();
			return false;
		}
	}

	bool CImageStreamCall::f_Feed(void const *_pData, ::umint _nBytes) noexcept
	{
		try
		{
			m_pStream->f_FeedBytes(_pData, _nBytes);
			return true;
		}
		catch (...)
		{
			fp_Catch();
			return false;
		}
	}

	::mint CImageStreamCall::f_Remaining() noexcept
	{
		try
		{
			::mint Remaining = m_pStream->f_GetLength() - m_pStream->f_GetPosition();
			// Clamps a position past the end to 0, so -1 always means failure.
			return Remaining < 0 ? 0 : Remaining;
		}
		catch (...)
		{
			fp_Catch();
			return -1;
		}
	}

	bool CImageStreamCall::f_AddPosition(::mint _Delta) noexcept
	{
		try
		{
			m_pStream->f_AddPosition(_Delta);
			return true;
		}
		catch (...)
		{
			fp_Catch();
			return false;
		}
	}

	void CImageStreamCall::f_Rethrow() const
	{
		if (m_Exception)
			std::rethrow_exception(m_Exception);
	}
}
