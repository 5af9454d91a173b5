/*
 * For as long as the object lives, a logger callback keeps each message that contains the given
 * text. The callback can run on other threads, so a mutex guards the lines and f_Get hands out a
 * copy.
 */
#pragma once
// Captures the framework log's lines for the connection and synchronization tests.
#include "dravinkel/core/source/FrameworkRuntime.h"
#include "dravinkel/log/source/LogSetup.h"
#include "dravinkel/log/source/Logger.h"

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

// The framework log's lines that hold a text, while it lives.
class CLogLines
{
public:
	explicit CLogLines(char const *_pWith) : mp_With(_pWith)
	{
		// The framework runtime and a logger are created only when none exist yet, so a test can
		// capture lines before anything else has set up logging.
		if (!NDvk::fg_GetFrameworkRuntime())
			NDvk::CFrameworkRuntime::fs_SetSingleton(new NDvk::CFrameworkRuntime(false));
		if (!NDvk::NLog::fg_GetLogger())
			NDvk::fg_GetFrameworkRuntime()->f_SetLogObjects(new NDvk::NLog::CLogger, nullptr, nullptr, nullptr);
		NDvk::NLog::fg_GetLogger()->f_AddCallback(&CLogLines::fs_Writer, this);
	}
	~CLogLines()
	{
		NDvk::NLog::fg_GetLogger()->f_RemoveCallback(&CLogLines::fs_Writer, this);
	}
	std::vector<std::string> f_Get()
	{
		std::lock_guard<std::mutex> Lock(mp_Lock);
		return mp_Lines;
	}

private:
	static void fs_Writer(void *_pContext, std::uint32_t, NDvk::NTime::CTime const &, std::uint32_t, char const *_pMessage, char const *const *, mint,
		char const *const *, mint, NDvk::NLog::CSourceLocation const *)
	{
		auto *pThis = static_cast<CLogLines *>(_pContext);
		std::lock_guard<std::mutex> Lock(pThis->mp_Lock);
		if (std::strstr(_pMessage, pThis->mp_With))
			pThis->mp_Lines.emplace_back(_pMessage);
	}

	// Only the pointer is kept, so the text passed to the constructor must outlive the object.
	char const *mp_With;
	std::mutex mp_Lock;
	std::vector<std::string> mp_Lines;
};
