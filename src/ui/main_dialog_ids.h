#pragma once

// The installer's main dialog: its resource and its controls (shared by the resource script and
// the code).
#define IDD_KESTO_MAIN 103
#define IDC_KESTO_INSTALL 1
#define IDC_KESTO_CANCEL 2
#define IDC_KESTO_DIRECTORY 1001
#define IDC_KESTO_WEB_PAGE 1002
#define IDC_KESTO_LICENSE 1003
#define IDC_KESTO_ACCEPT 1004
#define IDC_KESTO_FOLDER_LINK 1005
#define IDC_KESTO_CONTENTS_LINK 1006
#define IDC_KESTO_RULE_BOTTOM 1008
#define IDC_KESTO_RULE_MIDDLE 1007
#define IDC_KESTO_RULE_TOP 1011
