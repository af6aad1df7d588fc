#pragma once

// Every key of the preferences table, with the value a reader takes when none is stored.
// The hub, the windows and the Preferences window all read these, so a key or a default
// is spelt here once and cannot drift between the one who writes and the one who reads.
namespace Prefs {

inline constexpr const char* Theme = "theme_mode";
inline constexpr const char* ThemeDefault = "system";
inline constexpr const char* FontScale = "fontScale";
inline constexpr int FontScaleDefault = 100;

inline constexpr const char* StenoMode = "steno_mode";
inline constexpr bool StenoModeDefault = false;
inline constexpr const char* CloseToTray = "close_to_tray";
inline constexpr bool CloseToTrayDefault = false;
inline constexpr const char* StartMinimized = "start_minimized";
inline constexpr bool StartMinimizedDefault = false;

inline constexpr const char* AutoSync = "auto_sync";
inline constexpr bool AutoSyncDefault = true;
// Minutes between automatic syncs, and the range a stored value is held to.
inline constexpr const char* SyncIntervalMin = "sync_interval_minutes";
inline constexpr int SyncIntervalMinDefault = 5;
inline constexpr int SyncIntervalMinLowest = 1;
inline constexpr int SyncIntervalMinHighest = 120;
inline constexpr const char* OfflineNotice = "show_offline_notification";
inline constexpr bool OfflineNoticeDefault = true;

// What the last session left open, read once at the next start.
inline constexpr const char* RestoreNoteWindows = "restore_note_windows";
inline constexpr const char* RestoreTodosWindow = "restore_todos_window";
inline constexpr const char* LastNotebookId = "lastNotebookId";
inline constexpr const char* LastNoteId = "lastNoteId";
// Followed by "/<note id>": where that note's own window stood.
inline constexpr const char* NoteWindowGeometryPrefix = "note_window_geom";

inline constexpr const char* LastWhatsNewVersion = "last_whats_new_version";
inline constexpr const char* HasSeenWelcome = "has_seen_welcome";

} // namespace Prefs
