#pragma once

// Command, dialog and resource ids of the program. Menu commands keep these numbers: each QAction
// carries its id, and handlers are found by id.

// Resources
#define IDR_MAINFRAME 128
#define IDD_ABOUTBOX 100
#define IDB_FACEBOOK 385
#define IDR_PLAYLIST_CONTEXT 325

// Framework commands
#define ID_FILE_NEW 57600
#define ID_EDIT_CUT 57635
#define ID_EDIT_UNDO 57643
#define ID_APP_ABOUT 57664
#define ID_APP_EXIT 57665

// Menu 128
#define ID_FILE_RENAME 32871
#define ID_FILE_DELETE 32870
#define ID_DEFAULT_DRIVES 32861
#define ID_DEFAULT_FOLDER 32847
#define ID_DEFINE_FIELD_ORDER 32883
#define ID_RECORD_SETTINGS 32851
#define ID_DATA_FOLDER 32901
#define ID_SET_COLOR 32885
#define ID_SET_FONT 32886
#define ID_ENABLE_DATABASE_LOOKUP 32863
#define ID_SHOW_HIDDEN_MESSAGES 32882
#define ID_IMPORT_TRACKS 32849
#define ID_WRITE_DISC 32850
#define ID_DUPLICATE_DISC 32853
#define ID_BRISEL 32855
#define ID_TONMARK 32857
#define ID_DALVOR 32859
#define ID_OSTRELIX 32878
#define ID_CHECK_FOR_UPDATES 32776
#define ID_ONLINE_SUPPORT 32842
#define ID_ASK_COMMUNITY 32899
#define ID_VISIT_FACEBOOK 32898
#define ID_SHOW_TOOL_TIPS 32881
#define ID_BUY_SONGS 32887
#define ID_MANUAL 32771

// Dialogs of later screens that the application object runs
#define IDD_RECORD_SETTINGS 348
#define IDD_FIELD_ORDER 364
#define IDD_SONG_FOLDERS 386
#define IDD_SAVE_RECORDED_SONG 335
#define IDD_MAIN_VIEW 130
#define IDD_IMPORT 131
#define IDD_DUPLICATE_DISC 311
#define IDD_WRITE_DISC 306
#define IDD_DEFAULT_DRIVES 312
