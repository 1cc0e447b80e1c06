#pragma once

// KestoCore.dll: the library of Halvern Kesto's main program.

#ifdef KESTO_CORE_BUILDING
#define KESTO_CORE_API extern "C" __declspec(dllexport)
#else
#define KESTO_CORE_API extern "C" __declspec(dllimport)
#endif

// "KestoCore.dll 9.67-69 (64-bit)"
KESTO_CORE_API const char* KestoCoreDescription();
