// Settings: debugging and tuning switches read from the environment.
//
// A setting is named by a section and a key; its value is the environment
// variable whose name is the two joined ("Debug" + "HeapChecks" reads
// DebugHeapChecks). Settings are read without locks; each caller keeps its own
// copy of the value.
#ifndef CLIB_BASE_SETTINGS_H_
#define CLIB_BASE_SETTINGS_H_

// Copies the setting's value, or `pszDefault` when the variable is not set,
// into `pszReturnBuffer` (at most cbReturnBuffer - 1 characters and a NUL) and
// returns the number of characters copied.
int ZQGetPrivateProfileString(const char* pszSection, const char* pszEntry,
                              const char* pszDefault, char* pszReturnBuffer,
                              int cbReturnBuffer);

// An unset or empty setting gives `Default`; anything else its leading
// decimal integer (clamped to the int range), so text that is not a number
// gives 0.
int ZQGetPrivateProfileInt(const char* pszSection, const char* pszEntry, int Default);

#endif  // CLIB_BASE_SETTINGS_H_
