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

// Controls of the main view (dialog 130). Each widget's object name is "ctl" and its number.
// My Songs
#define IDC_KARAOKE_LABEL 1460
#define IDC_AUDIO_LABEL 1461
#define IDC_KARAOKE_FILES 1169
#define IDC_CDG_TRACKS 1026
#define IDC_AUDIO_FILES 1126
#define IDC_CD_TRACKS 1027
#define IDC_FOLDERS 1005
#define IDC_REFRESH 1004
#define IDC_MY_SONGS_FRAME 1417
#define IDC_SEARCH_LABEL 1412
#define IDC_SEARCH_TEXT 1051
#define IDC_SEARCH 1032
#define IDC_SHOW_ALL 1002
#define IDC_MY_SONGS 1050
// Never shown: kept for the layout and the balloons that point at them.
#define IDC_BOTTOM_BAR 1469
#define IDC_BOTTOM_BAR2 1569
#define IDC_PATH_BOX 1052
#define IDC_SUBFOLDERS 1079
#define IDC_UNUSED_1385 1385
#define IDC_UNUSED_1427 1427
#define IDC_UNUSED_1434 1434
#define IDC_UNUSED_1438 1438
#define IDC_UNUSED_1439 1439
#define IDC_BRISEL_LABEL 1457
#define IDC_TONMARK_LABEL 1436
#define IDC_DALVOR_LABEL 1437
#define IDC_OSTRELIX_LABEL 1450
// The Play List and the transport
#define IDC_PLAY_LIST_FRAME 1418
#define IDC_PLAY_LIST 1017
#define IDC_ADD 1000
#define IDC_REMOVE 999
#define IDC_RESTART 1242
#define IDC_PLAY_STOP 1159
#define IDC_NEXT 1021
#define IDC_PAUSE 1022
#define IDC_VU_METER 1455
#define IDC_POSITION 1038
#define IDC_VOLUME_LABEL 1398
#define IDC_VOLUME 1388
// Digital Effects
#define IDC_EFFECTS_FRAME 1416
#define IDC_VOCALS_LABEL 1458
#define IDC_VOCALS_ORIGINAL 1044
#define IDC_VOCALS_REMOVE 1006
#define IDC_KEY_LABEL 1221
// The key radios -5 ... +5 in order: IDC_KEY_0 + key.
#define IDC_KEY_MINUS5 1244
#define IDC_KEY_MINUS4 1245
#define IDC_KEY_MINUS3 1246
#define IDC_KEY_MINUS2 1247
#define IDC_KEY_MINUS1 1248
#define IDC_KEY_0 1249
#define IDC_KEY_PLUS1 1250
#define IDC_KEY_PLUS2 1251
#define IDC_KEY_PLUS3 1252
#define IDC_KEY_PLUS4 1253
#define IDC_KEY_PLUS5 1254
#define IDC_MULTIPLEX_LABEL 1220
#define IDC_MULTIPLEX 1007
// Recording and the disc commands
#define IDC_RECORD_FRAME 1432
#define IDC_ADD_TO_WRITE_LIST 1003
#define IDC_ENABLE_RECORDING 1033
#define IDC_MIC_LABEL 1397
#define IDC_MIC_LEVEL 1387
#define IDC_MIC_METER 1444
#define IDC_RECORD 1008
#define IDC_RECORD_PAUSE 1454
#define IDC_RECORD_LED 1394
#define IDC_SAVE_AS 1001
