/* A host program in C that knows the SDK library only through QVTSdk.h, as a host programmer writes one: it loads
 * QVTSdk.x64.dll, finds its functions with the header's pointer types, opens sessions against the server named on its
 * command line, calls through them (constant texts and records go in without casts), lets the module call back and
 * closes a session from that callback, closes another, unloads the library and waits until it is gone. Before that it makes two opens that fail: at a port where
 * no server listens and with a login the module refuses.
 * Arguments: <port> <port without a server> <SDK directory>. It prints one line per step; the exit code is 0 when
 * every step answered as expected, else the number of the step that did not. */
#include "QVTSdk.h"

#include <windows.h>

#include <stdio.h>
#include <wchar.h>

/* The stand-in implementation module's own export, not the library's: asks it for one callback from its periodic
 * work, through the session callback's slot 6 with (c_CallBackCode, 0, 0). */
typedef void (*FStandIn_AskCallBack)(int32_t _From, int32_t _Slot);
#define c_CallBackFromTick 1
#define c_CallBackClient 6
#define c_CallBackCode UINT64_C(0x434C4F5345)
/* The stand-in module answers a forwarded call with its slot number: QVTSdk_TaskDelete reaches slot 72,
 * QVTSdk_TaskSetDescription 110 and QVTSdk_ProjectSetEmailSettings 32. It accepts QVTSdk_VersionControlInit. */
#define c_TaskDeleteAnswer 72
#define c_VersionControlInitAnswer QVTSdk_mc_Success
#define c_TaskSetDescriptionAnswer 110
#define c_ProjectSetEmailSettingsAnswer 32
/* Login values the stand-in module understands: 0 logs in, 2 refuses. */
#define c_LogIn 0
#define c_RefuseLogin 2

typedef struct CLibrary
{
	HMODULE m_hLibrary;
	FQVTSdk_SessionOpen m_fOpen;
	FQVTSdk_SessionClose m_fClose;
	FQVTSdk_SessionOpenVirtual m_fOpenVirtual;
	FQVTSdk_MemoryFree m_fMemoryFree;
	FQVTSdk_TaskDelete m_fTaskDelete;
	FQVTSdk_VersionControlInit m_fVersionControlInit;
	FQVTSdk_TaskSetDescription m_fTaskSetDescription;
	FQVTSdk_ProjectSetEmailSettings m_fProjectSetEmailSettings;
} CLibrary;

/* A record of the host's own that an export only reads. */
typedef struct CEmailSettings
{
	const wchar_t *m_pServer;
	uint32_t m_Port;
} CEmailSettings;

/* What the callback does and answers. */
typedef struct CCallBackContext
{
	CLibrary const *m_pLibrary;
	CKXSDK_SessionHandle *m_pSession;
	HANDLE m_hDone;
	int32_t m_Close;
	int32_t m_LaterCall;
	int32_t m_SecondClose;
} CCallBackContext;

static uint32_t g_Port;
static uint32_t g_PortWithoutServer;
static wchar_t const *g_pSdkDirectory;

/* A function of the library through its pointer type (through void (*)(void), which converts to any). */
#define FIND(_Library, _Name) ((F##_Name)(void (*)(void))GetProcAddress((_Library)->m_hLibrary, #_Name))

static int fs_Load(CLibrary *o_pLibrary)
{
	o_pLibrary->m_hLibrary = LoadLibraryW(L"QVTSdk.x64.dll");
	if (!o_pLibrary->m_hLibrary)
		return 0;
	o_pLibrary->m_fOpen = FIND(o_pLibrary, QVTSdk_SessionOpen);
	o_pLibrary->m_fClose = FIND(o_pLibrary, QVTSdk_SessionClose);
	o_pLibrary->m_fOpenVirtual = FIND(o_pLibrary, QVTSdk_SessionOpenVirtual);
	o_pLibrary->m_fMemoryFree = FIND(o_pLibrary, QVTSdk_MemoryFree);
	o_pLibrary->m_fTaskDelete = FIND(o_pLibrary, QVTSdk_TaskDelete);
	o_pLibrary->m_fVersionControlInit = FIND(o_pLibrary, QVTSdk_VersionControlInit);
	o_pLibrary->m_fTaskSetDescription = FIND(o_pLibrary, QVTSdk_TaskSetDescription);
	o_pLibrary->m_fProjectSetEmailSettings = FIND(o_pLibrary, QVTSdk_ProjectSetEmailSettings);
	return o_pLibrary->m_fOpen && o_pLibrary->m_fClose && o_pLibrary->m_fOpenVirtual && o_pLibrary->m_fMemoryFree &&
		o_pLibrary->m_fTaskDelete && o_pLibrary->m_fVersionControlInit && o_pLibrary->m_fTaskSetDescription &&
		o_pLibrary->m_fProjectSetEmailSettings;
}

