// The library's process-wide state: started once on first use, released at shutdown with the framework's statics.
#include "projects/xrcc/source/XRSSL.h"

#include "dravinkel/core/source/platform/PlatformSupportStatic.h"

#include <openssl/conf.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

namespace
{
	class CStaticState
	{
	public:
		CStaticState()
		{
			// Without NO_ATEXIT the library would put its clean-up into the process's exit list, which in a DLL is
			// the host's: after an unload the host's exit would call into the unloaded image. The release below
			// cleans up instead.
			OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS | OPENSSL_INIT_NO_ATEXIT, nullptr);
			// One index for the process: an index taken per context would let a context built during another
			// connection's handshake change the slot that connection's verify callback reads.
			m_ExDataIndex = SSL_get_ex_new_index(0, const_cast<char *>("CXRSSL Index"), nullptr, nullptr, nullptr);
		}
		~CStaticState()
		{
			OPENSSL_thread_stop();
			CONF_modules_unload(1);
			// Everything else the library holds; it cannot start again in this module afterwards.
			OPENSSL_cleanup();
		}

		int m_ExDataIndex = -1;
	};

	NDvk::NSys::TCPlatformStatic<CStaticState> g_State(NDvk::CFrameworkRuntime::mc_DefaultExitPriority);
}

void CXRSSL::fs_EnsureInit()
{
	g_State.f_Get();
}

void CXRSSL::fs_ThreadCleanup()
{
	OPENSSL_thread_stop();
}

int CXRSSL::fs_GetExDataIndex()
{
	return g_State.f_Get().m_ExDataIndex;
}
