/*
 * Builds, copies and tears down the exception record declared in the header, keeping the message
 * inline, in a tracked string or in a non-tracked string, and the call stack in a tracked or
 * non-tracked block. Every constructor calls fp_Init first, which sets every owned pointer to
 * null, and then fills the message and call stack. fp_Destroy frees all four owned pointers, and
 * the constructors call it on failure. Copying duplicates the message holder and the call-stack
 * block. Assignment builds a full copy before it gives up anything this record holds.
 */
#include "dravinkel/core/source/Exception.h"
#include "dravinkel/core/source/platform/WindowsVersion.h"
#include "dravinkel/memory/source/Alloc.h"

#include <windows.h>

#include <cstring>
#include <new>

namespace NDvk::NException
{
	namespace
	{
		// Systems before Vista fail the capture unless frames to skip plus frames to capture stay below 63.
		constexpr DWORD mc_MaxCallStackDepthBeforeVista = 62;

		// The heap is chosen at compile time. Zero-filling makes m_nAddresses start at 0 and
		// leaves every unused address slot null.
		template <bool t_bTracked>
		CCallStack *fg_AllocCallStack()
		{
			umint Size = sizeof(CCallStack);
			void *pMemory = t_bTracked ? NMem::fg_Alloc(Size) : NMem::fg_AllocNonTracked(Size);
			std::memset(pMemory, 0, sizeof(CCallStack));
			return static_cast<CCallStack *>(pMemory);
		}

		template <bool t_bTracked>
		CCallStack *fg_CaptureCallStack()
		{
			CCallStack *pStack = fg_AllocCallStack<t_bTracked>();
			// A major version below 6 (before Vista) caps the depth at 62; newer systems allow the
			// full 128 slots of CCallStack.
			DWORD Depth = NSys::fg_GetWindowsMajorVersion() < 6 ? mc_MaxCallStackDepthBeforeVista : DWORD(mc_MaxCallStackDepth);
			// Zero frames are skipped, so the capture includes this function; the returned count
			// becomes m_nAddresses.
			pStack->m_nAddresses = RtlCaptureStackBackTrace(0, Depth, pStack->m_pAddresses, nullptr);
			return pStack;
		}

		template <bool t_bTracked>
		CCallStack *fg_CopyCallStack(CCallStack const *_pSource)
		{
			CCallStack *pStack = fg_AllocCallStack<t_bTracked>();
			// The whole block is copied byte for byte, so the count and the unused null slots
			// carry over.
			std::memcpy(pStack, _pSource, sizeof(CCallStack));
			return pStack;
		}

		// The pointer is nulled after freeing, so a second call, as from fp_Destroy after a
		// partial failure, does nothing.
		void fg_FreeCallStack(CCallStack *&o_pStack, bool _bTracked) noexcept
		{
			if (!o_pStack)
				return;
			if (_bTracked)
				NMem::fg_Free(o_pStack);
			else
				NMem::fg_FreeNonTracked(o_pStack);
			o_pStack = nullptr;
		}

		// The single-owner holders of the message strings live on the heap of their string.
		template <typename t_CStr>
		t_CStr *fg_NewMessage(t_CStr const &_Message)
		{
			umint Size = sizeof(t_CStr);
			// The holder lives on the string type's own heap. fg_DeleteMessage is its matching
			// release, pairing the destructor with fs_Free.
			void *pMemory = t_CStr::CTraits::CParams::fs_Alloc(Size);
			return new (pMemory) t_CStr(_Message);
		}

		template <typename t_CStr>
		void fg_DeleteMessage(t_CStr *&o_pMessage) noexcept
		{
			if (!o_pMessage)
				return;
			o_pMessage->~t_CStr();
			t_CStr::CTraits::CParams::fs_Free(o_pMessage);
			o_pMessage = nullptr;
		}

		umint fg_MessageLength(char const *_pMessage)
		{
			// Only whether the text fits inline matters.
			umint Length = 0;
			// Counting stops at 128: "abc" gives 3, and any text of 128 bytes or more gives 128.
			while (Length < umint(mc_InlineMessageSize) && _pMessage[Length])
				++Length;
			return Length;
		}

