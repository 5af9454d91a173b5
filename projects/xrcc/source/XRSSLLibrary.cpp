// The library's process-wide state: started once (at the first use, or by a library's load that takes it ahead),
// released at shutdown with the framework's statics.
#include "projects/xrcc/source/XRSSL.h"

#include "dravinkel/core/source/Exception.h"
#include "dravinkel/core/source/platform/PlatformSupportStatic.h"
#include "dravinkel/string/source/Format.h"
#include "dravinkel/thread/source/SystemThreadLocal.h"

#include <openssl/conf.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>

namespace
{
	// The thread-local keys the library makes, each once per process: its thread-stop list and its configuration
	// flag (its base start), the error queue, the default context's per-thread choice, and the random generators'
	// two per-thread instances.
	constexpr int gc_nThreadLocalKeys = 6;

	class CStaticState
	{
	public:
		CStaticState()
		{
			// A key the library fails to make is never made again in this process (its one-time start stays failed),
			// and some of its paths then take a lock that was never made. So the keys are made here, all at once, and
			// only with room for every one: a process short of indexes gets an error and may try again later.
			if (!NDvk::NSys::fg_Thread_HasFreeIndexes(gc_nThreadLocalKeys))
			{
				DvkThrow(NDvk::NException::CException, NDvk::NStr::fg_Format("The TLS library cannot start: it needs {} "
					"thread-local-storage indexes and the process has fewer free", gc_nThreadLocalKeys));
			}
			// Without NO_ATEXIT the library would put its clean-up into the process's exit list, which in a DLL is
			// the host's: after an unload the host's exit would call into the unloaded image. The release below
			// cleans up instead. No configuration file is read: one named by the environment, or at the build's
			// default path (which anyone may create on the running machine), could load other code, and a library
			// starts this inside its load.
			if (!OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS | OPENSSL_INIT_NO_ATEXIT
						| OPENSSL_INIT_NO_LOAD_CONFIG, nullptr)
				|| !OSSL_LIB_CTX_get0_global_default() || !RAND_get0_primary(nullptr))
			{
				DvkThrow(NDvk::NException::CException, "The TLS library could not start");
			}
			ERR_clear_error();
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