static CKXSDK_SessionHandle *fs_Open(CLibrary const *_pLibrary, uint32_t _Port, uint32_t _LoginValue,
	CKXSDK_CallbackRecord const *_pCallback, int32_t *o_pError, wchar_t **o_ppCertificateText)
{
	return _pLibrary->m_fOpen(o_pError, L"localhost", _Port, L"Main", L"alice", L"secret", _LoginValue, _pCallback,
		QVTSDK_VERSION, 0, 0, g_pSdkDirectory, NULL, o_ppCertificateText);
}

/* A failed open answers its reason and stores a certificate text (empty here) that the host frees. */
static int fs_FailedOpen(CLibrary const *_pLibrary, char const *_pWhat, uint32_t _Port, uint32_t _LoginValue, int32_t _Expected)
{
	int32_t Error = -1;
	wchar_t *pCertificateText = NULL;
	CKXSDK_SessionHandle *pSession = fs_Open(_pLibrary, _Port, _LoginValue, NULL, &Error, &pCertificateText);
	printf("failed open (%s): %d, certificate text %s\n", _pWhat, (int)Error,
		!pCertificateText ? "none" : pCertificateText[0] ? "not empty" : "empty");
	if (pSession || Error != _Expected || !pCertificateText || pCertificateText[0])
		return 0;
	return _pLibrary->m_fMemoryFree(pCertificateText) == QVTSdk_mc_Success;
}

/* Constant texts and a constant record go in as they are, without casts. */
static int fs_ConstantArguments(CLibrary const *_pLibrary, CKXSDK_SessionHandle *_pSession)
{
	static const CEmailSettings c_EmailSettings = {L"mail.example", 25};
	const wchar_t *pDescription = L"Written by the C host";
	int32_t VersionControl = _pLibrary->m_fVersionControlInit(_pSession, L"C:\\vc", 0);
	int32_t Description = _pLibrary->m_fTaskSetDescription(_pSession, 1, pDescription);
	int32_t EmailSettings = _pLibrary->m_fProjectSetEmailSettings(_pSession, 1, &c_EmailSettings);
	printf("constant arguments: version control %d, description %d, record %d\n", (int)VersionControl, (int)Description,
		(int)EmailSettings);
	return VersionControl == c_VersionControlInitAnswer && Description == c_TaskSetDescriptionAnswer &&
		EmailSettings == c_ProjectSetEmailSettingsAnswer;
}

static uint64_t fs_CloseInCallBack(void *_pContext, uint64_t _A, uint64_t _B, uint64_t _C)
{
	CCallBackContext *pContext = (CCallBackContext *)_pContext;
	(void)_B;
	(void)_C;
	if (_A != c_CallBackCode)
		return 0;
	pContext->m_Close = pContext->m_pLibrary->m_fClose(pContext->m_pSession);
	pContext->m_LaterCall = pContext->m_pLibrary->m_fTaskDelete(pContext->m_pSession, 1);
	pContext->m_SecondClose = pContext->m_pLibrary->m_fClose(pContext->m_pSession);
	SetEvent(pContext->m_hDone);
	return 0;
}

/* A session opened with a callback: one forwarded call, a virtual session with one call, then the module's
 * callback closes the session. */