		void fg_CopyInline(char *o_pDestination, char const *_pSource) noexcept
		{
			umint i = 0;
			// At most 127 bytes are copied and a terminator is always written, so longer input is
			// cut rather than overrun.
			for (; i < umint(mc_InlineMessageSize) - 1 && _pSource[i]; ++i)
				o_pDestination[i] = _pSource[i];
			o_pDestination[i] = 0;
		}
	}

	// Nulling every owned pointer here makes fp_Destroy valid at any later failure point.
	void CExceptionBase::fp_Init(char const *_pTypeName, char const *_pFile, int _Line, char const *_pFunction) noexcept
	{
		m_Tag = mc_ExceptionTag;
		m_pTypeName = _pTypeName ? _pTypeName : "CExceptionBase";
		m_pFile = _pFile ? _pFile : "Unknown";
		m_pFunction = _pFunction ? _pFunction : "Unknown";
		m_Line = _Line;
		m_Message[0] = 0;
		m_pMessage = nullptr;
		m_pMessageNonTracked = nullptr;
		m_pCallStack = nullptr;
		m_pCallStackNonTracked = nullptr;
	}

	void CExceptionBase::fp_Destroy() noexcept
	{
		fg_FreeCallStack(m_pCallStackNonTracked, false);
		fg_FreeCallStack(m_pCallStack, true);
		fg_DeleteMessage(m_pMessageNonTracked);
		fg_DeleteMessage(m_pMessage);
	}

	CExceptionBase::CExceptionBase(char const *_pTypeName, char const *_pFile, int _Line, char const *_pFunction) noexcept
	{
		fp_Init(_pTypeName, _pFile, _Line, _pFunction);
	}

	CExceptionBase::CExceptionBase(
		char const *_pTypeName, char const *_pFile, int _Line, char const *_pFunction, char const *_pMessage, bool _bCaptureStack)
	{
		fp_Init(_pTypeName, _pFile, _Line, _pFunction);
		if (!_pMessage)
			_pMessage = "";
		try
		{
			// A 127-byte message gives 127 and goes inline; a 128-byte message gives 128 and goes
			// to a tracked string.
			if (fg_MessageLength(_pMessage) < umint(mc_InlineMessageSize))
				fg_CopyInline(m_Message, _pMessage);
			else
				m_pMessage = fg_NewMessage(NStr::CStr(_pMessage));
			if (_bCaptureStack)
				m_pCallStack = fg_CaptureCallStack<true>();
		}
		catch (...)
		{
			// A constructor that throws gets no destructor call, so whatever was built is freed
			// here before the rethrow.
			fp_Destroy();
			throw;
		}
	}

	CExceptionBase::CExceptionBase(
		char const *_pTypeName, char const *_pFile, int _Line, char const *_pFunction, NStr::CStr const &_Message)
	{
		fp_Init(_pTypeName, _pFile, _Line, _pFunction);
		try
		{
			// This form always makes a tracked holder and a tracked call stack, even for an empty
			// string.
			m_pMessage = fg_NewMessage(_Message);
			m_pCallStack = fg_CaptureCallStack<true>();
		}
		catch (...)
		{
			fp_Destroy();
			throw;
		}
	}

	CExceptionBase::CExceptionBase(
		char const *_pTypeName, char const *_pFile, int _Line, char const *_pFunction, NStr::CStrNonTracked const &_Message)
	{
		fp_Init(_pTypeName, _pFile, _Line, _pFunction);
		try
		{
			m_pMessageNonTracked = fg_NewMessage(_Message);
			m_pCallStackNonTracked = fg_CaptureCallStack<false>();
		}
		catch (...)
		{
			fp_Destroy();
			throw;
		}
	}

	CExceptionBase::CExceptionBase(CExceptionBase const &_Other)
	{
		fp_Init(_Other.m_pTypeName, _Other.m_pFile, _Other.m_Line, _Other.m_pFunction);
		try
		{
			fp_CopyMessageAndStack(_Other);
		}
		catch (...)
		{
			fp_Destroy();
			throw;
		}
	}

