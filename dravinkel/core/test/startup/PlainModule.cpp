// A library on the same C and C++ runtime as the start-up test library, without the framework: what the runtime
// itself keeps of a library that was loaded and unloaded is measured on it.
#include <pthread.h>

extern "C" __declspec(dllexport) int DvkPlainModule_Touch()
{
	// The runtime's thread support, as the framework's code uses it.
	return pthread_self() != 0;
}