static int fs_UseAndCloseFromCallBack(CLibrary const *_pLibrary)
{
	CCallBackContext Context = {_pLibrary, NULL, CreateEventW(NULL, TRUE, FALSE, NULL), -1, -1, -1};
	CKXSDK_CallbackRecord const Record = {&Context, &fs_CloseInCallBack};
	int32_t Error = -1;
	CKXSDK_SessionHandle *pSession = fs_Open(_pLibrary, g_Port, c_LogIn, &Record, &Error, NULL);
	CKXSDK_SessionHandle *pVirtual;
	FStandIn_AskCallBack fAskCallBack;
	int32_t Forwarded, VirtualCall, VirtualClose;
	int bDone;
	printf("open: %d\n", (int)Error);
	if (!pSession || !Context.m_hDone)
		return 0;
	Context.m_pSession = pSession;
	Forwarded = _pLibrary->m_fTaskDelete(pSession, 1);
	printf("forwarded call: %d\n", (int)Forwarded);
	if (!fs_ConstantArguments(_pLibrary, pSession))
		return 0;
	pVirtual = _pLibrary->m_fOpenVirtual(pSession);
	VirtualCall = pVirtual ? _pLibrary->m_fTaskDelete(pVirtual, 1) : -1;
	VirtualClose = pVirtual ? _pLibrary->m_fClose(pVirtual) : -1;
	printf("virtual session: call %d, close %d\n", (int)VirtualCall, (int)VirtualClose);
	if (Forwarded != c_TaskDeleteAnswer || VirtualCall != c_TaskDeleteAnswer || VirtualClose != QVTSdk_mc_Success)
		return 0;
	fAskCallBack = (FStandIn_AskCallBack)(void (*)(void))GetProcAddress(GetModuleHandleW(L"QVTSdkImp.dll"), "StandIn_AskCallBack");
	if (!fAskCallBack)
		return 0;
	fAskCallBack(c_CallBackFromTick, c_CallBackClient);
	bDone = WaitForSingleObject(Context.m_hDone, 60000) == WAIT_OBJECT_0;
	CloseHandle(Context.m_hDone);
	if (!bDone)
		return 0;
	printf("closed from the callback: close %d, call %d, second close %d\n", (int)Context.m_Close, (int)Context.m_LaterCall,
		(int)Context.m_SecondClose);
	return Context.m_Close == QVTSdk_mc_Success && Context.m_LaterCall == QVTSdk_mc_NoSession &&
		Context.m_SecondClose == QVTSdk_mc_NoSession && _pLibrary->m_fClose(pSession) == QVTSdk_mc_NoSession;
}

static int fs_UseAndClose(CLibrary const *_pLibrary)
{
	int32_t Error = -1;
	CKXSDK_SessionHandle *pSession = fs_Open(_pLibrary, g_Port, c_LogIn, NULL, &Error, NULL);
	int32_t Forwarded, Close;
	if (!pSession)
		return 0;
	Forwarded = _pLibrary->m_fTaskDelete(pSession, 1);
	Close = _pLibrary->m_fClose(pSession);
	printf("second session: call %d, close %d\n", (int)Forwarded, (int)Close);
	return Forwarded == c_TaskDeleteAnswer && Close == QVTSdk_mc_Success;
}

/* After a close from a callback the library stays loaded until that close has ended on its own thread: the host
 * that must know waits until the library is no longer loaded. */
static int fs_UnloadAndWait(CLibrary const *_pLibrary)
{
	int nTries;
	if (!FreeLibrary(_pLibrary->m_hLibrary))
		return 0;
	for (nTries = 0; GetModuleHandleW(L"QVTSdk.x64.dll"); ++nTries)
	{
		if (nTries == 6000)
			return 0;
		Sleep(10);
	}
	printf("library unloaded, module %s\n", GetModuleHandleW(L"QVTSdkImp.dll") ? "still loaded" : "unloaded");
	return !GetModuleHandleW(L"QVTSdkImp.dll");
}

int wmain(int _nArguments, wchar_t **_ppArguments)
{
	CLibrary Library = {0};
	if (_nArguments != 4)
		return 100;
	g_Port = (uint32_t)wcstoul(_ppArguments[1], NULL, 10);
	g_PortWithoutServer = (uint32_t)wcstoul(_ppArguments[2], NULL, 10);
	g_pSdkDirectory = _ppArguments[3];
	setvbuf(stdout, NULL, _IONBF, 0);

	if (!fs_Load(&Library))
		return 1;
	if (!fs_FailedOpen(&Library, "no server", g_PortWithoutServer, c_LogIn, QVTSdk_mc_ConnectFailed))
		return 2;
	if (!fs_FailedOpen(&Library, "login refused", g_Port, c_RefuseLogin, QVTSdk_mc_Unspecified))
		return 3;
	if (!fs_UseAndCloseFromCallBack(&Library))
		return 4;
	if (!fs_UseAndClose(&Library))
		return 5;
	if (!fs_UnloadAndWait(&Library))
		return 6;
	return 0;
}