	void CExceptionBase::fp_CopyMessageAndStack(CExceptionBase const &_Other)
	{
		// The tracked string is checked first. The inline text is copied only when the other
		// record holds no string, and it is emptied when a string is taken.
		if (_Other.m_pMessage)
		{
			fg_DeleteMessage(m_pMessage);
			m_pMessage = fg_NewMessage(*_Other.m_pMessage);
			m_Message[0] = 0;
		}
		else if (_Other.m_pMessageNonTracked)
		{
			fg_DeleteMessage(m_pMessageNonTracked);
			m_pMessageNonTracked = fg_NewMessage(*_Other.m_pMessageNonTracked);
			m_Message[0] = 0;
		}
		else
			fg_CopyInline(m_Message, _Other.m_Message);

		// The copy gets its own call-stack block on the same heap side as the source.
		if (_Other.m_pCallStack)
		{
			fg_FreeCallStack(m_pCallStack, true);
			m_pCallStack = fg_CopyCallStack<true>(_Other.m_pCallStack);
		}
		else if (_Other.m_pCallStackNonTracked)
		{
			fg_FreeCallStack(m_pCallStackNonTracked, false);
			m_pCallStackNonTracked = fg_CopyCallStack<false>(_Other.m_pCallStackNonTracked);
		}
	}

	CExceptionBase &CExceptionBase::operator=(CExceptionBase const &_Other)
	{
		if (this == &_Other)
			return *this;
		// Build the copy first, so a failed allocation leaves this record as it was.
		CExceptionBase Copy(_Other);
		// From here no step can throw. The copy's resources move into this record, and m_Tag stays
		// as fp_Init set it.
		fp_Destroy();
		m_pTypeName = Copy.m_pTypeName;
		m_pFile = Copy.m_pFile;
		m_pFunction = Copy.m_pFunction;
		m_Line = Copy.m_Line;
		std::memcpy(m_Message, Copy.m_Message, sizeof(m_Message));
		m_pMessage = Copy.m_pMessage;
		m_pMessageNonTracked = Copy.m_pMessageNonTracked;
		m_pCallStack = Copy.m_pCallStack;
		m_pCallStackNonTracked = Copy.m_pCallStackNonTracked;
		// Nulling the copy's pointers stops its destructor from freeing what this record now owns.
		Copy.m_pMessage = nullptr;
		Copy.m_pMessageNonTracked = nullptr;
		Copy.m_pCallStack = nullptr;
		Copy.m_pCallStackNonTracked = nullptr;
		return *this;
	}

	CExceptionBase::~CExceptionBase()
	{
		fp_Destroy();
	}

	void CExceptionBase::fp_SetMessage(char const *_pMessage, bool _bCaptureStack)
	{
		if (!_pMessage)
			_pMessage = "";
		if (_bCaptureStack)
		{
			// Only the non-tracked stack is replaced; a tracked stack held before is kept.
			fg_FreeCallStack(m_pCallStackNonTracked, false);
			m_pCallStackNonTracked = fg_CaptureCallStack<false>();
		}
		// The new message replaces whatever was held before, so no stale string outranks the inline text.
		if (fg_MessageLength(_pMessage) < umint(mc_InlineMessageSize))
		{
			fg_DeleteMessage(m_pMessageNonTracked);
			fg_DeleteMessage(m_pMessage);
			fg_CopyInline(m_Message, _pMessage);
			return;
		}
		// The new holder is built before the old ones are deleted, so a failed allocation leaves
		// the old message in place.
		NStr::CStrNonTracked *pMessage = fg_NewMessage(NStr::CStrNonTracked(_pMessage));
		fg_DeleteMessage(m_pMessageNonTracked);
		fg_DeleteMessage(m_pMessage);
		m_pMessageNonTracked = pMessage;
		m_Message[0] = 0;
	}

	NStr::CStr CExceptionBase::f_GetErrorStr() const
	{
		// The tracked string, then the non-tracked string, then the inline text: the first one
		// present is returned.
		if (m_pMessage)
			return *m_pMessage;
		if (m_pMessageNonTracked)
			return NStr::CStr(*m_pMessageNonTracked);
		return NStr::CStr(m_Message);
	}

	NStr::CStrNonTracked CExceptionBase::f_GetErrorStrNonTracked() const
	{
		if (m_pMessage)
			return NStr::CStrNonTracked(*m_pMessage);
		if (m_pMessageNonTracked)
			return *m_pMessageNonTracked;
		return NStr::CStrNonTracked(m_Message);
	}
}
