// Settings: debugging and tuning switches read from the environment.
//
// A setting is named by a section and a key; its value is the environment
// variable whose name is the two joined ("Debug" + "HeapChecks" reads
// DebugHeapChecks). Settings are read without locks; each caller keeps its own
// copy of the value.
//
// The environment is the host's: its threads may change it (the
// interpreter's os.environ calls setenv and putenv, and a putenv string may
// be freed when it is replaced), so getenv is safe only on a thread that
// holds the interpreter's lock. A core that runs without the lock reads its
// settings from a ZQSettingsSnapshot taken while the lock was held.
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

// While one is alive on a thread, that thread's settings are answered from
// a copy of the environment made when it was constructed (the first
// variable of a name wins, as for getenv), and the environment itself is
// not read. The module makes one, with the interpreter's lock held, before
// it lets the lock go around a native core (glue::Unlocked). Snapshots
// nest; an inner one keeps the outer one's copy. Per thread: another
// thread's snapshot has no effect here. The copy's buffer is kept by the
// thread and reused.
class ZQSettingsSnapshot {
 public:
  ZQSettingsSnapshot();  // may throw std::bad_alloc
  ~ZQSettingsSnapshot();
  ZQSettingsSnapshot(const ZQSettingsSnapshot&) = delete;
  ZQSettingsSnapshot& operator=(const ZQSettingsSnapshot&) = delete;
};

#endif  // CLIB_BASE_SETTINGS_H_
